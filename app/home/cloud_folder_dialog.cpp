/*
 * Builds a checkable tree of one account's folders and fills it level by level on demand. The
 * constructor adds a single top-level item for the account and asks the facade for the root
 * listing. Expanding an item that is not yet loaded requests that folder's listing. onBrowseReady
 * finds the target item by folder id, where an empty parent id means the top-level item, and
 * populateChildren adds its folder children once. Items carry their folder id, path and a loaded
 * flag in item data roles. Checking an item pushes its state down to the children already loaded,
 * and accept collects the topmost checked items.
 */
#include "home/cloud_folder_dialog.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "shell/widgets/spinner_widget.h"
#include "shell/widgets/style_property.h"
#include "ui_log.h"

namespace {

// The id role matches browse answers to items, the loaded role marks items whose children were
// already added, and the path role is passed to browseFolder.
constexpr int kIdRole = Qt::UserRole;
constexpr int kLoadedRole = Qt::UserRole + 1;
constexpr int kPathRole = Qt::UserRole + 2;
// accept tells the account item apart from a folder by this id together with the item having no
// parent.
constexpr const char* kRootId = "root";
constexpr int kButtonMinWidth = 100;

constexpr Qt::ItemFlags kItemFlags = Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;

QTreeWidgetItem* makeItem(const QString& text, const QString& id, const QString& path) {
    auto* item = new QTreeWidgetItem();
    item->setText(0, text);
    item->setData(0, kIdRole, id);
    item->setData(0, kPathRole, path);
    item->setFlags(item->flags() | kItemFlags);
    item->setCheckState(0, Qt::Unchecked);
    return item;
}

// Visits the tree depth first in display order; visit returns whether to go below the item, and
// stop is set to end the walk.
template <typename Visit>
void walkTree(const QTreeWidget* tree, Visit visit) {
    // Top-level items and children are pushed in reverse, so the first is popped first and the
    // walk is pre-order in display order. Example: a root with children A and B visits root, then
    // A and A's whole subtree, then B.
    std::vector<QTreeWidgetItem*> stack;
    for (int i = tree->topLevelItemCount() - 1; i >= 0; --i)
        stack.push_back(tree->topLevelItem(i));
    bool stop = false;
    while (!stack.empty() && !stop) {
        QTreeWidgetItem* item = stack.back();
        stack.pop_back();
        // A false return skips only this item's children; the walk goes on with the siblings still
        // on the stack.
        if (!visit(item, stop))
            continue;
        for (int i = item->childCount() - 1; i >= 0; --i)
            stack.push_back(item->child(i));
    }
}

}  // namespace

CloudFolderDialog::CloudFolderDialog(const QString& provider, const QString& accountId, const QString& accountLabel,
                                     QWidget* parent)
    : CloudFolderDialog(provider, accountId, accountLabel, nullptr, parent) {}

