/*
 * Validates a feedback form and assembles it into a crash-reporter feedback that the injected send
 * function delivers. submit trims and checks the message, consults the optional configured
 * callback, fills in the texts and tags, then offers attachments in turn to a local gate that
 * enforces the count and total-size limits. The order is UI log, engine error log, up to three
 * images, then engine run log. Images pass through MakeImageAttachment, which filters by file,
 * extension and size before decoding, then EncodeFeedbackImage, which fits them into a byte
 * budget. Each failure along the way produces an empty attachment, which the gate drops.
 */
#include "feedback_submitter.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>

#include "log_tail.h"
#include "telemetry_identity.h"

namespace {

// Counted in UTF-16 code units of the trimmed message.
constexpr int kMinMessageLength = 10;
constexpr std::size_t kMaxAttachments = 6;
// Covers logs and images together; a single log tail can take up to 2 MiB of this.
constexpr quint64 kMaxTotalAttachmentBytes = 6 * 1024 * 1024;
constexpr std::size_t kMaxImages = 3;
constexpr quint64 kDefaultMaxImageFileBytes = 5 * 1024 * 1024;
constexpr quint64 kDefaultMaxEncodedImageBytes = 1024 * 1024;
// Tried widest first; an image already narrower than a width is encoded at its own size in that
// round.
constexpr int kImageWidths[] = {1280, 960, 720};
constexpr int kJpegQualities[] = {90, 80, 70};
constexpr const char* kImageExtensions[] = {"png", "jpg", "jpeg", "webp", "bmp"};

QString ToQString(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

bool IsExistingFile(const std::filesystem::path& path) {
    const QFileInfo info(ToQString(path));  // follows links
    return info.exists() && info.isFile();
}

// Returns empty when Qt cannot write the format, which callers treat the same as an encoding over
// budget.
QByteArray Encode(const QImage& image, const char* format, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // Writing into memory; quality -1 lets Qt use its default and is what PNG is given.
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format, quality))
        return {};
    return bytes;
}

CrashReporter::ByteAttachment ToAttachment(const QByteArray& data, const std::string& filename,
                                           const std::string& contentType) {
    return {std::vector<char>(data.begin(), data.end()), filename, contentType};
}

}  // namespace

std::string NormalizeFeedbackCategory(const QString& category) {
    const QString normalized = category.trimmed().toLower();
    for (const char* kept : {"crash", "freeze", "suggestion"}) {
        if (normalized == QLatin1String(kept))
            return kept;
    }
    // Any other input, including an empty string, maps here, so the tag never carries the user's
    // free text.
    return "feature";
}

void AddFeedbackTags(CrashReporter::UserFeedback& feedback, const QString& category) {
    const Telemetry::ProductInfo product = Telemetry::productInfo();
    feedback.tags["feature"] = "user_feedback";
    feedback.tags["category"] = NormalizeFeedbackCategory(category);
    feedback.tags["product_id"] = product.productId;
    feedback.tags["build_channel"] = product.channel;
    feedback.extra["product_version"] = product.version;
    feedback.extra["product_family"] = product.productFamily;
}

CrashReporter::ByteAttachment MakeLogAttachment(const std::filesystem::path& path) {
    if (!IsExistingFile(path))
        return {};
    const QByteArray data = ReadLogTail(path);
    if (data.isEmpty())
        return {};
    return ToAttachment(data, path.filename().string(), "text/plain");
}

bool IsSupportedFeedbackImage(const std::filesystem::path& path) {
    const QString name = ToQString(path.filename());
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // lastIndexOf gives -1 when there is no dot, so "photo" fails; "a.b.PNG" checks only "png"
    // after the last dot.
    if (dot <= 0)
        return false;
    const QString extension = name.mid(dot + 1).toLower();
    for (const char* supported : kImageExtensions) {
        if (extension == QLatin1String(supported))
            return true;
    }
    return false;
}

std::string FeedbackImageBaseName(const std::filesystem::path& path) {
    const QString name = ToQString(path.filename());
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // Example: "shot.final.png" gives "shot.final"; for ".png" the dot is at 0, so the whole name
    // is kept.
    const QString base = dot > 0 ? name.left(dot) : name;
    // An empty file name, as for a path ending in a separator, falls back to a fixed base name.
    return base.isEmpty() ? "feedback-image" : base.toStdString();
}

