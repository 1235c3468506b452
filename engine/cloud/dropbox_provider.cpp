// The Dropbox provider: listings, delta cursor, single and batched thumbnails, batch deletes and the
// entry parser.
#include <fstream>

#include "cloud/cloud_error_texts.h"
#include "cloud/cloud_http.h"
#include "cloud/cloud_provider.h"
#include "cloud/cloud_thumbnail_files.h"
#include "cloud/dropbox_requests.h"
#include "cloud/json_fields.h"
#include "deruravad/cloud_endpoints.h"

namespace DP {

namespace {

// DownloadThumbnailsBatch sends at most this many entries per request; items past the 25th are
// neither sent nor reported, so callers must split longer lists themselves.
constexpr std::size_t kBatchMax = 25;
// Checked against the decoded bytes, not the base64 text, so the thumbnail text in the answer can
// be about a third larger than this before it is rejected.
constexpr std::uint64_t kBatchThumbnailLimit = 16777216;

// Returns an empty string when the key is absent; otherwise the member as converted by
// JsonStringOf.
std::string MemberText(const CloudJson& entry, const char* key) {
    const auto it = entry.find(key);
    return it == entry.end() ? std::string() : JsonStringOf(&*it);
}

// A missing key reads as 0, so an entry without "size" gets a size of 0.
std::int64_t MemberInt64(const CloudJson& entry, const char* key) {
    const auto it = entry.find(key);
    return it == entry.end() ? 0 : JsonInt64Of(&*it);
}

// Width and height of a "dimensions" object.
std::pair<std::int32_t, std::int32_t> DimensionsOf(const CloudJson* dims) {
    // A null pointer or a non-object "dimensions" value gives {0, 0}.
    if (!dims || !dims->is_object())
        return {0, 0};
    // A member that is missing or not an integer (a float or a string) reads as 0; the 64-bit
    // value is narrowed to 32 bits by the cast.
    const auto number = [dims](const char* key) {
        const auto it = dims->find(key);
        return it != dims->end() && it->is_number_integer()
                   ? static_cast<std::int32_t>(it->get<std::int64_t>())
                   : 0;
    };
    return {number("width"), number("height")};
}

// Looks up "dimensions" on a parsed entry; used by ParseDropboxImageDimensions, which parses the
// whole entry text first.
std::pair<std::int32_t, std::int32_t> Dimensions(const CloudJson& entry) {
    return DimensionsOf(FindJsonMember(entry, "dimensions"));
}

// Reads ".tag" straight from the raw entry text without parsing the whole object.
std::string TagOf(const std::string& entry) {
    return ExtractTopLevelJsonStringField(entry, ".tag");
}

// Writes the decoded thumbnail next to the target and publishes it; the failure text, or "".
std::string PublishBatchThumbnail(const std::string& base64, const std::filesystem::path& target,
                                  const std::string& etag) {
    std::string bytes;
    // A payload that does not decode is reported as this item's error, and nothing is written to
    // disk.
    if (!DecodeBase64Standard(base64, &bytes))
        return "base64 decode failed";
    // The size is checked after decoding, so 16777217 decoded bytes are rejected while exactly
    // 16777216 pass.
    if (bytes.size() > kBatchThumbnailLimit)
        return "thumbnail response_too_large";
    std::error_code ec;
    // Only create_directories can set ec here; a target without a parent path leaves ec clear.
    if (target.has_parent_path())
        std::filesystem::create_directories(target.parent_path(), ec);
    if (ec)
        return ec.message();
    // The staging file sits next to the target, so publishing it stays within one directory.
    const auto staging = MakeUniqueCloudDownloadTempPath(target, "dropbox-batch");
    {
        std::ofstream out(staging, std::ios::binary | std::ios::trunc);
        if (!out.is_open())
            return "Failed to open thumbnail staging file";
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // The stream is closed before fail() is checked, so an error raised while flushing on
        // close also counts as a write failure.
        out.close();
        if (out.fail()) {
            std::filesystem::remove(staging, ec);
            return "Failed to write thumbnail staging file";
        }
    }
    std::string error;
    // ValidateAndPublishCloudThumbnail removes the staging file on every path, so no cleanup is
    // needed here.
    if (ValidateAndPublishCloudThumbnail(staging, target, etag, &error))
        return {};
    return error.empty() ? std::string("Failed to publish thumbnail staging file") : error;
}

// Dropbox implementation of DpCloudProvider; listing goes through Page, and thumbnails and deletes
// delegate to the request helpers.
class DpCloudProviderDropbox final : public DpCloudProvider {
public:
    const char* ProviderId() const override { return "dropbox"; }

