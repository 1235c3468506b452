#include "cloud/local_callback_server.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <exception>
#include <string_view>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/common_unit.h"
#include "core/engine_log.h"
#include "core/log_text.h"
#include "platform/unique_fd.h"

namespace DP {

// Shared by the owning server, the worker thread and waiting callers; mutex guards payload, the
// three flags and waiterCount.
struct LocalCallbackServer::ListenerState {
    platform::UniqueFd listenFd;
    platform::UniqueFd wakeRead;
    platform::UniqueFd wakeWrite;
    std::thread worker;
    std::mutex mutex;
    std::condition_variable callbackCv;
    // received is set only by the worker after an accepted request; HandleCallbackRequest keeps
    // its old value when it overwrites the rest.
    CallbackPayload payload;
    // Set once the worker has started and cleared by StopLocked after the last waiter left;
    // WaitForCallback refuses to wait unless it is true.
    bool running = false;
    bool stopRequested = false;
    // Reported only when a wait ends at its deadline with no accepted callback and no stop.
    bool stateMismatch = false;
    // Number of WaitForCallback calls in progress; StopLocked waits on waitersGone until it
    // reaches zero so the state is not freed under a waiter.
    std::int32_t waiterCount = 0;
    std::condition_variable waitersGone;
    // When empty, any state value (or none) passes the check.
    std::string expectedState;
};

namespace {

// Orders Start, Cancel, Stop, the destructor and the entry of WaitForCallback across all listeners.
std::mutex& LifecycleMutex() {
    static std::mutex mutex;
    return mutex;
}

// At this many open connections the listening socket is replaced by -1 in the poll set, which poll
// ignores, so no new connection is accepted until one closes.
constexpr std::size_t kMaxConnections = 32;
constexpr std::string_view kRedactedMarker = "<redacted>";
constexpr std::string_view kProductName = "Zazired Uvadevive Ruzere";
constexpr std::string_view kLogoPngBase64 =
    "iVBORw0KGgoAAAANSUhEUgAAAEAAAABACAYAAACqaXHeAAAAtklEQVR42u3buw2AMAwFwCzDZIzPENDRIBDfkNgXiRLEuyaS5VfKxTOM"
    "09zyU94+rQf+DKT34I8gooW/hBA1/CmE6OEPEbKE30VIDZAt/AYBAIDEAFnDrwgAbr5Y6wAAAKAPgLd+CAAAAAAARAJo/boEAABAXYC/"
    "vgsAAAAAAAAAiDMSAwAAwL8AUQYnAAAAAACgJkCYkRgAAABsidkVtCkKAIDOgMaI3pDmmO6g9qgOsTZ5r4EXt6dquMq8VloAAAAASUVO"
    "RK5CYII=";

// Compares without stopping at the first difference, so the time taken does not reveal where it is.
bool ConstantTimeEquals(const std::string& a, const std::string& b) {
    // Folding in the size difference keeps unequal lengths from comparing equal: "ab" against
    // "abc" starts with 2 ^ 3 = 1. The loop runs over the longer length, padding the shorter with
    // zero bytes.
    unsigned diff = static_cast<unsigned>(a.size() ^ b.size());
    const std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0u;
        const auto y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0u;
        diff |= x ^ y;
    }
    return diff == 0;
}

void SendAll(int fd, std::string_view data) {
    // The connection was accepted non-blocking; a reply that does not fit the socket buffer within the
    // send timeout is dropped.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    timeval tv{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    while (!data.empty()) {
        // MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE; interrupted
        // sends are retried, any other error or a zero send abandons the rest.
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

// request gathers the bytes received so far; deadline is the accept time plus the server's read
// timeout.
struct Connection {
    platform::UniqueFd fd;
    std::string request;
    std::chrono::steady_clock::time_point deadline;
};

// Only the head of a request is awaited; a body is never read. A request that reaches the byte cap
// counts as complete even without the blank line, and is served as it stands.
bool RequestComplete(const std::string& request) {
    return request.size() >= LocalCallbackServer::kMaxRequestBytes ||
           request.find("\r\n\r\n") != std::string::npos;
}

}  // namespace

// For each key, every value after "key=" up to '&', space, '#', CR, LF, tab or the end is
// replaced: "GET /callback?code=abc&state=x HTTP/1.1" becomes "GET
// /callback?code=<redacted>&state=<redacted> HTTP/1.1". The search resumes after the marker, so
// the loop always moves forward.
std::string RedactCloudAuthCallbackRequestLineForLog(const std::string& requestLine) {
    std::string out = requestLine;
    for (const char* key : {"code", "state", "access_token", "refresh_token"}) {
        const std::string needle = std::string(key) + "=";
        std::size_t pos = out.find(needle);
        while (pos != std::string::npos) {
            const std::size_t valueStart = pos + needle.size();
            std::size_t valueEnd = out.find_first_of("& #\r\n\t", valueStart);
            if (valueEnd == std::string::npos)
                valueEnd = out.size();
            out.replace(valueStart, valueEnd - valueStart, kRedactedMarker);
            pos = out.find(needle, valueStart + kRedactedMarker.size());
        }
    }
    return out;
}

// Builds the whole HTTP response, status line included; both outcomes answer 200, and with no
// Content-Length the body ends when the connection is closed. No request data is put into the
// page.
std::string BuildCallbackReplyPage(bool success) {
    std::string page =
        "HTTP/1.1 200 OK\r\n"
        "Content-Type: text/html; charset=utf-8\r\n"
        "Connection: close\r\n"
        "\r\n"
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<title>";
    page += kProductName;
    page +=
        "</title><style>"
        "*{margin:0;padding:0;box-sizing:border-box}"
        "body{display:flex;flex-direction:column;align-items:center;justify-content:center;"
        "min-height:100vh;background:#f5f7fa;color:#1a1a2e;"
        "font-family:-apple-system,BlinkMacSystemFont,\"Segoe UI\",Roboto,\"Helvetica "
        "Neue\",Arial,sans-serif}"
        ".card{background:#fff;border-radius:12px;padding:48px 40px;text-align:center;"
        "box-shadow:0 2px 24px rgba(0,0,0,.08);max-width:420px;width:90%}"
        ".logo{width:64px;height:64px;display:block;margin:0 auto 24px}"
        "h2{font-size:20px;font-weight:600;margin-bottom:12px}"
        "p{font-size:14px;color:#6b7280;line-height:1.6}"
        ".err{color:#dc2626;background:#fef2f2;border-radius:8px;padding:12px 16px;margin-top:20px;"
        "font-size:13px;word-break:break-all}"
        "</style></head><body><div class=\"card\">";
    page += "<img class=\"logo\" width=\"64\" height=\"64\" alt=\"";
    page += kProductName;
    page += "\" src=\"data:image/png;base64,";
    page += kLogoPngBase64;
    page += "\">";
    if (success) {
        page +=
            "<h2 style=\"color:#1a1a2e\">Authorization Successful</h2>"
            "<p>You can now close this page and return to the app.</p></div>";
    } else {
        page +=
            "<h2 style=\"color:#dc2626\">Authorization Failed</h2>"
            "<p>Unable to connect your cloud account.</p>"
            "<div class=\"err\">Authorization request was not accepted.</div>"
            "<p style=\"margin-top:24px\">Please try again or use a different account.</p></div>";
    }
    page += "</body></html>";
    return page;
}

// Every rejection returns the outcome untouched; only a request that passes method, path, query
// and state checks is marked accepted.
LocalCallbackServer::RequestOutcome LocalCallbackServer::HandleCallbackRequest(ListenerState& state,
                                                                               const std::string& request) {
    RequestOutcome outcome;
    const std::size_t lineEnd = request.find("\r\n");
    const std::string line = lineEnd == std::string::npos ? request : request.substr(0, lineEnd);
    LogInfo("[CloudAuth][callback] request_line={}", LogSafe(RedactCloudAuthCallbackRequestLineForLog(line)));

    // The method runs to the first space and the target to the second: for "GET /callback?code=x
    // HTTP/1.1" methodEnd is 3 and targetEnd is 20, giving target "/callback?code=x". A line
    // without two spaces is dropped.
    const std::size_t methodEnd = line.find(' ');
    const std::size_t targetEnd = methodEnd == std::string::npos ? methodEnd : line.find(' ', methodEnd + 1);
    if (targetEnd == std::string::npos) {
        LogWarn("[CloudAuth][callback] malformed request line");
        return outcome;
    }
    const std::string method = line.substr(0, methodEnd);
    const std::string target = line.substr(methodEnd + 1, targetEnd - methodEnd - 1);
    const std::size_t queryStart = target.find('?');
    // With no '?', substr takes the whole target as the path.
    const std::string path = target.substr(0, queryStart);
    if (method != "GET" || path != "/callback") {
        LogWarn("[CloudAuth][callback] ignored method_or_path method={} path={}", LogSafe(method),
                LogSafe(path));
        return outcome;
    }
    const std::string redactedTarget = LogSafe(RedactCloudAuthCallbackRequestLineForLog(target));
    if (queryStart == std::string::npos) {
        LogWarn("[CloudAuth][callback] no query in target={}", LogSafe(redactedTarget));
        return outcome;
    }

    CallbackPayload received;
    const std::string query = target.substr(queryStart + 1);
    std::size_t partStart = 0;
    // The condition uses <= so the part after the last '&' is read, and an empty query yields one
    // empty part. A repeated key keeps its last value; a part without '=' gives an empty value.
    while (partStart <= query.size()) {
        std::size_t partEnd = query.find('&', partStart);
        if (partEnd == std::string::npos)
            partEnd = query.size();
        const std::string part = query.substr(partStart, partEnd - partStart);
        const std::size_t eq = part.find('=');
        const std::string key = part.substr(0, eq);
        const std::string value =
            eq == std::string::npos ? std::string() : CommonUnit::UrlDecode(part.substr(eq + 1));
        if (key == "code")
            received.code = value;
        else if (key == "state")
            received.state = value;
        else if (key == "error")
            received.error = value;
        else if (key == "folderId")
            received.folderId = value;
        else if (key == "folderName")
            received.folderName = CommonUnit::UrlDecode(value);
        partStart = partEnd + 1;
    }
    LogInfo("[CloudAuth][callback] target={} has_code={} has_state={} has_error={}", LogSafe(redactedTarget),
            !received.code.empty(), !received.state.empty(), !received.error.empty());

    // A mismatch is recorded but not accepted, so the worker keeps serving other requests until
    // the waiter's deadline or a stop.
    if (!state.expectedState.empty() && !ConstantTimeEquals(state.expectedState, received.state)) {
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            state.stateMismatch = true;
        }
        LogWarn("[CloudAuth][callback] state_mismatch=true");
        return outcome;
    }

