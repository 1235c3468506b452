/*
 * Classifies a file as text, PDF, picture or other, decodes the start of a text file, and drives a
 * preview pane that stacks three pages: picture (0), text (1) and icon (2). setItem only stores
 * the item and restarts a single-shot timer, so loadPending runs once for the last of a quick
 * series of items. loadPending picks the page from the item's id, cloud state and kind. showImage
 * and the text branch fall back to showFileIcon whenever reading fails. The decoded picture is
 * kept unscaled in kept_, so each resize rescales it from full quality.
 */
#include "views/file_preview_widget.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImageReader>
#include <QLabel>
#include <QSet>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "deruravad/decodable_extension.h"
#include "views/result_group_thumbnail_cache.h"
#include "views/scaled_image_reader.h"

namespace FilePreview {

namespace {

// Whole lowercased file names, needed because lowerSuffix of ".gitignore" gives "gitignore" and
// "makefile" has no suffix at all.
const QSet<QString>& textNames() {
    static const QSet<QString> names = {"makefile", "dockerfile", ".gitignore", ".gitattributes", ".editorconfig"};
    return names;
}

const QSet<QString>& textExtensions() {
    static const QSet<QString> extensions = {
        "txt", "log", "md",  "csv", "xml",   "json",  "html", "htm", "ini",   "cfg",   "conf", "config",
        "yaml", "yml", "toml", "properties", "sql", "env",  "py",  "cpp",   "hpp",   "h",    "hh",
        "hxx", "c",   "cc",  "cxx", "cs",    "java",  "js",   "ts",  "php",   "rb",    "go",   "rs",
        "swift", "kt", "kts", "m",  "mm",    "bat",   "cmd",  "ps1", "sh",    "cmake", "gradle", "mak"};
    return extensions;
}

// The suffix comes from the file name only, so a dot in a directory name is ignored:
// "Dir.v2/archive.tar.GZ" gives "gz", "README" gives an empty string.
QString lowerSuffix(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

// An empty suffix never reaches the engine.
bool engineDecodes(const QString& suffix) {
    return !suffix.isEmpty() && DP_IsDecodableExtension(suffix.toUtf8().constData());
}

// Bytes of an incomplete UTF-8 character at the end (a cut inside a character), else 0.
int incompleteTail(const QByteArray& bytes) {
    // A UTF-8 character is at most four bytes, so an incomplete one has its lead within the last
    // three bytes. For example, a three-byte lead followed by one continuation byte: back 1 is a
    // continuation, back 2 is the lead with length 3 > 2, so 2 bytes are cut off. A complete
    // three-byte character gives length 3, not > 3, so 0.
    const int n = static_cast<int>(bytes.size());
    for (int back = 1; back <= 3 && back <= n; ++back) {
        const auto c = static_cast<unsigned char>(bytes.at(n - back));
        if ((c & 0xC0) == 0x80)
            continue;  // a continuation byte: look further back for the lead
        // The length comes from the lead byte's high bits; an ASCII or stray byte counts as length
        // 1, so nothing is treated as cut.
        const int length = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        return length > back ? back : 0;
    }
    // Three continuation bytes with no lead in reach are left for the decoder to judge.
    return 0;
}

}  // namespace

// Order matters: the text lists win over the image test, so "notes.svg.txt" is text. A PDF is
// recognised by suffix alone. Only after that is Qt's reader asked, and it may open the file to
// probe it.
PreviewKind kindOf(const QString& path) {
    const QString name = QFileInfo(path).fileName().toLower();
    const QString suffix = lowerSuffix(path);
    if (textNames().contains(name) || textExtensions().contains(suffix))
        return PreviewText;
    if (suffix == QLatin1String("pdf"))
        return PreviewPdf;
    if (QImageReader(path).canRead() || engineDecodes(suffix))
        return PreviewImage;
    return PreviewOther;
}

// Any NUL byte marks the bytes as binary, except after a UTF-16 mark. Bytes 9 to 13 (tab, line
// feeds, carriage return) are not counted as controls. More than one control per 20 bytes is
// binary: 51 in 1000 bytes is over 50, so non-text; 50 is text.
bool isNonText(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return false;
    // A UTF-16 text is full of zero bytes: its mark says what it is.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return false;
    qsizetype controls = 0;
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == 0)
            return true;
        if (c < 9 || (c >= 14 && c <= 31))
            ++controls;
    }
    return controls > bytes.size() / 20;
}

