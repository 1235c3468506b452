#pragma once

// Loopback HTTP listener that receives the browser's OAuth redirect ("/callback") during a sign-in.
//
// One worker thread serves every connection with poll(): browsers open spare connections, so an idle or
// slow connection never holds up a later one. Each connection has a read deadline and is read until the
// end of its headers (or kMaxRequestBytes). Cancel and Stop wake the worker through a pipe.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "deruravad/cloud_auth.h"

namespace DP {

struct CallbackPayload {
    bool received = false;
    std::string code;
    std::string state;
    std::string error;  // empty, "callback_provider_error: ...", "callback_invalid: missing code" or
                        // "state_mismatch"
    std::string folderId;
    std::string folderName;
};

enum class CallbackWaitResult : std::int32_t {
    Received = 0,
    Timeout = 1,
    StateMismatch = 2,
    Cancelled = 3,
};

class LocalCallbackServer {
public:
    static constexpr std::uint16_t kDefaultPort = 53682;
    static constexpr std::size_t kMaxRequestBytes = 8192;
    static constexpr std::chrono::milliseconds kDefaultReadTimeout{5000};

    explicit LocalCallbackServer(std::uint16_t port = kDefaultPort);
    ~LocalCallbackServer();
    LocalCallbackServer(const LocalCallbackServer&) = delete;
    LocalCallbackServer& operator=(const LocalCallbackServer&) = delete;

    // Binds 127.0.0.1:port (0: the system picks one), starts the worker and writes
    // "http://127.0.0.1:<bound port>/callback". An empty expected state disables the state check.
    bool Start(const std::string& expectedState, std::string* redirectUri, std::string* error);
    bool Start(std::string* redirectUri, std::string* error) {
        return Start(std::string(), redirectUri, error);
    }

    CallbackWaitResult WaitForCallback(CallbackPayload* payload, std::chrono::seconds timeout);

    // Ends a running or later wait with Cancelled; returns without waiting for the worker.
    void Cancel();
    // Cancel, then joins the worker, drains the waiters and releases the listener.
    void Stop();

    // How long a connection may take to send its request (tests shorten it).
    void SetReadTimeoutForTest(std::chrono::milliseconds timeout) { readTimeout_ = timeout; }

    struct RequestOutcome {
        bool accepted = false;
        bool success = false;
    };
    struct ListenerState;

    // Parses one request and, when accepted, stores its fields in the state's payload.
    static RequestOutcome HandleCallbackRequest(ListenerState& state, const std::string& request);

private:
    void Interrupt(ListenerState& state);
    void StopLocked();

    std::uint16_t port_;
    std::chrono::milliseconds readTimeout_ = kDefaultReadTimeout;
    std::unique_ptr<ListenerState> state_;
};

// The HTML page sent for every request: the success version or the failure version.
std::string BuildCallbackReplyPage(bool success);

}  // namespace DP