CloudFolderDialog::CloudFolderDialog(const QString& provider, const QString& accountId, const QString& accountLabel,
                                     std::unique_ptr<CloudServiceBackend> backend, QWidget* parent)
    : QDialog(parent), m_provider(provider), m_accountId(accountId), m_accountLabel(accountLabel) {
    // The dialog owns its own facade, so its worker thread and browse answers are separate from
    // other facades.
    m_service = new CloudServiceFacade(std::move(backend), this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowTitle(QCoreApplication::translate("UiText", "Select Cloud Folder"));
    resize(520, 480);

    auto* layout = new QVBoxLayout(this);
    m_tree = new QTreeWidget(this);
    m_tree->setColumnCount(1);
    m_tree->setHeaderHidden(true);
    m_tree->setIconSize(QSize(24, 24));
    m_tree->setFrameShape(QFrame::NoFrame);
    m_tree->setLineWidth(0);
    m_tree->setStyleSheet(QStringLiteral("QTreeWidget { background: #F5F7FB; border: 1px solid #C9CDD6; outline: "
                                         "none; }QTreeWidget::item { height: 28px; }"));
    layout->addWidget(m_tree);

    auto* bottom = new QHBoxLayout();
    m_spinner = new SpinnerWidget(this);
    bottom->addWidget(m_spinner);
    bottom->addStretch();
    m_buttonBox = new QDialogButtonBox(this);
    m_buttonBox->setCenterButtons(true);
    m_buttonBox->addButton(QCoreApplication::translate("UiText", "OK"), QDialogButtonBox::AcceptRole);
    m_buttonBox->addButton(QCoreApplication::translate("UiText", "Cancel"), QDialogButtonBox::RejectRole);
    for (QAbstractButton* button : m_buttonBox->buttons()) {
        button->setMinimumWidth(kButtonMinWidth);
        setStyleProperty(button, "buttonStyle", QStringLiteral("form"));
    }
    bottom->addWidget(m_buttonBox);
    layout->addLayout(bottom);

    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &CloudFolderDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &CloudFolderDialog::reject);
    connect(m_tree, &QTreeWidget::itemExpanded, this, &CloudFolderDialog::onItemExpanded);
    connect(m_tree, &QTreeWidget::itemChanged, this, &CloudFolderDialog::onItemChanged);
    connect(m_service, &CloudServiceFacade::browseReady, this, &CloudFolderDialog::onBrowseReady);
    connect(m_service, &CloudServiceFacade::errorOccurred, this, &CloudFolderDialog::onBrowseError);

    // The tree stays disabled until the first answer arrives, because both answer handlers call
    // setBusy(false).
    buildRootItem();
    setBusy(true);
    m_service->browseRoot(m_provider, m_accountId);
    m_ready = true;
}

void CloudFolderDialog::setBusy(bool busy) {
    m_tree->setEnabled(!busy);
    if (busy)
        m_spinner->start();
    else
        m_spinner->stop();
}

void CloudFolderDialog::buildRootItem() {
    m_tree->clear();
    QTreeWidgetItem* root = makeItem(m_accountLabel, QString::fromLatin1(kRootId), QStringLiteral("/"));
    // The root shows no expand arrow until its listing arrives; populateChildren then sets the
    // indicator from the result.
    root->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
    root->setIcon(0, QIcon(m_provider == QLatin1String("dropbox") ? QStringLiteral(":/icons/dropbox.png")
                                                                  : QStringLiteral(":/icons/onedrive.png")));
    m_tree->addTopLevelItem(root);
}

QTreeWidgetItem* CloudFolderDialog::findItemByFolderId(const QString& folderId) const {
    QTreeWidgetItem* found = nullptr;
    // The visitor always returns true, so the search goes below every item until a match sets
    // stop. The first match in display order wins.
    walkTree(m_tree, [&](QTreeWidgetItem* item, bool& stop) {
        if (item->data(0, kIdRole).toString() == folderId) {
            found = item;
            stop = true;
        }
        return true;
    });
    return found;
}

void CloudFolderDialog::onItemExpanded(QTreeWidgetItem* item) {
    // A loaded item already has its children, so expanding it again sends no request.
    if (item == nullptr || item->data(0, kLoadedRole).toBool())
        return;
    setBusy(true);
    m_service->browseFolder(m_provider, m_accountId, item->data(0, kIdRole).toString(),
                            item->data(0, kPathRole).toString());
}

void CloudFolderDialog::onBrowseReady(QString provider, QString accountId, QString parentId,
                                      UiCloudFolderList folders) {
    // Answers for another provider or account leave the busy state untouched.
    if (provider != m_provider || accountId != m_accountId)
        return;
    setBusy(false);
    // The worker sends root answers with an empty parent id, so they land on the top-level item.
    // If the requested item is no longer found, the answer is unused, although the spinner has
    // already stopped.
    QTreeWidgetItem* target = parentId.isEmpty() ? m_tree->topLevelItem(0) : findItemByFolderId(parentId);
    if (target == nullptr)
        return;
    UiLog::info("[CloudFolderDialog] browse ok provider={} parent_id={} entries={}", provider.toStdString(),
                parentId.toStdString(), folders.size());
    populateChildren(target, folders);
    m_ready = true;
}