    // A provider error wins over a code: such a request is accepted with success false and the
    // error prefixed.
    if (!received.error.empty())
        received.error = "callback_provider_error: " + received.error;
    else if (!received.code.empty())
        outcome.success = true;
    else
        received.error = "callback_invalid: missing code";

    {
        // The whole payload is replaced, but received keeps its old value so that only the
        // worker's serve step sets it, under this same mutex.
        std::lock_guard<std::mutex> lock(state.mutex);
        const bool wasReceived = state.payload.received;
        state.payload = std::move(received);
        state.payload.received = wasReceived;
    }
    // Accepted covers provider errors and missing codes too; the worker stops listening after any
    // accepted request.
    outcome.accepted = true;
    return outcome;
}

namespace {

void RunListener(LocalCallbackServer::ListenerState& state, std::chrono::milliseconds readTimeout);

}  // namespace

LocalCallbackServer::LocalCallbackServer(std::uint16_t port) : port_(port) {}

// Goes through Stop, so the worker is joined and waiters have left before the members are
// destroyed.
LocalCallbackServer::~LocalCallbackServer() {
    Stop();
}

// Any previous listener is stopped first, under the lifecycle mutex. On a failure before the
// worker starts, the local unique_ptr takes the partly built state and its descriptors with it.
bool LocalCallbackServer::Start(const std::string& expectedState, std::string* redirectUri,
                                std::string* error) {
    std::lock_guard<std::mutex> lifecycle(LifecycleMutex());
    StopLocked();

    auto fail = [&](std::string text) {
        if (error)
            *error = std::move(text);
        return false;
    };
    auto state = std::make_unique<ListenerState>();
    state->expectedState = expectedState;

    // Non-blocking so the accept loop can drain pending connections until EAGAIN.
    state->listenFd.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP));
    if (!state->listenFd.valid())
        return fail("callback_server_start_failed: socket_error=" + std::to_string(errno));
    // A fixed port must bind again while the connections of the previous sign-in sit in TIME_WAIT.
    const int reuse = 1;
    ::setsockopt(state->listenFd.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));

    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port_);
    if (::bind(state->listenFd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
        return fail("local_server_bind_failed: wsa_error=" + std::to_string(errno) +
                    " host=127.0.0.1 requested_port=" +
                    (port_ == 0 ? std::string("dynamic") : std::to_string(port_)));
    }
    // getsockname gives the port actually bound, which is the only way to learn it when port_ is
    // 0.
    sockaddr_in bound{};
    socklen_t boundLen = sizeof(bound);
    if (::getsockname(state->listenFd.get(), reinterpret_cast<sockaddr*>(&bound), &boundLen) != 0)
        return fail("callback_server_start_failed: getsockname_error=" + std::to_string(errno));
    const std::uint16_t boundPort = ntohs(bound.sin_port);
    if (boundPort == 0)
        return fail("callback_server_start_failed: bound_port=0");
    if (::listen(state->listenFd.get(), SOMAXCONN) != 0) {
        return fail("local_server_listen_failed: wsa_error=" + std::to_string(errno) +
                    " host=127.0.0.1 actual_port=" + std::to_string(boundPort));
    }
    int wake[2];
    // Non-blocking so Interrupt's write can never block; any byte in it ends the worker's poll.
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return fail("callback_server_start_failed: wake_pipe_error=" + std::to_string(errno));
    state->wakeRead.reset(wake[0]);
    state->wakeWrite.reset(wake[1]);

    if (redirectUri)
        *redirectUri = "http://127.0.0.1:" + std::to_string(boundPort) + "/callback";

    try {
        // The raw pointer stays valid because StopLocked joins the worker before freeing the
        // state; the timeout is copied so the thread never reads the server object.
        ListenerState* raw = state.get();
        const auto timeout = readTimeout_;
        state->worker = std::thread([raw, timeout] { RunListener(*raw, timeout); });
    } catch (const std::exception& e) {
        return fail(std::string("callback_server_start_failed: worker_error=") + e.what());
    } catch (...) {
        return fail("callback_server_start_failed: worker_error=unknown");
    }
    state->running = true;
    state_ = std::move(state);
    return true;
}

