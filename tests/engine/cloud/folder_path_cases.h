#pragma once

// A provider's look-up of folders given by id over a table of cases: whether each id names a folder, and
// the folder's place in the drive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cloud/cloud_provider.h"

namespace dptest {

struct FolderPathCase {
    const char* name;
    std::string id;
    bool found;
    std::string path;  // empty: not below the drive's root, or no folder
};

using FolderPathLookUp = bool (*)(const DP::CloudRequestSender&, const std::string&, std::string*, std::string*);

inline void ExpectFolderPaths(FolderPathLookUp lookUp, const std::string& token,
                              const std::vector<FolderPathCase>& cases) {
    for (const FolderPathCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = "stale";
        std::string error;
        EXPECT_EQ(lookUp(DP::SendEachRequestOnce(token), c.id, &path, &error), c.found) << error;
        EXPECT_EQ(path, c.path);
        EXPECT_EQ(error.empty(), c.found) << error;
    }
}

}  // namespace dptest
