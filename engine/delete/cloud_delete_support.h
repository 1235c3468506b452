#pragma once

// Rules of the cloud delete run that stand on their own: when an answer calls for a token refresh, the
// status word of a failed answer, the targets that are a copy the result keeps, and the clock of the retry
// waits (the jitter drawn for a wait and the sleep of one wait slice), which tests replace so that no test
// waits in real time.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "deruravad/cloud_records.h"
#include "deruravad/dpui_result_mutation_service.h"

struct sqlite3;

namespace DP::delete_detail {

struct CloudDeleteWaits {
    std::function<int()> jitterMs;           // 0..1000 inclusive
    std::function<void(int ms)> sleepSlice;  // one slice of at most 200 ms
};

// True when a provider's batch call that deleted nothing failed on its access token: an answer with status
// 401, an error text naming an expired or refused token, or the answers left untouched that the providers
// hand back after their own 401 (every answer default, with an error text).
bool NeedsTokenRefresh(std::uint64_t deleted, const std::vector<CloudDeleteItemResult>& answers,
                       const std::string& error);
// "deleted", "not_found", "permission_denied", "rate_limited", "auth_error", "invalid_target" or "unknown".
std::string AnswerStatusWord(const CloudDeleteItemResult& answer);

// Per target: true when it is the provider file (provider, account and provider file id) that a member of
// a group of the session and type keeps, a member that is not a target; removing it would remove that
// copy. Every target when the members cannot be read.
std::vector<bool> KeptCopyTargets(sqlite3* db, std::int64_t sessionId, int groupType,
                                  const std::vector<DpuiResultMutationService::DeleteTarget>& targets);

// Empty members restore the defaults (the thread's generator, a real sleep).
void SetCloudDeleteWaitsForTesting(CloudDeleteWaits waits);
int DrawCloudDeleteJitterMs();
void SleepCloudDeleteSlice(int ms);

// The thread's minimal standard generator (48271, modulus 2^31 - 1), seeded on first use from the
// system's random device (a seed of 0 becomes 1); a draw of 0..1000.
int DrawThreadJitterMs();

}  // namespace DP::delete_detail
