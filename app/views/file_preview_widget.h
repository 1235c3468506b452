#pragma once

// The table's preview pane: 35 ms after the current row last changed it shows the file as a picture
// scaled to the pane, the beginning of a text, or the file's icon.
#include <QByteArray>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QWidget>

#include "deruravad/dpui_result_records.h"

class QLabel;
class QStackedWidget;
class QTextEdit;
class QTimer;

enum PreviewKind : int { PreviewImage = 0, PreviewText = 1, PreviewPdf = 2, PreviewOther = 3 };

namespace FilePreview {
PreviewKind kindOf(const QString& path);
bool isNonText(const QByteArray& bytes);
// The text of the bytes: a byte-order mark first, then UTF-8 (of a truncated read, without the
// character the cut split), else Latin-1. False only when nothing can be made of them.
bool decodeText(const QByteArray& bytes, QString* text, bool truncated = false);
// The box the picture is decoded into: the label's size (512 where it has none), or the stored size
// fitted into it.
QSize decodeBox(const QSize& labelSize, const QSize& hint);
inline constexpr qint64 kMaxTextBytes = 131072;
}  // namespace FilePreview

class FilePreviewWidget : public QWidget {
    Q_OBJECT

public:
    explicit FilePreviewWidget(QWidget* parent = nullptr);

    void setItem(const DP::DpuiGroupItemView& item);
    void clearPreview();
    // Cloud results: an item's path names a file at the provider, never a local one.
    void setCloudMode(bool cloud) { cloudMode_ = cloud; }

    int currentPage() const;
    QLabel* imageLabel() const { return image_; }
    QTextEdit* textView() const { return text_; }
    QLabel* iconLabel() const { return icon_; }
    QPixmap keptImage() const { return kept_; }
    // The last picture read: its size as decoded (before fitting to the label).
    QSize decodedSize() const { return decodedSize_; }
    // The short single-shot timer each setItem restarts; the pending item loads when it fires.
    QTimer* loadTimer() const { return timer_; }

public slots:
    void loadPending();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showImage(const QString& source, const QSize& hint);
    void rescaleImage();
    void showFileIcon(const QString& path, bool folder, bool probeDisk = true);

    QStackedWidget* stack_ = nullptr;
    QLabel* image_ = nullptr;
    QTextEdit* text_ = nullptr;
    QLabel* icon_ = nullptr;
    QTimer* timer_ = nullptr;
    QPixmap kept_;
    QSize decodedSize_;
    DP::DpuiGroupItemView pending_;
    bool hasPending_ = false;
    bool cloudMode_ = false;
};
