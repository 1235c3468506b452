/*
 * Keeps crash envelopes as files in one folder and posts them from a single sender thread. add
 * writes each envelope under a time-and-counter name through a temporary file and a rename, trims
 * the folder to kMaxEnvelopes, sets pending_ and wakes the thread. run then walks the files in
 * name order, which is oldest first, and hands each one to post; post drives one libcurl multi
 * transfer that it can abandon when abort_ is set. A failed send ends the round and sets
 * holdUntil_, so later files wait until the hold passes. pending_, stopping_, running_ and
 * holdUntil_ are shared under mutex_, and add returns false until start has set the folder.
 */
#include "crash_outbox.h"

#include <curl/curl.h>
#include <QDateTime>
#include <algorithm>
#include <charconv>
#include <fstream>
#include <memory>
#include <vector>

#include "crash_reporter.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kEnvelopeExtension[] = ".envelope";
// Hold applied after a Retry result before the next round; a 429 answer uses the server's
// Retry-After value instead, and kDefaultRetryAfter when that header is absent or cannot be read.
constexpr auto kRetryBackoff = std::chrono::seconds(30);
constexpr auto kDefaultRetryAfter = std::chrono::seconds(60);
constexpr long kConnectTimeoutMs = 5000;
// Whole-transfer limit, checked by post's own loop rather than by libcurl.
constexpr auto kTransferTimeout = std::chrono::seconds(60);

// Forwards to SentryLogCallback, whose levels map -1 to debug, 1 to warning and 2 to error.
void Log(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    SentryLogCallback(level, format, args, nullptr);
    va_end(args);
}

// Lists only .envelope files, so .tmp files from an unfinished add are left out. Names begin with
// a zero-padded 13-digit millisecond time, so sorting by name sorts by creation time. A missing
// folder gives an empty list, because the error code form of the iterator reports the error
// instead of throwing.
std::vector<fs::path> EnvelopeFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.path().extension() == kEnvelopeExtension)
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Deleters for unique_ptr, so every return path in post frees the easy handle, the multi handle
// and the header list.
struct CurlEasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct CurlMultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct CurlListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Takes the response body and ignores it; returning the full size tells libcurl the data was
// consumed, and any smaller value would end the transfer with a write error.
size_t DiscardBody(char*, size_t size, size_t count, void*) {
    return size * count;
}

// Called once per response header line. When the line starts with "retry-after:" in any letter
// case, it skips spaces and parses decimal seconds into the std::chrono::seconds that post passes
// as header data. Example: "Retry-After: 120\r\n" sets 120 s, because from_chars stops at the CR.
// A date form or a negative value leaves the default in place.
size_t ReadRetryAfter(char* data, size_t size, size_t count, void* user) {
    const std::string line(data, size * count);
    constexpr std::string_view kName = "retry-after:";
    // For lines shorter than the name, substr returns the whole shorter line, so the comparison
    // fails.
    std::string lower = line.substr(0, kName.size());
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (lower == kName) {
        std::size_t i = kName.size();
        while (i < line.size() && line[i] == ' ')
            ++i;
        long long seconds = 0;
        if (std::from_chars(line.data() + i, line.data() + line.size(), seconds).ec == std::errc() &&
            seconds >= 0)
            *static_cast<std::chrono::seconds*>(user) = std::chrono::seconds(seconds);
    }
    return size * count;
}

}  // namespace

void CrashOutbox::start(const fs::path& folder, const std::string& url, const std::string& authHeader) {
    // A zero budget gives a running sender no time to send. It is aborted at its next poll and
    // joined, or left behind, within about 0.5 s, before the fields it reads are replaced.
    stop(std::chrono::milliseconds(0));
    std::error_code ec;
    // A failure here is ignored; add then fails when it writes the temporary file.
    fs::create_directories(folder, ec);
    folder_ = folder;
    url_ = url;
    authHeader_ = authHeader;
    pending_ = true;  // what an earlier run left goes out first
    stopping_ = false;
    abort_ = false;
    // Cleared so that a hold from an earlier run does not delay the new sender.
    holdUntil_ = {};
    running_ = true;
    thread_ = std::thread([this] { run(); });
}

