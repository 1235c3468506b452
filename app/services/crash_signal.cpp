/*
 * Records a fatal signal in a marker file that the next start reads back.
 * InstallCrashSignalHandlers opens the marker in advance, sets up an alternate stack and registers
 * OnFatalSignal for five signals, keeping the earlier actions. The handler writes the signal
 * number, name, time and a backtrace with plain write calls, then restores the default action and
 * re-raises, so the process still ends. RemoveCrashSignalHandlers restores the saved actions and
 * deletes the marker, and ReadCrashMarker parses the key=value lines and the backtrace text.
 */
#include "crash_signal.h"

#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>
#include <atomic>
#include <charconv>
#include <csignal>
#include <cstring>
#include <ctime>
#include <sstream>

#include "platform/text_file.h"

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kMaxFrames = 64;
constexpr std::size_t kAltStackSize = 64 * 1024;

// Opened at install time, so the handler only has to write to it.
int g_markerFd = -1;
// The exchange lets only the first faulting thread write the marker.
std::atomic<bool> g_crashWritten{false};
struct sigaction g_previous[std::size(kSignals)];
bool g_installed = false;
// Static stack for the handler, so a SIGSEGV caused by stack overflow can still run it.
alignas(16) char g_altStack[kAltStackSize];

const char* SignalName(int sig) {
    switch (sig) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGILL:
            return "SIGILL";
        case SIGFPE:
            return "SIGFPE";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "UNKNOWN";
    }
}

// Repeats write until the whole string is out, handling partial writes, and stops silently on an
// error or a zero return.
void WriteText(int fd, const char* text) {
    std::size_t length = std::strlen(text);
    while (length > 0) {
        const ssize_t n = ::write(fd, text, length);
        if (n <= 0)
            return;
        text += n;
        length -= std::size_t(n);
    }
}

// Builds the digits backward in a local buffer, without allocating or calling printf. Negating
// through unsigned also handles the most negative value; for example, -42 writes "4", "2" and then
// "-".
void WriteNumber(int fd, long long value) {
    char digits[24];
    char* p = digits + sizeof digits;
    *--p = '\0';
    const bool negative = value < 0;
    unsigned long long v = negative ? 0ull - static_cast<unsigned long long>(value) : value;
    do {
        *--p = char('0' + v % 10);
        v /= 10;
    } while (v);
    if (negative)
        *--p = '-';
    WriteText(fd, p);
}

// After writing, the handler restores the default action and raises the signal again, so the
// process ends as it would have without the handler. A later signal, or a missing marker, skips
// the writing.
void OnFatalSignal(int sig) {
    const int fd = g_markerFd;
    if (fd >= 0 && !g_crashWritten.exchange(true)) {
        WriteText(fd, "signal=");
        WriteNumber(fd, sig);
        WriteText(fd, "\nname=");
        WriteText(fd, SignalName(sig));
        WriteText(fd, "\ntime=");
        WriteNumber(fd, static_cast<long long>(::time(nullptr)));
        WriteText(fd, "\nbacktrace:\n");
        void* frames[kMaxFrames];
        const int count = ::backtrace(frames, kMaxFrames);
        ::backtrace_symbols_fd(frames, count, fd);
        ::fsync(fd);
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

}  // namespace

bool InstallCrashSignalHandlers(const std::filesystem::path& markerPath) {
    // A second call keeps the existing marker and handlers and returns true.
    if (g_installed)
        return true;
    // O_TRUNC empties any old marker, so it must be read before this call; an empty marker means
    // the run did not crash.
    const int fd = ::open(markerPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // backtrace() loads libgcc on its first call, which is not safe inside a handler: do it now.
    void* warm[2];
    ::backtrace(warm, 2);

    stack_t stack{};
    stack.ss_sp = g_altStack;
    stack.ss_size = sizeof g_altStack;
    ::sigaltstack(&stack, nullptr);

    g_markerFd = fd;
    g_crashWritten = false;
    struct sigaction action {};
    action.sa_handler = OnFatalSignal;
    // SA_RESETHAND restores the default action after the first delivery, and SA_NODEFER lets the
    // raise inside the handler be delivered at once.
    action.sa_flags = SA_ONSTACK | SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &action, &g_previous[i]);
    g_installed = true;
    return true;
}

void RemoveCrashSignalHandlers(const std::filesystem::path& markerPath) {
    if (!g_installed)
        return;
    // Restores the actions saved at install time, in the same order as kSignals.
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    ::close(g_markerFd);
    g_markerFd = -1;
    g_installed = false;
    ::unlink(markerPath.c_str());
}

// Returns none for a missing or empty file. Lines before "backtrace:" are read as signal=, name=
// and time= pairs, and everything after that line becomes the backtrace.
std::optional<CrashMarker> ReadCrashMarker(const std::filesystem::path& markerPath) {
    const auto text = platform::ReadSmallTextFile(markerPath);
    if (!text || text->empty())
        return std::nullopt;
    CrashMarker marker;
    std::istringstream in(*text);
    std::string line;
    const auto number = [](const std::string& s, auto& out) {
        // A parse error is ignored and leaves the field unchanged.
        std::from_chars(s.data(), s.data() + s.size(), out);
    };
    while (std::getline(in, line) && line != "backtrace:") {
        if (line.rfind("signal=", 0) == 0)
            number(line.substr(7), marker.signal);
        else if (line.rfind("name=", 0) == 0)
            marker.signalName = line.substr(5);
        else if (line.rfind("time=", 0) == 0)
            number(line.substr(5), marker.unixTime);
    }
    if (const auto at = text->find("backtrace:\n"); at != std::string::npos)
        marker.backtrace = text->substr(at + 11);
    return marker;
}