CallbackWaitResult LocalCallbackServer::WaitForCallback(CallbackPayload* payload,
                                                        std::chrono::seconds timeout) {
    // A null payload or a missing or stopped listener returns Cancelled without waiting.
    if (payload == nullptr)
        return CallbackWaitResult::Cancelled;
    ListenerState* state = nullptr;
    {
        std::lock_guard<std::mutex> lifecycle(LifecycleMutex());
        if (!state_ || !state_->running)
            return CallbackWaitResult::Cancelled;
        state = state_.get();
        std::lock_guard<std::mutex> lock(state->mutex);
        // Raised while the lifecycle mutex is held, so StopLocked cannot free the state between
        // the lookup and the count.
        ++state->waiterCount;
    }

    using Clock = std::chrono::steady_clock;
    const auto now = Clock::now();
    auto deadline = now;
    // A timeout of zero or less leaves the deadline at now, so the predicate is checked once; long
    // timeouts saturate to the clock's maximum instead of overflowing.
    if (timeout.count() > 0) {
        const auto room = std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - now);
        deadline = timeout >= room ? Clock::time_point::max() : now + timeout;
    }

    std::unique_lock<std::mutex> lock(state->mutex);
    state->callbackCv.wait_until(lock, deadline,
                                 [state] { return state->payload.received || state->stopRequested; });
    CallbackWaitResult result;
    // A received callback wins over a stop; a state mismatch is reported only when neither
    // happened. The payload is copied only on Received; on StateMismatch only its error is set.
    if (state->payload.received) {
        *payload = state->payload;
        result = CallbackWaitResult::Received;
    } else if (state->stopRequested) {
        result = CallbackWaitResult::Cancelled;
    } else if (state->stateMismatch) {
        payload->error = "state_mismatch";
        result = CallbackWaitResult::StateMismatch;
    } else {
        result = CallbackWaitResult::Timeout;
    }
    // The last waiter to leave wakes a StopLocked that is waiting for waiters to go.
    if (--state->waiterCount == 0)
        state->waitersGone.notify_all();
    return result;
}