bool CrashOutbox::add(const std::string& envelope) {
    std::string name;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // An empty folder means start has not run, so the envelope is refused.
        if (folder_.empty())
            return false;
        char prefix[48];
        // The name is the milliseconds since the epoch padded to 13 digits, a dash, and the
        // counter modulo one million padded to 6 digits, for example 1234567890123-000007. The
        // counter keeps two envelopes added in the same millisecond apart and in order.
        std::snprintf(prefix, sizeof prefix, "%013lld-%06u",
                      static_cast<long long>(QDateTime::currentMSecsSinceEpoch()), ++counter_ % 1000000);
        name = prefix;
    }
    const fs::path target = folder_ / (name + kEnvelopeExtension);
    const fs::path temp = folder_ / (name + ".tmp");
    {
        // Written under .tmp, so the sender, which lists only .envelope files, never reads a
        // partly written envelope.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(envelope.data(), std::streamsize(envelope.size()));
        out.flush();
        // The flush comes before the state check so that a failure in a buffered write shows up
        // here.
        if (!out) {
            std::error_code ec;
            fs::remove(temp, ec);
            Log(2, "outbox write failed: %s", temp.c_str());
            return false;
        }
    }
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) {
        fs::remove(temp, ec);
        return false;
    }
    // Trimming after the rename counts the new file. The oldest names go first, so the new
    // envelope is kept.
    dropOldest();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex so that run's wait predicate sees it.
        pending_ = true;
    }
    wake_.notify_all();
    return true;
}

// With n files, removes the first n - kMaxEnvelopes by name; for example, 102 files removes
// indexes 0 and 1. Writing the test as i + kMaxEnvelopes < size avoids an unsigned underflow when
// n is below the limit.
void CrashOutbox::dropOldest() {
    auto files = EnvelopeFiles(folder_);
    for (std::size_t i = 0; i + kMaxEnvelopes < files.size(); ++i) {
        std::error_code ec;
        fs::remove(files[i], ec);
        Log(1, "outbox full, dropped %s", files[i].filename().c_str());
    }
}

// Returns at once when no thread was started. stopping_ lets run finish the current round and
// leave once nothing is pending or a hold is active. If run has not ended by the deadline, abort_
// ends post's transfer loop and run breaks out at its next check.
void CrashOutbox::stop(std::chrono::milliseconds budget) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!thread_.joinable())
        return;
    stopping_ = true;
    wake_.notify_all();
    const auto deadline = Clock::now() + budget;
    if (!finished_.wait_until(lock, deadline, [&] { return !running_; })) {
        abort_ = true;  // a transfer in progress ends at its next poll (100 ms)
        wake_.notify_all();
        finished_.wait_for(lock, std::chrono::milliseconds(500), [&] { return !running_; });
    }
    // Joins only when run has reported its end, so the caller waits at most budget plus 500 ms.
    const bool exited = !running_;
    lock.unlock();
    if (exited)
        thread_.join();
    else
        thread_.detach();  // stuck in the resolver: never hold up the caller
}