    bool ListFolder(const std::string& token, const std::string& folder, DpCloudListResult* result,
                    std::string* error) override {
        // An empty cursor makes DropboxListFolderPage call list_folder for this folder instead of
        // continuing a listing.
        return Page(token, folder, {}, result, error);
    }

    bool ListFolderContinue(const std::string& token, const std::string& cursor, DpCloudListResult* result,
                            std::string* error) override {
        // An empty path with a non-empty cursor selects the list_folder/continue endpoint.
        return Page(token, {}, cursor, result, error);
    }

    bool ListDelta(const std::string&, const std::string&, DpCloudListResult*, std::string* error) override {
        return FailWith(error, "Dropbox delta not yet implemented");
    }

    bool GetDeltaCursor(const std::string& token, const std::string& path, std::string* cursor,
                        std::string* error) override {
        // A null output fails before any request is sent.
        if (!cursor)
            return FailWith(error, "Missing cursor target");
        unsigned long status = 0;
        std::string answer;
        if (!CloudHttpRequestWithRetry(
                "POST", GetCloudEndpoints().dropboxApiBase + "/2/files/list_folder/get_latest_cursor",
                "{\"path\":\"" + EscapeJsonString(path) + "\"}",
                {BearerHeader(token), "Content-Type: application/json"}, &status, &answer, nullptr, error,
                true, 0, kCloudHttpMemoryLimit))
            return false;
        // On a non-2xx status, the response body itself becomes the error text when there is one.
        if (status < 200 || status > 299)
            return FailWith(error, answer.empty() ? std::string("get_latest_cursor failed") : answer);
        *cursor = ExtractTopLevelJsonStringField(answer, "cursor");
        // A 2xx answer without a "cursor" field returns false and leaves error untouched.
        return !cursor->empty();
    }

    bool DownloadThumbnail(const std::string& token, const CloudFileSnapshot& item,
                           const std::filesystem::path& target, std::string* error) override {
        // Single downloads always pass allowProxy as false.
        return DownloadDropboxThumbnail(token, item, target, false, error);
    }

