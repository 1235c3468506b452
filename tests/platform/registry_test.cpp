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
    EXPECT_FALSE(registry.ReadString("Software\\Vuradad", "Language")) << "no file yet";

    ASSERT_TRUE(registry.Write(
        "HKEY_CURRENT_USER\\SOFTWARE\\Vuradad\\Zazired Uvadevive Ruzere",
        {{"Language", RegistryValue(std::string("de"))}, {"Count", RegistryValue(std::int64_t(7))}}));
    EXPECT_EQ(registry.ReadString("software\\VURADAD\\zazired uvadevive ruzere", "language"), "de");
    EXPECT_EQ(registry.ReadInteger("HKCU\\SOFTWARE\\Vuradad\\Zazired Uvadevive Ruzere\\", "COUNT"), 7);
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
    EXPECT_FALSE(registry.Write("HKEY_CURRENT_USER\\", {{"A", RegistryValue(std::int64_t(1))}}, &error));
    EXPECT_FALSE(std::filesystem::exists(dir / "registry.json"));

    dptest::WriteFile(dir / "registry.json", "[not an object");
    EXPECT_FALSE(registry.ReadString("K", "A"));
    ASSERT_TRUE(registry.Write("K", {{"A", RegistryValue(std::string("x"))}}, &error)) << error;
    EXPECT_EQ(registry.ReadString("K", "A"), "x");
    EXPECT_EQ(dptest::ReadFile(dir / "registry.json.broken"), "[not an object");
}

TEST(RegistryFileTest, ConcurrentWritersLoseNoValue) {
    dptest::TempDir dir;
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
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
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(registry.ReadInteger("K" + std::to_string(t), "V" + std::to_string(i)), i);
}

}  // namespace
