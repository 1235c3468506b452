/*
 * Supports the cloud delete run with four pieces: token-refresh detection for a batch answer, a
 * status word per answer, refusal of targets whose provider file a non-targeted member keeps, and
 * retry-wait jitter and sleep. One process-wide CloudDeleteWaits, guarded by one mutex, holds the
 * wait hooks. Each draw or sleep reads its hook under the lock and falls back to the thread's
 * generator or a real sleep when the hook is empty.
 */
#include "delete/cloud_delete_support.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <unordered_set>
#include <utility>

#include "results/kept_copy_rows.h"

namespace DP::delete_detail {
namespace {

std::mutex& WaitsMutex() {
    static std::mutex mutex;
    return mutex;
}

// Function-local static, built on first use; it is read and replaced only while WaitsMutex is
// held.
CloudDeleteWaits& Installed() {
    static CloudDeleteWaits waits;
    return waits;
}

// True only when every field still holds its default value.
bool Untouched(const CloudDeleteItemResult& a) {
    return a.itemId.empty() && !a.deleted && !a.notFound && !a.permissionDenied && !a.rateLimited &&
           a.httpStatus == 0 && a.retryAfterMs == 0 && a.errorCategory.empty() && a.errorMessage.empty();
}

std::string ProviderFileKey(const std::string& provider, const std::string& accountId,
                            const std::string& fileId) {
    // The three parts are joined with a separator character, so each provider file forms one key
    // of the kept set.
    return provider + '\x1F' + accountId + '\x1F' + fileId;
}

}  // namespace

bool NeedsTokenRefresh(std::uint64_t deleted, const std::vector<CloudDeleteItemResult>& answers,
                       const std::string& error) {
    // Any deletion in the batch rules out a refresh, even when some answers carry 401.
    if (deleted != 0)
        return false;
    for (const CloudDeleteItemResult& answer : answers)
        if (answer.httpStatus == 401)
            return true;
    if (error.empty())
        return false;
    for (const char* word : {"unauthenticated", "InvalidAuthenticationToken", "expired_access_token"})
        if (error.find(word) != std::string::npos)
            return true;
    // Reached only with a non-empty error text that names no token word; an empty answer list
    // gives false.
    return !answers.empty() && std::all_of(answers.begin(), answers.end(), Untouched);
}

std::string AnswerStatusWord(const CloudDeleteItemResult& a) {
    // Flags are checked in this order, so an answer with both deleted and notFound set reads
    // "deleted"; error categories other than the two named collapse to "unknown".
    if (a.deleted)
        return "deleted";
    if (a.notFound)
        return "not_found";
    if (a.permissionDenied)
        return "permission_denied";
    if (a.rateLimited)
        return "rate_limited";
    if (a.errorCategory == "auth_error" || a.errorCategory == "invalid_target")
        return a.errorCategory;
    return "unknown";
}

std::vector<bool> KeptCopyTargets(sqlite3* db, std::int64_t sessionId, int groupType,
                                  const std::vector<DpuiResultMutationService::DeleteTarget>& targets) {
    std::vector<KeptCopyRows::CloudMember> members;
    if (!KeptCopyRows(db).CloudFileMembers(sessionId, groupType, &members))
        return std::vector<bool>(targets.size(), true);
    std::set<std::pair<std::int64_t, std::int64_t>> targeted;
    for (const auto& t : targets)
        targeted.insert({t.groupId, t.itemIndex});
    std::unordered_set<std::string> kept;
    for (const auto& m : members)
        if (!m.fileId.empty() && !targeted.count({m.groupId, m.itemIndex}))
            kept.insert(ProviderFileKey(m.provider, m.accountId, m.fileId));
    std::vector<bool> refused(targets.size(), false);
    for (std::size_t i = 0; i < targets.size(); ++i)
        refused[i] = !targets[i].providerFileId.empty() &&
                     kept.count(ProviderFileKey(targets[i].provider, targets[i].accountId,
                                                targets[i].providerFileId)) > 0;
    return refused;
}

void SetCloudDeleteWaitsForTesting(CloudDeleteWaits waits) {
    std::lock_guard<std::mutex> lock(WaitsMutex());
    Installed() = std::move(waits);
}

int DrawThreadJitterMs() {
    thread_local std::minstd_rand generator = [] {
        std::random_device device;
        // The modulo brings the 64-bit combination into 0..2^31-2 before it becomes the seed.
        const std::uint64_t seed = (static_cast<std::uint64_t>(device()) << 32 | device()) % 2147483647u;
        return std::minstd_rand(static_cast<std::minstd_rand::result_type>(seed == 0 ? 1 : seed));
    }();
    // Uniform over 0..1000: draws from the top of the range that would favour small values are skipped.
    constexpr std::uint32_t kSpan = 1001;
    constexpr std::uint32_t kValues = 2147483646u;  // the generator yields 1..2^31-2
    // 2147483646 % 1001 is 308, so kLimit is 2147483338 and the top 308 shifted draws are redrawn.
    constexpr std::uint32_t kLimit = kValues - kValues % kSpan;
    for (;;) {
        // Subtracting one shifts the draw to 0..2147483645.
        const std::uint32_t draw = static_cast<std::uint32_t>(generator()) - 1;
        if (draw < kLimit)
            return static_cast<int>(draw % kSpan);
    }
}

int DrawCloudDeleteJitterMs() {
    std::function<int()> jitter;
    {
        std::lock_guard<std::mutex> lock(WaitsMutex());
        jitter = Installed().jitterMs;
    }
    // The hook is copied under the lock and run after release, so a slow or re-entrant test hook
    // never holds WaitsMutex.
    return jitter ? jitter() : DrawThreadJitterMs();
}

void SleepCloudDeleteSlice(int ms) {
    std::function<void(int)> sleep;
    {
        std::lock_guard<std::mutex> lock(WaitsMutex());
        sleep = Installed().sleepSlice;
    }
    if (sleep)
        sleep(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace DP::delete_detail