std::optional<EncodedFeedbackImage> EncodeFeedbackImage(const QImage& image, const std::string& baseName,
                                                        quint64 maxBytes) {
    if (image.isNull())
        return std::nullopt;
    // Up to nine encodings. For a 3000 px wide image: PNG at 1280, then JPEG 90, 80, 70, then the
    // same at 960 and at 720; the first result within maxBytes wins.
    for (const int width : kImageWidths) {
        // scaledToWidth keeps the aspect ratio, so only the width is capped.
        const QImage scaled =
            image.width() > width ? image.scaledToWidth(width, Qt::SmoothTransformation) : image;
        const QByteArray png = Encode(scaled, "PNG", -1);
        if (!png.isEmpty() && quint64(png.size()) <= maxBytes)
            return EncodedFeedbackImage{png, baseName + ".png", "image/png"};
        for (const int quality : kJpegQualities) {
            const QByteArray jpeg = Encode(scaled, "JPG", quality);
            if (!jpeg.isEmpty() && quint64(jpeg.size()) <= maxBytes)
                return EncodedFeedbackImage{jpeg, baseName + ".jpg", "image/jpeg"};
        }
    }
    return std::nullopt;
}

CrashReporter::ByteAttachment MakeImageAttachment(const std::filesystem::path& path, quint64 maxFileBytes,
                                                  quint64 maxEncodedBytes) {
    // The on-disk size is checked before decoding, so an oversized file is never read into memory.
    if (!IsExistingFile(path) || !IsSupportedFeedbackImage(path) ||
        quint64(QFileInfo(ToQString(path)).size()) > maxFileBytes)
        return {};
    QImageReader reader(ToQString(path));
    // The content decides the format, so a file with a wrong extension still decodes; the
    // extension only gates which files are tried.
    reader.setDecideFormatFromContent(true);
    // Applies the orientation stored in the file, so the re-encoded image keeps its intended
    // rotation.
    reader.setAutoTransform(true);
    // A failed read gives a null image, which EncodeFeedbackImage rejects.
    const auto encoded = EncodeFeedbackImage(reader.read(), FeedbackImageBaseName(path), maxEncodedBytes);
    if (!encoded)
        return {};
    return ToAttachment(encoded->data, encoded->filename, encoded->contentType);
}

FeedbackSubmitResult FeedbackSubmitter::submit(const FeedbackForm& form) const {
    const QString message = form.message.trimmed();
    // Checked before configured, so a short message always gets the form error first.
    if (message.size() < kMinMessageLength)
        return {false, QStringLiteral("Please enter at least 10 characters.")};
    // An empty configured callback counts as configured.
    if (configured && !configured())
        return {false, QString::fromLatin1(
                           QT_TRANSLATE_NOOP("UiText", "Sending feedback is not configured in this build."))};

    CrashReporter::UserFeedback feedback;
    feedback.name = form.name.trimmed().toStdString();
    feedback.email = form.email.trimmed().toStdString();
    feedback.message = message.toStdString();
    AddFeedbackTags(feedback, form.category);

    quint64 acceptedBytes = 0;
    // The gate for every attachment: it drops empty ones and stops at six attachments or 6 MiB in
    // total. A refused attachment does not stop later, smaller ones. Example: with 5 MiB accepted,
    // a 2 MiB log tail is refused, but a 500 KiB image still fits.
    const auto offer = [&](CrashReporter::ByteAttachment attachment) {
        if (attachment.data.empty() || feedback.bytes.size() >= kMaxAttachments ||
            acceptedBytes + attachment.data.size() > kMaxTotalAttachmentBytes)
            return false;
        acceptedBytes += attachment.data.size();
        feedback.bytes.push_back(std::move(attachment));
        return true;
    };
    const std::vector<std::filesystem::path> logs = CrashAttachmentLogFiles(form.logDir);
    offer(MakeLogAttachment(logs[0]));  // the UI log
    offer(MakeLogAttachment(logs[2]));  // the engine's error log
    const quint64 maxFile = form.maxImageFileBytes ? form.maxImageFileBytes : kDefaultMaxImageFileBytes;
    const quint64 maxEncoded =
        form.maxEncodedImageBytes ? form.maxEncodedImageBytes : kDefaultMaxEncodedImageBytes;
    std::size_t images = 0;
    for (const auto& path : form.imagePaths) {
        if (images >= kMaxImages)
            break;
        // Only accepted images count toward the three, so after a refused image the next path is
        // still tried.
        images += offer(MakeImageAttachment(path, maxFile, maxEncoded)) ? 1 : 0;
    }
    // Offered last, so the run log gets only the room the images have left.
    offer(MakeLogAttachment(logs[1]));  // the engine's run log

    // A missing send function and a send that returns false both produce the network message.
    if (send && send(feedback))
        return {true, {}};
    return {false, QStringLiteral("Submit failed. Please check your network connection and try again.")};
}
