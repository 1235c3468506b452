/*
 * Computes SHA-256 with EVP_Digest and fills buffers with RAND_bytes from OpenSSL, checking the
 * arguments before each call.
 */
#include "platform/crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>

namespace platform {

bool Sha256Digest(const void* data, std::size_t size, unsigned char* out) {
    if (out == nullptr || (data == nullptr && size != 0))
        return false;
    unsigned int written = 0;
    static const unsigned char kEmpty = 0;
    // For size 0 the pointer always refers to a one-byte constant, so EVP_Digest never receives a
    // null data pointer.
    if (EVP_Digest(size != 0 ? data : &kEmpty, size, out, &written, EVP_sha256(), nullptr) != 1)
        return false;
    return written == kSha256DigestSize;
}

bool RandomBytes(unsigned char* out, std::size_t size) {
    if (size == 0)
        return true;
    if (out == nullptr)
        return false;
    while (size > 0) {
        // RAND_bytes takes an int count, so larger requests are filled in chunks of at most
        // INT_MAX bytes.
        const int chunk = size > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
        if (RAND_bytes(out, chunk) != 1)
            return false;
        out += chunk;
        size -= static_cast<std::size_t>(chunk);
    }
    return true;
}

}  // namespace platform
