/*
 * Collects a feedback form and passes it to a FeedbackSubmitter built on the crash reporter. Send
 * is enabled only while the trimmed description has at least kMinMessageLength characters, and
 * send runs only from the button box's accepted signal. Picked images are kept in m_images, and
 * the list widget is rebuilt from that vector after each change, so list rows line up with vector
 * indices. The image chooser and the thank-you box are function members that default to a file
 * dialog and a modal message box, and their setters can replace them.
 */
#include "shell/feedback_dialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "deruravad/app_data.h"
#include "shell/app_style.h"
#include "shell/widgets/style_property.h"

namespace {

// The fewest characters the description must have, after surrounding whitespace is trimmed, for
// Send to be enabled.
constexpr int kMinMessageLength = 10;

// One style sheet for the whole dialog, with the application's font list put in for %1. The Send
// button is picked out by its object name to get the filled blue look.
QString dialogStyleSheet() {
    const QString fonts = QString::fromLatin1(kAppFontFamiliesCss);
    return QStringLiteral(
               "QDialog { background: #FFFFFF; color: #0F172A; font: 9pt %1; }"
               "QLineEdit, QPlainTextEdit, QComboBox, QListWidget { border: 1px solid #CBD5E1; "
               "border-radius: 6px;"
               " background: #FFFFFF; color: #0F172A; padding: 7px 9px; selection-background-color: #BFDBFE; "
               "}"
               "QLineEdit:focus, QPlainTextEdit:focus, QComboBox:focus, QListWidget:focus {"
               " border: 1px solid #2563EB; }"
               "QPlainTextEdit { padding: 8px; }"
               "QListWidget { padding: 4px; }"
               "QPushButton, QDialogButtonBox QPushButton { min-height: 25px; max-height: 25px; padding: 0 "
               "10px;"
               " border-radius: 0px; border: 1px solid #DDE7F5; background: #FFFFFF; color: #0F172A; }"
               "QPushButton:hover { border-color: #B8C9E5; background: #F8FBFF; }"
               "QPushButton:pressed { border-color: #9FB5D6; background: #EEF5FF; }"
               "QPushButton:disabled { border-color: #E2E8F0; color: #94A3B8; background: #FFFFFF; }"
               "QPushButton#FeedbackSendButton { border-color: #2563EB; background: #2563EB; color: #FFFFFF; "
               "}"
               "QPushButton#FeedbackSendButton:hover { background: #1D4ED8; }"
               "QPushButton#FeedbackSendButton:pressed { background: #1E40AF; }")
        .arg(fonts);
}

// The style for the note and error labels: the same font list, the given colour, and a transparent
// background so the dialog's white shows through.
QString labelStyleSheet(const char* colour) {
    return QStringLiteral("font: 9pt %1; color: %2; background: transparent;")
        .arg(QString::fromLatin1(kAppFontFamiliesCss), QLatin1String(colour));
}

// Converts through the local 8-bit file-name encoding, which matches the QFile::decodeName used to
// show names back in the list.
std::filesystem::path fileSystemPath(const QString& file) {
    return std::filesystem::path(QFile::encodeName(file).toStdString());
}

// Equal as file-system paths: element by element, letter case significant; a backslash is an ordinary
// file-name character here.
bool samePath(const std::filesystem::path& a, const std::filesystem::path& b) {
    // lexically_normal folds away "." segments and "name/.." pairs, so "a/x/../b.png" equals
    // "a/b.png". Symbolic links are not resolved.
    return a.lexically_normal() == b.lexically_normal();
}

// The default image chooser is a multi-select open dialog that starts in the default directory.
// Cancelling gives an empty list.
QStringList chooseWithDialog(QWidget* parent, const QString& caption, const QString& filter) {
    return QFileDialog::getOpenFileNames(parent, caption, QString(), filter);
}

// The default thanks shower. exec blocks until the user dismisses the box, so send accepts the
// dialog only afterwards.
void showThanksBox(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("FeedbackThanksBox"));
    box.setStyleSheet(QStringLiteral(
        "QMessageBox { background: #FFFFFF; }QMessageBox QLabel { background: transparent; color: #0F172A; }"
        "QMessageBox QPushButton { min-width: 72px; min-height: 25px; padding: 0 10px; border: 1px solid "
        "#DDE7F5;"
        " border-radius: 0px; background: #FFFFFF; color: #071B3A; }"
        "QMessageBox QPushButton:hover { border-color: #B8C9E5; background: #F8FBFF; }"
        "QMessageBox QPushButton:pressed { border-color: #9FB5D6; background: #EEF5FF; }"));
    box.exec();
}

}  // namespace

