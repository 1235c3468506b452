// The shared library is assembled from the engine's module archives; this unit gives it a body and plugs
// the flows that live above the scan engine in when the library is loaded.
#include "cloudscan/cloud_scan_flow.h"
#include "similar/similar_flow.h"

namespace DP {
namespace {
[[maybe_unused]] constexpr const char* kLibraryName = "Deruravad";

[[maybe_unused]] const bool kSimilarFlowRegistered = (RegisterSimilarImageFlow(), true);
[[maybe_unused]] const bool kCloudFlowRegistered = (RegisterCloudScanFlow(), true);
}  // namespace
}  // namespace DP