void LocalCallbackServer::Interrupt(ListenerState& state) {
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.stopRequested = true;
    }
    const char byte = 1;
    // If the pipe is full a byte is already pending, so a failed write still leaves the worker
    // woken.
    [[maybe_unused]] const ssize_t ignored = ::write(state.wakeWrite.get(), &byte, 1);
    state.callbackCv.notify_all();
}

void LocalCallbackServer::Cancel() {
    std::lock_guard<std::mutex> lifecycle(LifecycleMutex());
    if (state_)
        Interrupt(*state_);
}

void LocalCallbackServer::Stop() {
    std::lock_guard<std::mutex> lifecycle(LifecycleMutex());
    StopLocked();
}

// The caller holds the lifecycle mutex. Order: interrupt, join the worker, wait for waiters, then
// free. Waiters need only state->mutex to finish, so waiting for them here cannot deadlock.
void LocalCallbackServer::StopLocked() {
    if (!state_)
        return;
    Interrupt(*state_);
    if (state_->worker.joinable()) {
        if (state_->worker.get_id() == std::this_thread::get_id()) {
            // Stopped from its own worker: the thread still runs on this state, so it is left to it.
            state_->worker.detach();
            // release gives up ownership without freeing, so the running thread keeps its state.
            state_.release();
            return;
        }
        state_->worker.join();
    }
    {
        std::unique_lock<std::mutex> lock(state_->mutex);
        state_->waitersGone.wait(lock, [this] { return state_->waiterCount == 0; });
        state_->running = false;
    }
    state_.reset();
}

