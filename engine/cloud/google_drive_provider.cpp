// The Google Drive provider (Drive v3): folder pages with "folder id\npage token" cursors, file
// resources as snapshots, single thumbnails through "thumbnailLink", and the search over several folders.
#include <cstdio>
#include <ctime>

#include <spdlog/spdlog.h>

#include "cloud/cloud_error_texts.h"
#include "cloud/cloud_http.h"
#include "cloud/cloud_provider.h"
#include "cloud/cloud_thumbnail_files.h"
#include "cloud/json_fields.h"
#include "core/common_unit.h"
#include "core/engine_log.h"
#include "core/log_text.h"
#include "deruravad/cloud_endpoints.h"

namespace DP {

namespace {

// IsDriveFolder compares mimeType to this text exactly, so any other type, or no mimeType at all,
// counts as a file, and IsFileEntry is its negation.
constexpr const char* kFolderMime = "application/vnd.google-apps.folder";
// The partial-response mask sent with each listing and search; only these members of each file,
// plus nextPageToken, come back.
constexpr const char* kFields =
    "files(id,name,mimeType,size,md5Checksum,thumbnailLink,webViewLink,hasThumbnail,modifiedTime,parents,"
    "headRevisionId),nextPageToken";

// Every request URL in this file starts here, so the configured endpoint base moves them all.
std::string Base() {
    return GetCloudEndpoints().googleApisBase + "/drive/v3";
}

// GET url; the "files" objects and "nextPageToken". failurePrefix names the request in errors.
bool FilesPage(const std::string& token, const std::string& url, const char* failurePrefix,
               std::vector<std::string>* entries, std::string* nextPageToken, std::string* error) {
    // A retried GET with the bearer token, whose answer is held in memory up to
    // kCloudHttpMemoryLimit. A transport failure returns false with the error the request set.
    unsigned long status = 0;
    std::string answer;
    std::string retryAfter;
    if (!CloudHttpRequestWithRetry("GET", url, "", {BearerHeader(token)}, &status, &answer, &retryAfter, error, true,
                                   0, kCloudHttpMemoryLimit))
        return false;
    // Any non-2xx status, such as 429, fails with a listing text built from the body, the prefix
    // with the status ("...status=429") and the Retry-After value.
    if (status < 200 || status > 299)
        return FailWith(error, ListingHttpFailureText(answer, failurePrefix + std::to_string(status), status,
                                                      retryAfter));
    // Keeps the "files" objects as raw JSON texts for ParseEntry. The last page has no
    // nextPageToken, so the token is empty and callers read that as the end.
    JsonPage page;
    if (!ReadListingPage(answer, "files", {}, "files.list", &page, error))
        return false;
    *entries = std::move(page.objects);
    *nextPageToken = page.Scalar("nextPageToken");
    return true;
}

// Lists the folder's children that are not in the trash, 100 per page, limited to kFields. For
// folder "abc" and no token the query begins "q='abc'+in+parents+and+trashed=false".
std::string BuildGoogleDriveListUrl(const std::string& folderId, const std::string& pageToken) {
    std::string url = Base() + "/files?q='" + CommonUnit::UrlEncode(folderId) +
                      "'+in+parents+and+trashed=false&pageSize=100&fields=" + kFields;
    if (!pageToken.empty())
        url += "&pageToken=" + CommonUnit::UrlEncode(pageToken);
    return url;
}

// The cursor is "abc\nTOK1" while pages remain. After the last page it is "abc\n", and
// ListFolderContinue reads the empty token after the line feed as the end.
std::string EncodeGoogleDriveCursor(const std::string& folderId, const std::string& pageToken) {
    return folderId + "\n" + pageToken;
}

// Splits at the first line feed: "abc\nT" gives {"abc", "T"}. Text with no line feed gives the
// whole text and an empty second part, which callers take as no further page.
std::pair<std::string, std::string> SplitAtLineFeed(const std::string& cursor) {
    const auto at = cursor.find('\n');
    if (at == std::string::npos)
        return {cursor, {}};
    return {cursor.substr(0, at), cursor.substr(at + 1)};
}

// Drive sends size as a JSON string. A missing member (as on folders), empty text or text stoll
// rejects gives 0; stoll also throws on overflow, which is caught here, and it reads only the
// leading digits.
std::int64_t ParseGoogleDriveSize(const CloudJson& entry) {
    const std::string text = TopLevelText(entry, "size");
    if (text.empty())
        return 0;
    try {
        return std::stoll(text);
    } catch (...) {
        return 0;
    }
}

// "YYYY-MM-DDTHH:MM:SS" as UTC with the C runtime's normalisation and no range checks; 0 when fewer
// than six numbers are read.
std::int64_t ParseGoogleDriveTime(const std::string& text) {
    long long y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // Characters after the sixth number, such as fractional seconds or a zone suffix, are ignored,
    // so the time is always taken as UTC.
    if (std::sscanf(text.c_str(), "%lld-%lld-%lldT%lld:%lld:%lld", &y, &mo, &d, &h, &mi, &s) != 6)
        return 0;
    std::tm tm{};
    // std::tm counts years from 1900 and months from zero.
    tm.tm_year = static_cast<int>(y - 1900);
    tm.tm_mon = static_cast<int>(mo - 1);
    tm.tm_mday = static_cast<int>(d);
    tm.tm_hour = static_cast<int>(h);
    tm.tm_min = static_cast<int>(mi);
    tm.tm_sec = static_cast<int>(s);
    return static_cast<std::int64_t>(timegm(&tm));
}

bool IsDriveFolder(const CloudJson& entry) {
    return TopLevelText(entry, "mimeType") == kFolderMime;
}

// A Drive query literal: "\" and "'" escaped with a backslash.
std::string QueryLiteral(const std::string& text) {
    std::string out;
    // A backslash goes before each quote or backslash, so "it's" becomes "it\'s" inside the quoted
    // literal.
    for (const char c : text) {
        if (c == '\\' || c == '\'')
            out += '\\';
        out += c;
    }
    return out;
}

// Stateless: each call builds its own requests from the token it is given, and ParseEntry,
// IsFolderEntry and EntryPath read the raw "files" objects that FilesPage returns.
class DpCloudProviderGoogleDrive final : public DpCloudProvider {
public:
    const char* ProviderId() const override { return "googledrive"; }

