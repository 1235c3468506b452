// The OneDrive provider over Microsoft Graph: listings, thumbnail URLs, delta, drive-wide search,
// thumbnails, batch deletes and the driveItem parser.
#include "cloud/cloud_error_texts.h"
#include "cloud/cloud_http.h"
#include "cloud/cloud_provider.h"
#include "cloud/json_fields.h"
#include "cloud/onedrive_requests.h"
#include "core/common_unit.h"
#include "core/engine_log.h"
#include "core/log_text.h"

namespace DP {

// Builds the provider path of a child entry. An empty parent or "/" yields "/name", and any other
// parent is joined as it stands, so a trailing slash is not trimmed. For example, ("", "a.jpg")
// gives "/a.jpg" and ("/Photos", "a.jpg") gives "/Photos/a.jpg".
std::string JoinCloudEntryPath(const std::string& parentPath, const std::string& name) {
    if (parentPath.empty() || parentPath == "/")
        return "/" + name;
    return parentPath + "/" + name;
}

namespace {

// These are the driveItem fields that ParseEntry and the facet checks read. The folder listings
// and the search requests append them, so each returned entry carries id, name, size, hashes,
// image size, parent path and links.
constexpr const char* kSelect =
    "$select=id,name,size,file,folder,parentReference,image,webUrl,eTag,lastModifiedDateTime";
// This text serves twice: as the errorMessage of each item without a file id, and as the overall
// error of the batch.
constexpr const char* kMissingFileId =
    "OneDrive delete target missing file_id; rescan cloud results before deleting";

// Reads an integer member of an optional object. It gives 0 when the object is null, the key is
// absent or the value is not an integer, and it narrows the 64-bit value to 32 bits by cast. An
// entry without an "image" facet therefore reports width and height 0.
std::int32_t Int(const CloudJson* object, const char* key) {
    const CloudJson* value = object ? TopLevelMember(*object, key) : nullptr;
    return value && value->is_number_integer() ? static_cast<std::int32_t>(value->get<std::int64_t>()) : 0;
}

// Parses only the one facet member and tests whether it is present. Any value, even an empty
// object, counts as present.
bool HasTopLevel(const std::string& entry, const char* facet) {
    return TopLevelMember(ParseCloudJsonMembers(entry, {facet}).object, facet) != nullptr;
}

// An empty folder id maps to "root", which addresses the drive root. Every id is URL-encoded
// because it is placed in a path segment.
std::string FolderId(const std::string& folder) {
    return CommonUnit::UrlEncode(folder.empty() ? "root" : folder);
}

// The display path: the parent without trailing "/", then "/" and the name; the name alone at the top.
std::string JoinCloudDisplayPath(std::string parentPath, const std::string& name) {
    // Only the trailing slashes are stripped. For example, ("/A//", "x") gives "/A/x", and ("/",
    // "x") gives plain "x", whereas JoinCloudEntryPath would give "/x".
    while (!parentPath.empty() && parentPath.back() == '/')
        parentPath.pop_back();
    return parentPath.empty() ? name : parentPath + "/" + name;
}

// The provider path from parentReference.path ("/drive/root:/A/B"), else from the parent path argument.
// Below a folder whose place in the drive is unknown the parent path stands: a reference path there names no
// place in this drive.
std::string OneDriveEntryCloudPath(const CloudJson& entry, const std::string& parentPath,
                                   const std::string& name) {
    // Here parentReference is not consulted at all, and the parent path is joined unchanged.
    if (IsUnderCloudFolderIdPath(parentPath))
        return JoinCloudEntryPath(parentPath, name);
    const CloudJson* parent = TopLevelMember(entry, "parentReference");
    // parentReference.path arrives percent-encoded, so it is decoded before the "/root:" marker is
    // searched for.
    const std::string reference =
        CommonUnit::UrlDecode(parent ? TopLevelText(*parent, "path") : std::string());
    std::string base;
    // "/root:" is 6 characters, so base starts just after the colon. For example,
    // "/drive/root:/A/B" gives "/A/B", and "/drive/root:" alone gives an empty base.
    if (const auto at = reference.find("/root:"); at != std::string::npos)
        base = reference.substr(at + 6);
    // An entry with no reference path, or with one that lacks "/root:", takes its place from the
    // caller's parent path instead.
    if (base.empty())
        base = parentPath;
    // Both ends are trimmed so that the result has exactly one leading slash and no doubled
    // separators. For example, base "/A/B/" with name "x" gives "/A/B/x", and base "/" gives "/x".
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    while (!base.empty() && base.front() == '/')
        base.erase(0, 1);
    return base.empty() ? "/" + name : "/" + base + "/" + name;
}

// Scans every item with no early exit, so each item lacking a fileId gets its own invalid_target
// result. Slots of valid items are left as they are, and slots beyond results->size() are skipped.
// The shared error is set once, and only if any item failed.
bool ValidateOneDriveDeleteItems(const std::vector<CloudDeleteItem>& items,
                                 std::vector<CloudDeleteItemResult>* results, std::string* error) {
    bool valid = true;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!items[i].fileId.empty())
            continue;
        valid = false;
        if (results && i < results->size()) {
            CloudDeleteItemResult r;
            // With no file id available, the item's path is the only identifier that can be
            // reported back.
            r.itemId = items[i].path;
            r.errorCategory = "invalid_target";
            r.errorMessage = kMissingFileId;
            (*results)[i] = std::move(r);
        }
    }
    if (!valid)
        FailWith(error, kMissingFileId);
    return valid;
}

