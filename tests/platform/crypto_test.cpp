/*
 * Checks the SHA-256 wrapper against fixed input and digest pairs, from the empty string up to a
 * million 'a' bytes, and checks that it refuses a null input or output. Also checks that the
 * random-byte source writes the whole buffer, gives different bytes on two calls, and takes a null
 * pointer only with length zero.
 */
#include "platform/crypto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Writes each byte as two lowercase hex digits, high half first; for example 0xBA becomes "ba".
std::string Hex(const unsigned char* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 0x0F]);
    }
    return out;
}

}  // namespace

TEST(Crypto, Sha256MatchesPublishedVectors) {
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        unsigned char out[platform::kSha256DigestSize] = {};
        ASSERT_TRUE(platform::Sha256Digest(c.input.data(), c.input.size(), out));
        // On a mismatch the input size is printed, since the million-byte input is too long to
        // show.
        EXPECT_EQ(Hex(out, sizeof(out)), c.digest) << c.input.size();
    }
    unsigned char out[platform::kSha256DigestSize];
    // A null output, or a null input with a nonzero length, makes the call return false instead of
    // writing.
    EXPECT_FALSE(platform::Sha256Digest("abc", 3, nullptr));
    EXPECT_FALSE(platform::Sha256Digest(nullptr, 3, out));
}

TEST(Crypto, RandomBytesFillEveryByteAndDiffer) {
    std::vector<unsigned char> a(4096, 0), b(4096, 0);
    ASSERT_TRUE(platform::RandomBytes(a.data(), a.size()));
    ASSERT_TRUE(platform::RandomBytes(b.data(), b.size()));
    // Two 4096-byte fills are equal only if the source repeats itself.
    EXPECT_NE(a, b);
    // 4096 random bytes hold every value 0..255 with overwhelming probability only if the whole buffer is
    // written.
    std::vector<bool> seen(256, false);
    for (const auto byte : a)
        seen[byte] = true;
    // A given value is missing from 4096 uniform bytes with chance about (255/256)^4096, roughly
    // 1.1e-7, so about 3e-5 for any of the 256.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 256);
    EXPECT_TRUE(platform::RandomBytes(nullptr, 0));
    EXPECT_FALSE(platform::RandomBytes(nullptr, 8));
}
