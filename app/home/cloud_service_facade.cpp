/*
 * Runs cloud account and browse requests off the UI thread. The facade owns a QThread and a worker
 * moved onto it. Each request method queues a call to the worker slot of the same name. The worker
 * calls the backend synchronously and emits one result signal or errorOccurred, which the facade
 * re-emits to its users. Since a single thread works through the queued calls one by one, answers
 * come back in request order. The backend, shared by facade and worker, defaults to the engine
 * backend. cancelConnect bypasses the queue and calls the backend directly, so it can cut short a
 * sign-in running on the worker thread.
 */
#include "home/cloud_service_facade.h"

#include <QDeadlineTimer>
#include <QThread>
#include <string>

#include "deruravad/cloud_account_interface.h"
#include "deruravad/dpui_cloud_services.h"

namespace {

// Size of the char buffers that the C-style engine calls fill with error text.
constexpr std::size_t kErrorBufferSize = 1024;
// Slice of the destructor's wait between repeated cancels.
constexpr int kShutdownCancelIntervalMs = 50;

QString fromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}
std::string toUtf8(const QString& text) {
    return text.toStdString();
}
// The engine's text when it gave one, else the fixed text of the operation.
QString engineText(const char* text, const char* fallback) {
    // A null or empty engine text gives the fallback. Example: an empty error string after a
    // failed sign-in yields the fixed sign-in message.
    return (text && *text) ? QString::fromUtf8(text) : QString::fromUtf8(fallback);
}

template <typename Result>
Result failed(CloudServiceErrorCode code, QString message) {
    // Only ok, code and message are set; every other field keeps its default.
    Result r;
    r.ok = false;
    r.code = code;
    r.message = std::move(message);
    return r;
}

class EngineCloudServiceBackend final : public CloudServiceBackend {
public:
    CloudConnectResult connectAccount(const QString& provider) override {
        DP::DpuiCloudConnectedAccount connected;
        std::string error;
        // This runs on the worker thread and blocks until the sign-in ends. cancelConnect, called
        // from another thread, is how it is cut short.
        if (!m_connect.ConnectAccount(toUtf8(provider), false, &connected, &error))
            return failed<CloudConnectResult>(CloudServiceErrorCode::ConnectFailed,
                                              engineText(error.c_str(), "OAuth authorization failed or was cancelled"));
        CloudConnectResult r;
        r.ok = true;
        r.code = CloudServiceErrorCode::ListAccountsFailed;
        // The status text is fixed to "connected"; the worker passes only the account id onward.
        r.account = {provider, fromUtf8(connected.account_id), fromUtf8(connected.display_name),
                     fromUtf8(connected.email), QStringLiteral("connected")};
        return r;
    }

    void cancelConnect() override { m_connect.CancelConnect(); }

    CloudAccountListResult listAccounts(const QString& provider) override {
        DP::DpCloudAccountList list{};
        char buffer[kErrorBufferSize] = {};
        if (DP::DeruravadCloudListAccounts(&list, buffer, sizeof(buffer)) != DP::kCloudCallOk) {
            // The list is freed on the failure path as well as after copying on success.
            DP::DeruravadCloudFreeAccountList(&list);
            return failed<CloudAccountListResult>(CloudServiceErrorCode::ListAccountsFailed,
                                                  engineText(buffer, "Failed to list cloud accounts"));
        }
        CloudAccountListResult r;
        r.ok = true;
        r.provider = provider;
        // Entries are filtered by provider, and an empty provider keeps all of them. Example:
        // "dropbox" keeps only the entries whose provider field equals "dropbox".
        for (std::uint64_t i = 0; i < list.count; ++i) {
            const DP::DpCloudAccountItem& item = list.items[i];
            UiCloudAccountEntry entry{QString::fromUtf8(item.provider), QString::fromUtf8(item.account_id),
                                      QString::fromUtf8(item.display_name), QString::fromUtf8(item.email),
                                      QString::fromUtf8(item.status)};
            if (provider.isEmpty() || entry.provider == provider)
                r.accounts.append(entry);
        }
        DP::DeruravadCloudFreeAccountList(&list);
        return r;
    }

    CloudDisconnectResult disconnectAccount(const QString& provider, const QString& accountId) override {
        // The strings are kept in locals because options holds c_str pointers into them for the
        // call.
        const std::string p = toUtf8(provider);
        const std::string a = toUtf8(accountId);
        const DP::DpCloudDisconnectOptions options{p.c_str(), a.c_str()};
        char buffer[kErrorBufferSize] = {};
        if (DP::DeruravadCloudDisconnect(&options, buffer, sizeof(buffer)) != DP::kCloudCallOk)
            return failed<CloudDisconnectResult>(CloudServiceErrorCode::DisconnectFailed,
                                                 engineText(buffer, "Failed to disconnect cloud account"));
        CloudDisconnectResult r;
        r.ok = true;
        r.provider = provider;
        r.accountId = accountId;
        return r;
    }

