#include "helmkit/services.h"

// The interfaces' destructors live here so that their type information is emitted once, exported.
namespace helmkit {

ILogger::~ILogger() = default;
ITimeProvider::~ITimeProvider() = default;
IFileSystemProvider::~IFileSystemProvider() = default;
ICryptoProvider::~ICryptoProvider() = default;
IDeviceIdProvider::~IDeviceIdProvider() = default;
INetworkClient::~INetworkClient() = default;
IUpdatePolicy::~IUpdatePolicy() = default;
IUpdatePackageService::~IUpdatePackageService() = default;
ISupportService::~ISupportService() = default;

}  // namespace helmkit
