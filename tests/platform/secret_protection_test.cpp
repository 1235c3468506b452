/*
 * Tests sealing secrets with a 32-byte key kept in a file. The first ProtectSecret call creates
 * the key file, and any missing folders, with mode 0600. UnprotectSecret opens only blobs made
 * with the same key, version byte and purpose string, and it leaves the output alone when it
 * fails. Both calls refuse a key file that others can read or that has the wrong size. When
 * several threads call at once with no key file yet, they all end up using one key.
 */
#include "platform/secret_protection.h"

#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using platform::ProtectSecret;
using platform::UnprotectSecret;

constexpr const char* kPurpose = "Test Token";

TEST(SecretProtectionTest, RoundTripCreatesPrivateKeyFileOnce) {
    dptest::TempDir dir;
    const auto keyFile = dir / "nested/app/secret.key";
    for (const std::string& secret :
         {std::string("refresh-token-1/+="), std::string(), std::string(5000, 'x')}) {
        std::vector<std::uint8_t> blob;
        std::string error;
        ASSERT_TRUE(ProtectSecret(secret, kPurpose, keyFile, &blob, &error)) << error;
        EXPECT_EQ(blob[0], platform::kSecretBlobVersion);
        // A blob is the secret plus 29 bytes: a version byte, 12 bytes, then the secret's length
        // and 16 more; "token" gives 34 bytes, a 5000-byte secret gives 5029.
        EXPECT_EQ(blob.size(), 1 + 12 + secret.size() + 16);
        if (!secret.empty()) {
            // The secret must not appear in the blob as plain text; the empty secret is skipped
            // because any text contains it.
            EXPECT_EQ(std::string(blob.begin(), blob.end()).find(secret), std::string::npos);
        }
        // Setting the output to a different value first shows that the call overwrites it rather
        // than appending.
        std::string plain = "stale";
        ASSERT_TRUE(UnprotectSecret(blob, kPurpose, keyFile, &plain, &error)) << error;
        EXPECT_EQ(plain, secret);
    }
    struct stat st {};
    ASSERT_EQ(::stat(keyFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);

    // The same secret twice gives two different blobs (fresh nonce), both readable.
    std::vector<std::uint8_t> a, b;
    ASSERT_TRUE(ProtectSecret("same", kPurpose, keyFile, &a, nullptr));
    ASSERT_TRUE(ProtectSecret("same", kPurpose, keyFile, &b, nullptr));
    EXPECT_NE(a, b);
}

TEST(SecretProtectionTest, RefusesForeignAlteredOrMalformedBlobs) {
    dptest::TempDir dir;
    const auto keyFile = dir / "secret.key";
    const auto otherKey = dir / "other/secret.key";
    std::vector<std::uint8_t> blob, foreign;
    ASSERT_TRUE(ProtectSecret("token", kPurpose, keyFile, &blob, nullptr));
    ASSERT_TRUE(ProtectSecret("token", kPurpose, otherKey, &foreign, nullptr));

    auto flipped = blob;
    // In the 34-byte blob of "token", byte 20 falls among the last 16 bytes, past the 13-byte
    // start and the 5 body bytes.
    flipped[20] ^= 0x01;
    auto badVersion = blob;
    badVersion[0] = 2;
    const struct {
        const char* name;
        std::vector<std::uint8_t> blob;
        std::string purpose;
    } cases[] = {
        {"another key", foreign, kPurpose},
        {"altered byte", flipped, kPurpose},
        {"other version", badVersion, kPurpose},
        {"too short", std::vector<std::uint8_t>(blob.begin(), blob.begin() + 20), kPurpose},
        {"empty", {}, kPurpose},
        {"other purpose", blob, "Other"},
    };
    for (const auto& c : cases) {
        std::string plain = "unchanged", error;
        EXPECT_FALSE(UnprotectSecret(c.blob, c.purpose, keyFile, &plain, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        EXPECT_EQ(plain, "unchanged") << c.name;
    }
    std::string plain;
    // A missing key file is not created on reading; the read fails.
    EXPECT_FALSE(UnprotectSecret(blob, kPurpose, dir / "missing.key", &plain, nullptr));
}

TEST(SecretProtectionTest, KeyFileReadableByOthersOrWrongSizeIsRefused) {
    dptest::TempDir dir;
    const auto keyFile = dir / "secret.key";
    std::vector<std::uint8_t> blob;
    ASSERT_TRUE(ProtectSecret("token", kPurpose, keyFile, &blob, nullptr));
    std::string plain, error;

    ASSERT_EQ(::chmod(keyFile.c_str(), 0644), 0);
    EXPECT_FALSE(UnprotectSecret(blob, kPurpose, keyFile, &plain, &error));
    EXPECT_NE(error.find("not private"), std::string::npos) << error;
    // Sealing with a readable key file fails as well, so the key is not used again until its mode
    // is fixed.
    EXPECT_FALSE(ProtectSecret("token", kPurpose, keyFile, &blob, &error));

    dptest::WriteFile(dir / "short.key", "0123");
    ASSERT_EQ(::chmod((dir / "short.key").c_str(), 0600), 0);
    // A key file of 4 bytes, not 32, is refused even at mode 0600.
    EXPECT_FALSE(ProtectSecret("token", kPurpose, dir / "short.key", &blob, &error));
    EXPECT_EQ(dptest::ReadFile(dir / "short.key"), "0123");  // never replaced: old blobs stay readable
}

TEST(SecretProtectionTest, ConcurrentFirstUseAgreesOnOneKey) {
    dptest::TempDir dir;
    const auto keyFile = dir / "secret.key";
    std::vector<std::vector<std::uint8_t>> blobs(8);
    std::vector<std::thread> threads;
    for (auto& blob : blobs)
        threads.emplace_back(
            [&] { EXPECT_TRUE(ProtectSecret("shared", kPurpose, keyFile, &blob, nullptr)); });
    for (auto& t : threads)
        t.join();
    for (const auto& blob : blobs) {
        std::string plain;
        EXPECT_TRUE(UnprotectSecret(blob, kPurpose, keyFile, &plain, nullptr));
        EXPECT_EQ(plain, "shared");
    }
    // One entry means the folder holds only the key file, whichever thread's key won.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no temporary left
}

}  // namespace