    std::uint64_t DownloadThumbnailsBatch(const std::string& token,
                                          const std::vector<const CloudFileSnapshot*>& items,
                                          const std::vector<std::filesystem::path>& targets,
                                          std::vector<std::string>* itemErrors, std::string* error) override {
        // Returns without clearing error or touching itemErrors.
        if (items.empty())
            return 0;
        // With 30 items and 30 targets, n is 25; with 10 items and 8 targets, n is 8.
        const std::size_t n = std::min({items.size(), kBatchMax, targets.size()});
        if (error)
            error->clear();
        // Every slot starts as not completed, so items that the answer never covers keep this text
        // (a short entries array or an unparsable answer).
        if (itemErrors)
            itemErrors->assign(n, kDropboxBatchNotCompleted);
        std::string body = "{\"entries\":[";
        for (std::size_t i = 0; i < n; ++i) {
            // Each entry asks for a strict 256x256 JPEG; the file id is turned into an API path
            // first.
            body += std::string(i ? "," : "") + "{\"path\":\"" +
                    EscapeJsonString(DropboxApiPathFromFileId(items[i]->file_id)) +
                    "\",\"format\":\"jpeg\",\"size\":\"w256h256\",\"mode\":\"strict\"}";
        }
        body += "]}";
        unsigned long status = 0;
        std::string answer;
        std::string retryAfter;
        std::string transportError;
        if (!CloudHttpRequestWithRetry(
                "POST", GetCloudEndpoints().dropboxContentBase + "/2/files/get_thumbnail_batch", body,
                {BearerHeader(token), "Content-Type: application/json"}, &status, &answer, &retryAfter,
                &transportError, true, 0, kCloudHttpMemoryLimit)) {
            // On a transport failure, all n items share the same error; an empty transport text
            // falls back to a fixed category.
            FailWith(error, transportError);
            if (itemErrors)
                itemErrors->assign(
                    n, transportError.empty() ? std::string("dropbox_batch_request_failed") : transportError);
            return 0;
        }
        if (status < 200 || status > 299) {
            // A non-2xx status gives one text, built from the status, Retry-After and body, to
            // every item.
            const std::string text = BuildCloudThumbnailBatchHttpError(status, retryAfter, answer);
            FailWith(error, text);
            if (itemErrors)
                itemErrors->assign(n, text);
            return 0;
        }
        const auto parsed = ParseCloudJson(answer);
        // entries is null when the answer does not parse or has no "entries" member; the loop then
        // does nothing, and the return is 0 with error already cleared.
        const CloudJson* entries =
            parsed && parsed->is_object() && parsed->contains("entries") ? &(*parsed)["entries"] : nullptr;
        std::uint64_t stored = 0;
        // Answer elements are matched to items and targets by position.
        for (std::size_t i = 0; entries && entries->is_array() && i < n && i < entries->size(); ++i) {
            const CloudJson& element = (*entries)[i];
            const std::string thumbnail =
                element.is_object() ? MemberText(element, "thumbnail") : std::string();
            // An element that is not an object, or has no thumbnail text, is turned into an error
            // from its JSON text; otherwise the thumbnail is decoded and published.
            std::string itemError = thumbnail.empty()
                                        ? ResolveDropboxThumbnailBatchEntryError(JsonText(element))
                                        : PublishBatchThumbnail(thumbnail, targets[i], items[i]->etag);
            // Only published thumbnails count toward the returned total.
            if (itemError.empty())
                ++stored;
            if (itemErrors)
                (*itemErrors)[i] = std::move(itemError);
        }
        return stored;
    }

    std::uint64_t DeleteItemsBatch(const std::string& token, const std::vector<CloudDeleteItem>& items,
                                   std::vector<CloudDeleteItemResult>* results, std::string* error) override {
        // Results always have one slot per item, even when the batch is refused or empty.
        if (results)
            results->resize(items.size());
        if (items.empty())
            return 0;
        std::vector<std::string> targets;
        bool invalid = false;
        const std::string message =
            "Dropbox delete target missing file_id and path; rescan cloud results before deleting";
        for (std::size_t i = 0; i < items.size(); ++i) {
            // The file id is preferred; the path is used only when the id is empty.
            std::string target = items[i].fileId.empty() ? items[i].path : items[i].fileId;
            if (target.empty()) {
                // An empty path names the account's root: refuse the batch before anything is sent.
                invalid = true;
                if (results) {
                    CloudDeleteItemResult r;
                    r.itemId = items[i].path;
                    r.errorCategory = "invalid_target";
                    r.errorMessage = message;
                    (*results)[i] = std::move(r);
                }
                continue;
            }
            // Bare ids get the "id:" prefix, so "abc123" becomes "id:abc123", while
            // "/Photos/a.jpg" and "id:abc123" pass through unchanged.
            if (target.rfind("/", 0) != 0 && target.rfind("id:", 0) != 0)
                target = "id:" + target;
            targets.push_back(std::move(target));
        }
        // One bad item refuses the whole batch; the other items' results stay default-constructed.
        if (invalid) {
            FailWith(error, message);
            return 0;
        }
        // Reached only when every item produced a target, so targets line up one-to-one with items
        // and results.
        return DropboxDeleteItemsBatch(token, targets, results, error);
    }

