#pragma once

// Picks the folders of one cloud account that a cloud scan covers: a checkable tree with the account as
// its one top-level item, loaded level by level through the dialog's own cloud service facade.
#include <QDialog>
#include <QString>

#include "home/cloud_service_facade.h"

class QDialogButtonBox;
class QTreeWidget;
class QTreeWidgetItem;
class SpinnerWidget;

class CloudFolderDialog : public QDialog {
    Q_OBJECT
public:
    CloudFolderDialog(const QString& provider, const QString& accountId, const QString& accountLabel,
                      QWidget* parent = nullptr);
    // A backend other than the engine's (tests).
    CloudFolderDialog(const QString& provider, const QString& accountId, const QString& accountLabel,
                      std::unique_ptr<CloudServiceBackend> backend, QWidget* parent = nullptr);

    // The folders checked at the last OK, in tree order; a checked folder stands for everything below it.
    UiCloudFolderList selectedFolders() const { return m_selectedFolders; }

    void accept() override;

    // For tests and screens.
    QTreeWidget* tree() const { return m_tree; }
    SpinnerWidget* spinner() const { return m_spinner; }
    QDialogButtonBox* buttonBox() const { return m_buttonBox; }

private slots:
    void onItemExpanded(QTreeWidgetItem* item);
    void onItemChanged(QTreeWidgetItem* item, int column);
    void onBrowseReady(QString provider, QString accountId, QString parentId, UiCloudFolderList folders);
    void onBrowseError(QString provider, CloudServiceErrorCode code, QString message);

private:
    QTreeWidgetItem* findItemByFolderId(const QString& folderId) const;
    void buildRootItem();
    void populateChildren(QTreeWidgetItem* item, const UiCloudFolderList& folders);
    void setBusy(bool busy);

    QString m_provider;
    QString m_accountId;
    QString m_accountLabel;
    QTreeWidget* m_tree = nullptr;
    SpinnerWidget* m_spinner = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
    CloudServiceFacade* m_service = nullptr;
    UiCloudFolderList m_selectedFolders;
    bool m_ready = false;
};
