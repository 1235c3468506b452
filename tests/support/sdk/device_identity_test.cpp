/*
 * Tests PlaceholderDeviceIdProvider with fingerprint sources injected as lambdas: Value yields a
 * fixed text, and Missing fails with code 11. The tests check how the guid and the computer name
 * are normalised and hashed into a "win-" id, and the errors returned when no source exists. They
 * also check the fallback file holding a random guid, including a second process reading it
 * through the process-wide default path. DefaultPathReset clears that default after each test so
 * it does not carry into the next one.
 */
#include "device_identity.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "test_support.h"

using helmkit::FingerprintSource;
using helmkit::PlaceholderDeviceIdProvider;
using helmkit::Result;

namespace {

FingerprintSource Value(std::string v) {
    return [v] { return Result<std::string>{v, {}}; };
}
FingerprintSource Missing() {
    return [] { return helmkit::Fail<std::string>(11, "unavailable"); };
}

// Accepts "guid-" followed by a lowercase version-4 UUID: 41 characters, dashes at 13, 18, 23 and
// 28, hex digits everywhere else, and '4' at 19, the version position.
bool IsFallbackId(const std::string& id) {
    if (id.size() != 41 || id.rfind("guid-", 0) != 0)
        return false;
    for (std::size_t i = 5; i < id.size(); ++i) {
        const char c = id[i];
        const bool dash = i == 13 || i == 18 || i == 23 || i == 28;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return id[19] == '4';
}

class DefaultPathReset : public ::testing::Test {
protected:
    void TearDown() override { helmkit::SetDefaultDeviceIdFilePath(""); }
};

}  // namespace

TEST(DeviceIdentity, HashesInjectedSources) {
    const auto id = [](FingerprintSource guid, FingerprintSource name) {
        return PlaceholderDeviceIdProvider("", std::move(guid), std::move(name)).GetDeviceId();
    };
    const auto example = id(Value("0f8fad5b-d9cb-469f-a165-70867728950e"), Value("OFFICE-PC"));
    EXPECT_TRUE(example.ok());
    EXPECT_EQ(example.value, "win-e5d9c76e905cf58d");
    // Upper case, surrounding spaces and a line end in the guid, and the letter case of the name,
    // leave the id unchanged.
    EXPECT_EQ(id(Value(" 0F8FAD5B-D9CB-469F-A165-70867728950E\n"), Value("office-pc")).value, example.value);

    const auto name_only = id(Missing(), Value("OFFICE-PC"));
    EXPECT_TRUE(name_only.ok());
    EXPECT_EQ(name_only.value, "win-" + helmkit::Fnv1aHex("computer_name:office-pc"));
    EXPECT_NE(name_only.value, example.value);
    // A guid made only of spaces counts as missing, so only the name is hashed.
    EXPECT_EQ(id(Value("   "), Value("OFFICE-PC")).value, name_only.value);

    const auto sources = PlaceholderDeviceIdProvider("", Missing(), Missing()).CollectFingerprintSources();
    EXPECT_EQ(sources.error.code, 11);
    EXPECT_EQ(sources.error.message, "Unable to collect any stable device fingerprint sources");
    // No leading zeros: a hash with a zero top digit gives a shorter id.
    EXPECT_EQ(helmkit::Fnv1aHex(""), "cbf29ce484222325");
}

TEST_F(DefaultPathReset, NoSourceAndNoPath) {
    // With no source and an empty path, there is no fallback file to use, so the result is an
    // error with an empty value.
    const auto r = PlaceholderDeviceIdProvider("", Missing(), Missing()).GetDeviceId();
    EXPECT_EQ(r.error.code, 11);
    EXPECT_EQ(r.error.message, "No stable device fingerprint sources are available");
    EXPECT_TRUE(r.value.empty());
}

TEST_F(DefaultPathReset, FallbackFileIsCreatedOnceAndReadBack) {
    dptest::TempDir dir;
    const auto path = dir / "new/folder/device_id.dat";
    PlaceholderDeviceIdProvider provider(path.string(), Missing(), Missing());
    const auto first = provider.GetDeviceId();
    ASSERT_TRUE(first.ok()) << first.error.message;
    EXPECT_TRUE(IsFallbackId(first.value)) << first.value;
    EXPECT_EQ(dptest::ReadFile(path), first.value);  // no line end
    EXPECT_EQ(provider.GetDeviceId().value, first.value);
    // The created folder holds only device_id.dat, so making the id leaves no other file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);

    // A second process reads the same id through the process-wide default path.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        helmkit::SetDefaultDeviceIdFilePath(path.string());
        // An empty path here falls back to the default path set just above.
        const auto id = PlaceholderDeviceIdProvider("", Missing(), Missing()).GetDeviceId().value;
        // The child ends with _exit, so it runs none of the atexit handlers or test teardown it
        // copied from the parent.
        const ssize_t n = ::write(fds[1], id.data(), id.size());
        ::_exit(n == static_cast<ssize_t>(id.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    char buffer[64] = {};
    // The parent has closed its write end, so read returns at end of file if the child wrote
    // nothing; 64 bytes are enough for the 41-character id.
    const ssize_t n = ::read(fds[0], buffer, sizeof(buffer));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), first.value);

    // A padded file is trimmed; a white-space file is replaced.
    dptest::WriteFile(path, "  guid-kept\r\n");
    EXPECT_EQ(provider.GetDeviceId().value, "guid-kept");
    dptest::WriteFile(path, " \n\t");
    const auto replaced = provider.GetDeviceId();
    EXPECT_TRUE(IsFallbackId(replaced.value));
    EXPECT_NE(replaced.value, first.value);
    EXPECT_EQ(dptest::ReadFile(path), replaced.value);
}

TEST_F(DefaultPathReset, FallbackFolderThatCannotBeCreated) {
    dptest::TempDir dir;
    // A regular file stands where a folder of the path must be created, so creating file/sub
    // fails.
    dptest::WriteFile(dir / "file", "x");
    const auto r =
        PlaceholderDeviceIdProvider((dir / "file/sub/id.dat").string(), Missing(), Missing()).GetDeviceId();
    EXPECT_EQ(r.error.code, 11);
    EXPECT_EQ(r.error.message, "Failed to create fallback device id directory");
}

TEST_F(DefaultPathReset, ThisMachineGivesAStableIdWithoutAFile) {
    dptest::TempDir dir;
    const auto path = dir / "device_id.dat";
    helmkit::SetDefaultDeviceIdFilePath(path.string());
    PlaceholderDeviceIdProvider provider;
    const auto a = provider.GetDeviceId();
    const auto b = PlaceholderDeviceIdProvider().GetDeviceId();
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(a.value.rfind("win-", 0), 0u) << a.value;
    EXPECT_EQ(a.value, b.value);
    // The machine's real sources supply the id, so the fallback file at the default path is never
    // written.
    EXPECT_FALSE(std::filesystem::exists(path));
}
