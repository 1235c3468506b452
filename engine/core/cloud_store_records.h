#pragma once

// Records of the cloud tables: one listed cloud file, a connected account, the in-memory access token,
// one cloud scan session and one scanned folder scope.

#include <cstdint>
#include <string>
#include <vector>


namespace DP {

// One cloud file as a listing reports it and as one cloud_files row stores it (every column but id,
// last_seen_scan_session_id, created_at and updated_at).
struct CloudFileSnapshot {
    std::string provider;
    std::string account_id;
    std::string root_id;
    std::string file_id;
    std::string parent_id;
    std::string cloud_path_utf8;
    std::string display_path_utf8;
    std::string file_name;
    std::string extension;  // lower case, dot included
    std::string mime_type;
    std::int64_t size_bytes = 0;
    std::int32_t image_width = 0;
    std::int32_t image_height = 0;
    std::int64_t mtime = 0;  // Unix seconds, 0 unknown
    std::string provider_hash;
    std::string provider_hash_kind;
    std::string etag;
    std::string revision;
    std::string thumbnail_capability;  // "supported", "unsupported" or "unknown"
    std::string thumbnail_large_url;
    std::string thumbnail_state;
    std::string thumbnail_cache_path_utf8;
    std::string thumbnail_error;
    std::string thumbnail_source;
    std::int32_t thumbnail_http_status = 0;
    std::int32_t thumbnail_retry_after_sec = 0;
    std::string file_state;  // "normal", "missing" or "deleted"
    std::string web_url;
};

// One member of a cloud duplicate group.
struct DPSimilarGroupItem {
    std::string path_utf8;  // display path
    std::int64_t size_bytes = 0;
    float score = 1.0f;
    std::string provider;
    std::string account_id;
    std::string root_id;  // empty from the session query
    std::string file_id;
    std::string thumbnail_cache_path_utf8;
};

// Files of equal provider hash, hash kind and size; members by display path.
struct DPSimilarGroup {
    std::vector<DPSimilarGroupItem> files;
    float score = 1.0f;
};

// A snapshot from a listing entry: file name and extension come from the display path, the cloud path
// falls back to it, an empty capability reads "unknown", thumbnail state "unknown", file state "normal".
CloudFileSnapshot MakeCloudFileSnapshot(
    const std::string& provider, const std::string& accountId, const std::string& rootId, const std::string& fileId,
    const std::string& parentId, const std::string& cloudPath, const std::string& displayPath, std::int64_t sizeBytes,
    std::int32_t imageWidth, std::int32_t imageHeight, std::int64_t mtime, const std::string& mimeType,
    const std::string& providerHash, const std::string& providerHashKind, const std::string& etag,
    const std::string& revision, const std::string& thumbnailCapability, const std::string& thumbnailLargeUrl,
    const std::string& webUrl);

// "YYYY-MM-DDTHH:MM:SS" (anything after the seconds ignored) as Unix seconds; 0 for no valid time.
std::int64_t ParseIso8601UtcSeconds(const std::string& text);

// One cloud_accounts row. secret_blob is the protected refresh token (empty: none).
struct CloudAccountRecord {
    std::string provider;
    std::string account_id;
    std::string display_name;
    std::string email;
    std::string status;
    std::string scopes;
    std::vector<std::uint8_t> secret_blob;
    std::int32_t secret_version = 1;
};

// A fresh access token; never stored.
struct CloudAccessTokenRecord {
    std::string access_token;
    std::int64_t expires_in = 0;  // seconds, 0 when none was given
};

// One cloud_scan_sessions row.
struct CloudScanSessionRecord {
    std::int64_t session_id = 0;
    std::string provider;
    std::string account_id;
    std::string root_id;
    std::string root_path_utf8;
    std::string mode;
    std::string status;
    std::int32_t scan_tick = 0;
    std::string page_cursor;
    std::int64_t scanned_object_count = 0;
    std::int64_t matched_group_count = 0;
    std::string report_path_utf8;
    std::string active_phase;
    std::int64_t phase_current = 0;
    std::int64_t phase_total = 0;
    std::int32_t phase_percent = -1;
    std::int32_t overall_percent = -1;
    bool is_indeterminate = false;
    std::int64_t pending_folder_count = 0;
    std::int64_t api_page_count = 0;
    std::int64_t retry_count = 0;
    std::string last_progress_message;
    std::string last_progress_at;
    std::int64_t result_session_id = 0;
    std::string result_scope_key;
    std::string delta_token;
    std::string pending_delta_token;
    bool used_delta_probe = false;
    bool delta_had_changes = false;
};

// One cloud_scan_scopes row.
struct CloudScanScopeRecord {
    std::string provider;
    std::string account_id;
    std::string root_id;
    std::string root_path_utf8;
    std::string delta_token;
    std::int64_t last_result_session_id = 0;
    std::int64_t last_cloud_scan_session_id = 0;
    std::string status;
    std::string last_error;
};

}  // namespace DP
