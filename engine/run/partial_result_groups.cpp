// The bounded exact groups a stopped run still hands over.
#include <algorithm>
#include <memory>
#include <unordered_map>

#include "run/duplicate_flow.h"
#include "scan/file_hasher.h"
#include "scan/result_group_assembly.h"

namespace DP {

PartialGroupCheck ConfirmPartialGroupsOnDisk(const std::vector<ScannedFile>& files,
                                             CommonUnit::StorageProfile profile) {
    // The byte allowance sits in a shared counter given to `MembersMatchingFirst` on every call,
    // so each call of this check and of its copies sees the same counter. `files` is captured by
    // reference and must outlive the check.
    auto budget = std::make_shared<std::uint64_t>(kPartialConfirmBytes);
    return [&files, profile, budget](const std::vector<std::size_t>& members) {
        return MembersMatchingFirst(files, members, profile, *budget);
    };
}

std::vector<SimilarImageGroup> BuildPartialExactGroups(const std::vector<ScannedFile>& files,
                                                       const PartialGroupCheck& check) {
    // Would-be groups by size, hash text, kind and extension (a stop may have come before the
    // byte comparison of the hashing), as lists of file indices.
    struct Pending {
        // Index of the first file met with this content key.
        std::size_t firstIndex = 0;
        std::int64_t group = -1;  // position in groups, -1 while only one file was met
    };
    std::vector<std::vector<std::size_t>> groups;
    groups.reserve(kPartialMaxGroups);
    std::unordered_map<ExactContentKey, Pending, ExactContentKeyHash> byContent;
    // Indices stay below this size, because the loop stops once `visited` exceeds the visit cap,
    // which means i never reaches that cap.
    std::vector<std::string> keys(std::min<std::size_t>(files.size(), kPartialMaxVisitedFiles));
    std::uint64_t visited = 0;
    std::uint64_t grouped = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        ++visited;
        // Both caps are tested before each file is handled. Files with no hash still count toward
        // the visits.
        if (visited > kPartialMaxVisitedFiles || grouped >= kPartialMaxFiles)
            break;
        const ScannedFile& file = files[i];
        if (file.hash.empty())
            continue;
        keys[i] = HashCandidateKey(file);
        // The first file with a key is only remembered, the second opens a group holding both, and
        // any later one joins that group.
        auto [it, inserted] =
            byContent.try_emplace(ExactContentKey{file.size, file.hash, keys[i]}, Pending{i, -1});
        if (inserted)
            continue;
        Pending& pending = it->second;
        if (pending.group >= 0) {
            groups[static_cast<std::size_t>(pending.group)].push_back(i);
            ++grouped;
            continue;
        }
        // Opening a group takes two file slots. For example, with 9 of 10 slots used the whole
        // scan stops rather than skipping this pair.
        if (groups.size() >= kPartialMaxGroups || grouped + 2 > kPartialMaxFiles)
            break;
        pending.group = static_cast<std::int64_t>(groups.size());
        groups.push_back({pending.firstIndex, i});
        grouped += 2;
    }
    // Groups in the order of their first file in the list.
    std::sort(
        groups.begin(), groups.end(),
        [](const std::vector<std::size_t>& a, const std::vector<std::size_t>& b) { return a[0] < b[0]; });
    std::vector<SimilarImageGroup> confirmed;
    confirmed.reserve(groups.size());
    for (const std::vector<std::size_t>& members : groups) {
        // Without a check no member is confirmed, so nothing is handed over. A check may return a
        // subset, and fewer than two confirmed members drops the group.
        const std::vector<std::size_t> same = check ? check(members) : std::vector<std::size_t>{};
        if (same.size() < 2)
            continue;
        SimilarImageGroup group;
        group.score = 1.0f;
        for (std::size_t index : same)
            group.files.push_back(MakeFileRecord(files[index]));
        confirmed.push_back(std::move(group));
    }
    return confirmed;
}

// Groups keep their order and are moved out of the input. A group with fewer than two files is
// skipped, and a group larger than the slots left is cut to its first `left` files. For example,
// with 3 slots left a group of 5 keeps 3, while with 1 slot left the loop stops.
void CapGroupsForPartialResult(std::vector<SimilarImageGroup>* groups) {
    if (!groups || groups->empty())
        return;
    std::vector<SimilarImageGroup> kept;
    std::uint64_t files = 0;
    for (SimilarImageGroup& group : *groups) {
        if (kept.size() >= kPartialMaxGroups || files >= kPartialMaxFiles)
            break;
        if (group.files.size() < 2)
            continue;
        const std::uint64_t left = kPartialMaxFiles - files;
        if (group.files.size() > left) {
            if (left < 2)
                break;
            group.files.resize(static_cast<std::size_t>(left));
        }
        files += group.files.size();
        kept.push_back(std::move(group));
    }
    *groups = std::move(kept);
}

}  // namespace DP
