#pragma once

#include <QDialog>
#include <filesystem>
#include <functional>
#include <vector>

#include "feedback_submitter.h"

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

// Sends a problem report or suggestion through the crash reporter: optional name and e-mail, a
// category, a description of at least 10 characters and up to 3 images. Thanks the user and closes on
// success; otherwise shows why and keeps everything typed.
class FeedbackDialog : public QDialog {
public:
    // The image files the user picked (empty when cancelled).
    using ImageChooser =
        std::function<QStringList(QWidget* parent, const QString& caption, const QString& filter)>;
    // Shows the thank-you box (modal unless replaced).
    using ThanksShower = std::function<void(QWidget* parent, const QString& title, const QString& text)>;

    static constexpr int kMaxImages = 3;

    explicit FeedbackDialog(QWidget* parent = nullptr);

    void setImageChooser(ImageChooser chooser) { m_chooseImages = std::move(chooser); }
    void setThanksShower(ThanksShower shower) { m_showThanks = std::move(shower); }
    const std::vector<std::filesystem::path>& images() const { return m_images; }

private:
    void updateSendButton();
    void attachImages();
    void removeSelectedImage();
    void refreshAttachmentList();
    void send();

    FeedbackSubmitter m_submitter;
    QLineEdit* m_nameEdit = nullptr;
    QLineEdit* m_emailEdit = nullptr;
    QComboBox* m_categoryCombo = nullptr;
    QPlainTextEdit* m_messageEdit = nullptr;
    QPushButton* m_attachButton = nullptr;
    QPushButton* m_removeButton = nullptr;
    QListWidget* m_attachmentList = nullptr;
    QLabel* m_errorLabel = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
    std::vector<std::filesystem::path> m_images;
    ImageChooser m_chooseImages;
    ThanksShower m_showThanks;
};