void CloudFolderDialog::populateChildren(QTreeWidgetItem* item, const UiCloudFolderList& folders) {
    if (item->data(0, kLoadedRole).toBool())
        return;  // a late second answer adds nothing
    // The flag is set before the empty check, so an empty folder is also marked loaded and is
    // never requested again.
    item->setData(0, kLoadedRole, true);
    // The blocker stops the new items' check state and the final setExpanded from reaching
    // onItemChanged and onItemExpanded, so expanding here triggers no second browse.
    const QSignalBlocker block(m_tree);
    if (folders.isEmpty()) {
        item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
        return;
    }
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
    for (const UiCloudFolderEntry& entry : folders) {
        // Entries that are not folders are skipped; only folders become items.
        if (!entry.isFolder)
            continue;
        QTreeWidgetItem* child = makeItem(entry.name, entry.id, entry.path);
        child->setIcon(0, folderIcon);
        // hasChildren decides whether an arrow is offered; expanding that child later fetches its
        // level.
        child->setChildIndicatorPolicy(entry.hasChildren ? QTreeWidgetItem::ShowIndicator
                                                         : QTreeWidgetItem::DontShowIndicator);
        item->addChild(child);
    }
    item->setExpanded(true);
}

void CloudFolderDialog::onBrowseError(QString provider, CloudServiceErrorCode code, QString message) {
    // Only browse failures for this dialog's provider are shown. The message goes onto the root
    // text only while the root has no children. Example: a label "Work" with message "timeout"
    // becomes "Work  (timeout)".
    if (provider != m_provider || code != CloudServiceErrorCode::BrowseFailed)
        return;
    setBusy(false);
    QTreeWidgetItem* root = m_tree->topLevelItem(0);
    if (root != nullptr && root->childCount() == 0) {
        const QSignalBlocker block(m_tree);
        root->setText(0, root->text(0) + QStringLiteral("  (") + message + QStringLiteral(")"));
    }
    UiLog::warn("[CloudFolderDialog] browse failed provider={} account_id={} err={}", provider.toStdString(),
                m_accountId.toStdString(), message.toStdString());
}

void CloudFolderDialog::onItemChanged(QTreeWidgetItem* item, int column) {
    if (column != 0 || !m_ready)
        return;
    // setCheckState on each child emits itemChanged again, so the state goes down through every
    // loaded level recursively. Children loaded later arrive unchecked, but accept never looks
    // below a checked item.
    const Qt::CheckState state = item->checkState(0);
    for (int i = 0; i < item->childCount(); ++i)
        item->child(i)->setCheckState(0, state);
}

void CloudFolderDialog::accept() {
    m_selectedFolders.clear();
    // A checked folder stands for everything below it.
    walkTree(m_tree, [&](QTreeWidgetItem* item, bool&) {
        // Unchecked items let the walk go deeper. A checked item is recorded and returns false, so
        // its descendants are not listed separately. Example: with the root checked, the result is
        // the root alone.
        if (item->checkState(0) != Qt::Checked)
            return true;
        const QString id = item->data(0, kIdRole).toString();
        // The top-level account item is named by the account label and flagged as the root.
        const bool isRoot = id == QLatin1String(kRootId) && item->parent() == nullptr;
        UiCloudFolderEntry entry{id, isRoot ? m_accountLabel : item->text(0), item->data(0, kPathRole).toString(),
                                 isRoot, false};
        UiLog::info("[CloudFolderDialog] selected folder name={} id={} path={} isRoot={}", entry.name.toStdString(),
                    entry.id.toStdString(), entry.path.toStdString(), entry.isFolder);
        m_selectedFolders.append(entry);
        return false;
    });
    QDialog::accept();
}
