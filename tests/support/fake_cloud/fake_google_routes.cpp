// Google Drive v3 routes.
#include <nlohmann/json.hpp>

#include "fake_cloud_server.h"

namespace dptest {
namespace {

using OJson = nlohmann::ordered_json;
// Drive marks folders only by this MIME type; DriveFile uses it in place of the item's own.
constexpr const char* kFolderMime = "application/vnd.google-apps.folder";

// Size is rendered as a string, and size and md5 are given only for stored files, not for folders
// or native documents. Thumbnail links point at the token-free CDN prefix and exist only for
// images.
OJson DriveFile(FakeCloudServer& s, const FakeCloudItem& item) {
    OJson j;
    j["id"] = item.id;
    j["name"] = item.name;
    j["mimeType"] = item.folder ? kFolderMime : item.mime;
    if (!item.folder && !item.nativeDocument) {
        j["size"] = std::to_string(item.bytes.size());
        j["md5Checksum"] = Md5Hex(item.bytes);
    }
    if (item.width > 0)
        j["thumbnailLink"] = s.Url(std::string(kFakeCdn) + "/thumb/" + item.id);
    j["webViewLink"] = "https://drive.google.com/file/d/" + item.id + "/view";
    j["hasThumbnail"] = item.width > 0;
    // ".000" is inserted at offset 19, after the seconds, giving millisecond precision in the
    // timestamp.
    j["modifiedTime"] = Iso8601Utc(item.mtime).insert(19, ".000");
    // The drive's root has none; a folder shared with the account names one the account cannot read.
    if (!item.parentId.empty())
        j["parents"] = OJson::array({item.shared ? "unreadable-" + item.parentId : item.parentId});
    // Only files carry a head revision, which follows the item's version.
    if (!item.folder)
        j["headRevisionId"] = "rev" + std::to_string(item.version);
    return j;
}

// Folder ids named in a query as 'ID' in parents (escapes \' and \\ undone); empty for the whole drive.
std::vector<std::string> ParentsOf(const std::string& q) {
    // Scans each quoted literal, with a backslash taking the next character as is, and keeps it
    // only if "' in parents" follows. Example: "'a\'b' in parents or 'c' in parents" gives ["a'b",
    // "c"]; "name = 'x'" gives nothing.
    std::vector<std::string> ids;
    for (std::size_t at = q.find('\''); at != std::string::npos; at = q.find('\'', at + 1)) {
        std::string id;
        std::size_t i = at + 1;
        for (; i < q.size() && q[i] != '\''; ++i) {
            if (q[i] == '\\' && i + 1 < q.size())
                ++i;
            id += q[i];
        }
        if (q.compare(i, 12, "' in parents") == 0)
            ids.push_back(id);
        // The search resumes after the closing quote, so one literal's closing quote is never read
        // as the next literal's opening quote.
        at = i;
    }
    return ids;
}

}  // namespace

void RegisterFakeGoogleRoutes(FakeCloudServer& server) {
    auto& http = server.Http();
    FakeCloudServer* s = &server;
    const std::string base = std::string(kFakeGoogleApis) + "/drive/v3";

    http.Route(
        "GET", base + "/files", "googledrive.files_list",
        [s](const httplib::Request& req, httplib::Response& res) {
            if (!s->CheckToken(req, res, FakeProvider::GoogleDrive))
                return;
            std::string q = req.has_param("q") ? req.get_param_value("q") : "";
            // '+' in the query is read as a space, as in form encoding.
            std::replace(q.begin(), q.end(), '+', ' ');
            const int asked =
                req.has_param("pageSize") ? std::atoi(req.get_param_value("pageSize").c_str()) : 100;
            const std::size_t size = static_cast<std::size_t>(s->PageSize(asked));
            std::size_t offset = 0;
            if (req.has_param("pageToken")) {
                const std::string token = req.get_param_value("pageToken");
                // Page tokens are "page:N" with N the offset; example "page:40" starts at the 41st
                // item. Any other token answers 400.
                if (token.rfind("page:", 0) != 0) {
                    SendJson(
                        res, 400,
                        R"({"error":{"code":400,"message":"Invalid Value","status":"INVALID_ARGUMENT"}})");
                    return;
                }
                offset = std::stoul(token.substr(5));
            }
            // The cache key holds the query text, so the same listing asked with different query
            // wording is built and cached separately.
            const std::string key = "drive|" + q + "|" + std::to_string(offset) + "|" + std::to_string(size);
            const auto answer = s->CachedBody(key, [&] {
                // items holds the children from itemsStart on: the page alone for one parent folder.
                std::vector<FakeCloudItem> items;
                std::size_t total = 0;
                std::size_t itemsStart = 0;
                const auto parents = ParentsOf(q);
                // With exactly one parent, only the requested page is fetched, so itemsStart
                // equals offset and indexing starts at 0. Otherwise items holds every match,
                // itemsStart stays 0, and the slice starts at offset.
                if (parents.size() == 1) {
                    items = s->Scenario().ChildrenPage(parents[0], offset, size, &total);
                    itemsStart = offset;
                } else {
                    // A query without any parent clause lists the whole drive. One that mentions
                    // "in parents" but names no parseable id lists nothing.
                    if (parents.empty() && q.find("in parents") == std::string::npos) {
                        items = s->Scenario().AllItems();
                    } else {
                        for (const auto& parent : parents) {
                            for (auto& child : s->Scenario().Children(parent))
                                items.push_back(std::move(child));
                        }
                    }
                    total = items.size();
                }
                std::string body = "{";
                // nextPageToken appears only while items remain. Example: offset 0, size 2, total
                // 3 gives "page:2".
                if (offset + size < total)
                    body += "\"nextPageToken\":\"page:" + std::to_string(offset + size) + "\",";
                body += "\"files\":[";
                for (std::size_t i = offset - itemsStart; i < items.size() && i < offset - itemsStart + size;
                     ++i) {
                    body += i > offset - itemsStart ? "," : "";
                    body += s->Rendered("drive", items[i], [&] { return DriveFile(*s, items[i]).dump(); });
                }
                return body + "]}";
            });
            SendJson(res, 200, *answer);
        });
    http.Route("GET", base + "/files/([^/]+)", "googledrive.files_get",
               [s](const httplib::Request& req, httplib::Response& res) {
                   if (!s->CheckToken(req, res, FakeProvider::GoogleDrive))
                       return;
                   // The id comes from the path capture, and an unknown id answers Drive's 404
                   // shape.
                   const auto item = s->Scenario().Find(req.matches[1]);
                   if (!item) {
                       SendJson(res, 404,
                                R"({"error":{"code":404,"message":"File not found.","status":"NOT_FOUND"}})");
                       return;
                   }
                   SendJson(res, 200, DriveFile(*s, *item).dump());
               });
}

}  // namespace dptest
