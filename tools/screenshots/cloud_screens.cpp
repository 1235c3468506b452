/*
 * Builds the cloud-account screens on a demonstration backend: the home page with two accounts,
 * either part-way through a sign-in or with the account popup open, the folder picker with one
 * subfolder checked, and the sign-in renewal dialog before or after a failed attempt. Each builder
 * creates its widget and drives it through the calls or signals a user's action would trigger. It
 * then waits on the event loop until the state to show is reached and returns the widget for the
 * caller to size and grab. DemoCloudBackend's connectAccount blocks its caller until cancelConnect
 * runs, so a sign-in stays pending for as long as the screen exists.
 */
#include "cloud_screens.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <condition_variable>
#include <mutex>

#include "deruravad/app_data.h"
#include "home/cloud_account_service.h"
#include "home/cloud_folder_dialog.h"
#include "home/cloud_reauth_dialog.h"
#include "home/cloud_service_facade.h"
#include "home/home_page_widget.h"
#include "home/scan_card_widget.h"
#include "home/scan_directory_selector.h"
#include "home/scan_session_store.h"
#include "screen_support.h"
#include "shell/widgets/spinner_widget.h"

namespace {

// Two accounts and a small folder tree; a sign-in waits until it is cancelled.
class DemoCloudBackend : public CloudServiceBackend {
public:
    // Blocks on the condition variable until cancelConnect sets the flag; the predicate form keeps
    // a spurious wake-up from returning early. The flag is cleared before returning so a later
    // sign-in blocks again, and the result is a ConnectFailed with a cancellation message, never a
    // connected account.
    CloudConnectResult connectAccount(const QString&) override {
        std::unique_lock lock(m_mutex);
        m_cancel.wait(lock, [this] { return m_cancelled; });
        m_cancelled = false;
        CloudConnectResult r;
        r.code = CloudServiceErrorCode::ConnectFailed;
        r.message = QStringLiteral("oauth_cancelled");
        return r;
    }
    // The flag is set under the same mutex the waiter checks it with, so the notification cannot
    // slip in between the waiter's check and its wait.
    void cancelConnect() override {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        m_cancel.notify_all();
    }
    CloudAccountListResult listAccounts(const QString& provider) override {
        CloudAccountListResult r;
        r.ok = true;
        r.provider = provider;
        // The same two accounts come back whatever provider is asked for; only the provider field
        // echoes the argument.
        r.accounts = {{"onedrive", "4f1c9a", "Anna Berg", "anna.berg@example.com", "connected"},
                      {"dropbox", "dbid:AAB7", "Family Photos", "photos.family@example.org", "connected"}};
        return r;
    }
    // Disconnect and status return default-constructed results.
    CloudDisconnectResult disconnectAccount(const QString&, const QString&) override { return {}; }
    CloudAccountStatusResult getAccountStatus(const QString&, const QString&) override { return {}; }
    CloudFolderListResult browseRoot(const QString& provider, const QString& accountId) override {
        return listing(provider, accountId, "",
                       {{"p", "Photos", "/Photos", true, true},
                        {"d", "Documents", "/Documents", true, true},
                        {"m", "Music", "/Music", true, false},
                        {"r", "readme.txt", "/readme.txt", false, false}});
    }
    CloudFolderListResult browseFolder(const QString& provider, const QString& accountId, const QString& folderId,
                                       const QString&) override {
        // Only the id "p" has children; any other id, including the other root folders, gives a
        // successful empty list.
        if (folderId == QLatin1String("p"))
            return listing(provider, accountId, folderId,
                           {{"p19", "2019", "/Photos/2019", true, true},
                            {"p20", "2020", "/Photos/2020", true, true},
                            {"pw", "Wedding", "/Photos/Wedding", true, false}});
        return listing(provider, accountId, folderId, {});
    }

private:
    // Wraps a folder list in a successful result carrying provider, account and parent id; the
    // list is moved into the result.
    static CloudFolderListResult listing(const QString& provider, const QString& accountId, const QString& parent,
                                         UiCloudFolderList folders) {
        CloudFolderListResult r;
        r.ok = true;
        r.provider = provider;
        r.accountId = accountId;
        r.parentId = parent;
        r.folders = std::move(folders);
        return r;
    }
    std::mutex m_mutex;
    std::condition_variable m_cancel;
    bool m_cancelled = false;
};

// A sign-in that fails at once with a two-line error.
class FailingSignInBackend : public DemoCloudBackend {
public:
    // Overrides only the sign-in, which fails at once without waiting for cancelConnect; listing
    // and browsing stay the base class's.
    CloudConnectResult connectAccount(const QString&) override {
        CloudConnectResult r;
        r.code = CloudServiceErrorCode::ConnectFailed;
        r.message = QStringLiteral("invalid_grant: the refresh token was revoked\nHTTP 400 from the token endpoint");
        return r;
    }
};

}  // namespace

