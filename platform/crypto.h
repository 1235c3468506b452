#pragma once

// SHA-256 and cryptographically strong random bytes (OpenSSL libcrypto).
#include <cstddef>

namespace platform {

inline constexpr std::size_t kSha256DigestSize = 32;

// Digest of size bytes at data into out (kSha256DigestSize bytes); false on failure.
bool Sha256Digest(const void* data, std::size_t size, unsigned char* out);

// Fills out with size random bytes; false when the generator fails.
bool RandomBytes(unsigned char* out, std::size_t size);

}  // namespace platform
