/*
 * Tests FeedbackSubmitter and its helpers without a network. Each submit hands the finished
 * CrashReporter::UserFeedback to a callback that keeps it, so the tests can check message
 * trimming, category normalization, tags, image choice and conversion, and the attachment size
 * budget. One test sends through the real crash reporter to the fake ingest server instead. Images
 * are generated: random noise barely compresses, and smooth ramps with grain make PNG large but
 * JPEG small. The form's logDir is the scope's folder, and log files are written in its logs
 * subfolder.
 */
#include <gtest/gtest.h>
#include <QBuffer>
#include <QDate>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>

#include "app_test_support.h"
#include "fake_ingest_server.h"
#include "feedback_submitter.h"

namespace {

namespace fs = std::filesystem;
// One mebibyte, the unit of every size limit below.
constexpr quint64 kMiB = 1024 * 1024;

// Gives each pixel a random 24-bit colour with full alpha. The same seed gives the same pixels, so
// the file sizes the tests rely on repeat from run to run.
QImage NoiseImage(int width, int height, quint32 seed) {
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator rng(seed);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = 0xFF000000u | (rng.generate() & 0xFFFFFFu);
    }
    return image;
}

// A photo-like image: smooth colour ramps with mild grain, so PNG stays large and JPEG small.
QImage GrainImage(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    // A fixed seed keeps the fixture, and so its encoded sizes, the same on every run.
    QRandomGenerator rng(7);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Grain from -12 to 11, added to every channel of the pixel.
            const int grain = int(rng.bounded(24u)) - 12;
            // Red rises across the width: for x 2000 of 4000 it is 127 before grain.
            const int r = std::clamp(x * 255 / width + grain, 0, 255);
            const int g = std::clamp(y * 255 / height + grain, 0, 255);
            const int b = std::clamp(128 + grain, 0, 255);
            line[x] = qRgb(r, g, b);
        }
    }
    return image;
}

// Encodes in memory with Qt's encoder, so the test can compare the submitter's bytes exactly. A
// quality of -1 uses the format's default.
QByteArray Encoded(const QImage& image, const char* format, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

class FeedbackTest : public ::testing::Test {
protected:
    // Saves under the images subfolder. A failed save is recorded by the EXPECT, but the path is
    // still returned.
    fs::path write(const std::string& name, const QImage& image, const char* format, int quality = -1) {
        const fs::path path = scope_.path() / "images" / name;
        fs::create_directories(path.parent_path());
        EXPECT_TRUE(image.save(QString::fromStdString(path.string()), format, quality));
        return path;
    }
    // Today's log file for a prefix, named prefix_yyyyMMdd.log in the logs subfolder.
    fs::path logPath(const char* prefix) const {
        return scope_.path() / "logs" /
               (std::string(prefix) + "_" + QDate::currentDate().toString("yyyyMMdd").toStdString() + ".log");
    }
    // The default message is longer than the 10-character minimum, so only the field under test
    // decides the result.
    FeedbackForm form(const QString& message = "A long enough message") const {
        FeedbackForm f;
        f.message = message;
        f.logDir = scope_.path();
        return f;
    }
    // Submits with a callback that keeps what it was given.
    FeedbackSubmitResult submit(const FeedbackForm& f, CrashReporter::UserFeedback* sent) const {
        // The callback always reports success, so submit's result depends only on the form.
        FeedbackSubmitter submitter{[sent](const CrashReporter::UserFeedback& fb) {
            *sent = fb;
            return true;
        }};
        return submitter.submit(f);
    }
    static std::vector<std::string> names(const CrashReporter::UserFeedback& fb) {
        std::vector<std::string> out;
        for (const auto& b : fb.bytes)
            out.push_back(b.filename);
        return out;
    }

    // Level "off" keeps the UI log empty.
    apptest::AppDataScope scope_{"off"};
};

TEST_F(FeedbackTest, MessageLengthCategoriesAndTags) {
    CrashReporter::UserFeedback sent;
    // Trimmed to nine characters, one short of the minimum.
    const auto refused = submit(form("   123456789   "), &sent);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.errorMessage, "Please enter at least 10 characters.");
    // Ten characters after trimming are accepted, and the trimmed text is what gets sent.
    EXPECT_TRUE(submit(form("  1234567890  "), &sent).ok);
    EXPECT_EQ(sent.message, "1234567890");

    // Categories are trimmed and lowercased. An empty one, or one outside the list such as "bug",
    // becomes "feature".
    const std::pair<const char*, const char*> categories[] = {{"  Crash ", "crash"},
                                                              {"FREEZE", "freeze"},
                                                              {"suggestion", "suggestion"},
                                                              {"", "feature"},
                                                              {"bug", "feature"}};
    for (const auto& [given, expected] : categories)
        EXPECT_EQ(NormalizeFeedbackCategory(given), expected) << given;

    FeedbackForm f = form();
    f.category = " Crash ";
    f.name = "  Ann ";
    ASSERT_TRUE(submit(f, &sent).ok);
    EXPECT_EQ(sent.name, "Ann");
    // Apart from the normalized category, the tags and extra hold fixed values.
    EXPECT_EQ(sent.tags, (std::map<std::string, std::string>{{"feature", "user_feedback"},
                                                             {"category", "crash"},
                                                             {"product_id", "duplicate_finder_windows"},
                                                             {"build_channel", "stable"}}));
    EXPECT_EQ(sent.extra, (std::map<std::string, std::string>{{"product_version", "5.0.2"},
                                                              {"product_family", "duplicate_finder"}}));

    // With no callback, submit fails with the network message.
    FeedbackSubmitter noCallback;
    const auto failed = noCallback.submit(form());
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.errorMessage, "Submit failed. Please check your network connection and try again.");
}