// The home page with two accounts on the cloud card: during a Dropbox sign-in (33 s gone), or with the
// account popup open.
std::unique_ptr<QWidget> homeCloud(bool signingIn) {
    // Removing the data folder's result database and reloading the store makes the page start with
    // no scan history; the factory hands the page a DemoCloudBackend.
    QFile::remove(QDir(QString::fromStdString(DP::ResolveAppDataDir().string())).filePath("local.db"));
    ScanSessionStore::reloadFromDb();
    auto page = std::make_unique<HomePageWidget>(nullptr, [] { return std::make_unique<DemoCloudBackend>(); });
    page->setObjectName("MainWindowRoot");
    page->setAttribute(Qt::WA_StyledBackground);
    page->resize(1280, 800);
    page->show();
    settle(100);
    ScanDirectorySelector* accounts = page->cloudCard()->directorySelector();
    if (signingIn) {
        // The selector's signal starts a Dropbox sign-in as the add action would; the demo backend
        // then blocks, so the page stays in its waiting state.
        emit accounts->dropboxAddRequested();
        // Advancing the countdown 33 times by hand stands for 33 seconds gone, and stopping the
        // timer keeps it from moving on before the grab.
        for (int i = 0; i < 33; ++i)
            page->advanceAuthCountdown();
        page->authTimer()->stop();
        return page;
    }
    openPopupInside(page.get(), accounts);
    return page;
}

// The folder picker with the account and "Photos" open and "2020" checked.
std::unique_ptr<QWidget> cloudFolderDialog() {
    auto dialog = std::make_unique<CloudFolderDialog>("onedrive", "4f1c9a", "anna.berg@example.com",
                                                      std::make_unique<DemoCloudBackend>());
    dialog->setWindowFlags(Qt::Widget);
    dialog->show();
    // The folders come from the dialog's worker thread: wait for them, however long that takes.
    QTreeWidget* tree = dialog->tree();
    // The first root entry must have children before anything is expanded; if this wait gives up,
    // the dialog is returned without the checked folder.
    if (!settleUntil([tree] { return tree->topLevelItem(0) && tree->topLevelItem(0)->childCount() > 0; }))
        return dialog;
    // child(0) is Photos because browseRoot lists it first; after expanding, the wait expects its
    // subfolders, and child(1) is 2020 by browseFolder's order.
    QTreeWidgetItem* photos = tree->topLevelItem(0)->child(0);
    photos->setExpanded(true);
    if (settleUntil([photos] { return photos->childCount() > 1; }))
        photos->child(1)->setCheckState(0, Qt::Checked);
    // Stopping the spinner keeps the captured frame from depending on its animation phase.
    dialog->spinner()->stop();
    return dialog;
}

// The factory gives each account service a FailingSignInBackend, parented to the object passed in.
// With failed, it clicks renew and runs the event loop in 20 ms slices until the button is enabled
// again or 3000 ms pass; on timeout the dialog is returned in whatever state it reached.
std::unique_ptr<QWidget> reauthDialog(bool failed) {
    auto dialog = std::make_unique<CloudReauthDialog>(
        QStringLiteral("dropbox"), QStringLiteral("dbid:AAB7"), QStringLiteral("photos.family@example.org"), nullptr,
        [](QObject* parent) { return new CloudAccountService(std::make_unique<FailingSignInBackend>(), parent); });
    if (failed) {
        dialog->reauthButton()->click();
        QElapsedTimer clock;
        clock.start();
        while (!dialog->reauthButton()->isEnabled() && clock.elapsed() < 3000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return dialog;
}
