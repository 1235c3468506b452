// Microsoft Graph drive routes and the CDN links they hand out.
#include <cctype>

#include <nlohmann/json.hpp>

#include "fake_cloud_server.h"

namespace dptest {
namespace {

using OJson = nlohmann::ordered_json;

// Turns each pair of hex digits into one byte, so "4a3f" gives two bytes, 0x4A and 0x3F. A
// trailing odd digit is dropped, and std::stoi throws if a pair is not hex.
std::string HexToRaw(const std::string& hex) {
    std::string raw;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        raw += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return raw;
}

// Builds the Graph JSON for one item. ordered_json keeps insertion order, so graphParentFirst()
// decides whether parentReference is the first key or comes after webUrl. Folders get a childCount
// facet. Files get a file facet, whose hashes are chosen by GraphHashes(), plus an image facet
// when a width is set.
OJson GraphItem(FakeCloudServer& s, const FakeCloudItem& item, bool withThumbnails) {
    OJson parent;
    parent["driveId"] = "drive1";
    parent["driveType"] = "personal";
    parent["id"] = item.parentId;
    // Items of a folder shared with the account name no place in the drive.
    if (!s.Scenario().InShared(item.id))
        parent["path"] = "/drive/root:" + s.Scenario().PathOf(item.parentId);
    OJson j;
    if (s.graphParentFirst())
        j["parentReference"] = parent;
    j["id"] = item.id;
    j["name"] = item.name;
    j["size"] = item.bytes.size();
    // For example, id "A1" at version 3 gives the text "{A1},3" wrapped in literal double quotes.
    j["eTag"] = "\"{" + item.id + "}," + std::to_string(item.version) + "\"";
    j["lastModifiedDateTime"] = Iso8601Utc(item.mtime);
    j["webUrl"] = "https://onedrive.live.com/?id=" + item.id;
    if (!s.graphParentFirst())
        j["parentReference"] = parent;
    if (item.folder) {
        j["folder"] = {{"childCount", s.Scenario().Children(item.id).size()}};
    } else {
        OJson hashes = OJson::object();
        const auto names = s.GraphHashes();
        if (names.count("quickXorHash"))
            hashes["quickXorHash"] = Base64Encode(HexToRaw(Sha1Hex(item.bytes)));
        if (names.count("sha1Hash"))
            hashes["sha1Hash"] = Sha1Hex(item.bytes);
        if (names.count("sha256Hash"))
            hashes["sha256Hash"] = Sha256Hex(item.bytes);
        j["file"] = {{"mimeType", item.mime}, {"hashes", hashes}};
        if (item.width > 0)
            j["image"] = {{"height", item.height}, {"width", item.width}};
    }
    // When thumbnails are asked for, the array is always present. It is empty for folders and for
    // files with no width.
    if (withThumbnails) {
        OJson thumbs = OJson::array();
        if (!item.folder && item.width > 0)
            thumbs.push_back({{"id", "0"},
                              {"large",
                               {{"height", item.height},
                                {"url", s.Url(std::string(kFakeCdn) + "/thumb/" + item.id)},
                                {"width", item.width}}}});
        j["thumbnails"] = thumbs;
    }
    return j;
}

// This is a substring test, so an $expand value such as "thumbnails(select=large)" also counts.
bool WantsThumbnails(const httplib::Request& req) {
    return req.has_param("$expand") && req.get_param_value("$expand").find("thumbnails") != std::string::npos;
}

// The request's own URL with $skiptoken set to skip.
std::string NextLink(FakeCloudServer& s, const httplib::Request& req, std::size_t skip) {
    // Removes any "&$skiptoken=..." up to the next '&' or the end, then appends the new token. For
    // example, "/x?$top=2&$skiptoken=2" with skip 4 becomes "/x?$top=2&$skiptoken=4".
    std::string target = req.target;
    const auto at = target.find("&$skiptoken=");
    if (at != std::string::npos)
        target.erase(at, target.find('&', at + 1) == std::string::npos ? std::string::npos
                                                                       : target.find('&', at + 1) - at);
    target += (target.find('?') == std::string::npos ? "?" : "&");
    target += "$skiptoken=" + std::to_string(skip);
    return s.Url(target);
}

std::size_t PageSizeOf(FakeCloudServer& s, const httplib::Request& req) {
    // A missing $top means 200, and a non-numeric one reads as 0 through atoi. Either way the
    // value passes through s.PageSize(), and both SendPage and ValueBody call this, so they agree
    // on the page length.
    const int top = req.has_param("$top") ? std::atoi(req.get_param_value("$top").c_str()) : 200;
    return static_cast<std::size_t>(s.PageSize(top));
}

std::size_t SkipOf(const httplib::Request& req) {
    // With no token, paging starts at 0. A non-numeric token makes std::stoul throw.
    return req.has_param("$skiptoken") ? std::stoul(req.get_param_value("$skiptoken")) : 0;
}

// A collection answer from the rendered texts of its page.
std::string ValueBody(FakeCloudServer& s, const httplib::Request& req, const std::vector<std::string>& items,
                      std::size_t total, const std::string& deltaLink) {
    // The items are already rendered JSON texts and are spliced in unparsed. The code adds a
    // nextLink only while entries remain past this page. For example, with total 450 and size 200,
    // skip 0 links to 200. At skip 400, 600 >= 450, so the deltaLink is written instead, if one
    // was given.
    const std::size_t size = PageSizeOf(s, req);
    const std::size_t skip = SkipOf(req);
    std::string body = "{\"value\":[";
    for (std::size_t i = 0; i < items.size(); ++i)
        body += (i ? "," : "") + items[i];
    body += "]";
    if (skip + size < total)
        body += ",\"@odata.nextLink\":" + OJson(NextLink(s, req, skip + size)).dump();
    else if (!deltaLink.empty())
        body += ",\"@odata.deltaLink\":" + OJson(deltaLink).dump();
    return body + "}";
}

// The cache kind encodes the thumbnail and parent-order options but not the hash set. So an item
// goes through s.Rendered() only when both quickXorHash and sha1Hash are configured; any other
// hash set is rendered fresh on every call.
std::string RenderedGraphItem(FakeCloudServer& s, const FakeCloudItem& item, bool thumbs) {
    const std::string kind =
        std::string("graph") + (thumbs ? "+thumbs" : "") + (s.graphParentFirst() ? "+parent" : "");
    if (!s.GraphHashes().count("quickXorHash") || !s.GraphHashes().count("sha1Hash"))
        return GraphItem(s, item, thumbs).dump();
    return s.Rendered(kind, item, [&] { return GraphItem(s, item, thumbs).dump(); });
}

// Treats the items followed by the removed ids as one list for paging. For example, with 3 items,
// 2 removed ids, skip 2 and size 2, the page is items[2] and then a deleted stub for removed[0].
void SendPage(FakeCloudServer& s, const httplib::Request& req, httplib::Response& res,
              const std::vector<FakeCloudItem>& items, const std::vector<std::string>& removed = {},
              const std::string& deltaLink = {}) {
    const std::size_t size = PageSizeOf(s, req);
    const std::size_t skip = SkipOf(req);
    const bool thumbs = WantsThumbnails(req);
    const std::size_t total = items.size() + removed.size();
    std::vector<std::string> value;
    for (std::size_t i = skip; i < total && i < skip + size; ++i) {
        if (i < items.size())
            value.push_back(RenderedGraphItem(s, items[i], thumbs));
        else
            value.push_back(
                OJson{{"id", removed[i - items.size()]}, {"deleted", {{"state", "deleted"}}}}.dump());
    }
    SendJson(res, 200, ValueBody(s, req, value, total, deltaLink));
}

void NotFound(httplib::Response& res) {
    SendJson(res, 404, R"({"error":{"code":"itemNotFound","message":"The resource could not be found."}})");
}

// Answers 404 for unknown items and for items with width 0. The Graph route checks the token
// before calling this; the CDN route calls it directly.
void SendThumbnail(FakeCloudServer& s, const std::string& id, httplib::Response& res) {
    const auto item = s.Scenario().Find(id);
    if (!item || item->width == 0) {
        NotFound(res);
        return;
    }
    res.set_content(s.ThumbnailBytes(*item), "image/jpeg");
}

// Takes the item id from the path segment after "/me/drive/items/" and URL-decodes it, so
// "/me/drive/items/A%20B/thumbnails" gives "A B". A URL without that prefix leaves the id empty.
OJson BatchResponse(FakeCloudServer& s, const OJson& sub) {
    const std::string id = sub.value("id", "");
    const std::string method = sub.value("method", "");
    const std::string url = sub.value("url", "");
    OJson out = {{"id", id}};
    std::string itemId;
    const std::string prefix = "/me/drive/items/";
    if (url.rfind(prefix, 0) == 0) {
        itemId = httplib::detail::decode_url(
            url.substr(prefix.size(), url.find('/', prefix.size()) - prefix.size()), false);
    }
    // A forced status wins before the item is looked up, so it can apply even to unknown or empty
    // ids. Retry-After is sent only when a value was configured.
    if (const auto forced = s.GraphBatchItemStatus(itemId)) {
        out["status"] = forced->first;
        out["headers"] = OJson::object();
        if (!forced->second.empty())
            out["headers"]["Retry-After"] = forced->second;
        out["body"] = {{"error", {{"code", "forced"}, {"message", "forced status"}}}};
        return out;
    }
    const auto item = s.Scenario().Find(itemId);
    if (!item) {
        out["status"] = 404;
        out["body"] = {{"error", {{"code", "itemNotFound"}}}};
        return out;
    }
    // DELETE changes the scenario immediately, so later sub-requests in the same batch no longer
    // find the item. Any other method gets the item's thumbnail list, which holds only a large
    // URL.
    if (method == "DELETE") {
        s.Scenario().Remove(itemId);
        out["status"] = 204;
        return out;
    }
    OJson thumbs = OJson::array();
    if (item->width > 0)
        thumbs.push_back(
            {{"id", "0"}, {"large", {{"url", s.Url(std::string(kFakeCdn) + "/thumb/" + item->id)}}}});
    out["status"] = 200;
    out["headers"] = {{"Content-Type", "application/json"}};
    out["body"] = {{"value", thumbs}};
    return out;
}

}  // namespace

// Patterns are regular expressions that are matched against the whole path, with "\\." escaping
// the dot of the version. Because "[^/]+" cannot span a slash, the item route does not swallow the
// children or content paths.
void RegisterFakeGraphRoutes(FakeCloudServer& server) {
    auto& http = server.Http();
    FakeCloudServer* s = &server;
    const std::string g = std::string(kFakeGraph) + "/v1\\.0/me/drive";

    http.Route("GET", g + "/items/([^/]+)/children", "graph.children",
               [s](const httplib::Request& req, httplib::Response& res) {
                   if (!s->CheckToken(req, res, FakeProvider::OneDrive))
                       return;
                   const std::string id = req.matches[1];
                   const auto folder = s->Scenario().Find(id);
                   if (!folder || !folder->folder) {
                       NotFound(res);
                       return;
                   }
                   // The cache key covers the full target (paging and $expand), the page size, the
                   // parent order and the hash names. A cached body is reused only when all of
                   // these match.
                   std::string key = "graph.children|" + req.target + "|" +
                                     std::to_string(PageSizeOf(*s, req)) +
                                     (s->graphParentFirst() ? "|parent" : "|");
                   for (const auto& hash : s->GraphHashes())
                       key += "|" + hash;
                   const auto body = s->CachedBody(key, [&] {
                       std::size_t total = 0;
                       std::vector<std::string> value;
                       const bool thumbs = WantsThumbnails(req);
                       for (const auto& child :
                            s->Scenario().ChildrenPage(id, SkipOf(req), PageSizeOf(*s, req), &total))
                           value.push_back(RenderedGraphItem(*s, child, thumbs));
                       return ValueBody(*s, req, value, total, {});
                   });
                   SendJson(res, 200, *body);
               });
    http.Route("GET", g + "/items/([^/]+)/thumbnails/0/large/content", "graph.thumbnail_content",
               [s](const httplib::Request& req, httplib::Response& res) {
                   if (s->CheckToken(req, res, FakeProvider::OneDrive))
                       SendThumbnail(*s, req.matches[1], res);
               });
    http.Route("GET", g + "/items/([^/]+)/content", "graph.content",
               [s](const httplib::Request& req, httplib::Response& res) {
                   if (!s->CheckToken(req, res, FakeProvider::OneDrive))
                       return;
                   const auto item = s->Scenario().Find(req.matches[1]);
                   if (!item || item->folder) {
                       NotFound(res);
                       return;
                   }
                   // Redirects to the CDN route, which serves the bytes without checking a token.
                   res.set_redirect(s->Url(std::string(kFakeCdn) + "/content/" + item->id));
               });
    http.Route("GET", g + "/items/([^/]+)", "graph.item",
               [s](const httplib::Request& req, httplib::Response& res) {
                   if (!s->CheckToken(req, res, FakeProvider::OneDrive))
                       return;
                   const auto item = s->Scenario().Find(req.matches[1]);
                   if (!item) {
                       NotFound(res);
                       return;
                   }
                   SendJson(res, 200, GraphItem(*s, *item, WantsThumbnails(req)).dump());
               });
    http.Route("GET", g + "/root/search\\(q='(.*)'\\)", "graph.search",
               [s](const httplib::Request& req, httplib::Response& res) {
                   if (!s->CheckToken(req, res, FakeProvider::OneDrive))
                       return;
                   std::string q = req.matches[1];
                   // OData doubles quotes inside the literal, and this loop collapses each pair.
                   // "it''s" becomes "it's", and "''''" becomes "''", because the search resumes
                   // past the quote that was kept.
                   for (std::size_t at = q.find("''"); at != std::string::npos; at = q.find("''", at + 1))
                       q.erase(at, 1);
                   std::vector<FakeCloudItem> found;
                   for (const auto& item : s->Scenario().AllItems()) {
                       // The name match is a case-insensitive substring test, so an empty query
                       // matches every item.
                       if (LowerAscii(item.name).find(LowerAscii(q)) != std::string::npos)
                           found.push_back(item);
                   }
                   SendPage(*s, req, res, found);
               });
    http.Route(
        "GET", g + "/root/delta", "graph.delta", [s](const httplib::Request& req, httplib::Response& res) {
            if (!s->CheckToken(req, res, FakeProvider::OneDrive))
                return;
            // "latest" returns no changes and a link at the current sequence. Any other non-digit
            // token gets 410. An empty token means since 0, so every change and removal is listed.
            const std::string token = req.has_param("token") ? req.get_param_value("token") : "";
            const std::string link = s->Url(std::string(kFakeGraph) + "/v1.0/me/drive/root/delta?token=" +
                                            std::to_string(s->Scenario().CurrentSeq()));
            if (token == "latest") {
                SendJson(res, 200, OJson{{"value", OJson::array()}, {"@odata.deltaLink", link}}.dump());
                return;
            }
            if (!token.empty() && !std::all_of(token.begin(), token.end(), ::isdigit)) {
                SendJson(res, 410, R"({"error":{"code":"resyncRequired","message":"Resync required."}})");
                return;
            }
            const std::uint64_t since = token.empty() ? 0 : std::stoull(token);
            SendPage(*s, req, res, s->Scenario().ChangedSince(since), s->Scenario().RemovedSince(since),
                     link);
        });
    http.Route(
        "POST", std::string(kFakeGraph) + "/v1\\.0/\\$batch", "graph.batch",
        [s](const httplib::Request& req, httplib::Response& res) {
            if (!s->CheckToken(req, res, FakeProvider::OneDrive))
                return;
            const OJson body = OJson::parse(req.body, nullptr, false);
            // Parsing does not throw. Malformed JSON, or JSON without a "requests" array, gets a
            // 400.
            if (body.is_discarded() || !body.contains("requests") || !body["requests"].is_array()) {
                SendJson(res, 400, R"({"error":{"code":"BadRequest","message":"Invalid batch payload."}})");
                return;
            }
            // More than 20 sub-requests rejects the whole batch. Otherwise the sub-requests are
            // answered in order.
            if (body["requests"].size() > 20) {
                SendJson(
                    res, 400,
                    R"({"error":{"code":"BadRequest","message":"Batch request limit of 20 exceeded."}})");
                return;
            }
            OJson responses = OJson::array();
            for (const auto& sub : body["requests"])
                responses.push_back(BatchResponse(*s, sub));
            SendJson(res, 200, OJson{{"responses", responses}}.dump());
        });
    // The CDN routes do not check a token; the URLs handed out above are enough to fetch the
    // content.
    http.Route(
        "GET", std::string(kFakeCdn) + "/thumb/([^/]+)", "cdn.thumbnail",
        [s](const httplib::Request& req, httplib::Response& res) { SendThumbnail(*s, req.matches[1], res); });
    http.Route("GET", std::string(kFakeCdn) + "/content/([^/]+)", "cdn.content",
               [s](const httplib::Request& req, httplib::Response& res) {
                   const auto item = s->Scenario().Find(req.matches[1]);
                   if (!item || item->folder) {
                       NotFound(res);
                       return;
                   }
                   res.set_content(item->bytes, "application/octet-stream");
               });
}

}  // namespace dptest
