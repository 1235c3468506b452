/*
 * Builds the two fixed-size update windows in code. UpdateAvailableDialog shows the product icon,
 * a title, a version message and read-only release notes, and records in action_ which of its
 * three buttons closed it; Skip and Install both accept while Remind Me Later rejects, so the
 * dialog result alone does not tell Skip from Install. Its message is rebuilt from product name,
 * current and new version whenever one changes, with placeholder words for empty values.
 * UpdateProgressDialog shows a status line, a 0 to 100 progress bar and a Cancel button that only
 * rejects the dialog.
 */
#include "helmview/update_dialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace Helmview {
namespace {

constexpr int kAvailableIconSize = 100;
constexpr int kProgressIconSize = 80;
constexpr int kButtonMinimumWidth = 72;

// Every label uses the widget's font at 10 points, bold only for headings.
QFont LabelFont(const QWidget* w, bool bold) {
    QFont f = w->font();
    f.setPointSize(10);
    if (bold)
        f.setWeight(QFont::Bold);
    return f;
}

// Prefers the application's window icon when an application instance exists, otherwise the
// dialog's own.
QIcon StartIcon(const QWidget* dialog) {
    return qApp ? QApplication::windowIcon() : dialog->windowIcon();
}

// A null icon clears the label instead of showing an empty pixmap, e.g. when no window icon was
// ever set.
void ShowIcon(QLabel* label, const QIcon& icon, int size) {
    if (icon.isNull())
        label->clear();
    else
        label->setPixmap(icon.pixmap(size, size));
}

}  // namespace

UpdateAvailableDialog::UpdateAvailableDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Software Update"));
    setFixedSize(660, 345);
    // Icon column on the left, text and buttons on the right taking all spare width.
    auto* main = new QHBoxLayout(this);
    main->setContentsMargins(20, 10, 25, 11);
    main->setSpacing(15);

    auto* left = new QVBoxLayout;
    iconLabel_ = new QLabel(this);
    iconLabel_->setObjectName(QStringLiteral("UpdateAvailableIconLabel"));
    iconLabel_->setFixedSize(kAvailableIconSize, kAvailableIconSize);
    ShowIcon(iconLabel_, StartIcon(this), kAvailableIconSize);
    left->addWidget(iconLabel_);
    left->addStretch();
    main->addLayout(left, 0);

    auto* right = new QVBoxLayout;
    right->setContentsMargins(0, 5, 0, 0);
    titleLabel_ = new QLabel(tr("A new version is available."), this);
    titleLabel_->setFont(LabelFont(this, true));
    titleLabel_->setWordWrap(true);
    messageLabel_ = new QLabel(this);
    messageLabel_->setFont(LabelFont(this, false));
    messageLabel_->setWordWrap(true);
    auto* notesLabel = new QLabel(tr("Release notes:"), this);
    notesLabel->setFont(LabelFont(this, true));
    notes_ = new QTextEdit(this);
    notes_->setReadOnly(true);
    notes_->setAcceptRichText(false);
    right->addWidget(titleLabel_);
    right->addWidget(messageLabel_);
    right->addWidget(notesLabel);
    right->addWidget(notes_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 5, 0, 0);
    auto* skip = new QPushButton(tr("Skip This Version"), this);
    auto* later = new QPushButton(tr("Remind Me Later"), this);
    auto* install = new QPushButton(tr("Install Update"), this);
    for (QPushButton* b : {skip, later, install}) {
        // With autoDefault off no button turns into the default when focused, so Enter does not
        // pick Skip, Later or Install by accident.
        b->setAutoDefault(false);
        SupportStyle::applyButtonStyle(b, kButtonMinimumWidth);
    }
    buttons->addWidget(skip);
    buttons->addStretch();
    buttons->addWidget(later);
    buttons->addWidget(install);
    right->addLayout(buttons);
    main->addLayout(right, 1);

    connect(skip, &QPushButton::clicked, this, [this] {
        action_ = SkipVersion;
        accept();
    });
    connect(later, &QPushButton::clicked, this, [this] {
        action_ = RemindLater;
        reject();
    });
    connect(install, &QPushButton::clicked, this, [this] {
        action_ = InstallUpdate;
        accept();
    });
    // Filled once here so a dialog with no setters called still reads with all three placeholders.
    rebuildMessage();
}

