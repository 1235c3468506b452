#pragma once

// The state that the cloud similar flow, its records and ready callbacks and its inference worker share.
// It lives in the flow's frame for the whole call.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/pipeline_records.h"
#include "scan/result_group_assembly.h"

namespace DP {

struct CloudInferenceState {
    std::mutex mutex;  // guards every field below unless noted
    std::condition_variable wake;
    std::deque<FileEntry> queue;  // thumbnails ready for inference
    bool done = false;            // no more records will be queued
    bool failed = false;
    std::string errorText;
    // Written by the cache stage before the first thumbnail is queued; read without the lock afterwards.
    ExactHashBuckets buckets;
    std::vector<ImageEmbeddingRecord> cachedRecords;  // canonical records found in the cache
    std::vector<FileEntry> missingRecords;            // canonical records that need inference
    // Complete before the first download and never written afterwards: read without the lock.
    std::unordered_set<std::string> needInference;
    std::unordered_set<std::string> needThumbnail;     // missing records and all their copies
    std::vector<ImageEmbeddingRecord> allRecords;      // everything to group, copied to every copy
    std::vector<ImageEmbeddingRecord> persistRecords;  // inferred records, copied to every copy
    std::vector<std::uint64_t> featureIndices;         // store index of each persist record
    bool storeReady = false;  // the store may be written; set before the worker starts
    bool persistOk = false;
    // Read by the engine's progress callback on its threads while the worker changes them.
    std::atomic<std::uint64_t> totalToInfer{0};
    std::atomic<std::uint64_t> processed{0};
    PipelineOptions pipelineOptions;
    std::filesystem::path storePath;
};

}  // namespace DP
