#pragma once

// The image feature rows of files a run removed.

#include <string>
#include <vector>

struct sqlite3;

namespace DP::ResultDbOps {

// Drops the image feature rows of the paths in one transaction; failures are not reported.
void dropImageFeaturesOfPaths(sqlite3* db, const std::vector<std::string>& paths);

}  // namespace DP::ResultDbOps
