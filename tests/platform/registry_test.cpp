/*
 * Exercises a registry kept as one JSON file. Key paths match regardless of letter case, a leading
 * HKEY_CURRENT_USER or HKCU, or a trailing backslash. Values keep their type, and each write
 * merges into what is already stored. A file that fails to parse, is nested more than 16 deep or
 * is larger than 1048576 bytes is moved aside to registry.json.broken. Reads then find nothing and
 * the next write starts a new file. Separate RegistryFile objects on one path can write at the
 * same time without losing values.
 */
#include <gtest/gtest.h>
#include <thread>

#include "platform/registry.h"
#include "test_support.h"

namespace {

using platform::RegistryFile;
using platform::RegistryValue;

TEST(RegistryFileTest, WrittenValuesReadBackWhateverTheCaseOrHivePrefix) {
    dptest::TempDir dir;
    RegistryFile registry(dir / "new" / "registry.json");
    // Reading when the file is absent gives no value instead of an error.
    EXPECT_FALSE(registry.ReadString("Software\\Vuradad", "Language")) << "no file yet";

    ASSERT_TRUE(registry.Write(
        "HKEY_CURRENT_USER\\SOFTWARE\\Vuradad\\Zazired Uvadevive Ruzere",
        {{"Language", RegistryValue(std::string("de"))}, {"Count", RegistryValue(std::int64_t(7))}}));
    EXPECT_EQ(registry.ReadString("software\\VURADAD\\zazired uvadevive ruzere", "language"), "de");
    EXPECT_EQ(registry.ReadInteger("HKCU\\SOFTWARE\\Vuradad\\Zazired Uvadevive Ruzere\\", "COUNT"), 7);
    // A string stored under a name is not returned as an integer; the typed read fails.
    EXPECT_FALSE(registry.ReadInteger("SOFTWARE\\Vuradad\\Zazired Uvadevive Ruzere", "Language"))
        << "wrong type";

    // A second write keeps the other values and the stored spelling of the names.
    ASSERT_TRUE(registry.Write("software\\vuradad\\zazired uvadevive ruzere",
                               {{"LANGUAGE", RegistryValue(std::string("fr"))}}));
    EXPECT_EQ(registry.ReadString("SOFTWARE\\Vuradad\\Zazired Uvadevive Ruzere", "Language"), "fr");
    EXPECT_EQ(registry.ReadInteger("SOFTWARE\\Vuradad\\Zazired Uvadevive Ruzere", "Count"), 7);
    const std::string text = dptest::ReadFile(dir / "new" / "registry.json");
    EXPECT_NE(text.find("\"Language\": \"fr\""), std::string::npos) << text;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "new"), {}), 2)
        << "file and lock, no temporary";
}

TEST(RegistryFileTest, SubKeysListTheDirectChildren) {
    dptest::TempDir dir;
    dptest::WriteFile(dir / "registry.json", R"({
        "Software\\Microsoft\\OneDrive\\Accounts\\Personal": {"UserFolder": "/home/u/OneDrive"},
        "Software\\Microsoft\\OneDrive\\Accounts\\Business1\\Tenants\\X": {"a": 1},
        "Software\\Microsoft\\OneDrive\\AccountsOld": {"b": 2}
    })");
    RegistryFile registry(dir / "registry.json");
    EXPECT_EQ(registry.SubKeys("HKEY_CURRENT_USER\\software\\microsoft\\onedrive\\accounts"),
              (std::vector<std::string>{"Business1", "Personal"}));
    EXPECT_EQ(registry.ReadString("Software\\Microsoft\\OneDrive\\Accounts\\Personal", "UserFolder"),
              "/home/u/OneDrive");
}