    // The folder argument is a Drive folder id. A null result fails before any request is sent.
    // The cursor carries the folder id even when no page remains.
    bool ListFolder(const std::string& token, const std::string& folder, DpCloudListResult* result,
                    std::string* error) override {
        if (!result)
            return FailWith(error, "Missing result");
        std::string next;
        if (!FilesPage(token, BuildGoogleDriveListUrl(folder, {}),
                       "Google Drive list folder failed status=", &result->entries, &next, error))
            return false;
        result->has_more = !next.empty();
        result->cursor = EncodeGoogleDriveCursor(folder, next);
        LogInfo("[GoogleDrive] ListFolder folderId={} count={} hasMore={}", LogSafe(folder),
                result->entries.size(), result->has_more);
        return true;
    }

    // Continues the listing the cursor names. An empty page token returns an empty final page with
    // the cursor unchanged and sends no request, so calling again after the last page only repeats
    // that.
    bool ListFolderContinue(const std::string& token, const std::string& cursor, DpCloudListResult* result,
                            std::string* error) override {
        if (!result)
            return FailWith(error, "Missing result");
        const auto [folder, pageToken] = SplitAtLineFeed(cursor);
        if (pageToken.empty()) {
            result->entries.clear();
            result->has_more = false;
            result->cursor = cursor;
            return true;
        }
        // Fetches the next page of the same folder and re-encodes the cursor with the new token.
        std::string next;
        if (!FilesPage(token, BuildGoogleDriveListUrl(folder, pageToken),
                       "Google Drive list folder failed status=", &result->entries, &next, error))
            return false;
        result->has_more = !next.empty();
        result->cursor = EncodeGoogleDriveCursor(folder, next);
        LogInfo("[GoogleDrive] ListFolderContinue folderId={} count={} hasMore={}", LogSafe(folder),
                result->entries.size(), result->has_more);
        return true;
    }