// Loops under mutex_. It leaves when stopping and a hold is active, nothing is pending or abort_
// is set. Otherwise it waits out a hold, or waits for pending_, or sends one round with the lock
// released, so that add and stop are not blocked by network I/O.
void CrashOutbox::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        const bool held = Clock::now() < holdUntil_;
        if (stopping_ && (held || !pending_ || abort_))
            break;
        if (held) {
            // Only stopping_ ends the wait early; an add during a hold sets pending_, but sending
            // still waits for holdUntil_.
            wake_.wait_until(lock, holdUntil_, [&] { return stopping_; });
            continue;
        }
        if (!pending_) {
            wake_.wait(lock, [&] { return pending_ || stopping_; });
            continue;
        }
        // Cleared before the round, so an add during the round sets it again and causes another
        // round.
        pending_ = false;
        lock.unlock();
        for (const fs::path& file : EnvelopeFiles(folder_)) {
            std::chrono::seconds retryAfter = kDefaultRetryAfter;
            const PostResult result = post(ReadWhole(file), &retryAfter);
            // Both results delete the file. Any 4xx answer other than 408 and 429 counts as
            // Rejected, so that envelope is not retried.
            if (result == PostResult::Sent || result == PostResult::Rejected) {
                std::error_code ec;
                fs::remove(file, ec);
                continue;
            }
            // For Retry, RateLimited or Aborted the file stays and the round ends. pending_ is set
            // again, so the next round starts over from the oldest file. Aborted sets no hold;
            // with stopping_ and abort_ set, the next check breaks out of the loop.
            std::lock_guard<std::mutex> relock(mutex_);
            if (result == PostResult::RateLimited)
                holdUntil_ = Clock::now() + retryAfter;
            else if (result == PostResult::Retry)
                holdUntil_ = Clock::now() + kRetryBackoff;
            pending_ = true;
            break;
        }
        lock.lock();
    }
    // Lets both of stop's waits see that the thread has finished.
    running_ = false;
    finished_.notify_all();
}

// Sets up one POST with libcurl's easy interface but drives it through a multi handle, so that the
// loop can check abort_ and its own deadline at every poll of at most 100 ms. Returns Retry when
// either handle cannot be created.
CrashOutbox::PostResult CrashOutbox::post(const std::string& body, std::chrono::seconds* retryAfter) {
    std::unique_ptr<CURL, CurlEasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, CurlMultiDeleter> multi(curl_multi_init());
    if (!easy || !multi)
        return PostResult::Retry;
    std::unique_ptr<curl_slist, CurlListDeleter> headers(
        curl_slist_append(nullptr, "Content-Type: application/x-sentry-envelope"));
    headers.reset(curl_slist_append(headers.release(), authHeader_.c_str()));
    curl_easy_setopt(easy.get(), CURLOPT_URL, url_.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying the data, so body must live until the transfer
    // ends; it does, because post finishes the transfer before it returns.
    curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, body.data());
    // The explicit size sends the body whole even if it contains zero bytes.
    curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());
    // Keeps libcurl from using signals, for example for resolver timeouts, in this sender thread.
    curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    curl_easy_setopt(easy.get(), CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(easy.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, DiscardBody);
    curl_easy_setopt(easy.get(), CURLOPT_HEADERFUNCTION, ReadRetryAfter);
    // ReadRetryAfter writes into the caller's retryAfter through this pointer.
    curl_easy_setopt(easy.get(), CURLOPT_HEADERDATA, retryAfter);
    curl_multi_add_handle(multi.get(), easy.get());

    const auto deadline = Clock::now() + kTransferTimeout;
    int running = 1;
    CURLcode code = CURLE_OK;
    while (running) {
        // abort_ takes precedence over the deadline, so a stop request reports Aborted even after
        // the deadline has passed.
        if (abort_ || Clock::now() > deadline) {
            curl_multi_remove_handle(multi.get(), easy.get());
            return abort_ ? PostResult::Aborted : PostResult::Retry;
        }
        // On a multi error the loop ends with code still CURLE_OK unless a done message arrives;
        // the status then stays 0, which maps to Retry.
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK)
            break;
        if (running)
            curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr);
    }
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
        if (msg->msg == CURLMSG_DONE)
            code = msg->data.result;
    }
    long status = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    curl_multi_remove_handle(multi.get(), easy.get());

    if (code != CURLE_OK) {
        Log(-1, "envelope not sent: %s", curl_easy_strerror(code));
        return PostResult::Retry;
    }
    Log(-1, "envelope posted, HTTP %ld", status);
    // Status mapping examples: 204 gives Sent, 429 gives RateLimited, 413 gives Rejected, and 408,
    // 503 and 0 give Retry.
    if (status >= 200 && status < 300)
        return PostResult::Sent;
    if (status == 429)
        return PostResult::RateLimited;
    if (status >= 400 && status < 500 && status != 408)
        return PostResult::Rejected;
    return PostResult::Retry;
}
