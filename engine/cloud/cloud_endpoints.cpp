/*
 * Keeps one process-wide set of cloud base addresses and client identifiers, plus a browser
 * launcher, behind a single mutex. Every getter returns a copy taken under the lock, so a value a
 * caller already holds does not change when another thread later calls SetCloudEndpoints or
 * ResetCloudEndpoints. Reset puts back the values built by DefaultCloudEndpoints.
 */
#include "deruravad/cloud_endpoints.h"

#include <mutex>

#ifndef DP_CLOUD_ONEDRIVE_CLIENT_ID
// Each client identifier below comes from a build definition when the build gives one; otherwise
// the text here is used.
#define DP_CLOUD_ONEDRIVE_CLIENT_ID ""
#endif
#ifndef DP_CLOUD_DROPBOX_CLIENT_ID
#define DP_CLOUD_DROPBOX_CLIENT_ID ""
#endif
#ifndef DP_CLOUD_GOOGLE_CLIENT_ID
#define DP_CLOUD_GOOGLE_CLIENT_ID ""
#endif
#ifndef DP_CLOUD_GOOGLE_CLIENT_SECRET
#define DP_CLOUD_GOOGLE_CLIENT_SECRET ""
#endif

namespace DP {
namespace {

// The endpoints start as the defaults on first use; the launcher starts default-constructed until
// SetCloudBrowserLauncher stores one.
struct EndpointState {
    std::mutex mutex;
    CloudEndpoints endpoints = DefaultCloudEndpoints();
    CloudBrowserLauncher launcher;
};

// A function-local static is built on the first call, and the language makes that first
// construction thread-safe.
EndpointState& State() {
    static EndpointState state;
    return state;
}

}  // namespace

CloudEndpoints DefaultCloudEndpoints() {
    CloudEndpoints e;
    e.microsoftIdentityBase = "https://login.microsoftonline.com";
    e.graphBase = "https://graph.microsoft.com";
    e.dropboxWebBase = "https://www.dropbox.com";
    e.dropboxApiBase = "https://api.dropboxapi.com";
    e.dropboxContentBase = "https://content.dropboxapi.com";
    e.googleAccountsBase = "https://accounts.google.com";
    e.googleOAuthBase = "https://oauth2.googleapis.com";
    e.googleApisBase = "https://www.googleapis.com";
    e.onedriveClientId = DP_CLOUD_ONEDRIVE_CLIENT_ID;
    e.dropboxClientId = DP_CLOUD_DROPBOX_CLIENT_ID;
    e.googleClientId = DP_CLOUD_GOOGLE_CLIENT_ID;
    e.googleClientSecret = DP_CLOUD_GOOGLE_CLIENT_SECRET;
    return e;
}

CloudEndpoints GetCloudEndpoints() {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    return s.endpoints;
}

void SetCloudEndpoints(const CloudEndpoints& endpoints) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.endpoints = endpoints;
}

void ResetCloudEndpoints() { SetCloudEndpoints(DefaultCloudEndpoints()); }

void SetCloudBrowserLauncher(CloudBrowserLauncher launcher) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.launcher = std::move(launcher);
}

// Returns a copy, so the caller can run the launcher after the lock is released.
CloudBrowserLauncher GetCloudBrowserLauncher() {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    return s.launcher;
}

}  // namespace DP