    // Takes two steps: files.get for the file's thumbnailLink, then a GET of that link into a
    // staging file, sent with no authorization header.
    bool DownloadThumbnail(const std::string& token, const CloudFileSnapshot& item,
                           const std::filesystem::path& target, std::string* error) override {
        unsigned long status = 0;
        std::string answer;
        if (!CloudHttpRequestWithRetry(
                "GET", Base() + "/files/" + CommonUnit::UrlEncode(item.file_id) + "?fields=thumbnailLink", "",
                {BearerHeader(token)}, &status, &answer, nullptr, error, true, 0, kCloudHttpMemoryLimit))
            return false;
        // A non-2xx answer fails with its raw body, or with the status when the body is empty.
        if (status < 200 || status > 299)
            return FailWith(error, answer.empty()
                                       ? "Google Drive files.get failed status=" + std::to_string(status)
                                       : answer);
        // An answer that does not parse becomes an empty object, so it ends as the missing-link
        // failure.
        const std::string link = TopLevelText(ParseCloudJsonObject(answer), "thumbnailLink");
        if (link.empty())
            return FailWith(error, "No thumbnailLink in Google Drive file metadata");
        LogInfo("[GoogleDrive] DownloadThumbnail fileId={} thumbnail_link_present=1", LogSafe(item.file_id));
        // The download is staged beside target. A 2xx answer is validated and published to target,
        // while any other status removes the staged file so no partial file stays.
        const auto staging = MakeUniqueCloudDownloadTempPath(target, "googledrive-thumbnail");
        CloudHttpFileResponse response;
        if (!HttpRequestToFile("GET", link, "", {}, staging, kThumbnailLimit, &response, true, 0))
            return FailWith(error, response.error);
        if (response.httpStatus >= 200 && response.httpStatus <= 299)
            return ValidateAndPublishCloudThumbnail(staging, target, "", error);
        std::error_code ec;
        std::filesystem::remove(staging, ec);
        return FailWith(error, response.errorBodyPreview.empty()
                                   ? "Google Drive thumbnail download failed status=" +
                                         std::to_string(response.httpStatus)
                                   : response.errorBodyPreview);
    }

    // The size and time arguments go unused, and size and time come from the entry itself. Only
    // the listed members are parsed out of the entry text.
    CloudFileSnapshot ParseEntry(const std::string& provider, const std::string& accountId,
                                 const std::string& rootId, std::int64_t, std::int64_t,
                                 const std::string& parentPath, const std::string& parentId,
                                 const std::string& entryText) const override {
        const CloudJson entry =
            ParseCloudJsonMembers(entryText,
                                  {"id", "name", "mimeType", "size", "md5Checksum", "etag", "hasThumbnail",
                                   "webViewLink", "modifiedTime", "headRevisionId"})
                .object;
        const std::string name = TopLevelText(entry, "name");
        const std::string mime = TopLevelText(entry, "mimeType");
        const std::string path = JoinCloudEntryPath(parentPath, name);
        const std::int64_t size = ParseGoogleDriveSize(entry);
        const std::string md5 = TopLevelText(entry, "md5Checksum");
        const std::string etag = TopLevelText(entry, "etag");
        std::string hash;
        std::string kind;
        // md5Checksum is preferred as the content hash with kind "md5"; without it, etag is used
        // with kind "etag"; with neither, hash and kind stay empty.
        if (!md5.empty()) {
            hash = md5;
            kind = "md5";
        } else if (!etag.empty()) {
            hash = etag;
            kind = "etag";
        }
        // Only a JSON boolean true counts; a string "true" or a missing member gives false.
        const auto thumb = entry.find("hasThumbnail");
        const bool hasThumbnail = thumb != entry.end() && thumb->is_boolean() && thumb->get<bool>();
        const std::string webUrl = TopLevelText(entry, "webViewLink");
        LogInfo("[GoogleDrive] ParseEntry name={} mimeType={} size={} hasMd5={} hasThumbnail={} webUrl={}",
                LogSafe(name), LogSafe(mime), size, !md5.empty(), hasThumbnail,
                webUrl.empty() ? std::string("(empty)") : LogSafe(webUrl));
        // The joined path fills both path fields, and hasThumbnail chooses between "supported" and
        // "unsupported".
        CloudFileSnapshot s = MakeCloudFileSnapshot(
            provider, accountId, rootId, TopLevelText(entry, "id"), parentId, path, path, size, 0, 0,
            ParseGoogleDriveTime(TopLevelText(entry, "modifiedTime")), mime, hash, kind, etag,
            TopLevelText(entry, "headRevisionId"), hasThumbnail ? "supported" : "unsupported", "", webUrl);
        // Falls back to the entry's own name when the snapshot was built without one.
        if (s.file_name.empty() && !name.empty())
            s.file_name = name;
        return s;
    }