// An empty read is an empty text and counts as success, so an empty file shows an empty text page.
bool decodeText(const QByteArray& bytes, QString* text, bool truncated) {
    if (bytes.isEmpty()) {
        *text = QString();
        return true;
    }
    // The three-byte UTF-8 mark is dropped, and a split last character is trimmed only for a
    // truncated read; fromUtf8 replaces bad sequences instead of failing.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        const QByteArray rest = bytes.mid(3);
        *text = QString::fromUtf8(truncated ? rest.left(rest.size() - incompleteTail(rest)) : rest);
        return true;
    }
    // UTF-16 with either mark is decoded after the two mark bytes; the rest is not checked for
    // errors.
    if (bytes.size() >= 2 && bytes.startsWith("\xFF\xFE")) {
        QStringDecoder decoder(QStringDecoder::Utf16LE);
        *text = decoder(bytes.mid(2));
        return true;
    }
    if (bytes.size() >= 2 && bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(QStringDecoder::Utf16BE);
        *text = decoder(bytes.mid(2));
        return true;
    }
    // Without a mark, strict UTF-8 is tried. The character split by the read limit is trimmed
    // first, so a cut inside a character of a valid file is not mistaken for an error.
    const QByteArray whole = truncated ? bytes.left(bytes.size() - incompleteTail(bytes)) : bytes;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);  // a trailing part is an error
    const QString decoded = utf8(whole);
    // Any invalid sequence falls to Latin-1, which maps every byte; the untrimmed bytes are used
    // there.
    if (!utf8.hasError()) {
        *text = decoded;
        return true;
    }
    *text = QString::fromLatin1(bytes);
    // The bytes are non-empty here, so the Latin-1 text is non-null and the result is true.
    return !text->isNull();
}

// A label not yet laid out has no size, so 512 stands in per dimension. A valid hint is scaled, up
// or down, to fit: label 400x300 with hint 4000x2000 gives 400x200, and hint 100x50 also gives
// 400x200.
QSize decodeBox(const QSize& labelSize, const QSize& hint) {
    const QSize box(labelSize.width() > 0 ? labelSize.width() : 512, labelSize.height() > 0 ? labelSize.height() : 512);
    if (hint.width() > 0 && hint.height() > 0) {
        const QSize fitted = hint.scaled(box, Qt::KeepAspectRatio);
        // An extreme ratio can round one side to zero, such as hint 10000x1 into 400x300 giving
        // 400x0; then the plain box is used.
        if (fitted.width() > 0 && fitted.height() > 0)
            return fitted;
    }
    return box;
}

}  // namespace FilePreview

// The pages are added in the order image, text, icon. currentPage() and every setCurrentIndex call
// rely on those indices.
FilePreviewWidget::FilePreviewWidget(QWidget* parent) : QWidget(parent) {
    setObjectName("FilePreviewWidget");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    stack_->setStyleSheet("background: #F3F5F8; border: none;");
    layout->addWidget(stack_);
    image_ = new QLabel(stack_);
    image_->setAlignment(Qt::AlignCenter);
    image_->setMinimumSize(100, 100);
    text_ = new QTextEdit(stack_);
    text_->setReadOnly(true);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSize(10);
    text_->setFont(fixed);
    text_->setStyleSheet("background: #FFFFFF; border: none; padding: 8px;");
    icon_ = new QLabel(stack_);
    icon_->setAlignment(Qt::AlignCenter);
    icon_->setMinimumSize(80, 80);
    stack_->addWidget(image_);
    stack_->addWidget(text_);
    stack_->addWidget(icon_);
    // The load waits for the timer, so moving through many rows decodes only the row where
    // movement stopped.
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    timer_->setInterval(35);
    connect(timer_, &QTimer::timeout, this, &FilePreviewWidget::loadPending);
    // Starts on the picture page with the loading text and nothing pending.
    clearPreview();
}

