// The table's preview pane: kinds of files, text detection and decoding, the delayed load, pictures
// read at the pane's size, and cloud items that never open a local file.
// libvips (through glib) before Qt: glib uses the word "signals".
#include <vips/vips.h>
#include "image_fixtures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include "qt_app_environment.h"
#include "test_support.h"
#include "views/file_preview_widget.h"

using namespace FilePreview;

namespace {

// Opens the file with no truncation check beyond the expectation, so a failed open is recorded but
// the path is still returned; empty bytes give an empty file.
QString writeFile(const dptest::TempDir& dir, const std::string& name, const QByteArray& bytes) {
    const QString path = QString::fromStdString((dir / name).string());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// Only the id, path and file name are set, with the name taken from the last part of the path, so
// an empty path also gives an empty name and every other field keeps its default.
DP::DpuiGroupItemView itemAt(const QString& path, qint64 id = 1) {
    DP::DpuiGroupItemView item;
    item.fileId = id;
    item.path = path.toStdString();
    item.fileName = QFileInfo(path).fileName().toStdString();
    return item;
}

struct PreviewFixture {
    // The pane is shown and exposed first so that sizes read during loading are real widget sizes.
    PreviewFixture() {
        preview.resize(600, 600);
        preview.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&preview));
    }
    // Calls loadPending right after setItem, so a test gets the loaded state at once instead of
    // waiting for the load timer.
    void load(const DP::DpuiGroupItemView& item) {
        preview.setItem(item);
        preview.loadPending();
    }
    FilePreviewWidget preview;
};

}  // namespace

TEST(FilePreviewKinds, NamesAndSuffixes) {
    // Matching ignores case (README.MD, Report.PDF), a known bare name such as Makefile counts as
    // text, and only the last suffix decides, so notes.TXT.bak is PreviewOther.
    const std::pair<const char*, PreviewKind> cases[] = {
        {"/x/Makefile", PreviewText},       {"/x/README.MD", PreviewText}, {"/x/build.Gradle", PreviewText},
        {"/x/notes.TXT.bak", PreviewOther}, {"/x/Report.PDF", PreviewPdf}, {"/x/photo.heic", PreviewImage},
        {"/x/archive.zip", PreviewOther},
    };
    for (const auto& [path, kind] : cases)
        EXPECT_EQ(kindOf(path), kind) << path;
}

TEST(FilePreviewText, DetectionAndDecoding) {
    // Six control bytes at offsets 0, 10, ... 50 in 100 bytes make the data non-text; turning the
    // one at 50 back into 'a' leaves five, which still counts as text, while a single NUL is
    // enough on its own.
    QByteArray six(100, 'a');
    for (int i = 0; i < 6; ++i)
        six[i * 10] = '\x01';
    EXPECT_TRUE(isNonText(six));
    QByteArray five = six;
    five[50] = 'a';
    EXPECT_FALSE(isNonText(five));
    EXPECT_TRUE(isNonText(QByteArray("ab\0cd", 5)));

    QString text;
    // The UTF-8 byte order mark is dropped from the decoded text.
    ASSERT_TRUE(decodeText("\xEF\xBB\xBFhello", &text));
    EXPECT_EQ(text, "hello");
    // u"héllo" is five UTF-16 code units, 10 bytes in host order, behind the FF FE little-endian
    // mark; its zero high bytes do not make it non-text.
    const QByteArray utf16 = QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char*>(u"héllo"), 10);
    EXPECT_FALSE(isNonText(utf16));
    ASSERT_TRUE(decodeText(utf16, &text));
    EXPECT_EQ(text, QString::fromUtf8("héllo"));
    // A cut inside the last character keeps the rest UTF-8.
    const QByteArray cut = QByteArray("ab") + QByteArray("\xC3\xA9\xE2\x82", 4);
    // The true argument marks the bytes as cut off, so the incomplete E2 82 tail is dropped and
    // the valid "abé" before it is kept as UTF-8.
    ASSERT_TRUE(decodeText(cut, &text, true));
    EXPECT_EQ(text, QString::fromUtf8("abé"));
    // Without that flag, bytes that are not valid UTF-8 are decoded as Latin-1, so E9 becomes é.
    ASSERT_TRUE(decodeText("caf\xE9", &text));  // a whole file ending in a high byte is Latin-1
    EXPECT_EQ(text, QString::fromUtf8("café"));
    ASSERT_TRUE(decodeText("caf\xE9 cr\xE8me", &text));
    EXPECT_EQ(text, QString::fromUtf8("café crème"));
    // The box keeps the picture's ratio: 600 / 4000 = 0.15, and 3000 × 0.15 = 450; an empty box
    // with an unknown size falls back to 512 × 512.
    EXPECT_EQ(decodeBox({600, 600}, {4000, 3000}), QSize(600, 450));
    EXPECT_EQ(decodeBox({0, 0}, {-1, -1}), QSize(512, 512));
}

