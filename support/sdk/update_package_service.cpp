/*
 * Downloads an announced update package into the cache's updates folder and checks its SHA-256
 * before it appears under its final name. It checks the file again before starting an updater on
 * it. PrepareUpdate picks a path by the registry's providers. With the library's own, DownloadInto
 * streams the bytes into a PartialFile and a running hash, and renames only on a match. With a
 * caller's own, DownloadHeld gathers the body in memory, and it is hashed, then written only on a
 * match. Both paths go through Download. LaunchPreparedUpdate expects a PreparedUpdate that
 * PrepareUpdate marked ready.
 */
#include "update_package_service.h"

#include <cerrno>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

#include "crypto_provider.h"
#include "file_system_provider.h"
#include "http_transport.h"
#include "network_client.h"
#include "platform/detached_process.h"

namespace helmkit {
namespace {

namespace fs = std::filesystem;

// Used both as the PreparedUpdate message and as the error text, so the two always read the same.
constexpr char kMismatch[] = "Downloaded update package sha256 mismatch";
constexpr std::size_t kMaxPackageNameLength = 128;
// A caller's own providers take the package as one byte string: it is held in memory up to this size.
constexpr std::size_t kMaxHeldPackageBytes = std::size_t(256) << 20;

// Only ASCII letters, digits, '.', '_' and '-' pass, so a name can hold no separator and cannot be
// "." or "..". For example "app-1.2.tgz" passes, while "../x", "a b" and a 129-character name
// fail.
bool IsPlainFileName(const std::string& name) {
    if (name.empty() || name.size() > kMaxPackageNameLength || name == "." || name == "..")
        return false;
    for (unsigned char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

// A temporary file in the updates folder that is removed unless it was renamed into place.
class PartialFile {
public:
    // mkstemp replaces the six X's of path_ in place, so path() reports the real name. The file
    // sits beside the final path, so RenameTo stays within one folder. On failure fd_ is -1 and
    // is_open is false.
    explicit PartialFile(const fs::path& final_path) : path_(final_path.string() + ".part-XXXXXX") {
        fd_ = ::mkstemp(path_.data());
    }
    // Closes the descriptor if Close was not called, and removes the temporary file unless
    // RenameTo succeeded. A failed write, a failed transfer or a digest mismatch therefore leaves
    // no partial file behind.
    ~PartialFile() {
        if (fd_ >= 0)
            ::close(fd_);
        if (!kept_)
            ::unlink(path_.c_str());
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    bool is_open() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }

    // Loops because write may take fewer bytes than asked. EINTR is retried, and a zero return
    // counts as failure so the loop cannot spin forever.
    bool Write(const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = ::write(fd_, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    // Flushes and closes; true when everything reached the disk.
    bool Close() {
        // fsync runs before close so the bytes are on disk before the rename publishes them. fd_
        // becomes -1 so the destructor does not close it a second time.
        const bool synced = ::fsync(fd_) == 0;
        const bool closed = ::close(fd_) == 0;
        fd_ = -1;
        return synced && closed;
    }

    bool RenameTo(const std::string& final_path) {
        // kept_ is true only after a successful rename; otherwise the destructor still unlinks the
        // temporary file.
        kept_ = ::rename(path_.c_str(), final_path.c_str()) == 0;
        return kept_;
    }

private:
    std::string path_;
    int fd_ = -1;
    bool kept_ = false;
};

// Hands the package's bytes to `take` as they arrive. A refusal by `take` ends the download with
// `refused` (the error `take` left there).
Error Download(const std::string& url, const BodySink& take, const Error& refused) {
    if (url.rfind("mock://offline", 0) == 0)
        return MakeError(kNetworkError, "Mock update download is offline");
    if (url.rfind("mock://", 0) == 0) {
        const std::string body = url == "mock://package-alt" ? kMockAltPackagePayload : kMockPackagePayload;
        // The whole mock body goes to the sink in one call; a refusal returns the reason the sink
        // stored.
        return take(body.data(), body.size()) ? Error{} : refused;
    }
    const FetchOutcome outcome = FetchUrl(url, FetchOptions{DownloadLimits()}, take);
    // Checked before the transfer outcome because a sink that returns false aborts the transfer.
    // The resulting curl error would hide the real cause the sink wrote into this same object by
    // reference.
    if (!refused.ok())
        return refused;
    if (outcome.handle_failed)
        return MakeError(kNetworkError, "Failed to initialize libcurl for update download");
    if (outcome.code != CURLE_OK)
        return MakeError(kNetworkError,
                         std::string("Update download failed: ") + curl_easy_strerror(outcome.code));
    // Any answer outside 200-299, after redirects, counts as a failed download even when the
    // transfer itself succeeded.
    if (outcome.status < 200 || outcome.status > 299)
        return MakeError(kNetworkError,
                         "Update download returned HTTP status " + std::to_string(outcome.status));
    return {};
}

// What a download produced: the digest of the bytes written to the partial file.
struct DownloadResult {
    Error error;
    std::string sha256;
};

// The library's own providers: the package is written to the partial file and hashed as it arrives.
DownloadResult DownloadInto(const std::string& url, PartialFile& file) {
    Sha256Stream hash;
    Error refused;
    // Each piece is written first and then hashed, so the digest covers exactly the bytes that
    // reached the file. The first failure records its reason and stops the transfer.
    const auto take = [&](const char* data, std::size_t n) {
        if (!file.Write(data, n)) {
            refused = MakeError(kFileSystemError, "Failed to write file: " + file.path());
            return false;
        }
        if (!hash.Update(data, n)) {
            refused = MakeError(kIdentityError, "SHA-256 computation failed");
            return false;
        }
        return true;
    };
    if (Error e = Download(url, take, refused); !e.ok())
        return {e, {}};
    // The file is flushed and closed before the digest is taken. A failed fsync or close fails the
    // download, so an unsynced file is never renamed into place.
    if (!file.Close())
        return {MakeError(kFileSystemError, "Failed to write file: " + file.path()), {}};
    std::string digest = hash.FinishHex();
    // An empty hex string is how FinishHex signals a hashing failure.
    if (digest.empty())
        return {MakeError(kIdentityError, "SHA-256 computation failed"), {}};
    return {{}, std::move(digest)};
}

// A caller's own providers: the whole package in memory, up to kMaxHeldPackageBytes.
Result<std::string> DownloadHeld(const std::string& url) {
    std::string body;
    Error refused;
    const auto take = [&](const char* data, std::size_t n) {
        // body.size() never exceeds the limit, so the subtraction cannot wrap. For example, with
        // 268435000 bytes held, a 1000-byte piece exceeds the 456 left and is refused.
        if (n > kMaxHeldPackageBytes - body.size()) {
            refused = MakeError(kNetworkError,
                                "Update package exceeds " + std::to_string(kMaxHeldPackageBytes) + " bytes");
            return false;
        }
        body.append(data, n);
        return true;
    };
    if (Error e = Download(url, take, refused); !e.ok())
        return {std::string(), e};
    return {std::move(body), {}};
}

// True when the registry holds the library's own file system and crypto providers, which write and hash a
// package in pieces; any other provider takes it whole through its interface.
bool OwnProviders(const ServiceRegistry& registry) {
    // Both providers must be the library's own. If either one is a caller's, the package is
    // handled whole through the interfaces.
    return dynamic_cast<DefaultFileSystemProvider*>(registry.file_system.get()) &&
           dynamic_cast<DefaultCryptoProvider*>(registry.crypto.get());
}

// The package's digest as the registry's providers compute it; empty when it cannot be read or hashed.
std::string DigestOfStoredPackage(ServiceRegistry& registry, const std::string& path) {
    // Matches how PrepareUpdate hashed the package, so the digest computed at launch is comparable
    // to the one stored.
    if (OwnProviders(registry))
        return Sha256HexOfFile(path);
    const auto content = registry.file_system->ReadFile(path);
    if (!content.ok())
        return {};
    const auto digest = registry.crypto->Sha256Hex(content.value);
    return digest.ok() ? digest.value : std::string();
}

}  // namespace

// For example ".../files/app-1.2.tgz" gives "app-1.2.tgz". A URL ending in '/', or one whose last
// segment holds '?' such as "get?id=3", falls back to kDefaultPackageName.
std::string BuildPackagePath(const std::string& cache_dir, const std::string& download_url) {
    std::string name = kDefaultPackageName;
    const auto slash = download_url.rfind('/');
    if (slash != std::string::npos && slash + 1 < download_url.size()) {
        const std::string segment = download_url.substr(slash + 1);
        if (segment.find('?') == std::string::npos && IsPlainFileName(segment))
            name = segment;
    }
    return (fs::path(cache_dir) / "updates" / name).string();
}

DefaultUpdatePackageService::DefaultUpdatePackageService(std::shared_ptr<ServiceRegistry> registry)
    : registry_(std::move(registry)) {}

Result<PreparedUpdate> DefaultUpdatePackageService::PrepareUpdate(const UpdateInfo& info,
                                                                  const std::string& cache_dir) {
    if (info.download_url.empty())
        return Fail<PreparedUpdate>(kInvalidArgument, "UpdateInfo.download_url must not be empty");
    if (!registry_ || !registry_->file_system || !registry_->crypto)
        return Fail<PreparedUpdate>(kNotInitialized,
                                    "Update package service dependencies are not configured");
    std::string expected;
    // The comparison uses the normalized form in expected. prepared.expected_sha256 keeps the
    // announced text as given.
    if (!NormalizeSha256Hex(info.sha256, expected))
        return Fail<PreparedUpdate>(kChecksumMismatch, "Update package sha256 is missing or invalid");
    const std::string updates_dir = (fs::path(cache_dir) / "updates").string();
    // The folder must exist before PartialFile's mkstemp can create the temporary file in it.
    if (Error e = registry_->file_system->CreateDirectories(updates_dir); !e.ok())
        return {PreparedUpdate{}, e};

    const std::string package_path = BuildPackagePath(cache_dir, info.download_url);
    PreparedUpdate prepared;
    prepared.download_url = info.download_url;
    prepared.expected_sha256 = info.sha256;
    if (OwnProviders(*registry_)) {
        PartialFile partial(package_path);
        if (!partial.is_open())
            return Fail<PreparedUpdate>(kFileSystemError, "Failed to open file for write: " + partial.path());
        const DownloadResult download = DownloadInto(info.download_url, partial);
        if (!download.error.ok())
            return {PreparedUpdate{}, download.error};
        prepared.actual_sha256 = download.sha256;
        // On a mismatch the caller receives the actual digest and the message together with the
        // error. The partial file is removed on return, and a package already at package_path is
        // left untouched.
        if (download.sha256 != expected) {
            prepared.message = kMismatch;
            return {prepared, MakeError(kChecksumMismatch, kMismatch)};
        }
        // rename replaces any file already at package_path in a single step, so readers never see
        // a half-written package.
        if (!partial.RenameTo(package_path))
            return Fail<PreparedUpdate>(kFileSystemError, "Failed to write file: " + package_path);
    } else {
        // The caller's providers: hashed first, written only once it verifies.
        const auto body = DownloadHeld(info.download_url);
        if (!body.ok())
            return {PreparedUpdate{}, body.error};
        const auto digest = registry_->crypto->Sha256Hex(body.value);
        if (!digest.ok())
            return {PreparedUpdate{}, digest.error};
        prepared.actual_sha256 = digest.value;
        // In this path nothing is written to disk before the digest matches.
        if (digest.value != expected) {
            prepared.message = kMismatch;
            return {prepared, MakeError(kChecksumMismatch, kMismatch)};
        }
        if (Error e = registry_->file_system->WriteFile(package_path, body.value); !e.ok())
            return {PreparedUpdate{}, e};
    }
    prepared.package_path = package_path;
    prepared.ready = true;
    prepared.sha256_matched = true;
    return {prepared, {}};
}

Error DefaultUpdatePackageService::LaunchPreparedUpdate(const PreparedUpdate& prepared,
                                                        const std::string& updater_path) {
    if (!prepared.ready || prepared.package_path.empty())
        return MakeError(kInvalidArgument, "Prepared update is not ready");
    if (updater_path.empty())
        return MakeError(kInvalidArgument, "updater_path must not be empty");
    // The mock updater paths are answered before the registry checks, so they work without
    // configured providers.
    if (updater_path.rfind("mock://launch-ok", 0) == 0)
        return {};
    if (updater_path.rfind("mock://launch-fail", 0) == 0)
        return MakeError(kNotInitialized, "Mock updater launch failed");
    if (!registry_ || !registry_->file_system)
        return MakeError(kNotInitialized, "File system service is not configured");
    if (!registry_->file_system->Exists(prepared.package_path))
        return MakeError(kNotInitialized, "Prepared update package does not exist");
    if (!registry_->file_system->Exists(updater_path))
        return MakeError(kUpdaterMissing, "Updater executable was not found");
    // The package must still be the bytes that were verified.
    std::string verified;
    // The package is hashed again, so a file replaced or altered after PrepareUpdate is refused.
    // An actual_sha256 that does not normalize also fails here.
    if (!NormalizeSha256Hex(prepared.actual_sha256, verified) ||
        DigestOfStoredPackage(*registry_, prepared.package_path) != verified)
        return MakeError(kChecksumMismatch, "Prepared update package changed since it was verified");
    if (!platform::SpawnDetached({updater_path, prepared.package_path}))
        return MakeError(kNotInitialized, "Failed to launch updater process");
    return {};
}

}  // namespace helmkit