int FilePreviewWidget::currentPage() const {
    return stack_->currentIndex();
}

// Each call overwrites the pending item and restarts the timer, so an earlier item that has not
// loaded yet is never shown.
void FilePreviewWidget::setItem(const DP::DpuiGroupItemView& item) {
    pending_ = item;
    hasPending_ = true;
    timer_->start();
}

// Stopping the timer keeps a queued load from drawing over the cleared pane. Dropping kept_ keeps
// resizeEvent from rescaling an old picture.
void FilePreviewWidget::clearPreview() {
    hasPending_ = false;
    timer_->stop();
    kept_ = QPixmap();
    image_->clear();
    image_->setText(QCoreApplication::translate("UiText", "Loading..."));
    image_->setStyleSheet("color: #999; font: 14px 'Segoe UI';");
    text_->clear();
    icon_->clear();
    stack_->setCurrentIndex(0);
}

// Cases run in this order: no thumbnail and no path clears the pane; a negative id gets the folder
// icon; a cloud item uses only its thumbnail or its name; id 0 gets the icon; any other item goes
// by its kind.
void FilePreviewWidget::loadPending() {
    if (!hasPending_)
        return;
    const DP::DpuiGroupItemView item = pending_;
    hasPending_ = false;
    const QString path = QString::fromStdString(item.path);
    const QString thumb = QString::fromStdString(item.thumbnailCachePath);
    const bool cloud = cloudMode_ || !item.webUrl.empty();
    // The kind is judged on the thumbnail when there is one, so an item with an image thumbnail
    // previews as a picture.
    const QString preview = !thumb.isEmpty() ? thumb : path;
    if (preview.isEmpty()) {
        clearPreview();
        return;
    }
    // Any negative file id is shown with the folder icon.
    if (item.fileId < 0) {
        showFileIcon(path, true);
        return;
    }
    // A cloud item: its thumbnail file, else the icon for its name; its path is never opened.
    if (cloud) {
        // On a decode failure showImage leaves the icon page, so a page other than 0 means the
        // thumbnail failed. Its icon is then replaced by one chosen from the name alone, without
        // touching the disk.
        if (!thumb.isEmpty()) {
            showImage(thumb, QSize(-1, -1));
            if (currentPage() == 0)
                return;
        }
        showFileIcon(path, false, false);
        return;
    }
    // File id 0 gets an icon found by probing the disk, never a preview.
    if (item.fileId == 0) {
        showFileIcon(path, false);
        return;
    }
    const PreviewKind kind = FilePreview::kindOf(preview);
    const bool pictureFirst = kind == PreviewImage || kind == PreviewPdf;
    // Pictures and PDFs prefer the thumbnail. Text prefers the original path, because a thumbnail
    // holds no text.
    const QString source = pictureFirst ? (!thumb.isEmpty() ? thumb : path) : (!path.isEmpty() ? path : thumb);
    if (kind == PreviewImage && !source.isEmpty()) {
        // The stored width and height describe the original file, so they serve as the hint only
        // when that file itself is decoded.
        const bool stored = source == path && thumb.isEmpty();
        showImage(source, stored ? QSize(item.imageWidth, item.imageHeight) : QSize(-1, -1));
        // A failed decode shows the icon for the item's path rather than the thumbnail's.
        if (currentPage() != 0)
            showFileIcon(path, false);
        return;
    }
    if (kind == PreviewText && !source.isEmpty()) {
        QFile file(source);
        if (!file.open(QIODevice::ReadOnly)) {
            showFileIcon(path, false);
            return;
        }
        // At most kMaxTextBytes are read. A larger file marks the read as truncated, so decodeText
        // trims a character cut at the end.
        const QByteArray bytes = file.read(FilePreview::kMaxTextBytes);
        const bool truncated = file.size() > bytes.size();
        file.close();
        QString text;
        // The binary check runs before decoding; either failure shows the icon instead of garbage.
        if (FilePreview::isNonText(bytes) || !FilePreview::decodeText(bytes, &text, truncated)) {
            showFileIcon(path, false);
            return;
        }
        text_->setPlainText(text);
        stack_->setCurrentIndex(1);
        return;
    }
    // PDFs, other kinds, and a picture or text with no source end here on the icon, probing the
    // disk.
    showFileIcon(path, false);
}

