/*
 * Plays the browser's part in a sign-in for tests. The launcher from Launcher records each URL
 * and, depending on the mode, starts a thread that GETs the authorization URL, reads the
 * redirect's Location and GETs that callback from the loopback listener. The opened URLs, visit
 * threads, idle sockets and callback body are guarded by mutex_, and the mode is an atomic read
 * once per step. Join must run before results are read, and the destructor joins the visits before
 * closing any idle sockets.
 */
#include "fake_browser.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

namespace dptest {
namespace {

struct ParsedUrl {
    std::string host;
    int port = 80;
    std::string target = "/";
};

ParsedUrl ParseUrl(const std::string& url) {
    ParsedUrl p;
    const auto scheme = url.find("://");
    const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    const auto slash = url.find('/', start);
    std::string hostPort = url.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (slash != std::string::npos)
        p.target = url.substr(slash);
    const auto colon = hostPort.rfind(':');
    if (colon != std::string::npos) {
        p.port = std::atoi(hostPort.c_str() + colon + 1);
        hostPort.resize(colon);
    }
    // The listener binds 127.0.0.1 whatever name the redirect URI uses.
    p.host = hostPort == "localhost" ? "127.0.0.1" : hostPort;
    return p;
}

// Inserts text right after the first "state=", so "state=abc" becomes "state=tamperedabc"; a URL
// without it comes back unchanged.
std::string ChangeState(std::string url) {
    const auto at = url.find("state=");
    if (at != std::string::npos)
        url.insert(at + 6, "tampered");
    return url;
}

// Opens a raw TCP connection and sends nothing, so the listener holds an accepted connection with
// no request on it. The caller keeps the descriptor open until the destructor; -1 means connect
// failed.
int OpenIdleConnection(const ParsedUrl& target) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(target.port));
    ::inet_pton(AF_INET, target.host.c_str(), &addr.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

FakeBrowser::~FakeBrowser() {
    Join();
    for (int fd : idleSockets_)
        ::close(fd);
}

DP::CloudBrowserLauncher FakeBrowser::Launcher() {
    return [this](const std::string& url) {
        {
            std::lock_guard lock(mutex_);
            opened_.push_back(url);
        }
        // The mode is read once, so one launch acts on a single mode even if SetMode runs
        // meanwhile.
        const FakeBrowserMode mode = mode_;
        if (mode == FakeBrowserMode::FailLaunch)
            return kFailedLaunchResult;
        if (mode == FakeBrowserMode::Never)
            return 0;
        std::lock_guard lock(mutex_);
        visits_.emplace_back([this, url] { Visit(url); });
        // In FailLaunchUserVisits the visit still runs but the launch reports failure.
        return mode == FakeBrowserMode::FailLaunchUserVisits ? kFailedLaunchResult : 0;
    };
}

void FakeBrowser::Join() {
    std::vector<std::thread> visits;
    {
        std::lock_guard lock(mutex_);
        // Threads are joined outside the lock, since each visit takes mutex_ to record its
        // results.
        visits.swap(visits_);
    }
    for (auto& t : visits)
        t.join();
}

std::vector<std::string> FakeBrowser::OpenedUrls() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

std::string FakeBrowser::CallbackBody() const {
    std::lock_guard lock(mutex_);
    return callbackBody_;
}

void FakeBrowser::Visit(const std::string& url) {
    const ParsedUrl auth = ParseUrl(url);
    httplib::Client provider(auth.host, auth.port);
    provider.set_follow_location(false);
    const auto answer = provider.Get(auth.target.c_str());
    // Only a 3xx answer carries a redirect to follow; anything else ends the visit with no
    // callback recorded.
    if (!answer || answer->status < 300 || answer->status >= 400)
        return;
    std::string location = answer->get_header_value("Location");
    const FakeBrowserMode mode = mode_;
    if (mode == FakeBrowserMode::AlterState)
        location = ChangeState(location);
    const ParsedUrl callback = ParseUrl(location);
    // The idle connection is opened before the real callback request, so the listener meets it
    // first.
    if (mode == FakeBrowserMode::IdleConnectionFirst) {
        const int fd = OpenIdleConnection(callback);
        std::lock_guard lock(mutex_);
        if (fd >= 0)
            idleSockets_.push_back(fd);
    }
    httplib::Client listener(callback.host, callback.port);
    listener.set_read_timeout(10, 0);
    const auto reply = listener.Get(callback.target.c_str());
    if (reply) {
        std::lock_guard lock(mutex_);
        callbackStatus_ = reply->status;
        callbackBody_ = reply->body;
    }
}

}  // namespace dptest