TEST_F(FeedbackTest, ImageChoiceAndNames) {
    // Matching is by the last extension, in any letter case. A name that is only ".png" is not
    // accepted.
    const std::pair<const char*, bool> cases[] = {{"a.png", true},  {"b.JPG", true},  {"c.jpeg", true},
                                                  {"d.WebP", true}, {"e.bmp", true},  {".png", false},
                                                  {"f.gif", false}, {"noext", false}, {"g.png.txt", false}};
    for (const auto& [name, supported] : cases)
        EXPECT_EQ(IsSupportedFeedbackImage(fs::path("/x") / name), supported) << name;
    // Only the last extension is stripped.
    EXPECT_EQ(FeedbackImageBaseName("/x/holiday.photo.JPG"), "holiday.photo");
    // The whole of ".png" is the base name.
    EXPECT_EQ(FeedbackImageBaseName("/x/.png"), ".png");

    const QImage small = NoiseImage(40, 30, 1);
    FeedbackForm f = form();
    const fs::path gif = scope_.path() / "images" / "first.gif";
    dptest::WriteFile(gif, "GIF89a\x01\x00\x01\x00");
    // A GIF, a folder with an image name, and four readable images in different formats.
    f.imagePaths = {gif,
                    scope_.path() / "images" / "folder.png",
                    write("one.PNG", small, "PNG"),
                    write("two.jpg", small, "JPG", 95),
                    write("three.webp", small, "WEBP"),
                    write("four.bmp", small, "BMP")};
    // Turns the second path into a folder, which must be skipped.
    fs::create_directories(f.imagePaths[1]);
    CrashReporter::UserFeedback sent;
    ASSERT_TRUE(submit(f, &sent).ok);
    // Images arrive as PNG under their base name, so two.jpg becomes two.png. The GIF and the
    // folder are skipped, and four.bmp is not among the results.
    EXPECT_EQ(names(sent), (std::vector<std::string>{"one.png", "two.png", "three.png"}));
    // Images are sent as bytes, never as file paths.
    EXPECT_TRUE(sent.files.empty());
    EXPECT_EQ(sent.bytes[0].contentType, "image/png");
}

TEST_F(FeedbackTest, LargeImageBecomesAJpegOfTheFirstWidthThatFits) {
    const QImage photo = GrainImage(4000, 3000);
    const fs::path path = write("Photo.jpg", photo, "JPG", 85);
    // The file itself is under the 5 MiB input limit, so it reaches the resizing step.
    ASSERT_LE(fs::file_size(path), 5 * kMiB);
    QImageReader reader(QString::fromStdString(path.string()));
    // Rebuilds what the submitter should produce: the image scaled to 1280 pixels wide with smooth
    // scaling.
    const QImage scaled = reader.read().scaledToWidth(1280, Qt::SmoothTransformation);
    // If PNG at this width fitted in 1 MiB, the JPEG path would not be taken.
    ASSERT_GT(quint64(Encoded(scaled, "PNG", -1).size()), kMiB) << "the fixture must need the JPEG path";

    // Judging by the calls below, the second argument caps the size of the file read and the third
    // the encoded size.
    const auto attachment = MakeImageAttachment(path, 5 * kMiB, kMiB);
    // The base name is kept and the extension becomes .jpg, matching the JPEG type.
    EXPECT_EQ(attachment.filename, "Photo.jpg");
    EXPECT_EQ(attachment.contentType, "image/jpeg");
    const QByteArray expected = Encoded(scaled, "JPG", 90);
    EXPECT_EQ(QByteArray(attachment.data.data(), qsizetype(attachment.data.size())), expected)
        << "1280 wide, quality 90";
    EXPECT_EQ(QImage::fromData(expected).width(), 1280);

    // A 6 MiB file is refused by its size alone: a valid image with trailing bytes would decode.
    const fs::path big = write("big.png", NoiseImage(20, 20, 3), "PNG");
    {
        // Appending 6 MiB of zeros leaves a decodable PNG that is larger than 6 MiB.
        std::ofstream out(big, std::ios::binary | std::ios::app);
        out << std::string(6 * kMiB, '\0');
    }
    // Refused under a 5 MiB cap: the data stays empty.
    EXPECT_TRUE(MakeImageAttachment(big, 5 * kMiB, kMiB).data.empty());
    // The same file is accepted once the cap is 7 MiB.
    EXPECT_FALSE(MakeImageAttachment(big, 7 * kMiB, kMiB).data.empty());
}

