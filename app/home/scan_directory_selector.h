#pragma once

// The combo-like chooser inside a scan card. Local mode: up to eight folders, each with a check mark
// (the checked ones are the next scan's roots). Cloud mode: one key per connected account
// ("<e-mail>|<provider>") and the current account. A click opens a popup list under the control.
#include <QHash>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>

class QFrame;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMessageBox;
class QPushButton;

class ScanDirectorySelector : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxDirectories = 8;
    static constexpr int kRowHeight = 44;
    static constexpr int kMaxListHeight = 220;

    explicit ScanDirectorySelector(QWidget* parent = nullptr);
    ~ScanDirectorySelector() override;

    // The local mode's texts in the current language.
    static QString defaultPlaceholderText();
    static QString defaultAddButtonText();

    void setCloudMode(bool cloud);
    bool isCloudMode() const { return m_cloudMode; }
    void setPlaceholderText(const QString& text);
    void setAddButtonText(const QString& text);
    void setDirectories(const QStringList& directories);
    QStringList directories() const { return m_directories; }
    QStringList checkedDirectories() const { return m_checkedDirectories; }
    // Adds a folder (local mode: refused when it is known, holds ";" or is a declined system folder) or an
    // account key (cloud mode).
    void addDirectory(const QString& path);
    void setCloudAccountProvider(const QString& key, const QString& provider);
    QString cloudAccountProvider(const QString& key) const;
    QString currentCloudKey() const { return m_currentCloudKey; }
    void setStatusText(const QString& text);
    void clearStatusText();
    void setCloudAddButtonsEnabled(bool enabled);
    void retranslateUi();

    // Exact match with one of this system's system folders (their subfolders are not).
    static bool isSystemDirectory(const QString& path);
    // The question asked before a system folder is added: `yes` adds it; No is the default.
    static std::unique_ptr<QMessageBox> makeSystemFolderQuestion(QWidget* parent, QPushButton** yes);

    // For the owner and tests.
    QPushButton* button() const { return m_button; }
    QWidget* container() const { return m_container; }
    QWidget* popup() const { return m_popup; }
    QListWidget* popupList() const { return m_list; }
    void togglePopup();
    void removeDirectory(const QString& key);

signals:
    void directoriesChanged();
    void checkedDirectoriesChanged();
    void addRequested();
    void oneDriveAddRequested();
    void dropboxAddRequested();
    void cloudAccountRemoved(QString provider, QString email);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showPopup();
    void rebuildPopupRows();
    void updateButtonText();
    void setRowChecked(const QString& path, bool checked);
    void onItemClicked(QListWidgetItem* item);
    QIcon providerIcon(const QString& key) const;

    QStringList m_directories;
    QStringList m_checkedDirectories;
    QString m_placeholderText;
    QString m_addButtonText;
    bool m_cloudMode = false;
    QString m_currentCloudKey;
    QHash<QString, QString> m_cloudAccountProviders;
    bool m_statusLocked = false;

    QWidget* m_container = nullptr;
    QPushButton* m_button = nullptr;
    QLabel* m_arrow = nullptr;
    QWidget* m_popup = nullptr;
    QListWidget* m_list = nullptr;
    QFrame* m_separator = nullptr;
    QPushButton* m_addButton = nullptr;
    QPushButton* m_oneDriveButton = nullptr;
    QPushButton* m_dropboxButton = nullptr;
};