    CloudAccountStatusResult getAccountStatus(const QString& provider, const QString& accountId) override {
        DP::DpCloudAccountStatus status{};
        // The temporaries from toUtf8 live until the end of the full expression, so their pointers
        // stay valid during the call. On failure, the status's own message field supplies the
        // text.
        if (DP::DeruravadCloudGetAccountStatus(toUtf8(provider).c_str(), toUtf8(accountId).c_str(), &status) !=
            DP::kCloudCallOk)
            return failed<CloudAccountStatusResult>(CloudServiceErrorCode::AccountStatusFailed,
                                                    engineText(status.message, "Cloud account status is unavailable"));
        CloudAccountStatusResult r;
        r.ok = true;
        r.provider = provider;
        r.accountId = accountId;
        r.status = QString::fromUtf8(status.status);
        return r;
    }

    CloudFolderListResult browseRoot(const QString& provider, const QString& accountId) override {
        return browse(provider, accountId, QString(), QString(), "Failed to browse cloud root");
    }

    CloudFolderListResult browseFolder(const QString& provider, const QString& accountId, const QString& folderId,
                                       const QString& folderPath) override {
        return browse(provider, accountId, folderId, folderPath, "Failed to browse cloud folder");
    }

private:
    // A fresh browse service per call: nothing is cached between two calls.
    CloudFolderListResult browse(const QString& provider, const QString& accountId, const QString& folderId,
                                 const QString& folderPath, const char* fallback) {
        DP::DpuiCloudBrowseService service;
        DP::CloudBrowseResult listing;
        std::string error;
        // The engine call takes the folder path before the folder id, unlike this method's
        // parameter order.
        if (!service.BrowseFolder(toUtf8(provider), toUtf8(accountId), toUtf8(folderPath), toUtf8(folderId),
                                  &listing, &error))
            return failed<CloudFolderListResult>(CloudServiceErrorCode::BrowseFailed,
                                                 engineText(error.c_str(), fallback));
        CloudFolderListResult r;
        r.ok = true;
        r.provider = provider;
        r.accountId = accountId;
        // parentId echoes the requested folder id, which is empty for a root listing.
        r.parentId = folderId;
        for (const auto& e : listing.entries)
            r.folders.append({fromUtf8(e.id), fromUtf8(e.name), fromUtf8(e.path), e.is_folder, e.has_children});
        return r;
    }

    DP::DpuiCloudConnectService m_connect;
};

}  // namespace

std::unique_ptr<CloudServiceBackend> makeEngineCloudServiceBackend() {
    return std::make_unique<EngineCloudServiceBackend>();
}

// ---- worker ----

CloudServiceWorker::CloudServiceWorker(std::shared_ptr<CloudServiceBackend> backend) : m_backend(std::move(backend)) {}

CloudServiceWorker::~CloudServiceWorker() = default;

void CloudServiceWorker::connectAccount(QString provider) {
    // Each worker slot emits exactly one signal per call. A successful connect passes on only the
    // provider and the account id.
    const CloudConnectResult r = m_backend->connectAccount(provider);
    if (r.ok)
        emit accountConnected(provider, r.account.accountId);
    else
        emit errorOccurred(provider, r.code, r.message);
}

void CloudServiceWorker::cancelConnect() {
    m_backend->cancelConnect();
}

void CloudServiceWorker::disconnectAccount(QString provider, QString accountId) {
    const CloudDisconnectResult r = m_backend->disconnectAccount(provider, accountId);
    if (r.ok)
        emit accountDisconnected(r.provider, r.accountId);
    else
        emit errorOccurred(provider, r.code, r.message);
}

void CloudServiceWorker::listAccounts(QString provider) {
    const CloudAccountListResult r = m_backend->listAccounts(provider);
    if (r.ok)
        emit accountsReady(provider, r.accounts);
    else
        emit errorOccurred(provider, r.code, r.message);
}

void CloudServiceWorker::getAccountStatus(QString provider, QString accountId) {
    const CloudAccountStatusResult r = m_backend->getAccountStatus(provider, accountId);
    if (r.ok)
        emit accountStatusReady(r.provider, r.accountId, r.status);
    else
        emit errorOccurred(provider, r.code, r.message);
}

void CloudServiceWorker::browseRoot(QString provider, QString accountId) {
    const CloudFolderListResult r = m_backend->browseRoot(provider, accountId);
    if (r.ok)
        emit browseReady(r.provider, r.accountId, QString(), r.folders);
    else
        emit errorOccurred(provider, r.code, r.message);
}

