/*
 * Computes SHA-256 digests and renders them as lower-case hex. Sha256Stream wraps one OpenSSL
 * digest context behind a private State with a single ok flag, and Sha256HexOfFile feeds it file
 * chunks. The provider hashes a whole string through the platform helper. NormalizeSha256Hex
 * checks digest text. Once any step fails, the stream stays failed and yields empty text.
 */
#include "crypto_provider.h"

#include <cctype>
#include <fstream>

#include <openssl/evp.h>

#include "json_reader.h"
#include "platform/crypto.h"

namespace helmkit {

struct Sha256Stream::State {
    EVP_MD_CTX* ctx = nullptr;
    bool ok = false;
};

Sha256Stream::Sha256Stream() : state_(std::make_unique<State>()) {
    state_->ctx = EVP_MD_CTX_new();
    // ok is false when the context could not be made or initialized, so Update then returns false
    // and FinishHex returns empty.
    state_->ok = state_->ctx && EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr) == 1;
}

Sha256Stream::~Sha256Stream() {
    EVP_MD_CTX_free(state_->ctx);
}

bool Sha256Stream::Update(const char* data, std::size_t size) {
    if (state_->ok && size > 0)
        state_->ok = EVP_DigestUpdate(state_->ctx, data, size) == 1;
    return state_->ok;
}

std::string Sha256Stream::FinishHex() {
    std::vector<unsigned char> digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (!state_->ok || EVP_DigestFinal_ex(state_->ctx, digest.data(), &length) != 1)
        return {};
    // Clearing ok makes the stream single-use: a second FinishHex returns empty instead of
    // finalizing the context again.
    state_->ok = false;
    digest.resize(length);
    return ToLowerHex(digest);
}

Result<std::string> DefaultCryptoProvider::Sha256Hex(const std::string& data) {
    std::vector<unsigned char> digest(platform::kSha256DigestSize);
    if (!platform::Sha256Digest(data.data(), data.size(), digest.data()))
        return Fail<std::string>(kIdentityError, "SHA-256 computation failed");
    return {ToLowerHex(digest), {}};
}

std::string ToLowerHex(const std::vector<unsigned char>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        // High nibble first: byte 0xA7 gives 'a' then '7'.
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0F]);
    }
    return out;
}

std::string Sha256HexOfFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    Sha256Stream hash;
    std::vector<char> buffer(64 * 1024);
    // The last short read sets eof and fail but still reports its bytes through gcount, so the
    // tail is hashed before the loop stops. Only bad() marks a real read error.
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (in.gcount() > 0 && !hash.Update(buffer.data(), static_cast<std::size_t>(in.gcount())))
            return {};
    }
    if (in.bad())
        return {};
    return hash.FinishHex();
}

bool NormalizeSha256Hex(const std::string& text, std::string& out) {
    const std::string_view trimmed = TrimWhitespace(text);
    // SHA-256 has 32 bytes, so its digest is exactly 64 hex digits.
    if (trimmed.size() != 64)
        return false;
    std::string lower;
    lower.reserve(64);
    for (char c : trimmed) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    out = std::move(lower);
    return true;
}

}  // namespace helmkit