// Keeps no state apart from the search query. Listing, thumbnail-URL and search paging all go
// through Page, which fetches one URL with FetchOneDriveListPage. Continuation calls pass the
// previous cursor, which is a complete next-page URL.
class DpCloudProviderOneDrive final : public DpCloudProvider {
public:
    const char* ProviderId() const override { return "onedrive"; }

    bool ListFolder(const std::string& token, const std::string& folder, DpCloudListResult* result,
                    std::string* error) override {
        // Lists the children of the folder, asking for up to 999 items per page and the kSelect
        // fields.
        return FirstPage(
            token, GraphUrl("/v1.0/me/drive/items/" + FolderId(folder) + "/children?$top=999&" + kSelect),
            result, error);
    }

    // The cursor is the "@odata.nextLink" URL stored by the previous page, and it is fetched
    // unchanged.
    bool ListFolderContinue(const std::string& token, const std::string& cursor, DpCloudListResult* result,
                            std::string* error) override {
        return Continue(token, cursor, result, error);
    }

    bool ListThumbnailUrls(const std::string& token, const std::string& folder, DpCloudListResult* result,
                           std::string* error) override {
        // Selects only the id and the large thumbnail of each child. LargeThumbnailUrlOf reads the
        // "thumbnails" array that this expansion produces.
        return FirstPage(token,
                         GraphUrl("/v1.0/me/drive/items/" + FolderId(folder) +
                                  "/children?$top=999&$select=id&$expand=thumbnails($select=large)"),
                         result, error);
    }

    bool ListThumbnailUrlsContinue(const std::string& token, const std::string& cursor,
                                   DpCloudListResult* result, std::string* error) override {
        return Continue(token, cursor, result, error);
    }

    bool FetchItemThumbnailUrl(const std::string& token, const std::string& itemId, std::string* url,
                               std::string* error) override {
        return FetchOneDriveItemThumbnailUrl(token, itemId, url, error);
    }

    // The cursor must be a complete URL: either a next link from an earlier page or a delta link
    // from GetDeltaCursor or a finished round.
    bool ListDelta(const std::string& token, const std::string& cursor, DpCloudListResult* result,
                   std::string* error) override {
        if (!result)
            return FailWith(error, "Missing result");
        unsigned long status = 0;
        std::string answer;
        if (!CloudHttpRequestWithRetry("GET", cursor, "", {BearerHeader(token)}, &status, &answer, nullptr,
                                       error, true, 0, kCloudHttpMemoryLimit))
            return false;
        // These two statuses get the "token_expired" prefix instead of the generic failure text.
        // For example, a 410 gives "token_expired status=410".
        if (status == 400 || status == 410)
            return FailWith(error, "token_expired status=" + std::to_string(status));
        if (status < 200 || status > 299)
            return FailWith(
                error, answer.empty() ? "OneDrive delta failed status=" + std::to_string(status) : answer);
        JsonPage page;
        if (!ReadListingPage(answer, "value", {}, "delta", &page, error))
            return false;
        // A delta page ends with a link to the next page or the delta link; one without either is cut.
        if (!page.Has("@odata.nextLink") && !page.Has("@odata.deltaLink"))
            return FailWith(error,
                            "malformed_response: delta answer has no \"@odata.nextLink\" or "
                            "\"@odata.deltaLink\" (" +
                                std::to_string(answer.size()) + " bytes)");
        // While a next link exists, has_more is true and the cursor is that link. On the last
        // page, the cursor becomes the delta link that begins the following round.
        result->entries = std::move(page.objects);
        const std::string next = page.Scalar("@odata.nextLink");
        result->has_more = !next.empty();
        result->cursor = next.empty() ? page.Scalar("@odata.deltaLink") : next;
        return true;
    }