void CloudServiceWorker::browseFolder(QString provider, QString accountId, QString folderId, QString folderPath) {
    const CloudFolderListResult r = m_backend->browseFolder(provider, accountId, folderId, folderPath);
    if (r.ok)
        emit browseReady(r.provider, r.accountId, folderId, r.folders);
    else
        emit errorOccurred(provider, r.code, r.message);
}

// ---- facade ----

CloudServiceFacade::CloudServiceFacade(std::unique_ptr<CloudServiceBackend> backend, QObject* parent)
    : QObject(parent) {
    // The thread is a child of the facade. The worker is created without a parent so it can be
    // moved to the thread.
    m_thread = new QThread(this);
    m_backend = backend ? std::shared_ptr<CloudServiceBackend>(std::move(backend))
                        : std::shared_ptr<CloudServiceBackend>(makeEngineCloudServiceBackend());
    m_worker = new CloudServiceWorker(m_backend);
    // Registering these types lets queued connections copy them between the worker thread and the
    // facade's thread.
    qRegisterMetaType<CloudServiceErrorCode>("CloudServiceErrorCode");
    qRegisterMetaType<UiCloudAccountEntry>("UiCloudAccountEntry");
    qRegisterMetaType<UiCloudAccountList>("UiCloudAccountList");
    qRegisterMetaType<UiCloudFolderEntry>("UiCloudFolderEntry");
    qRegisterMetaType<UiCloudFolderList>("UiCloudFolderList");
    // After the move, queued invocations of the worker's slots run on the worker thread.
    m_worker->moveToThread(m_thread);
    // The worker is deleted on its own thread once the thread's event loop has ended.
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &CloudServiceWorker::accountConnected, this, &CloudServiceFacade::accountConnected);
    connect(m_worker, &CloudServiceWorker::accountDisconnected, this, &CloudServiceFacade::accountDisconnected);
    connect(m_worker, &CloudServiceWorker::accountsReady, this, &CloudServiceFacade::accountsReady);
    connect(m_worker, &CloudServiceWorker::accountStatusReady, this, &CloudServiceFacade::accountStatusReady);
    connect(m_worker, &CloudServiceWorker::browseReady, this, &CloudServiceFacade::browseReady);
    connect(m_worker, &CloudServiceWorker::errorOccurred, this, &CloudServiceFacade::errorOccurred);
    // The worker thread runs at the same priority as the thread that builds the facade.
    m_thread->start(QThread::currentThread()->priority());
}

CloudServiceFacade::~CloudServiceFacade() {
    // Disconnecting first means results that finish during shutdown are not delivered to a facade
    // being destroyed.
    disconnect(m_worker, nullptr, this, nullptr);
    m_thread->quit();
    // A sign-in would hold the wait for up to two minutes: cancel it, again until the thread ends, so a
    // connect that was just starting is caught too.
    while (!m_thread->wait(QDeadlineTimer(kShutdownCancelIntervalMs)))
        m_backend->cancelConnect();
}

void CloudServiceFacade::connectAccount(QString provider) {
    QMetaObject::invokeMethod(m_worker, "connectAccount", Qt::QueuedConnection, Q_ARG(QString, provider));
}

void CloudServiceFacade::cancelConnect() {
    // This is called directly from the caller's thread, because a queued cancel would only run
    // after the blocking sign-in had already returned.
    m_backend->cancelConnect();
}

void CloudServiceFacade::disconnectAccount(QString provider, QString accountId) {
    QMetaObject::invokeMethod(m_worker, "disconnectAccount", Qt::QueuedConnection, Q_ARG(QString, provider),
                              Q_ARG(QString, accountId));
}

void CloudServiceFacade::refreshAccounts(QString provider) {
    // A plain alias: it queues the same listAccounts call.
    listAccounts(provider);
}

void CloudServiceFacade::listAccounts(QString provider) {
    QMetaObject::invokeMethod(m_worker, "listAccounts", Qt::QueuedConnection, Q_ARG(QString, provider));
}

void CloudServiceFacade::getAccountStatus(QString provider, QString accountId) {
    QMetaObject::invokeMethod(m_worker, "getAccountStatus", Qt::QueuedConnection, Q_ARG(QString, provider),
                              Q_ARG(QString, accountId));
}

void CloudServiceFacade::browseRoot(QString provider, QString accountId) {
    QMetaObject::invokeMethod(m_worker, "browseRoot", Qt::QueuedConnection, Q_ARG(QString, provider),
                              Q_ARG(QString, accountId));
}

void CloudServiceFacade::browseFolder(QString provider, QString accountId, QString folderId, QString folderPath) {
    QMetaObject::invokeMethod(m_worker, "browseFolder", Qt::QueuedConnection, Q_ARG(QString, provider),
                              Q_ARG(QString, accountId), Q_ARG(QString, folderId), Q_ARG(QString, folderPath));
}