TEST(FilePreviewPane, TextPagesAndTheFirst128KiB) {
    dptest::TempDir dir;
    PreviewFixture f;
    // An empty file still lands on page 1, the text page, with nothing in it.
    f.load(itemAt(writeFile(dir, "empty.txt", {})));
    EXPECT_EQ(f.preview.currentPage(), 1);
    EXPECT_TRUE(f.preview.textView()->toPlainText().isEmpty());

    // About 1 MB of 100-byte ASCII lines, of which only the first 131072 bytes are shown, one
    // character per byte.
    QByteArray lines;
    while (lines.size() < 1000000)
        lines += QByteArray(99, 'x') + '\n';
    f.load(itemAt(writeFile(dir, "big.log", lines)));
    EXPECT_EQ(f.preview.textView()->toPlainText().size(), 131072);

    // 131071 ASCII bytes and a two-byte character cut after its first byte.
    QByteArray cutFile = lines.left(131071) + "\xC3\xA9tail";
    // The 128 KiB read ends right after C3, so the read is treated as cut and the lone lead byte
    // is dropped: 131071 characters and no Ã from a Latin-1 reading.
    f.load(itemAt(writeFile(dir, "cut.txt", cutFile)));
    const QString shown = f.preview.textView()->toPlainText();
    EXPECT_EQ(shown.size(), 131071);
    EXPECT_FALSE(shown.contains(QChar(0xC3)));  // not read as Latin-1

    f.load(itemAt(writeFile(dir, "latin.txt", "caf\xE9")));
    EXPECT_EQ(f.preview.textView()->toPlainText(), QString::fromUtf8("café"));

    // Control bytes send even a .txt file to page 2, the icon page.
    f.load(itemAt(writeFile(dir, "binary.txt", QByteArray("\x01\x02\x03 data", 8))));
    EXPECT_EQ(f.preview.currentPage(), 2);
}

TEST(FilePreviewPane, OnlyTheLastOfQuickChangesLoads) {
    dptest::TempDir dir;
    PreviewFixture f;
    // Each change restarts the load timer and reads nothing itself.
    for (int i = 1; i <= 5; ++i) {
        // Each file holds its own number, so the text finally shown tells which of the five items
        // was loaded.
        f.preview.setItem(itemAt(writeFile(dir, "n" + std::to_string(i) + ".txt", QByteArray::number(i))));
        EXPECT_TRUE(f.preview.loadTimer()->isActive()) << i;
        EXPECT_TRUE(f.preview.loadTimer()->isSingleShot()) << i;
        EXPECT_TRUE(f.preview.textView()->toPlainText().isEmpty()) << i;
    }
    // Waits up to 10 s for the single-shot timer; only the fifth item's content appears.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.preview.textView()->toPlainText().isEmpty(); }, 10000));
    EXPECT_EQ(f.preview.textView()->toPlainText(), "5");

    // Cleared before the timer fired: the timer is stopped and a late load finds nothing pending.
    f.preview.setItem(itemAt(writeFile(dir, "late.txt", "late")));
    f.preview.clearPreview();
    EXPECT_FALSE(f.preview.loadTimer()->isActive());
    f.preview.loadPending();
    // The pane stays on page 0 with its placeholder text, so the late call loaded nothing.
    EXPECT_EQ(f.preview.currentPage(), 0);
    EXPECT_EQ(f.preview.imageLabel()->text(), "Loading...");
}

