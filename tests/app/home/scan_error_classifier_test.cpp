// The scan error classifier: its rows and tie-breaks, the texts of libcurl and OpenSSL, the hints.
#include <gtest/gtest.h>

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QString>
#include <string>
#include <thread>

#include "home/scan_error_classifier.h"

using ScanErrorClassifier::classify;
using ScanErrorClassifier::friendlyMessage;

// Each text maps to exactly one key, so the table shows which row wins when several could match.
// The first text names SQLITE_FULL, access denied and a timeout, yet disk_full wins. The
// structured code accessDenied outranks a "rate limit" message, and a structured 502 outranks
// "timed out".
TEST(ScanErrorClassifier, RowsInOrder) {
    // 429 counts as a number or a string, in JSON or in free text, but 4290 does not, so the code
    // is matched whole. The engine init text counts only at the start. The one-line listing
    // failures follow their http_status field: 401, 429 and 500 give authentication, rate limit
    // and service.
    const struct {
        const char* text;
        const char* key;
    } cases[] = {
        {"save failed: SQLITE_FULL while writing, access denied, timeout", "disk_full"},
        {"database or disk is full", "disk_full"},
        {R"({"error":{"code": "accessDenied","message":"rate limit"}})", "permission_denied"},
        {R"({"error":{"code":"activityLimitReached"}})", "rate_limited"},
        {R"({"error":{"code":"throttledRequest"}})", "rate_limited"},
        {R"({"code": 429, "message": "slow down"})", "rate_limited"},
        {R"({"code":"429"})", "rate_limited"},
        {R"({"code": 4290, "message": "odd"})", "unknown"},
        {R"({"error":{"status":"RESOURCE_EXHAUSTED"}})", "rate_limited"},
        {"grpc status: RESOURCE_EXHAUSTED", "rate_limited"},
        {R"({"error":{"code":"serviceUnavailable"}})", "service_unavailable"},
        {R"({"error":{"code":"serviceNotAvailable"}})", "service_unavailable"},
        {R"({"status":"UNAVAILABLE"})", "service_unavailable"},
        {R"({"code":502,"message":"upstream timed out"})", "service_unavailable"},
        {"status=UNAVAILABLE", "service_unavailable"},
        {"DPImagePipelineEngine init failed: no provider", "model_init_failed"},
        {"x DPImagePipelineEngine init failed", "unknown"},
        {"model file not found: /m/model1.onnx", "model_missing"},
        {"the default model file was not found", "model_missing"},
        {"No mapping for the Unicode character exists in the target multi-byte code page.",
         "unicode_path_conversion_failed"},
        {"failed to open db /x/local.db", "db_open_failed"},
        {"open database: unable to open database file", "db_open_failed"},
        {"source root does not exist: /nope", "scan_source_failed"},
        {"InvalidAuthenticationToken: token expired", "authentication_failed"},
        {"invalid_grant", "authentication_failed"},
        {"HTTP/1.1 status 401", "authentication_failed"},
        // The cloud scan's one-line listing failures.
        {"list_failed: provider=googledrive step=list_folder folder=/A Unauthorized http_status=401",
         "authentication_failed"},
        {"list_failed: provider=onedrive step=list_folder folder=/A slow: down http_status=429 retry-after=7",
         "rate_limited"},
        {"list_failed: provider=googledrive step=list_folder folder=/A INTERNAL: oops http_status=500",
         "service_unavailable"},
        {"ACCESS DENIED to folder", "permission_denied"},
        {"server returned 403", "permission_denied"},
        {"Too Many Requests", "rate_limited"},
        {"http 429", "rate_limited"},
        {"error 4290 from server", "unknown"},
        {"Could not resolve proxy: proxy.local", "proxy_failed"},
        {"Could not resolve host: drive.example", "dns_failed"},
        {"request timed out", "network_timeout"},
        {"Gateway Timeout after retries (timeout)", "service_unavailable"},
        {"HTTP/2 504 timeout", "service_unavailable"},
        {"status code: 504 (timed out upstream)", "service_unavailable"},
        {"schannel: next InitializeSecurityContext failed", "tls_failed"},
        {"Connection reset by peer", "network_unavailable"},
        {"Internal Server Error", "service_unavailable"},
        {"HTTP/1.1 503", "service_unavailable"},
        {"could not persist the session", "save_failed"},
        {"autosaved draft lost", "save_failed"},
        {"bad root", "scan_source_failed"},
        {"rootfs missing", "unknown"},
        {"source_root_x", "unknown"},
        {"", "unknown"},
    };
    // A gateway timeout or a 504 next to "timeout" gives service_unavailable rather than
    // network_timeout. "bad root" is a source failure, but "rootfs missing", "source_root_x" and
    // the empty text stay unknown.
    for (const auto& c : cases)
        EXPECT_EQ(classify(QString::fromUtf8(c.text)).toStdString(), c.key) << c.text;
}