TEST(RegistryFileTest, BadInputAndBrokenFiles) {
    dptest::TempDir dir;
    RegistryFile registry(dir / "registry.json");
    std::string error;
    EXPECT_FALSE(registry.Write("  ", {{"A", RegistryValue(std::int64_t(1))}}, &error));
    // A path that is blank, or is only a hive name, is refused before any file is created.
    EXPECT_FALSE(registry.Write("HKEY_CURRENT_USER\\", {{"A", RegistryValue(std::int64_t(1))}}, &error));
    EXPECT_FALSE(std::filesystem::exists(dir / "registry.json"));

    dptest::WriteFile(dir / "registry.json", "[not an object");
    EXPECT_FALSE(registry.ReadString("K", "A"));
    ASSERT_TRUE(registry.Write("K", {{"A", RegistryValue(std::string("x"))}}, &error)) << error;
    EXPECT_EQ(registry.ReadString("K", "A"), "x");
    // The unparsable file is kept byte for byte under the .broken name, and the write starts a new
    // file with only the new value.
    EXPECT_EQ(dptest::ReadFile(dir / "registry.json.broken"), "[not an object");
}

TEST(RegistryFileTest, FilesBeyondTheSizeOrDepthBoundAreSetAside) {
    const auto nested = [](int depth) {
        // The outer object plus depth-1 arrays gives total nesting of depth; nested(16) has 15
        // arrays and is accepted, nested(17) is one level past the bound.
        return R"({"K": {"A": "old"}, "deep": )" + std::string(depth - 1, '[') + std::string(depth - 1, ']') +
               "}";
    };
    const auto padded = [](std::size_t size) {  // a valid file of exactly `size` bytes
        const std::string head = R"({"K": {"A": "old"}, "pad": ")";
        // Head, filler x's and the two closing characters add up to exactly size bytes; with size
        // 1048576 the filler is 1048576 - 30 - 2 bytes.
        return head + std::string(size - head.size() - 2, 'x') + "\"}";
    };
    const struct {
        const char* name;
        std::string text;
        bool kept;
        bool written = true;
    } cases[] = {
        {"deeply nested", nested(200000), false},
        {"one level too deep", nested(17), false},
        {"as deep as allowed", nested(16), true},
        {"brackets inside a text do not count",
         R"({"K": {"A": "old", "B": ")" + std::string(100, '[') + "\"}}", true},
        {"one byte too large", padded((1 << 20) + 1), false},
        // Read, but a write would pass the bound: refused, the file stays as it is.
        {"as large as allowed", padded(1 << 20), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dptest::TempDir dir;
        RegistryFile registry(dir / "registry.json");
        dptest::WriteFile(dir / "registry.json", c.text);
        EXPECT_EQ(registry.ReadString("K", "A"), c.kept ? std::optional<std::string>("old") : std::nullopt);
        std::string error;
        // A write adds "B" to whatever the read kept; for a set-aside file, "A" is lost and only
        // "B" remains.
        ASSERT_EQ(registry.Write("K", {{"B", RegistryValue(std::string("new"))}}, &error), c.written);
        if (!c.written) {
            // The file already sits at the 1048576-byte limit, so adding "B":"new" would pass it;
            // the write is refused and the file is left untouched.
            EXPECT_EQ(error, "registry file would exceed 1048576 bytes");
            EXPECT_EQ(dptest::ReadFile(dir / "registry.json"), c.text);
            continue;
        }
        EXPECT_EQ(registry.ReadString("K", "B"), "new");
        EXPECT_EQ(registry.ReadString("K", "A"), c.kept ? std::optional<std::string>("old") : std::nullopt);
        EXPECT_EQ(std::filesystem::exists(dir / "registry.json.broken"), !c.kept);
        if (!c.kept) {
            EXPECT_EQ(dptest::ReadFile(dir / "registry.json.broken"), c.text);
        }
    }
}

TEST(RegistryFileTest, ConcurrentWritersLoseNoValue) {
    dptest::TempDir dir;
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        // Each thread has its own RegistryFile object, so losing no value requires the
        // read-merge-write of each call to be serialized through the file itself.
        writers.emplace_back([&, t] {
            RegistryFile registry(dir / "registry.json");
            for (int i = 0; i < 10; ++i)
                registry.Write("K" + std::to_string(t),
                               {{"V" + std::to_string(i), RegistryValue(std::int64_t(i))}});
        });
    }
    for (auto& w : writers)
        w.join();
    RegistryFile registry(dir / "registry.json");
    // All 40 values (4 keys with 10 values each) must be present.
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(registry.ReadInteger("K" + std::to_string(t), "V" + std::to_string(i)), i);
}

}  // namespace
