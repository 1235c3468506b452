#pragma once

// The maker's update service on 127.0.0.1: the update-check and install routes with scripted bodies,
// package downloads, and the transport's awkward answers (redirects, a loop, a stall, 204, 500).
#include <string>

#include "loopback_server.h"

namespace dptest {

class FakeUpdateServer : public LoopbackServer {
public:
    static constexpr const char* kCheckPath = "/API/v2/sdk/update/check/";
    static constexpr const char* kInstallPath = "/API/v2/sdk/install/";

    FakeUpdateServer() {
        SetCheckAnswer(R"({"code":400,"msg":"no update"})");
        SetInstallAnswer(R"({"code":400,"allowed":true,"server_time":1700000000})");
        Route("/ok", Reply::Json(R"({"answer":"after redirect"})"));
        Route("/redirect", Reply::Redirect("/ok", 301));
        Route("/loop", Reply::Redirect("/loop"));
        Route("/stall", Reply::Stall());
        Route("/204", Reply{204});
        Route("/404", Reply::Json(R"({"code":404})", 404));
        Route("/500", Reply::Json(R"({"code":500,"msg":"server error"})", 500));
    }

    void SetCheckAnswer(const std::string& body, int status = 200) {
        Route(kCheckPath, Reply::Json(body, status));
    }
    void SetInstallAnswer(const std::string& body, int status = 200) {
        Route(kInstallPath, Reply::Json(body, status));
    }

    // A package at path; with send_length false it goes chunked without a Content-Length, with a
    // delay it trickles out in pieces of 1 KiB.
    void ServePackage(const std::string& path, const std::string& bytes, bool send_length = true,
                      std::chrono::milliseconds delay_per_piece = std::chrono::milliseconds(0)) {
        Reply r;
        r.body = bytes;
        r.content_type = "application/octet-stream";
        r.send_length = send_length;
        if (delay_per_piece.count() > 0 || !send_length) {
            r.chunk_size = 1024;
            r.chunk_delay = delay_per_piece;
        }
        Route(path, r);
    }

    // A package whose connection closes after half of its announced length.
    void ServeTruncatedPackage(const std::string& path, const std::string& bytes) {
        Reply r;
        r.body = bytes;
        r.content_type = "application/octet-stream";
        r.drop_after = bytes.size() / 2;
        Route(path, r);
    }

    std::string Url(const std::string& path) const { return BaseUrl() + path; }
};

}  // namespace dptest