void FilePreviewWidget::showImage(const QString& source, const QSize& hint) {
    // Qt's reader decodes at the box size; the engine is asked for the box as the stored size fits it.
    const QSize box = FilePreview::decodeBox(image_->size(), hint);
    QImage image;
    QImageReader reader(source);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    // The picture is only shrunk at decode, never enlarged. The scaled size applies to the stored
    // orientation, so for a quarter-turned image the box is transposed before fitting.
    if (full.isValid() && (full.width() > box.width() || full.height() > box.height())) {
        const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
        reader.setScaledSize(fittedSize(full, turned ? box.transposed() : box));
    }
    image = reader.read();
    if (image.isNull()) {
        const QString suffix = QFileInfo(source).suffix().toLower();
        if (!suffix.isEmpty() && DP_IsDecodableExtension(suffix.toUtf8().constData()))
            image = decodeWithEngine(source, box, QSize(box));
    }
    // When both decoders fail, the icon for the source is shown.
    if (image.isNull()) {
        showFileIcon(source, false);
        return;
    }
    // kept_ holds the decode at its box size; rescaleImage always scales from it, so repeated
    // resizes do not degrade the picture.
    decodedSize_ = image.size();
    kept_ = QPixmap::fromImage(image);
    image_->setText(QString());
    image_->setStyleSheet("background-color: rgb(135, 135, 135);");
    stack_->setCurrentIndex(0);
    rescaleImage();
}

void FilePreviewWidget::rescaleImage() {
    if (kept_.isNull())
        return;
    // Leaves an 8 px margin on each side; a label 16 px or smaller keeps its current pixmap.
    const QSize target = image_->size() - QSize(16, 16);
    if (target.width() <= 0 || target.height() <= 0)
        return;
    image_->setPixmap(kept_.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// Three lookups in order: the folder icon; with probeDisk, the icon of an existing file on disk;
// without it, the icon for the path iconProbe returns when that path differs from the input.
// Anything else gets the generic file icon, drawn at most 128 px per side.
void FilePreviewWidget::showFileIcon(const QString& path, bool folder, bool probeDisk) {
    // One provider is created on first use and shared by every preview widget for the life of the
    // process.
    static QFileIconProvider* provider = new QFileIconProvider();
    QIcon icon;
    if (folder)
        icon = provider->icon(QFileIconProvider::Folder);
    else if (probeDisk && !path.isEmpty() && QFileInfo::exists(path))
        icon = provider->icon(QFileInfo(path));
    else if (!probeDisk && ResultGroupThumbnailCache::iconProbe(path, 6) != path)
        icon = provider->icon(QFileInfo(ResultGroupThumbnailCache::iconProbe(path, 6)));  // by its suffix
    if (icon.isNull())
        icon = provider->icon(QFileIconProvider::File);
    const QSize size(std::min(icon_->width(), 128), std::min(icon_->height(), 128));
    icon_->setPixmap(icon.pixmap(size));
    icon_->setStyleSheet("background: transparent;");
    stack_->setCurrentIndex(2);
}

void FilePreviewWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only the picture page with a kept picture needs rescaling; text and icon pages lay
    // themselves out.
    if (currentPage() == 0 && !kept_.isNull())
        rescaleImage();
}