    // Parses only mimeType, so a malformed entry parses as an empty object, which is not a folder
    // and is therefore reported as a file.
    bool IsFolderEntry(const std::string& entry) const override {
        return IsDriveFolder(ParseCloudJsonMembers(entry, {"mimeType"}).object);
    }
    bool IsFileEntry(const std::string& entry) const override { return !IsFolderEntry(entry); }

    // Joins parentPath with the entry's name; a missing name gives an empty name.
    std::string EntryPath(const std::string& entry, const std::string& parentPath) const override {
        return JoinCloudEntryPath(parentPath,
                                  TopLevelText(ParseCloudJsonMembers(entry, {"name"}).object, "name"));
    }
};

}  // namespace

// The search cursor is "query\npageToken" rather than a folder id. A continued search reuses the
// stored query and ignores folderIds and extraQuery.
bool GoogleDriveSearchFolders(const std::string& token, const std::vector<std::string>& folderIds,
                              const std::string& extraQuery, const std::string& cursor,
                              DpCloudListResult* result, std::string* error) {
    if (!result)
        return FailWith(error, "Missing result");
    std::string q;
    std::string pageToken;
    if (!cursor.empty()) {
        std::tie(q, pageToken) = SplitAtLineFeed(cursor);
    } else {
        // Any id equal to "root" widens the search to the whole drive; otherwise ids {"a","b"}
        // give "('a' in parents or 'b' in parents) and trashed=false".
        bool wholeDrive = false;
        for (const auto& id : folderIds)
            wholeDrive = wholeDrive || id == "root";
        if (wholeDrive) {
            q = "trashed=false";
        } else {
            q = "(";
            for (std::size_t i = 0; i < folderIds.size(); ++i)
                q += std::string(i ? " or " : "") + "'" + QueryLiteral(folderIds[i]) + "' in parents";
            q += ") and trashed=false";
        }
        // extraQuery is appended as given, so it must already be a valid Drive query clause.
        if (!extraQuery.empty())
            q += " and " + extraQuery;
    }
    // The whole query is URL-encoded here as one parameter.
    std::string url = Base() + "/files?q=" + CommonUnit::UrlEncode(q) + "&pageSize=100&fields=" + kFields;
    if (!pageToken.empty())
        url += "&pageToken=" + CommonUnit::UrlEncode(pageToken);
    std::string next;
    if (!FilesPage(token, url, "Google Drive search failed status=", &result->entries, &next, error))
        return false;
    result->has_more = !next.empty();
    // On the last page next is empty and the cursor ends with the line feed, which a continued
    // call splits into an empty token.
    result->cursor = q + "\n" + next;
    LogInfo("[GoogleDrive] SearchFolders count={} hasMore={} rawQuery={}", result->entries.size(),
            result->has_more, LogSafe(q));
    return true;
}

namespace {

// Parent hops followed before a folder counts as outside the drive.
constexpr int kMaxFolderDepth = 256;

// True when a failed read's answer says the item is out of the account's reach: not found, or refused for
// want of access (a 403 that is not one of Drive's rate or quota limit answers).
bool SaysOutOfReach(unsigned long status, const std::string& answer) {
    // Drive's rate and quota refusals are 403 answers whose body names limitExceeded or
    // usageLimits. Such a 403 does not count as out of reach, while a 403 without those words, or
    // any 404, does.
    if (status == 404)
        return true;
    if (status != 403)
        return false;
    const std::string text = CommonUnit::ToLowerAscii(answer);
    return text.find("limitexceeded") == std::string::npos && text.find("usagelimits") == std::string::npos;
}

// One file resource (id, name, type and parents); false with the answer's text when it cannot be read, and
// *outOfReach (when given) telling whether the answer says the account cannot reach the item.
bool DriveItem(const CloudRequestSender& send, const std::string& id, CloudJson* item, std::string* error,
               bool* outOfReach = nullptr) {
    // Reads through the caller's sender and passes no headers of its own; supportsAllDrives=true
    // lets items on shared drives be read.
    std::string answer;
    unsigned long status = 0;
    const bool read = SendFolderLookUpRequest(send, "GET",
                                              Base() + "/files/" + CommonUnit::UrlEncode(id) +
                                                  "?fields=id,name,mimeType,parents&supportsAllDrives=true",
                                              "", {}, "Google Drive files.get failed", "files.get", &answer,
                                              error, &status);
    // Set before the early return, so a caller sees it on failure; a successful read sets it
    // false.
    if (outOfReach)
        *outOfReach = !read && SaysOutOfReach(status, answer);
    if (!read)
        return false;
    *item = ParseCloudJsonObject(answer);
    return true;
}

// Returns the first entry of "parents". A missing, empty or non-array member, or a non-string
// first entry, gives "", which ends the parent walk.
std::string FirstParent(const CloudJson& item) {
    const CloudJson* parents = TopLevelMember(item, "parents");
    return parents && parents->is_array() && !parents->empty() ? JsonStringOf(&parents->front())
                                                               : std::string();
}

}  // namespace

// Walks up first parents from the folder to the drive root, collecting names, then joins them in
// reverse. A chain C to B to root gives "/B/C", and the root itself gives "/". When the folder's
// place cannot be learnt, the result is true with an empty path.
bool GoogleDriveFolderPathOfId(const CloudRequestSender& send, const std::string& folderId, std::string* path,
                               std::string* error) {
    if (!path)
        return FailWith(error, "Missing path output");
    path->clear();
    CloudJson item;
    if (!DriveItem(send, folderId, &item, error))
        return false;
    if (!IsDriveFolder(item))
        return FailWith(error, "not_a_folder: " + folderId + " is not a folder");
    // Only an answer that the account cannot reach the item leaves the folder's place unknown; any other
    // failure leaves it unlearnt, and the look-up fails with it.
    CloudJson root;
    std::string failure;
    bool outOfReach = false;
    // "root" is Drive's alias for the account's root folder, and its answer supplies the real id
    // the walk compares against.
    if (!DriveItem(send, "root", &root, &failure, &outOfReach)) {
        if (!outOfReach)
            return FailWith(error, failure);
        LogWarn("[GoogleDrive] drive root out of reach: {}", LogSafe(failure));
        return true;
    }
    const std::string rootId = TopLevelText(root, "id");
    std::vector<std::string> names;
    for (int depth = 0; depth < kMaxFolderDepth; ++depth) {
        if (TopLevelText(item, "id") == rootId) {
            for (auto name = names.rbegin(); name != names.rend(); ++name)
                *path += "/" + *name;
            if (path->empty())
                *path = "/";
            return true;
        }
        // Each name is recorded before moving to its parent, which is why the names are joined in
        // reverse.
        names.push_back(TopLevelText(item, "name"));
        const std::string parent = FirstParent(item);
        // Shared with the account, or on a shared drive: not below the drive's root.
        if (parent.empty() || !DriveItem(send, parent, &item, &failure, &outOfReach)) {
            // An empty parent, or a parent the account cannot reach, ends the walk with true and
            // an empty path; any other read failure fails the look-up.
            if (!parent.empty() && !outOfReach)
                return FailWith(error, failure);
            LogInfo("[GoogleDrive] folder outside the drive's root folderId={} {}", LogSafe(folderId),
                    LogSafe(failure));
            return true;
        }
    }
    // Reached after kMaxFolderDepth hops without finding the root: true with an empty path, as for
    // a folder outside the root.
    return true;
}

// Each call returns a new, independent provider.
std::unique_ptr<DpCloudProvider> MakeGoogleDriveProvider() {
    return std::make_unique<DpCloudProviderGoogleDrive>();
}

}  // namespace DP
