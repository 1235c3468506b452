/*
 * Checks the default crypto, file-system and time providers against real inputs. Hashing is
 * checked both in one call and byte by byte through a stream, and digest text is checked for how
 * it is normalized. File reads and writes run under a temporary directory and are checked against
 * their exact error messages. The time provider is checked against clock readings taken around it.
 * Each test builds its own providers, so the tests share no state; the file-system test changes
 * the process's working directory for a single write and restores it at once.
 */
#include <gtest/gtest.h>

#include <chrono>

#include <unistd.h>

#include "crypto_provider.h"
#include "file_system_provider.h"
#include "test_support.h"
#include "time_provider.h"


TEST(CryptoProvider, Sha256Hex) {
    struct Case {
        std::string data;
        std::string digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // NUL bytes count: "a\0b" differs from "ab".
        {std::string("a\0b", 3), "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
    };
    helmkit::DefaultCryptoProvider crypto;
    // Each case is hashed twice, once through Sha256Hex and once by feeding Sha256Stream one char
    // at a time, and both must match the same digest; for the empty input the stream is finished
    // without any Update call.
    for (const auto& c : cases) {
        const auto r = crypto.Sha256Hex(c.data);
        EXPECT_TRUE(r.ok());
        EXPECT_EQ(r.value, c.digest) << c.data.size();
        helmkit::Sha256Stream stream;
        for (char ch : c.data)
            stream.Update(&ch, 1);
        EXPECT_EQ(stream.FinishHex(), c.digest);
    }
    EXPECT_NE(crypto.Sha256Hex(std::string("a\0b", 3)).value, crypto.Sha256Hex("ab").value);
}

TEST(CryptoProvider, NormalizesAnnouncedDigests) {
    const std::string lower(64, 'a');
    struct Case {
        std::string text;
        bool ok;
    };
    // Accepted text is trimmed of surrounding whitespace and lowercased, so the uppercase and
    // padded cases must come out equal to lower. Anything that is not exactly 64 hex digits after
    // trimming returns false, such as the 63-char, 65-char and 'g' cases.
    const Case cases[] = {
        {lower, true},
        {std::string(64, 'A'), true},
        {" \t" + lower + "\n", true},
        {"", false},
        {std::string(63, 'a'), false},
        {std::string(65, 'a'), false},
        {std::string(63, 'a') + "g", false},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(helmkit::NormalizeSha256Hex(c.text, out), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(out, lower);
        }
    }
}

TEST(FileSystemProvider, ReadsWritesAndReportsFailures) {
    dptest::TempDir dir;
    helmkit::DefaultFileSystemProvider files;

    // Writing three directories deep shows that WriteFile creates the missing parents. The
    // embedded NUL checks that content is written and read back by its length, not cut at the
    // first zero byte.
    const std::string deep = (dir / "a/b/c/file.bin").string();
    EXPECT_TRUE(files.WriteFile(deep, std::string("x\0y", 3)).ok());
    EXPECT_EQ(files.ReadFile(deep).value, std::string("x\0y", 3));
    EXPECT_TRUE(files.WriteFile(deep, "").ok());
    const auto empty = files.ReadFile(deep);
    EXPECT_TRUE(empty.ok());
    EXPECT_TRUE(empty.value.empty());

    // A bare file name goes to the current directory and creates nothing else.
    const auto cwd = std::filesystem::current_path();
    // The old directory is restored right after the write, so the rest of the test and the temp
    // dir cleanup see the original working directory.
    std::filesystem::current_path(dir.path());
    EXPECT_TRUE(files.WriteFile("bare.txt", "b").ok());
    std::filesystem::current_path(cwd);
    EXPECT_EQ(dptest::ReadFile(dir / "bare.txt"), "b");

    struct Case {
        helmkit::Error error;
        std::string message;
    };
    const std::string missing = (dir / "missing.bin").string();
    dptest::WriteFile(dir / "plain", "file");
    // Each case fails by a different route: a missing file on read, /dev/full which opens but
    // refuses the data, and a regular file used as a parent through both WriteFile and
    // CreateDirectories. All four must give code 10 and name their path.
    const Case cases[] = {
        {files.ReadFile(missing).error, "Failed to open file for read: " + missing},
        {files.WriteFile("/dev/full", "data that cannot fit"), "Failed to write file: /dev/full"},
        {files.WriteFile((dir / "plain/below").string(), "x"),
         "Failed to create parent directories: " + (dir / "plain/below").string()},
        {files.CreateDirectories((dir / "plain/sub").string()),
         "Failed to create directories: " + (dir / "plain/sub").string()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.code, 10) << c.message;
        EXPECT_EQ(c.error.message, c.message);
    }
    EXPECT_TRUE(files.CreateDirectories((dir / "a/b").string()).ok());
    EXPECT_TRUE(files.Exists((dir / "a/b").string()));
    EXPECT_FALSE(files.Exists(missing));
    // A path beneath a regular file reports false rather than an error.
    EXPECT_FALSE(files.Exists((dir / "plain/x").string()));
}

// Both readings come from the system clock: std::time reads a coarse clock that lags it by up to a tick,
// so just after a second begins it can still give the second before.
TEST(TimeProvider, NowIsBetweenTwoClockReadings) {
    const auto seconds = [] {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    const std::int64_t before = seconds();
    const std::int64_t now = helmkit::SystemTimeProvider().Now();
    const std::int64_t after = seconds();
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
}
