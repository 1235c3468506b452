#pragma once

// Turns the feedback dialog's form into a crash-reporter feedback: the texts, classifying tags, product
// values, the tails of the current logs and up to three re-encoded images, all held in memory and kept
// within fixed limits.
#include <QImage>
#include <QString>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "crash_reporter.h"

struct FeedbackForm {
    QString name;
    QString email;
    QString category;
    QString message;
    std::vector<std::filesystem::path> imagePaths;
    std::filesystem::path logDir;      // the application data folder; the logs lie in "logs" below it
    quint64 maxImageFileBytes = 0;     // 0: 5 MiB
    quint64 maxEncodedImageBytes = 0;  // 0: 1 MiB
};

struct FeedbackSubmitResult {
    bool ok = false;
    QString errorMessage;
};

struct FeedbackSubmitter {
    std::function<bool(const CrashReporter::UserFeedback&)> send;
    // False when this build has nowhere to send feedback to; empty counts as true.
    std::function<bool()> configured;

    FeedbackSubmitResult submit(const FeedbackForm& form) const;
};

struct EncodedFeedbackImage {
    QByteArray data;
    std::string filename;
    std::string contentType;
};

// "crash", "freeze" or "suggestion" (trimmed, lower-cased); anything else "feature".
std::string NormalizeFeedbackCategory(const QString& category);
void AddFeedbackTags(CrashReporter::UserFeedback& feedback, const QString& category);
CrashReporter::ByteAttachment MakeLogAttachment(const std::filesystem::path& path);
// ".png", ".jpg", ".jpeg", ".webp" or ".bmp" in any letter case; a leading dot is no extension.
bool IsSupportedFeedbackImage(const std::filesystem::path& path);
std::string FeedbackImageBaseName(const std::filesystem::path& path);
// PNG, else JPEG at 90, 80, 70, at widths 1280, 960, 720 in turn: the first encoding within the size.
std::optional<EncodedFeedbackImage> EncodeFeedbackImage(const QImage& image, const std::string& baseName,
                                                        quint64 maxBytes);
// The re-encoded image; empty when the file is missing, unsupported, too large or cannot be decoded.
CrashReporter::ByteAttachment MakeImageAttachment(const std::filesystem::path& path, quint64 maxFileBytes,
                                                  quint64 maxEncodedBytes);