    // The unnamed second argument is ignored. "token=latest" asks for a delta link at the drive's
    // current state. The call succeeds even when that link is absent, which leaves the cursor
    // empty, and a null cursor is accepted.
    bool GetDeltaCursor(const std::string& token, const std::string&, std::string* cursor,
                        std::string* error) override {
        unsigned long status = 0;
        std::string answer;
        if (!CloudHttpRequestWithRetry("GET", GraphUrl("/v1.0/me/drive/root/delta?token=latest"), "",
                                       {BearerHeader(token)}, &status, &answer, nullptr, error, true, 0,
                                       kCloudHttpMemoryLimit))
            return false;
        if (status < 200 || status > 299)
            return FailWith(error,
                            answer.empty() ? std::string("OneDrive delta?token=latest failed") : answer);
        if (cursor)
            *cursor = TopLevelText(ParseCloudJsonObject(answer), "@odata.deltaLink");
        return true;
    }

    // The query is only stored here. It shapes the next SearchAllFiles call.
    void SetSearchQuery(const std::string& query) override { query_ = query; }

    bool SearchAllFiles(const std::string& token, DpCloudListResult* result, std::string* error) override {
        // An empty query searches with q='' and, unlike the non-empty case, does not expand
        // thumbnails.
        if (query_.empty())
            return FirstPage(token,
                             GraphUrl(std::string("/v1.0/me/drive/root/search(q='')?$top=999&") + kSelect),
                             result, error);
        // A quote inside the OData string literal is written twice.
        std::string literal;
        // Builds the OData string literal and then URL-encodes it. For example, the query Bob's
        // becomes Bob''s before encoding.
        for (const char c : query_)
            literal += c == '\'' ? std::string("''") : std::string(1, c);
        return FirstPage(token,
                         GraphUrl("/v1.0/me/drive/root/search(q='" + CommonUnit::UrlEncode(literal) +
                                  "')?$top=999&" + kSelect + "&$expand=thumbnails"),
                         result, error);
    }

    bool SearchAllFilesContinue(const std::string& token, const std::string& cursor,
                                DpCloudListResult* result, std::string* error) override {
        return Continue(token, cursor, result, error);
    }

    bool DownloadThumbnail(const std::string& token, const CloudFileSnapshot& item,
                           const std::filesystem::path& target, std::string* error) override {
        return DownloadOneDriveThumbnailSimple(token, item, target, error);
    }

    std::uint64_t DeleteItemsBatch(const std::string& token, const std::vector<CloudDeleteItem>& items,
                                   std::vector<CloudDeleteItemResult>* results, std::string* error) override {
        // Results are sized first, so the caller gets one slot per item even when the batch is
        // empty or rejected.
        if (results)
            results->resize(items.size());
        // A single item without a fileId rejects the whole batch. No request is sent and the call
        // returns 0.
        if (items.empty() || !ValidateOneDriveDeleteItems(items, results, error))
            return 0;
        std::vector<std::string> ids;
        ids.reserve(items.size());
        for (const auto& item : items)
            ids.push_back(item.fileId);
        return OneDriveDeleteItemsBatch(token, ids, results, error);
    }

    // The two unnamed int64 arguments are ignored. The content hash prefers sha1Hash. Otherwise it
    // uses quickXorHash joined with the size; for example, quickXor "abc=" with size 1024 gives
    // "abc=_1024" of kind quickXorHash. Otherwise it falls back to the eTag of kind "etag".
    CloudFileSnapshot ParseEntry(const std::string& provider, const std::string& accountId,
                                 const std::string& rootId, std::int64_t, std::int64_t,
                                 const std::string& parentPath, const std::string& parentId,
                                 const std::string& entryText) const override {
        // Only the listed members are parsed. "thumbnails" and "value" are both kept because
        // LargeThumbnailUrlOf looks in either one.
        const CloudJson entry =
            ParseCloudJsonMembers(entryText,
                                  {"id", "name", "eTag", "size", "file", "image", "parentReference",
                                   "lastModifiedDateTime", "webUrl", "thumbnails", "value"})
                .object;
        const std::string name = TopLevelText(entry, "name");
        const std::string etag = TopLevelText(entry, "eTag");
        const std::int64_t size = JsonInt64Of(TopLevelMember(entry, "size"));
        const CloudJson* file = TopLevelMember(entry, "file");
        const CloudJson* hashes = file ? TopLevelMember(*file, "hashes") : nullptr;
        const std::string sha1 = hashes ? TopLevelText(*hashes, "sha1Hash") : std::string();
        const std::string quickXor = hashes ? TopLevelText(*hashes, "quickXorHash") : std::string();
        std::string hash = etag;
        std::string kind = "etag";
        if (!sha1.empty()) {
            hash = sha1;
            kind = "sha1";
        } else if (!quickXor.empty()) {
            hash = quickXor + "_" + std::to_string(size);
            kind = "quickXorHash";
        }
        const CloudJson* image = TopLevelMember(entry, "image");
        // The cloud path comes from parentReference when it is usable, while the display path
        // always comes from parentPath. At the top level they differ: "/x" against "x".
        return MakeCloudFileSnapshot(
            provider, accountId, rootId, TopLevelText(entry, "id"), parentId,
            OneDriveEntryCloudPath(entry, parentPath, name), JoinCloudDisplayPath(parentPath, name), size,
            Int(image, "width"), Int(image, "height"),
            ParseIso8601UtcSeconds(TopLevelText(entry, "lastModifiedDateTime")),
            file ? TopLevelText(*file, "mimeType") : std::string(), hash, kind, etag, etag, "supported",
            LargeThumbnailUrlOf(entry), TopLevelText(entry, "webUrl"));
    }