namespace {

// Ends on a stop, a received callback, a poll error or a failing listening socket, closing every
// connection and the listening socket on the way out.
void RunListener(LocalCallbackServer::ListenerState& state, std::chrono::milliseconds readTimeout) {
    using Clock = std::chrono::steady_clock;
    std::vector<Connection> connections;
    std::vector<pollfd> fds;
    std::array<char, 4096> buffer{};

    // Serves one finished request; true when it was accepted and the listener is done.
    auto serve = [&state](Connection& conn) {
        const auto outcome = LocalCallbackServer::HandleCallbackRequest(state, conn.request);
        SendAll(conn.fd.get(), BuildCallbackReplyPage(outcome.success));
        conn.fd.reset();
        if (!outcome.accepted)
            return false;
        std::lock_guard<std::mutex> lock(state.mutex);
        state.payload.received = true;
        state.callbackCv.notify_all();
        return true;
    };

    for (bool done = false; !done;) {
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            if (state.stopRequested || state.payload.received)
                break;
        }
        const auto now = Clock::now();
        // With no open connections poll waits without limit for a connection or a wake; otherwise
        // it waits for the nearest deadline, clamped to 0–60000 ms, so deadlines 300 ms and 5 s
        // away give 300.
        int timeoutMs = -1;
        fds.clear();
        fds.push_back({state.wakeRead.get(), POLLIN, 0});
        fds.push_back({connections.size() < kMaxConnections ? state.listenFd.get() : -1, POLLIN, 0});
        for (const auto& conn : connections) {
            fds.push_back({conn.fd.get(), POLLIN, 0});
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(conn.deadline - now).count();
            const int leftMs = static_cast<int>(std::clamp<long long>(left, 0, 60000));
            timeoutMs = timeoutMs < 0 ? leftMs : std::min(timeoutMs, leftMs);
        }
        const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // The wake byte is never read, so the pipe stays readable; this cannot spin because
        // Interrupt sets stopRequested before writing and the loop head then breaks.
        if (fds[0].revents != 0)
            continue;  // woken by Cancel or Stop; the loop head sees the request

        if (fds[1].revents != 0) {
            // Accepts until EAGAIN or the connection cap, so one readiness report drains the whole
            // backlog.
            for (;;) {
                const int fd =
                    ::accept4(state.listenFd.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd >= 0) {
                    connections.push_back({platform::UniqueFd(fd), {}, Clock::now() + readTimeout});
                    if (connections.size() >= kMaxConnections)
                        break;
                    continue;
                }
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    done = true;  // the listening socket failed: waiters end at their deadline or on cancel
                break;
            }
        }

        // One clock reading serves all deadline checks of this pass.
        const auto after = Clock::now();
        for (std::size_t i = 0; i < connections.size() && !done; ++i) {
            Connection& conn = connections[i];
            // Connections accepted in this pass have no poll entry yet, so they read as idle and
            // are checked only against their deadline.
            const short revents = fds.size() > i + 2 ? fds[i + 2].revents : 0;
            bool finished = false;
            if (revents != 0) {
                // Reads are capped so a request never grows past kMaxRequestBytes; reaching it
                // completes the request, so room is never zero here.
                const std::size_t room = LocalCallbackServer::kMaxRequestBytes - conn.request.size();
                const ssize_t n = ::recv(conn.fd.get(), buffer.data(), std::min(room, buffer.size()), 0);
                if (n > 0) {
                    conn.request.append(buffer.data(), static_cast<std::size_t>(n));
                    finished = RequestComplete(conn.request);
                } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                    finished = true;  // closed by the peer: serve what arrived, if anything
                }
            }
            // A connection that reaches its deadline is served with whatever part of the request
            // has arrived.
            if (!finished && after >= conn.deadline)
                finished = true;
            if (!finished)
                continue;
            // A connection that sent nothing is closed without a reply.
            if (!conn.request.empty())
                done = serve(conn);
            conn.fd.reset();
        }
        // Drops every connection whose descriptor was reset, served or not.
        std::erase_if(connections, [](const Connection& c) { return !c.fd.valid(); });
    }
    connections.clear();
    // The listening socket is closed under the state mutex.
    std::lock_guard<std::mutex> lock(state.mutex);
    state.listenFd.reset();
}

}  // namespace

}  // namespace DP