// Logs and images share a 6 MiB total. An item that would pass it is dropped, and later items are
// still tried.
TEST_F(FeedbackTest, AttachmentLimitsDropWhatNoLongerFits) {
    dptest::WriteFile(logPath("mainui"), std::string(3 * kMiB, 'u'));  // only the last 2 MiB are taken
    dptest::WriteFile(logPath("engine_error"), std::string(2 * kMiB, 'e'));
    dptest::WriteFile(logPath("engine_run"), std::string(64 * 1024, 'r'));
    FeedbackForm f = form();
    for (int i = 0; i < 3; ++i)  // incompressible: each PNG is just under 1 MiB
        f.imagePaths.push_back(
            write("noise" + std::to_string(i) + ".png", NoiseImage(640, 540, 10 + i), "PNG"));
    CrashReporter::UserFeedback sent;
    ASSERT_TRUE(submit(f, &sent).ok);
    const std::string day = QDate::currentDate().toString("yyyyMMdd").toStdString();
    // Expected in this order: the mainui log, the engine_error log, then the first two images. The
    // engine_run log and the third image are not attached.
    EXPECT_EQ(names(sent), (std::vector<std::string>{"mainui_" + day + ".log", "engine_error_" + day + ".log",
                                                     "noise0.png", "noise1.png"}));
    // The 3 MiB mainui log is cut to its last 2 MiB.
    EXPECT_EQ(sent.bytes[0].data.size(), 2 * kMiB);
    EXPECT_EQ(sent.bytes[0].contentType, "text/plain");
    quint64 total = 0;
    for (const auto& b : sent.bytes)
        total += b.data.size();
    EXPECT_LE(total, 6 * kMiB);
    // One more image the size of the fourth item would pass 6 MiB, so the third image was left out
    // for lack of room.
    EXPECT_GT(total + sent.bytes[3].data.size(), 6 * kMiB) << "the third image would not have fit";
}

TEST_F(FeedbackTest, SubmittedFeedbackReachesTheIngestServer) {
    dptest::FakeIngestServer server;
    CrashReporterConfig config;
    config.dsn = server.dsn();
    // Default configuration apart from the DSN.
    InitCrashReporter(config);
    dptest::WriteFile(logPath("mainui"), "ui line\n");
    FeedbackForm f = form("The scan stopped at 40 percent");
    f.email = "ann@example.com";
    f.category = "freeze";
    f.imagePaths = {write("shot.png", NoiseImage(30, 20, 5), "PNG")};
    bool filesEmpty = false;
    // Forwards to the real captureFeedback and returns its result. It also notes whether any file
    // attachments were passed.
    FeedbackSubmitter submitter{[&](const CrashReporter::UserFeedback& fb) {
        filesEmpty = fb.files.empty();
        return CrashReporter::captureFeedback(fb);
    }};
    ASSERT_TRUE(submitter.submit(f).ok);
    EXPECT_TRUE(filesEmpty);
    ASSERT_TRUE(server.waitForRequests(1));
    const auto envelope = server.envelopes()[0];
    const auto json = envelope.first("feedback")->json();
    EXPECT_EQ(json["contexts"]["feedback"]["message"], "The scan stopped at 40 percent");
    EXPECT_EQ(json["contexts"]["feedback"]["contact_email"], "ann@example.com");
    EXPECT_EQ(json["tags"]["category"], "freeze");
    EXPECT_EQ(json["tags"]["feature"], "user_feedback");
    EXPECT_EQ(json["extra"]["product_version"], "5.0.2");
    std::vector<std::pair<std::string, std::string>> attachments;
    for (const auto& item : envelope.items)
        if (item.header["type"] == "attachment")
            attachments.emplace_back(item.header["filename"], item.header["content_type"]);
    const std::string day = QDate::currentDate().toString("yyyyMMdd").toStdString();
    // The existing mainui log comes before the image, and the PNG keeps its own name.
    EXPECT_EQ(attachments, (std::vector<std::pair<std::string, std::string>>{
                               {"mainui_" + day + ".log", "text/plain"}, {"shot.png", "image/png"}}));
    CrashReporter::close();

    // After close, captureFeedback returns false, and the submitter turns that into the network
    // message.
    FeedbackSubmitter unbound{
        [](const CrashReporter::UserFeedback& fb) { return CrashReporter::captureFeedback(fb); }};
    EXPECT_EQ(unbound.submit(f).errorMessage,
              "Submit failed. Please check your network connection and try again.")
        << "crash reporting no longer initialised";
}

}  // namespace
