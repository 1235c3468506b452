#pragma once

// The end of a log file, for crash reports and feedback.
#include <QByteArray>
#include <filesystem>

inline constexpr qint64 kLogTailBytes = 2 * 1024 * 1024;

// At most the last 2 MiB of the file; empty when it cannot be read.
QByteArray ReadLogTail(const std::filesystem::path& path);
