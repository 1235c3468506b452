#pragma once

// Protection of small secrets at rest for the current user: AES-256-GCM under a random per-user key kept
// in a file only its owner can read (0600). A blob is: version byte, 12-byte nonce, ciphertext, 16-byte tag.
// The description is bound to the blob as associated data, so a blob made for one purpose does not open
// under another.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

inline constexpr std::uint8_t kSecretBlobVersion = 1;

// Encrypts plaintext under the key in keyFile, creating the key file (and its folder) when it does not
// exist. False with error set when the key cannot be read or made, or encryption fails.
bool ProtectSecret(const std::string& plaintext, const std::string& description,
                   const std::filesystem::path& keyFile, std::vector<std::uint8_t>* blob, std::string* error);

// Decrypts a blob made by ProtectSecret with the same key file and description. False when the key file
// is missing, not private to its owner, or the blob is malformed, altered or made under another key.
bool UnprotectSecret(const std::vector<std::uint8_t>& blob, const std::string& description,
                     const std::filesystem::path& keyFile, std::string* plaintext, std::string* error);

}  // namespace platform
