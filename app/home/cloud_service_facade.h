#pragma once

// The program's one road to the engine's cloud account services. Every call blocks in the engine (a
// connect waits for the browser sign-in), so a facade runs them on a worker thread of its own, one at a
// time in arrival order, and answers each request with exactly one queued signal.
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <memory>

struct UiCloudAccountEntry {
    QString provider;  // "dropbox", "onedrive" or "googledrive"
    QString accountId;
    QString displayName;
    QString email;
    QString status;
};
using UiCloudAccountList = QList<UiCloudAccountEntry>;

struct UiCloudFolderEntry {
    QString id;
    QString name;
    QString path;
    bool isFolder = false;
    bool hasChildren = false;
};
using UiCloudFolderList = QList<UiCloudFolderEntry>;

enum class CloudServiceErrorCode : int {
    ListAccountsFailed = 0,
    AccountStatusFailed = 2,  // callers take it as "sign in again"
    BrowseFailed = 4,
    ConnectFailed = 5,  // also a cancelled sign-in
    DisconnectFailed = 6,
};

Q_DECLARE_METATYPE(UiCloudAccountEntry)
Q_DECLARE_METATYPE(UiCloudFolderEntry)
Q_DECLARE_METATYPE(CloudServiceErrorCode)

// ok false: code and message set, payload empty; ok true: code 0 and no message.
struct CloudCallOutcome {
    bool ok = false;
    CloudServiceErrorCode code = CloudServiceErrorCode::ListAccountsFailed;
    QString message;
};
struct CloudConnectResult : CloudCallOutcome {
    UiCloudAccountEntry account;
};
struct CloudAccountListResult : CloudCallOutcome {
    QString provider;
    UiCloudAccountList accounts;
};
struct CloudDisconnectResult : CloudCallOutcome {
    QString provider;
    QString accountId;
};
struct CloudAccountStatusResult : CloudCallOutcome {
    QString provider;
    QString accountId;
    QString status;
};
struct CloudFolderListResult : CloudCallOutcome {
    QString provider;
    QString accountId;
    QString parentId;
    UiCloudFolderList folders;
};

// What the worker calls. cancelConnect is called from another thread while connectAccount blocks and
// must be safe then.
class CloudServiceBackend {
public:
    virtual ~CloudServiceBackend() = default;
    virtual CloudConnectResult connectAccount(const QString& provider) = 0;
    virtual void cancelConnect() = 0;
    // An empty provider lists every provider's accounts.
    virtual CloudAccountListResult listAccounts(const QString& provider) = 0;
    virtual CloudDisconnectResult disconnectAccount(const QString& provider, const QString& accountId) = 0;
    virtual CloudAccountStatusResult getAccountStatus(const QString& provider, const QString& accountId) = 0;
    virtual CloudFolderListResult browseRoot(const QString& provider, const QString& accountId) = 0;
    virtual CloudFolderListResult browseFolder(const QString& provider, const QString& accountId,
                                               const QString& folderId, const QString& folderPath) = 0;
};

// The engine's services behind the backend interface.
std::unique_ptr<CloudServiceBackend> makeEngineCloudServiceBackend();

class CloudServiceWorker : public QObject {
    Q_OBJECT
public:
    explicit CloudServiceWorker(std::shared_ptr<CloudServiceBackend> backend);
    ~CloudServiceWorker() override;

public slots:
    void connectAccount(QString provider);
    void cancelConnect();
    void disconnectAccount(QString provider, QString accountId);
    void listAccounts(QString provider);
    void getAccountStatus(QString provider, QString accountId);
    void browseRoot(QString provider, QString accountId);
    void browseFolder(QString provider, QString accountId, QString folderId, QString folderPath);

signals:
    void accountConnected(QString provider, QString accountId);
    void accountDisconnected(QString provider, QString accountId);
    void accountsReady(QString provider, UiCloudAccountList accounts);
    void accountStatusReady(QString provider, QString accountId, QString status);
    void browseReady(QString provider, QString accountId, QString parentId, UiCloudFolderList folders);
    void errorOccurred(QString provider, CloudServiceErrorCode code, QString message);

private:
    std::shared_ptr<CloudServiceBackend> m_backend;
};

class QThread;

class CloudServiceFacade : public QObject {
    Q_OBJECT
public:
    // Without a backend the engine's services are used.
    explicit CloudServiceFacade(std::unique_ptr<CloudServiceBackend> backend = nullptr, QObject* parent = nullptr);
    // Cancels a running sign-in, then waits for the request the worker is running; queued requests are
    // dropped and no answer arrives any more.
    ~CloudServiceFacade() override;

public slots:
    void connectAccount(QString provider);
    // Reaches the backend on the caller's thread, past the worker's queue.
    void cancelConnect();
    void disconnectAccount(QString provider, QString accountId);
    void refreshAccounts(QString provider);
    void listAccounts(QString provider);
    void getAccountStatus(QString provider, QString accountId);
    void browseRoot(QString provider, QString accountId);
    void browseFolder(QString provider, QString accountId, QString folderId, QString folderPath);

signals:
    void accountConnected(QString provider, QString accountId);
    void accountDisconnected(QString provider, QString accountId);
    void accountsReady(QString provider, UiCloudAccountList accounts);
    void accountStatusReady(QString provider, QString accountId, QString status);
    void browseReady(QString provider, QString accountId, QString parentId, UiCloudFolderList folders);
    void errorOccurred(QString provider, CloudServiceErrorCode code, QString message);

private:
    QThread* m_thread = nullptr;
    CloudServiceWorker* m_worker = nullptr;
    // Shared with the worker, so a cancel from this thread never meets a deleted backend.
    std::shared_ptr<CloudServiceBackend> m_backend;
};
