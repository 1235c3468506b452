/*
 * Encrypts and decrypts small secrets with AES-256-GCM through OpenSSL, under a 32-byte key kept
 * in a per-user key file. ProtectSecret loads the key, creating the file on first use, and lays
 * out the blob as version byte, random nonce, ciphertext and tag. UnprotectSecret checks that
 * layout, loads only an existing key and verifies the tag before handing back any plaintext. Both
 * feed the description in as associated data, so it must match on both sides, and both wipe their
 * stack copy of the key once the cipher has run.
 */
#include "platform/secret_protection.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include "platform/crypto.h"
#include "platform/text_file.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

// These sizes fix the blob layout that UnprotectSecret assumes, so changing one makes existing
// blobs fail to open.
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
using Key = std::array<unsigned char, kKeySize>;

struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

// Stores the message only when the caller asked for one and always returns false, so failure paths
// can end with return SetError(...).
bool SetError(std::string* error, std::string text) {
    if (error)
        *error = std::move(text);
    return false;
}

std::string ErrnoText(const char* what, int err) {
    return std::string(what) + ": " + std::strerror(err);
}

// Retries on EINTR and continues after short reads; end of file before size bytes returns false,
// like a read error, so a truncated key file is rejected.
bool ReadAll(int fd, unsigned char* out, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::read(fd, out, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        out += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The key of an existing key file. The file must be a regular file of the current user that nobody else
// may read or write, holding exactly the key.
bool LoadKey(const std::filesystem::path& keyFile, Key* key, std::string* error) {
    // O_NOFOLLOW makes open fail on a symbolic link, and fstat on the opened descriptor checks the
    // very file that is then read.
    UniqueFd fd(::open(keyFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid())
        return SetError(error, ErrnoText("secret key file cannot be opened", errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return SetError(error, ErrnoText("secret key file cannot be read", errno));
    // 077 selects the group and other permission bits; any of them set, as in mode 0640, rejects
    // the file.
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return SetError(error, "secret key file is not private to the current user");
    if (st.st_size != static_cast<off_t>(kKeySize) || !ReadAll(fd.get(), key->data(), kKeySize))
        return SetError(error, "secret key file has the wrong size");
    return true;
}

// Loads the key, or creates the key file when there is none. A new key is written to a private temporary
// file and linked into place, so concurrent creators agree on one key and nobody sees a partial file.
bool LoadOrCreateKey(const std::filesystem::path& keyFile, Key* key, std::string* error) {
    // Only ENOENT leads to creating a key; any other access failure, such as EACCES, goes to
    // LoadKey, whose open then reports that error.
    if (::access(keyFile.c_str(), F_OK) == 0 || errno != ENOENT)
        return LoadKey(keyFile, key, error);
    std::error_code ec;
    std::filesystem::create_directories(keyFile.parent_path(), ec);
    if (ec)
        return SetError(error, "secret key folder cannot be created: " + ec.message());
    Key fresh{};
    if (!RandomBytes(fresh.data(), fresh.size()))
        return SetError(error, "secret key cannot be generated");
    // mkostemp replaces the six X's inside tmpl itself, which is why link and unlink below use
    // tmpl.
    std::string tmpl = keyFile.string() + ".XXXXXX";
    UniqueFd tmp(::mkostemp(tmpl.data(), O_CLOEXEC));  // mode 0600
    if (!tmp.valid())
        return SetError(error, ErrnoText("secret key file cannot be created", errno));
    const bool written = WriteAllBytes(tmp.get(), fresh.data(), fresh.size()) && ::fsync(tmp.get()) == 0;
    // link, unlike rename, fails with EEXIST when the key file already exists, so a key written by
    // a concurrent creator is never overwritten.
    const bool linked = written && ::link(tmpl.c_str(), keyFile.c_str()) == 0;
    // Saved before unlink can change errno.
    const int linkErr = errno;
    ::unlink(tmpl.c_str());
    if (!written)
        return SetError(error, "secret key file cannot be written");
    if (!linked && linkErr != EEXIST)
        return SetError(error, ErrnoText("secret key file cannot be created", linkErr));
    return LoadKey(keyFile, key, error);  // on EEXIST another creator won: use its key
}

}  // namespace

bool ProtectSecret(const std::string& plaintext, const std::string& description,
                   const std::filesystem::path& keyFile, std::vector<std::uint8_t>* blob,
                   std::string* error) {
    if (blob == nullptr)
        return SetError(error, "missing blob output");
    Key key{};
    if (!LoadOrCreateKey(keyFile, &key, error))
        return false;
    // One version byte, 12 nonce bytes, the ciphertext and a 16-byte tag: a 5-byte secret gives a
    // 34-byte blob.
    std::vector<std::uint8_t> out(1 + kNonceSize + plaintext.size() + kTagSize);
    out[0] = kSecretBlobVersion;
    unsigned char* nonce = out.data() + 1;
    unsigned char* cipher = nonce + kNonceSize;
    if (!RandomBytes(nonce, kNonceSize))
        return SetError(error, "secret nonce cannot be generated");

    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int finalLen = 0;
    // The first update passes a null output, which feeds the description in as associated data;
    // GCM yields exactly as many ciphertext bytes as plaintext, checked through len + finalLen,
    // and the tag is written right after the ciphertext.
    const bool ok =
        ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
        EVP_EncryptUpdate(ctx.get(), nullptr, &len,
                          reinterpret_cast<const unsigned char*>(description.data()),
                          static_cast<int>(description.size())) == 1 &&
        EVP_EncryptUpdate(ctx.get(), cipher, &len, reinterpret_cast<const unsigned char*>(plaintext.data()),
                          static_cast<int>(plaintext.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx.get(), cipher + len, &finalLen) == 1 &&
        static_cast<std::size_t>(len + finalLen) == plaintext.size() &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, cipher + plaintext.size()) == 1;
    OPENSSL_cleanse(key.data(), key.size());
    if (!ok)
        return SetError(error, "secret encryption failed");
    *blob = std::move(out);
    return true;
}

bool UnprotectSecret(const std::vector<std::uint8_t>& blob, const std::string& description,
                     const std::filesystem::path& keyFile, std::string* plaintext, std::string* error) {
    if (plaintext == nullptr)
        return SetError(error, "missing plaintext output");
    // 29 bytes, the blob of an empty secret, is the smallest accepted size.
    if (blob.size() < 1 + kNonceSize + kTagSize || blob[0] != kSecretBlobVersion)
        return SetError(error, "secret blob is malformed");
    Key key{};
    // Only LoadKey is called here, so decrypting never creates a key file; a fresh key could not
    // open any existing blob.
    if (!LoadKey(keyFile, &key, error))
        return false;
    const unsigned char* nonce = blob.data() + 1;
    const unsigned char* cipher = nonce + kNonceSize;
    const std::size_t cipherSize = blob.size() - 1 - kNonceSize - kTagSize;
    std::array<unsigned char, kTagSize> tag{};
    // The tag comes from the blob's last 16 bytes and must be set before DecryptFinal, which is
    // where a wrong key, an altered byte or a different description makes the call fail.
    std::memcpy(tag.data(), cipher + cipherSize, kTagSize);

    std::string out(cipherSize, '\0');
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int finalLen = 0;
    const bool ok =
        ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &len,
                          reinterpret_cast<const unsigned char*>(description.data()),
                          static_cast<int>(description.size())) == 1 &&
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len, cipher,
                          static_cast<int>(cipherSize)) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + len, &finalLen) == 1;
    OPENSSL_cleanse(key.data(), key.size());
    if (!ok) {
        // Bytes decrypted before the tag check failed are wiped, so they never leave the function.
        OPENSSL_cleanse(out.data(), out.size());
        return SetError(error, "secret blob does not open under this key");
    }
    *plaintext = std::move(out);
    return true;
}

}  // namespace platform