TEST(FilePreviewPane, PicturesAreReadAtThePanesSize) {
    // libvips must be set up before vips_heifsave can write the HEIC file.
    ASSERT_EQ(VIPS_INIT("file_preview_test"), 0);
    dptest::TempDir dir;
    PreviewFixture f;
    f.preview.imageLabel()->setFixedSize(600, 600);
    const std::string heic = (dir / "stored.heic").string();
    fixtures::Check(vips_heifsave(fixtures::MakeGradient(400, 300).get(), heic.c_str(), nullptr));
    DP::DpuiGroupItemView item = itemAt(QString::fromStdString(heic));
    item.imageWidth = 4000;
    item.imageHeight = 3000;
    // The file itself is 400 × 300, but the item claims 4000 × 3000, and the decoded size 600 ×
    // 450 matches decodeBox of the 600 × 600 label and those stored sizes.
    f.load(item);
    ASSERT_EQ(f.preview.currentPage(), 0);
    EXPECT_EQ(f.preview.decodedSize(), QSize(600, 450));
    // The shown pixmap, 584 × 438, keeps the same 4:3 ratio as the decoded size.
    EXPECT_EQ(f.preview.imageLabel()->pixmap().size(), QSize(584, 438));

    // Qt's reader decodes a large JPEG at the box size, not in full.
    const QString jpeg = QString::fromStdString((dir / "big.jpg").string());
    // This JPEG has no stored size in its item, so the 600 × 450 result comes from the reader
    // scaling at decode time.
    QImage(4000, 3000, QImage::Format_RGB32).save(jpeg, "JPEG", 50);
    f.load(itemAt(jpeg));
    EXPECT_EQ(f.preview.decodedSize(), QSize(600, 450));
}

TEST(FilePreviewPane, CloudItemsNeverOpenALocalFileOfTheirPath) {
    dptest::TempDir dir;
    PreviewFixture f;
    const QString local = writeFile(dir, "notes.txt", "local text");
    DP::DpuiGroupItemView cloud = itemAt(local);
    cloud.webUrl = "https://drive.example/notes";
    // The local file at the item's path holds "local text", yet a webUrl alone sends the item to
    // the icon page with no text read.
    f.load(cloud);
    EXPECT_EQ(f.preview.currentPage(), 2);
    EXPECT_TRUE(f.preview.textView()->toPlainText().isEmpty());

    f.preview.setCloudMode(true);
    // With cloud mode on, even an item without a webUrl is not read from disk.
    f.load(itemAt(local));
    EXPECT_EQ(f.preview.currentPage(), 2);

    // Its thumbnail file is shown.
    const QString thumb = QString::fromStdString((dir / "thumb.png").string());
    QImage(64, 48, QImage::Format_RGB32).save(thumb);
    DP::DpuiGroupItemView withThumb = itemAt(local);
    withThumb.thumbnailCachePath = thumb.toStdString();
    // The 64 × 48 thumbnail is smaller than the box and is decoded at its own size on the image
    // page.
    f.load(withThumb);
    EXPECT_EQ(f.preview.currentPage(), 0);
    EXPECT_EQ(f.preview.decodedSize(), QSize(64, 48));
}

TEST(FilePreviewPane, FoldersAndItemsWithoutAFile) {
    dptest::TempDir dir;
    PreviewFixture f;
    const QString local = writeFile(dir, "a.txt", "text");
    // A negative id and an id of 0 both go to the icon page, although the file is readable text.
    f.load(itemAt(local, -3));
    EXPECT_EQ(f.preview.currentPage(), 2);
    f.load(itemAt(local, 0));
    EXPECT_EQ(f.preview.currentPage(), 2);
    // A PDF, even with a valid-looking header, ends on the icon page here.
    f.load(itemAt(writeFile(dir, "Report.PDF", "%PDF-1.4")));
    EXPECT_EQ(f.preview.currentPage(), 2);
    // An empty path leaves the pane on its placeholder text.
    f.load(itemAt(""));
    EXPECT_EQ(f.preview.imageLabel()->text(), "Loading...");
}