// The submitter is given the crash reporter's feedback capture and its is-initialized check as
// functions.
FeedbackDialog::FeedbackDialog(QWidget* parent)
    : QDialog(parent),
      m_submitter{[](const CrashReporter::UserFeedback& feedback) {
                      return CrashReporter::captureFeedback(feedback);
                  },
                  [] { return CrashReporter::isInitialized(); }},
      m_chooseImages(chooseWithDialog),
      m_showThanks(showThanksBox) {
    setObjectName(QStringLiteral("FeedbackDialog"));
    setWindowTitle(QCoreApplication::translate("UiText", "Feedback"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setStyleSheet(dialogStyleSheet());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 20);
    layout->setSpacing(10);

    m_nameEdit = new QLineEdit(this);
    m_nameEdit->setObjectName(QStringLiteral("FeedbackNameEdit"));
    m_nameEdit->setPlaceholderText(QCoreApplication::translate("UiText", "Name (optional)"));
    m_emailEdit = new QLineEdit(this);
    m_emailEdit->setObjectName(QStringLiteral("FeedbackEmailEdit"));
    m_emailEdit->setPlaceholderText(QCoreApplication::translate("UiText", "Email (optional)"));

    m_categoryCombo = new QComboBox(this);
    m_categoryCombo->setObjectName(QStringLiteral("FeedbackCategoryCombo"));
    m_categoryCombo->addItem(QCoreApplication::translate("UiText", "Crash"), QStringLiteral("crash"));
    m_categoryCombo->addItem(QCoreApplication::translate("UiText", "Freeze"), QStringLiteral("freeze"));
    m_categoryCombo->addItem(QCoreApplication::translate("UiText", "Feature issue"),
                             QStringLiteral("feature"));
    m_categoryCombo->addItem(QCoreApplication::translate("UiText", "Suggestion"),
                             QStringLiteral("suggestion"));
    // Index 2 preselects "Feature issue". Send puts the item data into the form, not the shown
    // text.
    m_categoryCombo->setCurrentIndex(2);

    m_messageEdit = new QPlainTextEdit(this);
    m_messageEdit->setObjectName(QStringLiteral("FeedbackMessageEdit"));
    m_messageEdit->setPlaceholderText(
        QCoreApplication::translate("UiText", "Please enter at least 10 characters."));
    m_messageEdit->setMinimumHeight(150);

    m_attachButton = new QPushButton(QCoreApplication::translate("UiText", "Attach images..."), this);
    m_attachButton->setObjectName(QStringLiteral("FeedbackAttachImagesButton"));
    setStyleProperty(m_attachButton, "buttonStyle", QStringLiteral("form"));
    m_removeButton = new QPushButton(QCoreApplication::translate("UiText", "Remove"), this);
    m_removeButton->setObjectName(QStringLiteral("FeedbackRemoveImageButton"));
    setStyleProperty(m_removeButton, "buttonStyle", QStringLiteral("form"));
    auto* buttonRow = new QHBoxLayout();
    buttonRow->setSpacing(6);
    buttonRow->addWidget(m_attachButton);
    buttonRow->addWidget(m_removeButton);
    buttonRow->addStretch();

    m_attachmentList = new QListWidget(this);
    m_attachmentList->setObjectName(QStringLiteral("FeedbackAttachmentList"));
    m_attachmentList->setSelectionMode(QAbstractItemView::SingleSelection);
    // 58 px, or what three rows of this font need with the list's padding and border.
    m_attachmentList->ensurePolished();
    // A temporary item gives sizeHintForRow a row to measure, and it is cleared before any real
    // image is listed. With 18 px rows and a 1 px frame, 3 x 18 + 8 + 2 = 64, which is above the
    // 58 floor.
    m_attachmentList->addItem(QStringLiteral("x"));
    const int rows =
        kMaxImages * m_attachmentList->sizeHintForRow(0) + 2 * 4 + 2 * m_attachmentList->frameWidth();
    m_attachmentList->clear();
    m_attachmentList->setFixedHeight(std::max(58, rows));

    auto* note =
        new QLabel(QCoreApplication::translate(
                       "UiText",
                       "Your description, contact info, diagnostic logs, and selected images will be sent "
                       "to Sentry for troubleshooting."),
                   this);
    note->setObjectName(QStringLiteral("FeedbackNoteLabel"));
    note->setWordWrap(true);
    note->setAutoFillBackground(false);
    note->setStyleSheet(labelStyleSheet("#64748B"));

    m_errorLabel = new QLabel(this);
    m_errorLabel->setObjectName(QStringLiteral("FeedbackErrorLabel"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setAutoFillBackground(false);
    m_errorLabel->setStyleSheet(labelStyleSheet("#DC2626"));

    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttonBox->setObjectName(QStringLiteral("FeedbackButtonBox"));
    QPushButton* sendButton = m_buttonBox->button(QDialogButtonBox::Ok);
    sendButton->setText(QCoreApplication::translate("UiText", "Send"));
    sendButton->setObjectName(QStringLiteral("FeedbackSendButton"));
    setStyleProperty(sendButton, "buttonStyle", QStringLiteral("form"));
    QPushButton* cancelButton = m_buttonBox->button(QDialogButtonBox::Cancel);
    cancelButton->setText(QCoreApplication::translate("UiText", "Cancel"));
    cancelButton->setObjectName(QStringLiteral("FeedbackCancelButton"));
    setStyleProperty(cancelButton, "buttonStyle", QStringLiteral("form"));

    layout->addWidget(m_nameEdit);
    layout->addWidget(m_emailEdit);
    layout->addWidget(m_categoryCombo);
    layout->addWidget(m_messageEdit, 1);
    layout->addLayout(buttonRow);
    layout->addWidget(m_attachmentList);
    layout->addWidget(note);
    layout->addWidget(m_errorLabel);
    layout->addWidget(m_buttonBox);

    // Send's enabled state follows every edit of the description.
    connect(m_messageEdit, &QPlainTextEdit::textChanged, this, [this] { updateSendButton(); });
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, [this] { send(); });
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_attachButton, &QPushButton::clicked, this, [this] { attachImages(); });
    connect(m_removeButton, &QPushButton::clicked, this, [this] { removeSelectedImage(); });
    connect(m_attachmentList, &QListWidget::itemSelectionChanged, this,
            [this] { m_removeButton->setEnabled(m_attachmentList->currentRow() >= 0); });

    // Sets the initial states: Send is disabled for the empty description, and Remove is disabled
    // with no images.
    updateSendButton();
    refreshAttachmentList();
    // At least 500 x 520, and never smaller than what the fields need in this font, counting the
    // note's wrapped lines at the narrowest width.
    ensurePolished();
    // wrapped is how much taller the note becomes when wrapped to the content width, 500 minus
    // both 24 px margins = 452 px, than its minimum hint. It is added on top of the layout's
    // minimum size, and a negative difference counts as 0.
    const QMargins margins = layout->contentsMargins();
    const int wrapped =
        note->heightForWidth(500 - margins.left() - margins.right()) - note->minimumSizeHint().height();
    setMinimumSize(QSize(500, 520).expandedTo(layout->totalMinimumSize() + QSize(0, std::max(0, wrapped))));
}

void FeedbackDialog::updateSendButton() {
    // Counts characters after trimming, so "  hi  " has length 2 and leaves Send disabled.
    m_buttonBox->button(QDialogButtonBox::Ok)
        ->setEnabled(m_messageEdit->toPlainText().trimmed().size() >= kMinMessageLength);
}

void FeedbackDialog::attachImages() {
    const QStringList files =
        m_chooseImages(this, QCoreApplication::translate("UiText", "Attach images..."),
                       QCoreApplication::translate("UiText", "Images (*.png *.jpg *.jpeg *.webp *.bmp)"));
    // A cancelled chooser gives an empty list, which returns before the error label or the list
    // changes.
    if (files.isEmpty())
        return;
    // Clears any earlier limit message before the new files are checked.
    m_errorLabel->clear();
    for (const QString& file : files) {
        // Once three images are attached, the limit message is shown and the remaining picked
        // files are dropped. For example, with two attached and three new distinct files picked,
        // only the first new one is kept.
        if (static_cast<int>(m_images.size()) >= kMaxImages) {
            m_errorLabel->setText(QCoreApplication::translate("UiText", "You can attach up to 3 images."));
            break;
        }
        const std::filesystem::path path = fileSystemPath(file);
        // A file already in the list is skipped without a message and does not count toward the
        // limit.
        const bool known = std::any_of(m_images.begin(), m_images.end(),
                                       [&path](const std::filesystem::path& p) { return samePath(p, path); });
        if (!known)
            m_images.push_back(path);
    }
    refreshAttachmentList();
}

void FeedbackDialog::removeSelectedImage() {
    // Rows match m_images indices because refreshAttachmentList builds the list from the vector in
    // order. No selection gives -1, which returns here.
    const int row = m_attachmentList->currentRow();
    if (row < 0 || row >= static_cast<int>(m_images.size()))
        return;
    m_images.erase(m_images.begin() + row);
    m_errorLabel->clear();
    refreshAttachmentList();
}

void FeedbackDialog::refreshAttachmentList() {
    // Remembers the selected row across the rebuild. If that row no longer exists, for example
    // after removing the last of three, nothing stays selected and Remove is disabled.
    const int row = m_attachmentList->currentRow();
    m_attachmentList->clear();
    for (const std::filesystem::path& image : m_images)
        m_attachmentList->addItem(QFile::decodeName(image.filename().c_str()));
    if (row >= 0 && row < m_attachmentList->count())
        m_attachmentList->setCurrentRow(row);
    m_removeButton->setEnabled(m_attachmentList->currentRow() >= 0);
}

void FeedbackDialog::send() {
    m_errorLabel->clear();
    // Everything typed and attached goes into the form as it is, so the name and e-mail may be
    // empty.
    FeedbackForm form;
    form.name = m_nameEdit->text();
    form.email = m_emailEdit->text();
    form.category = m_categoryCombo->currentData().toString();
    form.message = m_messageEdit->toPlainText();
    form.imagePaths = m_images;
    // Logs are taken from the application data directory, which is resolved from the executable's
    // folder.
    form.logDir = DP::ResolveAppDataDir(fileSystemPath(QCoreApplication::applicationDirPath()));
    const FeedbackSubmitResult result = m_submitter.submit(form);
    // On success, the thank-you box runs first and the dialog closes only after it. On failure,
    // the dialog stays open with every field and image kept.
    if (result.ok) {
        m_showThanks(this, QCoreApplication::translate("UiText", "Thanks."),
                     QCoreApplication::translate("UiText", "We truly appreciate your feedback."));
        accept();
        return;
    }
    // The submission's messages are this dialog's own texts, so they are shown translated.
    m_errorLabel->setText(
        result.errorMessage.isEmpty()
            ? QCoreApplication::translate(
                  "UiText", "Submit failed. Please check your network connection and try again.")
            : QCoreApplication::translate("UiText", result.errorMessage.toUtf8().constData()));
}