    // Folders and files are told apart only by facet presence. An entry that carries neither facet
    // is reported as neither.
    bool IsFolderEntry(const std::string& entry) const override { return HasTopLevel(entry, "folder"); }
    bool IsFileEntry(const std::string& entry) const override { return HasTopLevel(entry, "file"); }

    // Unlike ParseEntry, this uses only the name and the caller's parent path and ignores
    // parentReference.
    std::string EntryPath(const std::string& entry, const std::string& parentPath) const override {
        return JoinCloudEntryPath(parentPath,
                                  TopLevelText(ParseCloudJsonMembers(entry, {"name"}).object, "name"));
    }

private:
    // One page from url; a first page without continuation also sets item_count.
    static bool Page(const std::string& token, const std::string& url, DpCloudListResult* result,
                     std::string* error, bool firstPage) {
        // item_count is written only when the first page is also the last, so results spanning
        // several pages leave it unchanged.
        if (!result)
            return FailWith(error, "Missing result");
        std::vector<std::string> entries;
        std::string next;
        if (!FetchOneDriveListPage(token, url, &entries, &next, error))
            return false;
        // Entries are replaced rather than appended, and the cursor is empty on the last page.
        result->entries = std::move(entries);
        result->has_more = !next.empty();
        if (firstPage && next.empty())
            result->item_count = result->entries.size();
        result->cursor = std::move(next);
        return true;
    }
    static bool FirstPage(const std::string& token, const std::string& url, DpCloudListResult* result,
                          std::string* error) {
        return Page(token, url, result, error, true);
    }
    static bool Continue(const std::string& token, const std::string& cursor, DpCloudListResult* result,
                         std::string* error) {
        return Page(token, cursor, result, error, false);
    }

    std::string query_;
};

}  // namespace

bool ValidateOneDriveDeleteItemsForTest(const std::vector<CloudDeleteItem>& items,
                                        std::vector<CloudDeleteItemResult>* results, std::string* error) {
    return ValidateOneDriveDeleteItems(items, results, error);
}

// Resolves a folder id to its provider path. The results are "/" for the drive root, an empty path
// with success for a folder that is not under the root, "/A/B" for other folders, and failure for
// an item that is not a folder. The output is cleared first, so no stale path is ever left behind.
bool OneDriveFolderPathOfId(const CloudRequestSender& send, const std::string& folderId, std::string* path,
                            std::string* error) {
    if (!path)
        return FailWith(error, "Missing path output");
    path->clear();
    std::string answer;
    if (!SendFolderLookUpRequest(send, "GET",
                                 GraphUrl("/v1.0/me/drive/items/" + FolderId(folderId) +
                                          "?$select=id,name,folder,root,parentReference"),
                                 "", {}, "OneDrive item failed", "item", &answer, error))
        return false;
    const CloudJson item = ParseCloudJsonObject(answer);
    // A "root" facet marks the drive root itself.
    if (TopLevelMember(item, "root")) {
        *path = "/";
        return true;
    }
    if (!TopLevelMember(item, "folder"))
        return FailWith(error, "not_a_folder: " + folderId + " is not a folder");
    const CloudJson* parent = TopLevelMember(item, "parentReference");
    // A decoded parent path without "/root:" gives the folder no place below this drive's root.
    // The call returns success and leaves the path empty.
    if (CommonUnit::UrlDecode(parent ? TopLevelText(*parent, "path") : std::string()).find("/root:") ==
        std::string::npos) {
        LogInfo("[OneDrive] folder outside the drive's root folderId={}", LogSafe(folderId));
        return true;
    }
    *path = OneDriveEntryCloudPath(item, std::string(), TopLevelText(item, "name"));
    return true;
}

std::unique_ptr<DpCloudProvider> MakeOneDriveProvider() {
    return std::make_unique<DpCloudProviderOneDrive>();
}

}  // namespace DP