    CloudFileSnapshot ParseEntry(const std::string& provider, const std::string& accountId,
                                 const std::string& rootId, std::int64_t, std::int64_t,
                                 const std::string& parentPath, const std::string&,
                                 const std::string& entryText) const override {
        // The listed scalar keys are read from members.object, and the "dimensions" object is read
        // from members.deep.
        const CloudJsonMembers members =
            ParseCloudJsonMembers(entryText,
                                  {"path_display", "path_lower", "server_modified", "client_modified", "rev",
                                   "id", "size", "mime_type", "content_hash", "name"},
                                  "dimensions");
        const CloudJson& entry = members.object;
        const std::string display = MemberText(entry, "path_display");
        const std::string path = display.empty() ? MemberText(entry, "path_lower") : display;
        // When server_modified parses to less than 1, client_modified is used instead.
        std::int64_t mtime = ParseIso8601UtcSeconds(MemberText(entry, "server_modified"));
        if (mtime < 1)
            mtime = ParseIso8601UtcSeconds(MemberText(entry, "client_modified"));
        const auto [width, height] = DimensionsOf(members.deep ? &*members.deep : nullptr);
        const std::string rev = MemberText(entry, "rev");
        // The path serves as both path arguments and rev as both revision arguments. The web link
        // exists only when path_display does: a display of "/Photos/a.jpg" yields the web base +
        // "/home/Photos/a.jpg".
        CloudFileSnapshot s = MakeCloudFileSnapshot(
            provider, accountId, rootId, MemberText(entry, "id"), parentPath, path, path,
            MemberInt64(entry, "size"), width, height, mtime, MemberText(entry, "mime_type"),
            MemberText(entry, "content_hash"), "content_hash", rev, rev, "supported", "",
            display.empty() ? std::string() : GetCloudEndpoints().dropboxWebBase + "/home" + display);
        // When MakeCloudFileSnapshot leaves the name empty, the entry's "name" is used.
        if (s.file_name.empty())
            s.file_name = MemberText(entry, "name");
        return s;
    }

    bool IsFolderEntry(const std::string& entry) const override { return TagOf(entry) == "folder"; }
    bool IsFileEntry(const std::string& entry) const override { return TagOf(entry) == "file"; }

    // Uses the same preference as ParseEntry, path_display first and then path_lower, but reads
    // the raw text without a full parse.
    std::string EntryPath(const std::string& entry, const std::string&) const override {
        const std::string display = ExtractTopLevelJsonStringField(entry, "path_display");
        return display.empty() ? ExtractTopLevelJsonStringField(entry, "path_lower") : display;
    }

private:
    // result is written only after a page is read; on failure it is left unchanged.
    static bool Page(const std::string& token, const std::string& path, const std::string& cursor,
                     DpCloudListResult* result, std::string* error) {
        if (!result)
            return FailWith(error, "Missing result");
        DpCloudListResult page;
        if (!DropboxListFolderPage(token, path, cursor, &page, error))
            return false;
        result->entries = std::move(page.entries);
        result->cursor = std::move(page.cursor);
        result->has_more = page.has_more;
        return true;
    }
};

}  // namespace

// Parses the whole entry; text that does not parse gives {0, 0}.
std::pair<std::int32_t, std::int32_t> ParseDropboxImageDimensions(const std::string& entry) {
    const auto parsed = ParseCloudJson(entry);
    return parsed ? Dimensions(*parsed) : std::pair<std::int32_t, std::int32_t>{0, 0};
}

std::unique_ptr<DpCloudProvider> MakeDropboxProvider() {
    return std::make_unique<DpCloudProviderDropbox>();
}

}  // namespace DP
