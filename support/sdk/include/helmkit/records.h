/*
 * Defines the value types shared across the library boundary: error codes, the Error and Result
 * pair returned by fallible calls, the update, server and prepared-package records, and the two
 * configuration structs. A Result carries a value even on failure, where it is value-initialised,
 * so ok() must be checked before the value is used.
 */
#pragma once

// Plain value records that cross the support library's boundary.
#include <cstdint>
#include <memory>
#include <string>

namespace helmkit {

// Library-wide error codes.
enum ErrorCode : std::int32_t {
    kOk = 0,
    kInvalidArgument = 1,
    kNotInitialized = 2,
    kUpdaterMissing = 3,
    kInvalidResponse = 4,
    kChecksumMismatch = 5,
    kNetworkError = 7,
    kFileSystemError = 10,
    kIdentityError = 11,
};

struct Error {
    // A default-constructed Error means success, which is why `return {}` signals success in the
    // callers.
    std::int32_t code = kOk;
    std::string message;

    bool ok() const { return code == kOk; }
};

inline Error MakeError(std::int32_t code, std::string message) {
    return Error{code, std::move(message)};
}

template <typename T>
struct Result {
    // Value-initialised, so a failed Result holds zero, false or empty strings.
    T value{};
    Error error;

    // Success depends on error.code alone; value is not inspected.
    bool ok() const { return error.code == kOk; }
};

// A failed result carrying the default value of T.
template <typename T>
Result<T> Fail(std::int32_t code, std::string message) {
    return Result<T>{T{}, Error{code, std::move(message)}};
}

struct UpdateInfo {
    bool update_available = false;
    bool force_update = false;
    std::string latest_version;
    std::string min_supported_version;
    std::string publish_time;
    std::string update_content;
    std::string download_url;
    std::string sha256;
    std::string last_error;
};

struct ServerResult {
    bool success = false;
    std::int32_t code = 0;
    std::string message;
    bool allowed = false;
    std::int64_t server_time = 0;
};

struct UpdateCheckRequest {
    std::string product_id;
    std::string version;
    std::string device_id;
};

struct PreparedUpdate {
    bool ready = false;
    bool sha256_matched = false;
    std::string download_url;
    std::string expected_sha256;
    std::string actual_sha256;
    std::string package_path;
    std::string message;
};

class ILogger;
struct ServiceRegistry;

struct SDKConfig {
    std::string product_id;
    std::string version;
    std::string cache_dir;
    std::string server_base_url;
    std::string device_id_file;
    std::shared_ptr<ILogger> logger;
    std::shared_ptr<ServiceRegistry> services;
};

// Same fields as SDKConfig; SupportManager::Init copies each one across.
struct SupportManagerConfig {
    std::string product_id;
    std::string version;
    std::string cache_dir;
    std::string server_base_url;
    std::string device_id_file;
    std::shared_ptr<ILogger> logger;
    std::shared_ptr<ServiceRegistry> services;
};

}  // namespace helmkit
