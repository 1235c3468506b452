#pragma once

// Small builders for exact-group tests: file entries, the paths of a group and a table-driven header probe.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "scan/result_group_assembly.h"

namespace dptest {

inline FileEntry Entry(const std::string& path, std::uint64_t size, const std::string& hash,
                       std::uint64_t mtime = 7) {
    FileEntry entry;
    entry.path = path;
    entry.size = size;
    entry.mtime = mtime;
    entry.hashText = hash;
    return entry;
}

inline std::vector<std::string> Paths(const SimilarImageGroup& group) {
    std::vector<std::string> paths;
    for (const DPFileRecord& record : group.files)
        paths.push_back(record.path);
    return paths;
}

// A header probe that answers from a table and counts its calls.
class ProbeHook {
public:
    explicit ProbeHook(std::map<std::string, std::pair<int, int>> sizes) : sizes_(std::move(sizes)) {}

    DP::ImageSizeProbe probe() {
        return [this](const std::filesystem::path& path, std::int32_t& w, std::int32_t& h) {
            ++calls;
            auto it = sizes_.find(path.string());
            if (it == sizes_.end())
                return false;
            w = it->second.first;
            h = it->second.second;
            return true;
        };
    }

    std::atomic<int> calls{0};

private:
    std::map<std::string, std::pair<int, int>> sizes_;
};

}  // namespace dptest