TEST(ScanErrorClassifier, Hints) {
    const struct {
        const char* text;
        const char* hint;  // null: the text itself
    } cases[] = {
        {"SQLITE_FULL",
         "The cache directory does not have enough free space. The current operation has been stopped. Please free "
         "up disk space or choose another cache directory in Settings."},
        {"invalid_grant", "Sign in again, then retry the scan."},
        {"access denied", "Check your access permissions, then retry the scan."},
        {"rate limit", "Wait a moment, then retry the scan."},
        {"could not resolve host", "Check your DNS and internet connection, then retry the scan."},
        {"timed out", "Check your internet connection, then retry the scan."},
        {"connection refused", "Check your internet connection, then retry the scan."},
        {"certificate verify failed", "Check your system time and secure connection settings, then retry the scan."},
        {"proxy error", "Check your proxy settings, then retry the scan."},
        {"bad gateway", "The service is temporarily unavailable. Try again later."},
        {"model file not found: /m", nullptr},
        {"failed to open db", nullptr},
        {"something odd", nullptr},
    };
    // A null hint means friendlyMessage returns the text unchanged, as it does for model and
    // database failures and for unknown texts.
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(friendlyMessage(text).toStdString(), c.hint ? c.hint : c.text) << c.text;
    }
}

namespace {

// A loopback TCP listener on an ephemeral port.
struct Listener {
    int fd = -1;
    int port = 0;
    // Binding port 0 on loopback lets the kernel pick a free port, which getsockname reads back.
    // listen with a backlog of 4 lets connections finish their handshake without any accept.
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        socklen_t len = sizeof(addr);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        ::listen(fd, 4);
    }
    // The socket is closed on destruction, which frees the port again.
    ~Listener() {
        if (fd >= 0)
            ::close(fd);
    }
};

// The text libcurl gives for a request, as the engine's cloud client keeps it (error buffer first).
std::string CurlError(const std::string& url, long timeoutMs = 0) {
    CURL* h = curl_easy_init();
    // libcurl writes its detailed message into this CURL_ERROR_SIZE buffer. It starts zeroed so an
    // untouched buffer can be detected.
    char buffer[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, buffer);
    // "*" bypasses every proxy, so proxy environment variables cannot turn these failures into
    // proxy errors.
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    // A zero timeout leaves libcurl's default in place.
    if (timeoutMs)
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeoutMs);
    const CURLcode code = curl_easy_perform(h);
    curl_easy_cleanup(h);
    // The detailed buffer text is preferred; curl_easy_strerror's generic text for the code is the
    // fallback when the buffer stays empty.
    return buffer[0] ? std::string(buffer) : std::string(curl_easy_strerror(code));
}

// A self-signed certificate and its key.
struct SelfSigned {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    SelfSigned() {
        // A P-256 key signs a one-hour certificate whose subject and issuer are both CN=127.0.0.1.
        // That makes it self-signed, so libcurl's default verification rejects it.
        key = EVP_EC_gen("P-256");
        cert = X509_new();
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), 0);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                                   -1, -1, 0);
        X509_set_issuer_name(cert, name);
        X509_sign(cert, key, EVP_sha256());
    }
    ~SelfSigned() {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
};

}  // namespace

TEST(ScanErrorClassifier, LibcurlAndOpenSslTexts) {
    // Global init and cleanup bracket all the libcurl calls of this test.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    {  // nothing listens: refused
        int port = 0;
        {
            // The listener closes at the end of this block, so its port is free and nothing
            // listens there when curl connects, which gives connection refused.
            Listener closed;
            port = closed.port;
        }
        const std::string text = CurlError("http://127.0.0.1:" + std::to_string(port) + "/");
        EXPECT_EQ(classify(QString::fromStdString(text)).toStdString(), "network_unavailable") << text;
    }
    {  // a name that never resolves
        // .invalid is a reserved top-level domain that never resolves.
        const std::string text = CurlError("http://no-such-host.invalid/");
        EXPECT_EQ(classify(QString::fromStdString(text)).toStdString(), "dns_failed") << text;
    }
    {  // accepted, never answered
        Listener silent;
        // The kernel completes the handshake through the listen backlog, but nothing reads or
        // answers, so the 300 ms timeout fires.
        const std::string text = CurlError("http://127.0.0.1:" + std::to_string(silent.port) + "/", 300);
        EXPECT_EQ(classify(QString::fromStdString(text)).toStdString(), "network_timeout") << text;
    }
    {  // a TLS server with a certificate nobody trusts
        Listener tls;
        SelfSigned identity;
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(ctx, identity.cert);
        SSL_CTX_use_PrivateKey(ctx, identity.key);
        // The server thread accepts one connection and runs the TLS handshake, which the client
        // abandons when verification fails.
        std::thread server([&] {
            const int client = ::accept(tls.fd, nullptr, nullptr);
            if (client < 0)
                return;
            SSL* ssl = SSL_new(ctx);
            SSL_set_fd(ssl, client);
            SSL_accept(ssl);
            SSL_free(ssl);
            ::close(client);
        });
        // The 5000 ms timeout bounds the request. The join comes before SSL_CTX_free, so the
        // thread has finished using the context before it is freed.
        const std::string text = CurlError("https://127.0.0.1:" + std::to_string(tls.port) + "/", 5000);
        server.join();
        SSL_CTX_free(ctx);
        EXPECT_EQ(classify(QString::fromStdString(text)).toStdString(), "tls_failed") << text;
        // OpenSSL's own reason text.
        const std::string reason = X509_verify_cert_error_string(X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT);
        // The text is OpenSSL's own reason for a self-signed leaf, prefixed with "certificate
        // verify failed: ".
        EXPECT_EQ(classify(QString::fromStdString("certificate verify failed: " + reason)).toStdString(), "tls_failed");
    }
    curl_global_cleanup();
}
