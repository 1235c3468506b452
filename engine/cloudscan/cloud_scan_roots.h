#pragma once

// Small pieces shared by the cloud run and its helpers: the selected roots of a run, the session's root
// path, the classes of listing and thumbnail errors, and the run's policy switches.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/cloud_thumbnail_errors.h"
#include "core/result_group_records.h"

namespace DP {

struct RunFlowOutput;

// One selected cloud folder.
struct CloudScanRoot {
    std::string root_id;    // provider id of the folder; "root" for the drive root of the fallback
    std::string root_path;  // normal form: leading "/", no trailing "/"
    std::string display_name;
    bool is_root = false;
};

enum class CloudScanErrorKind : std::int32_t { None = 0, AuthExpired = 1, CursorReset = 2, Other = 3 };


// "" -> "/", a leading "/" added, trailing "/" removed (the root "/" stays).
std::string NormalizeCloudRootPath(std::string path);
bool ContainsIgnoringAsciiCase(std::string_view haystack, std::string_view needle);
// The complete "{...}" objects of a JSON array text, in order; an object cut off by the end is dropped.
std::vector<std::string> SplitCloudRootObjects(std::string_view json);

// The roots of the roots JSON; never empty (the fallback root when no entry is usable).
std::vector<CloudScanRoot> ParseCloudScanRoots(const std::string& json, const std::string& fallbackRootId,
                                               const std::string& fallbackRootPath);
// "cloud://<provider>/<account><path>": the one root's path, "/(multi:N)" for several, "/" for none.
std::string BuildCloudSessionRootPath(const std::string& provider, const std::string& accountId,
                                      const std::vector<CloudScanRoot>& roots);
// What names a folder without its id, which the run needs to list it: "--cloud-root-id" for the folder
// given by --cloud-root-path, "\"root_id\"" for an entry of the roots JSON; empty when every folder has one
// (the whole account, given by neither, is "root").
std::string MissingCloudRootId(const std::string& json, const std::string& fallbackRootId,
                               const std::string& fallbackRootPath);
// One root's text with '\' and ';' escaped by a '\', so that joined texts of different roots differ.
std::string EscapeCloudRootText(const std::string& text);
// What the roots name after "cloud://<provider>/<account>" in a result session's root text: "/" for the
// whole account, a folder's path, "/id:<id>" for a folder known by its id alone; each escaped, several
// sorted, without repeats, joined with ';'.
std::string CloudScanRootsText(const std::vector<CloudScanRoot>& roots);

CloudScanErrorKind ClassifyCloudScanError(std::string_view text);

// Run policies.
bool ShouldUseCloudDeltaProbe(std::string_view provider);
bool ShouldUseCloudScanTreeResumeCursor(std::string_view provider);
bool ShouldFetchDropboxResultImageDimensions(std::string_view provider);
// The drive-wide search road is never taken: its hits are filed under wrong paths and an incomplete
// search must not drive the reconcile.
bool ShouldUseCloudSearchFastPath(std::string_view provider, std::uint32_t typeMask);
bool ShouldRunCloudImageSimilarity(std::uint32_t typeMask);
bool ShouldFetchCloudThumbnailUrls(std::string_view provider);
bool ShouldUseCloudScopeBaseline(std::uint32_t typeMask);

// "similar" runs without images: with apply the hash groups become the output's groups (true); without,
// the output's groups are cleared (false).
bool ApplyNonImageCloudSimilarHashResults(bool apply, std::vector<SimilarImageGroup> groups, RunFlowOutput* output);

}  // namespace DP
