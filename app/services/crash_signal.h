#pragma once

// Fatal-signal handlers that record a crash in a marker file: signal, time and backtrace, written with
// async-signal-safe calls only, then the default action is restored and the signal raised again.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// Opens (truncates) the marker and installs handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT on
// an alternate stack. False when the marker cannot be opened.
bool InstallCrashSignalHandlers(const std::filesystem::path& markerPath);
// Restores the previous handlers, closes the marker and removes it (a clean end leaves no marker).
void RemoveCrashSignalHandlers(const std::filesystem::path& markerPath);

struct CrashMarker {
    int signal = 0;
    std::string signalName;
    std::int64_t unixTime = 0;
    std::string backtrace;
};
// The crash recorded in the marker; none when the file is missing or empty (no crash).
std::optional<CrashMarker> ReadCrashMarker(const std::filesystem::path& markerPath);
