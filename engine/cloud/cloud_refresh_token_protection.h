#pragma once

// Refresh tokens at rest: protected for the current user under the per-user key file in the application
// data folder.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace DP {

inline constexpr std::int32_t kCloudSecretVersion = 1;
inline constexpr const char* kCloudRefreshTokenDescription = "Deruravad Cloud Refresh Token";

// The key file: "cloud_secret.key" in the application data folder.
std::filesystem::path CloudSecretKeyPath();

bool ProtectCloudRefreshToken(const std::string& refreshToken, std::vector<std::uint8_t>* blob);
// False for a blob that does not open (another user's or another key's, altered) or an empty token.
bool UnprotectCloudRefreshToken(const std::vector<std::uint8_t>& blob, std::string* refreshToken);

}  // namespace DP
