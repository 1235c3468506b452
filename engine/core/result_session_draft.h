#pragma once

// The finished result of one run, as the scan engine builds it and the result saving writes it.

#include <cstdint>
#include <string>
#include <vector>

namespace DP {

// One file (or folder, in a "folder" group) of a result group.
struct ResultItemDraft {
    std::string pathUtf8;  // must not be empty in a local draft
    std::string cloudProviderId;
    std::string cloudAccount;
    std::string cloudRootId;
    std::string cloudFileId;
    std::string fileName;  // file-name part of the path
    std::string folder;    // parent folder part of the path
    uint64_t sizeBytes = 0;
    std::string folderNameUtf8;  // folder items: the folder path; empty for files
    int64_t mtime = 0;
    int32_t width = 0;
    int32_t height = 0;
    double score = 0.0;
    bool isRepresentative = false;
    bool isIgnored = false;
    bool isSelectedForDelete = false;
};

// One result group.
struct ResultGroupDraft {
    std::string groupType;               // the draft's mode text; never empty
    std::string category;                // "image", "document", "music", "video", "other" or "folder"
    std::vector<ResultItemDraft> items;  // first item = representative
    std::string coverPathUtf8;
    bool isIgnored = false;
    uint64_t itemCount = 0;
    uint64_t totalSizeBytes = 0;
    uint64_t selectedCount = 0;
    uint64_t selectedBytes = 0;
};

struct ResultSessionDraft {
    std::string sourceType;  // "local" or "cloud"
    std::string mode;        // "duplicate" or "similar"
    std::string rootPath;
    std::string cloudProvider;
    std::string cloudAccountId;
    std::string cloudRootsJson;
    int64_t scanTick = 0;
    uint64_t scannedFileCount = 0;
    std::vector<ResultGroupDraft> groups;  // file groups, then folder groups
};

// Other names under which the group and item records are known.
using ResultDraftGroup = ResultGroupDraft;
using ResultDraftItem = ResultItemDraft;

// Outcome of a successful save; all zero after a failed one.
struct SaveResultSessionResult {
    int64_t sessionId = 0;
    int64_t entityCount = 0;  // distinct file (or cloud file) rows the items were tied to
    int64_t groupCount = 0;
    int64_t itemCount = 0;
    int64_t matchedFileCount = 0;  // equals itemCount
    int64_t matchedTotalBytes = 0;
};

}  // namespace DP
