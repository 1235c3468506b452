/*
 * Adapts DP::ProgressChannel to public std::function fields that a test assigns directly, so it
 * handles only the reports it checks. Each override passes its arguments through unchanged. The
 * field names differ from the overrides: beginStage receives BeginPhase, stageCounts receives
 * ReportCounts, and isCanceled answers Cancelled.
 */
#pragma once

// A progress channel whose reports go to the functions a test sets; unset ones do nothing, and without
// isCanceled the channel is never cancelled.
#include <cstdint>
#include <functional>
#include <string>

#include "core/progress_channel.h"

namespace dptest {

struct CallbackChannel : DP::ProgressChannel {
    // Called on every Cancelled() poll; its result is returned as is, so a test can turn
    // cancellation on partway through a run.
    std::function<bool()> isCanceled;
    std::function<void(DP::RunPhase phase, const std::string& message)> beginStage;
    std::function<void(DP::RunPhase phase, std::uint64_t done, std::uint64_t total)> stageCounts;
    std::function<void(const std::string& message)> message;
    std::function<void(DP::RunPhase phase, const std::string& detail)> retry;
    // The force flag is passed through untouched; the same holds for thumbnails.
    std::function<void(const DP::CloudListingCounts& counts, bool force)> listing;
    std::function<void(std::uint64_t ready, std::uint64_t failed, std::uint64_t skipped, std::uint64_t total,
                       bool force)>
        thumbnails;
    std::function<void(std::uint64_t cached, std::uint64_t missed, std::uint64_t total)> cache;

    void BeginPhase(DP::RunPhase phase, const std::string& text) override {
        if (beginStage)
            beginStage(phase, text);
    }
    void ReportCounts(DP::RunPhase phase, std::uint64_t done, std::uint64_t total) override {
        if (stageCounts)
            stageCounts(phase, done, total);
    }
    void ReportMessage(const std::string& text) override {
        if (message)
            message(text);
    }
    void ReportRetry(DP::RunPhase phase, const std::string& detail) override {
        if (retry)
            retry(phase, detail);
    }
    void ReportListing(const DP::CloudListingCounts& counts, bool force) override {
        if (listing)
            listing(counts, force);
    }
    void ReportThumbnails(std::uint64_t ready, std::uint64_t failed, std::uint64_t skipped, std::uint64_t total,
                          bool force) override {
        if (thumbnails)
            thumbnails(ready, failed, skipped, total, force);
    }
    void ReportCache(std::uint64_t cached, std::uint64_t missed, std::uint64_t total) override {
        if (cache)
            cache(cached, missed, total);
    }
    // The short-circuit never calls an empty function, so an unset isCanceled reads as false.
    bool Cancelled() override { return isCanceled && isCanceled(); }
};

}  // namespace dptest