void UpdateAvailableDialog::setProductIcon(const QIcon& icon) {
    ShowIcon(iconLabel_, icon, kAvailableIconSize);
}

void UpdateAvailableDialog::setProductName(const QString& name) {
    productName_ = name;
    // An empty name restores the generic title; the message then says "App".
    titleLabel_->setText(name.isEmpty() ? tr("A new version is available.")
                                        : tr("A new version of %1 is available!").arg(name));
    rebuildMessage();
}

void UpdateAvailableDialog::setCurrentVersion(const QString& version) {
    // Trimmed, so a blank version counts as unknown and shows the placeholder.
    currentVersion_ = version.trimmed();
    rebuildMessage();
}

void UpdateAvailableDialog::setVersionText(const QString& version) {
    newVersion_ = version.trimmed();
    rebuildMessage();
}

void UpdateAvailableDialog::setReleaseNotes(const QString& text) {
    notes_->setPlainText(text);
}

// Returns the whole composed message, not only the version; e.g. after setVersionText("2.1") it
// starts "App 2.1 is now available".
QString UpdateAvailableDialog::versionText() const {
    return messageLabel_->text();
}

QString UpdateAvailableDialog::releaseNotes() const {
    return notes_->toPlainText();
}

// Example: name "Demo", new "2.1", current "2.0" gives "Demo 2.1 is now available - you have 2.0.
// Would you like to download it now?".
void UpdateAvailableDialog::rebuildMessage() {
    messageLabel_->setText(
        tr("%1 %2 is now available - you have %3. Would you like to download it now?")
            .arg(productName_.isEmpty() ? tr("App") : productName_,
                 newVersion_.isEmpty() ? tr("the latest version") : newVersion_,
                 currentVersion_.isEmpty() ? tr("your current version") : currentVersion_));
}

UpdateProgressDialog::UpdateProgressDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Software Update"));
    setFixedSize(464, 107);
    auto* main = new QHBoxLayout(this);
    main->setContentsMargins(12, 9, 11, 11);
    main->setSpacing(6);

    auto* left = new QVBoxLayout;
    left->setContentsMargins(0, 2, 0, 0);
    iconLabel_ = new QLabel(this);
    iconLabel_->setObjectName(QStringLiteral("UpdateProgressIconLabel"));
    iconLabel_->setFixedSize(kProgressIconSize, kProgressIconSize);
    // Scaled contents stretch any pixmap to the fixed 80 by 80 label.
    iconLabel_->setScaledContents(true);
    ShowIcon(iconLabel_, StartIcon(this), kProgressIconSize);
    left->addWidget(iconLabel_);
    left->addStretch();
    main->addLayout(left);

    auto* right = new QVBoxLayout;
    right->setSpacing(15);
    auto* inner = new QVBoxLayout;
    inner->setSpacing(10);
    statusLabel_ = new QLabel(tr("Downloading updates..."), this);
    statusLabel_->setObjectName(QStringLiteral("UpdateProgressTitleLabel"));
    statusLabel_->setFont(LabelFont(this, true));
    statusLabel_->setWordWrap(true);
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("UpdateProgressBar"));
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->setFixedHeight(10);
    bar_->setTextVisible(true);
    inner->addWidget(statusLabel_);
    inner->addWidget(bar_);
    right->addLayout(inner);
    // The dialog itself stops nothing; Cancel only rejects it, and the download code must watch
    // for that.
    auto* box = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    box->button(QDialogButtonBox::Cancel)->setText(tr("Cancel"));
    // The object name lets style sheets and lookups find the button.
    box->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("UpdateProgressCancelButton"));
    SupportStyle::applyButtonBoxStyle(box, kButtonMinimumWidth);
    right->addWidget(box, 0, Qt::AlignRight);
    main->addLayout(right, 1);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void UpdateProgressDialog::setProductIcon(const QIcon& icon) {
    ShowIcon(iconLabel_, icon, kProgressIconSize);
}

void UpdateProgressDialog::setStatusText(const QString& text) {
    statusLabel_->setText(text);
}

QString UpdateProgressDialog::statusText() const {
    return statusLabel_->text();
}

void UpdateProgressDialog::setProgressValue(int value) {
    // Clamped to the bar's range, e.g. 150 shows 100 and -5 shows 0.
    bar_->setValue(qBound(0, value, 100));
}

int UpdateProgressDialog::progressValue() const {
    return bar_->value();
}

}  // namespace Helmview
