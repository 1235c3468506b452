// Dropbox API and content routes.
#include <nlohmann/json.hpp>

#include "fake_cloud_server.h"

namespace dptest {
namespace {

using OJson = nlohmann::ordered_json;

// Ids that Dropbox hands out carry an "id:" prefix (see DropboxEntry), so a path starting with it
// is looked up by the bare id after the prefix; anything else is looked up as a path.
std::optional<FakeCloudItem> Resolve(FakeCloudScenario& scenario, const std::string& path) {
    if (path.rfind("id:", 0) == 0)
        return scenario.Find(path.substr(3));
    return scenario.FindByPath(path);
}

// Folders get only tag, name, both path forms and id; files add times, rev, size, content hash
// and, for images (width > 0), photo dimensions. Example: version 3 gives rev "03a1b2c3d4e5", so
// the rev changes whenever the item's version does.
OJson DropboxEntry(FakeCloudScenario& scenario, const FakeCloudItem& item) {
    const std::string path = scenario.PathOf(item.id);
    OJson j;
    j[".tag"] = item.folder ? "folder" : "file";
    j["name"] = item.name;
    j["path_lower"] = LowerAscii(path);
    j["path_display"] = path;
    j["id"] = "id:" + item.id;
    if (item.folder)
        return j;
    // client_modified is set 30 below the item's mtime, so the two times always differ by that
    // amount.
    j["client_modified"] = Iso8601Utc(item.mtime - 30);
    j["server_modified"] = Iso8601Utc(item.mtime);
    j["rev"] = "0" + std::to_string(item.version) + "a1b2c3d4e5";
    j["size"] = item.bytes.size();
    j["is_downloadable"] = true;
    j["content_hash"] = DropboxContentHash(item.bytes);
    if (item.width > 0) {
        j["media_info"] = {
            {".tag", "metadata"},
            {"metadata",
             {{".tag", "photo"}, {"dimensions", {{"height", item.height}, {"width", item.width}}}}}};
    }
    return j;
}

// Example: tag "not_found" gives error_summary "path/not_found/" and the nested tag path ->
// not_found that clients switch on.
OJson PathError(const char* tag) {
    return {{"error_summary", std::string("path/") + tag + "/"},
            {"error", {{".tag", "path"}, {"path", {{".tag", tag}}}}}};
}

// Parses without exceptions: an empty or unparseable body becomes an empty object, so the StringOf
// lookups below return "" instead of the route throwing.
OJson BodyJson(const std::string& text) {
    OJson j = OJson::parse(text, nullptr, false);
    return j.is_discarded() ? OJson::object() : j;
}

// Content routes take their argument as JSON in the Dropbox-API-Arg header rather than the body; a
// missing header reads as an empty object.
OJson ArgJson(const httplib::Request& req) {
    return BodyJson(req.get_header_value("Dropbox-API-Arg"));
}

// A missing key or a non-string value both give "", which Resolve then fails to find.
std::string StringOf(const OJson& j, const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Answers one listing page of a folder's children from `offset`. The body is cached under folder,
// offset and page size, so repeating a page costs a copy. The cursor encodes
// "cur|folder|next|size" for list_folder/continue to split. Example: offset 0, size 2, 5 children
// gives cursor "cur|F|2|2" and has_more true; offset 4 gives next 6 and has_more false.
void ListPage(FakeCloudServer& s, const std::string& folderId, std::size_t offset, int asked,
              httplib::Response& res) {
    const std::size_t size = static_cast<std::size_t>(s.PageSize(asked));
    const std::string key = "dropbox|" + folderId + "|" + std::to_string(offset) + "|" + std::to_string(size);
    const auto body = s.CachedBody(key, [&] {
        std::size_t total = 0;
        std::string text = "{\"entries\":[";
        bool first = true;
        for (const auto& child : s.Scenario().ChildrenPage(folderId, offset, size, &total)) {
            // A comma goes before every entry but the first.
            text += first ? "" : ",";
            // Each entry's JSON is rendered once per item version and reused across pages and
            // listings.
            text += s.Rendered("dropbox", child, [&] { return DropboxEntry(s.Scenario(), child).dump(); });
            first = false;
        }
        const std::size_t next = offset + size;
        text += "],\"cursor\":" +
                OJson("cur|" + folderId + "|" + std::to_string(next) + "|" + std::to_string(size)).dump() +
                ",\"has_more\":" + (next < total ? "true" : "false") + "}";
        return text;
    });
    SendJson(res, 200, *body);
}

// The thumbnail bytes of a file, or the error tag.
std::string Thumbnail(FakeCloudServer& server, const std::string& path, std::string* errorTag) {
    const auto item = Resolve(server.Scenario(), path);
    // A missing item and a folder both answer not_found; a file without a width answers
    // unsupported_extension. Callers treat an empty return as the failure signal and read the tag.
    if (!item || item->folder) {
        *errorTag = "not_found";
        return {};
    }
    if (item->width == 0) {
        *errorTag = "unsupported_extension";
        return {};
    }
    return server.ThumbnailBytes(*item);
}

}  // namespace

// The routes capture a raw pointer to the server, which owns the listener that holds them. Every
// route first checks the bearer token and, on failure, has already been answered with Dropbox's
// 401.
void RegisterFakeDropboxRoutes(FakeCloudServer& server) {
    auto& http = server.Http();
    FakeCloudServer* s = &server;
    const std::string api = kFakeDropboxApi;
    const std::string content = kFakeDropboxContent;

    http.Route("POST", api + "/2/files/list_folder", "dropbox.list_folder",
               [s](const httplib::Request& req, httplib::Response& res) {
                   if (!s->CheckToken(req, res, FakeProvider::Dropbox))
                       return;
                   const OJson body = BodyJson(req.body);
                   const auto folder = Resolve(s->Scenario(), StringOf(body, "path"));
                   // Besides a missing path or a file, the literal path "/" is refused with
                   // not_found even when it resolves.
                   if (!folder || !folder->folder || (StringOf(body, "path") == "/")) {
                       SendJson(res, 409, PathError("not_found").dump());
                       return;
                   }
                   // The page size asked for defaults to 2000 when "limit" is absent or not a
                   // number; PageSize may cap it further.
                   const int limit =
                       body.contains("limit") && body["limit"].is_number() ? body["limit"].get<int>() : 2000;
                   ListPage(*s, folder->id, 0, limit, res);
               });
    http.Route(
        "POST", api + "/2/files/list_folder/continue", "dropbox.list_folder_continue",
        [s](const httplib::Request& req, httplib::Response& res) {
            if (!s->CheckToken(req, res, FakeProvider::Dropbox))
                return;
            const std::string cursor = StringOf(BodyJson(req.body), "cursor");
            std::vector<std::string> parts;
            // Splits the cursor on '|', keeping empty parts; "cur|F|2|2" yields four parts. A
            // cursor from get_latest_cursor ("latest|...") has three parts and is answered with
            // reset.
            for (std::size_t at = 0; at <= cursor.size();) {
                const auto bar = cursor.find('|', at);
                parts.push_back(cursor.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
                if (bar == std::string::npos)
                    break;
                at = bar + 1;
            }
            if (parts.size() != 4 || parts[0] != "cur") {
                SendJson(res, 409, R"({"error_summary":"reset/","error":{".tag":"reset"}})");
                return;
            }
            // The stored size is passed back as the asked size, so later pages keep the first
            // page's size unless the cap has changed.
            ListPage(*s, parts[1], std::stoul(parts[2]), std::stoi(parts[3]), res);
        });
    http.Route("POST", api + "/2/files/get_metadata", "dropbox.get_metadata",
               [s](const httplib::Request& req, httplib::Response& res) {
                   if (!s->CheckToken(req, res, FakeProvider::Dropbox))
                       return;
                   const auto item = Resolve(s->Scenario(), StringOf(BodyJson(req.body), "path"));
                   // The account's root has no metadata.
                   if (!item || item->id == "root") {
                       SendJson(res, 409, PathError("not_found").dump());
                       return;
                   }
                   SendJson(res, 200, DropboxEntry(s->Scenario(), *item).dump());
               });
    // Unlike list_folder, this accepts a file as well as a folder; the cursor records the
    // scenario's current sequence number.
    http.Route("POST", api + "/2/files/list_folder/get_latest_cursor", "dropbox.get_latest_cursor",
               [s](const httplib::Request& req, httplib::Response& res) {
                   if (!s->CheckToken(req, res, FakeProvider::Dropbox))
                       return;
                   const auto folder = Resolve(s->Scenario(), StringOf(BodyJson(req.body), "path"));
                   if (!folder) {
                       SendJson(res, 409, PathError("not_found").dump());
                       return;
                   }
                   OJson answer = {
                       {"cursor", "latest|" + folder->id + "|" + std::to_string(s->Scenario().CurrentSeq())}};
                   SendJson(res, 200, answer.dump());
               });
    http.Route("POST", content + "/2/files/get_thumbnail_v2", "dropbox.get_thumbnail",
               [s](const httplib::Request& req, httplib::Response& res) {
                   if (!s->CheckToken(req, res, FakeProvider::Dropbox))
                       return;
                   const OJson arg = ArgJson(req);
                   std::string path;
                   // Without a "resource" object the path stays "", which Resolve fails to find as
                   // a file, so the answer is a not_found error.
                   if (arg.contains("resource") && arg["resource"].is_object())
                       path = StringOf(arg["resource"], "path");
                   std::string errorTag;
                   const std::string jpeg = Thumbnail(*s, path, &errorTag);
                   if (jpeg.empty()) {
                       SendJson(res, 409, PathError(errorTag.c_str()).dump());
                       return;
                   }
                   // The thumbnail bytes are the body, so the metadata header is sent with an
                   // empty file_metadata.
                   res.set_header("Dropbox-API-Result", R"({"file_metadata":{}})");
                   res.set_content(jpeg, "application/octet-stream");
               });
    http.Route("POST", content + "/2/files/get_thumbnail_batch", "dropbox.get_thumbnail_batch",
               [s](const httplib::Request& req, httplib::Response& res) {
                   if (!s->CheckToken(req, res, FakeProvider::Dropbox))
                       return;
                   const OJson body = BodyJson(req.body);
                   const OJson entries = body.contains("entries") ? body["entries"] : OJson::array();
                   // A missing "entries" key counts as an empty batch and yields an empty success
                   // list; a non-array or more than 25 entries is refused with 400.
                   if (!entries.is_array() || entries.size() > 25) {
                       SendJson(res, 400, R"({"error_summary":"too_many_entries/"})");
                       return;
                   }
                   OJson out = OJson::array();
                   for (const auto& entry : entries) {
                       std::string errorTag;
                       const std::string path = entry.is_object() ? StringOf(entry, "path") : std::string();
                       const std::string jpeg = Thumbnail(*s, path, &errorTag);
                       if (jpeg.empty()) {
                           out.push_back({{".tag", "failure"},
                                          {"failure", {{".tag", "path"}, {"path", {{".tag", errorTag}}}}}});
                       } else {
                           // The item is looked up again only to render the metadata that each
                           // success entry carries beside its base64 thumbnail.
                           const auto item = Resolve(s->Scenario(), path);
                           out.push_back({{".tag", "success"},
                                          {"metadata", DropboxEntry(s->Scenario(), *item)},
                                          {"thumbnail", Base64Encode(jpeg)}});
                       }
                   }
                   SendJson(res, 200, OJson{{"entries", out}}.dump());
               });
    http.Route("POST", content + "/2/files/download", "dropbox.download",
               [s](const httplib::Request& req, httplib::Response& res) {
                   if (!s->CheckToken(req, res, FakeProvider::Dropbox))
                       return;
                   const auto item = Resolve(s->Scenario(), StringOf(ArgJson(req), "path"));
                   if (!item || item->folder) {
                       SendJson(res, 409, PathError("not_found").dump());
                       return;
                   }
                   // Like the real download endpoint, metadata travels in the Dropbox-API-Result
                   // header and the body is the raw file bytes.
                   res.set_header("Dropbox-API-Result", DropboxEntry(s->Scenario(), *item).dump());
                   res.set_content(item->bytes, "application/octet-stream");
               });
    http.Route("POST", api + "/2/files/delete_batch", "dropbox.delete_batch",
               [s](const httplib::Request& req, httplib::Response& res) {
                   if (!s->CheckToken(req, res, FakeProvider::Dropbox))
                       return;
                   const OJson body = BodyJson(req.body);
                   OJson results = OJson::array();
                   if (body.contains("entries") && body["entries"].is_array()) {
                       for (const auto& entry : body["entries"]) {
                           const auto item =
                               Resolve(s->Scenario(), entry.is_object() ? StringOf(entry, "path") : "");
                           if (!item || item->id == "root") {
                               results.push_back(
                                   {{".tag", "failure"},
                                    {"failure",
                                     {{".tag", "path_lookup"}, {"path_lookup", {{".tag", "not_found"}}}}}});
                               continue;
                           }
                           // Metadata is rendered before Remove because PathOf needs the item
                           // still present. A path listed twice fails the second time with
                           // not_found.
                           OJson metadata = DropboxEntry(s->Scenario(), *item);
                           s->Scenario().Remove(item->id);
                           results.push_back({{".tag", "success"}, {"metadata", metadata}});
                       }
                   }
                   const OJson complete = {{".tag", "complete"}, {"entries", results}};
                   // Deletions have already happened at this point; with a poll count set, only
                   // the report is delayed behind an async job.
                   const int polls = s->dropboxJobPolls();
                   if (polls < 0) {
                       SendJson(res, 200, complete.dump());
                       return;
                   }
                   const std::string job = s->NewToken("job");
                   {
                       std::lock_guard lock(s->Mutex());
                       // Stored under the server mutex because the check route reads and
                       // decrements jobs from other request threads.
                       s->DropboxJobs()[job] = {polls, complete.dump()};
                   }
                   SendJson(res, 200, OJson{{".tag", "async_job_id"}, {"async_job_id", job}}.dump());
               });
    http.Route(
        "POST", api + "/2/files/delete_batch/check", "dropbox.delete_batch_check",
        [s](const httplib::Request& req, httplib::Response& res) {
            if (!s->CheckToken(req, res, FakeProvider::Dropbox))
                return;
            const std::string job = StringOf(BodyJson(req.body), "async_job_id");
            // The lock covers both the lookup and the decrement. Example: with polls 2, checks
            // answer in_progress, in_progress, and then the complete result. The job is kept, so
            // later checks keep returning that result.
            std::lock_guard lock(s->Mutex());
            const auto it = s->DropboxJobs().find(job);
            if (it == s->DropboxJobs().end()) {
                SendJson(
                    res, 400,
                    R"({"error_summary":"invalid_async_job_id/","error":{".tag":"invalid_async_job_id"}})");
                return;
            }
            if (it->second.first > 0) {
                --it->second.first;
                SendJson(res, 200, R"({".tag":"in_progress"})");
                return;
            }
            SendJson(res, 200, it->second.second);
        });
}

}  // namespace dptest
