#pragma once

// Content hashing of the scanned files that could have a twin.
//
// A file of up to 131072 bytes is hashed whole with XXH3. A larger file first gets a sample hash of three
// 4096-byte reads (start, middle, end), mixed with its candidate key; files that share candidate key and
// sample hash are then hashed over their whole content, and that whole-content hash is their hash text.
// Two files whose bytes differ therefore never share a hash text (save for a 64-bit collision).

#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/common_unit.h"
#include "core/scanned_file.h"
#include "core/scans_progress.h"

namespace platform {
struct IoCancelSlot;
}

namespace DP {

inline constexpr std::uint64_t kWholeHashMaxBytes = 131072;
inline constexpr std::uint64_t kHashSampleBytes = 4096;

// Shared by the hash workers of one HashCandidateFiles call and its cancel watcher. The caller creates a
// fresh one per call; when the call returns the registry is empty again.
struct FileHashState {
    std::int32_t storageProfile = 0;
    std::mutex lock;
    // Registered reading threads by thread id; their blocked reads can be broken off.
    std::unordered_map<std::int64_t, platform::IoCancelSlot*> registry;
};

// Size, kind and canonical extension: what two files must share to be compared at all.
struct CandidateKey {
    std::uint64_t size = 0;
    std::int32_t flagtype = 0;
    std::string extension;  // CanonicalKeyExtension
    bool operator==(const CandidateKey&) const = default;
};
CandidateKey CandidateKeyOf(const ScannedFile& file);

// A candidate key with a hash text and a content class: files with equal keys hold the same bytes once
// their hashes are confirmed. The hash text is viewed, not copied.
struct ContentKey {
    CandidateKey candidate;
    std::string_view hash;
    std::uint32_t contentClass = 0;
    bool operator==(const ContentKey&) const = default;
};
struct ContentKeyHash {
    std::size_t operator()(const ContentKey& key) const noexcept;
};

// The lists of two or more of the given files that share `keyOf(file)`, each in the given order. The files
// are sorted by the key's hash, so that equal keys are neighbours; a flat sort touches far less memory
// than a map of every file.
template <typename KeyOf>
std::vector<std::vector<std::size_t>> FilesSharingKey(const std::vector<ScannedFile>& files,
                                                      const std::vector<std::size_t>& indices, KeyOf keyOf) {
    std::vector<std::pair<std::size_t, std::size_t>> byHash;  // key hash, position in indices
    byHash.reserve(indices.size());
    for (std::size_t position = 0; position < indices.size(); ++position)
        byHash.emplace_back(ContentKeyHash{}(keyOf(files[indices[position]])), position);
    std::sort(byHash.begin(), byHash.end());
    std::vector<std::vector<std::size_t>> lists;
    for (std::size_t begin = 0, end = 0; begin < byHash.size(); begin = end) {
        while (end < byHash.size() && byHash[end].first == byHash[begin].first)
            ++end;
        if (end - begin < 2)
            continue;
        const std::size_t first = lists.size();
        std::vector<ContentKey> keys;
        for (std::size_t k = begin; k < end; ++k) {
            const std::size_t index = indices[byHash[k].second];
            ContentKey key = keyOf(files[index]);
            const auto same = std::find(keys.begin(), keys.end(), key);
            if (same == keys.end()) {
                keys.push_back(std::move(key));
                lists.push_back({index});
            } else {
                lists[first + static_cast<std::size_t>(same - keys.begin())].push_back(index);
            }
        }
    }
    std::erase_if(lists, [](const std::vector<std::size_t>& list) { return list.size() < 2; });
    return lists;
}

// Numbers for canonical extensions (CanonicalKeyExtension), one per distinct extension, found once per
// spelling of file_ext and kind.
class ExtensionNumbers {
public:
    std::uint32_t Of(const ScannedFile& file);

private:
    std::unordered_map<std::string, std::uint32_t> numberOfExtension_;
    std::unordered_map<std::string, std::uint32_t> numberOfSpelling_;  // file_ext, then the image flag
    // The spelling asked for last: files of one folder mostly share it.
    std::string lastSpelling_;
    std::uint32_t lastNumber_ = 0;
};

// The value of a hash text of 16 lower-case hexadecimal digits (FormatHash64); false for any other text.
bool HashTextValue(std::string_view text, std::uint64_t& value);

// As FilesSharingKey over ContentKey (the content class only when `byClass`, else 0), found by one sort on
// the key held as numbers beside each index. The lists come in key order. Empty when a file's hash text
// is not a FormatHash64 text: the caller then uses FilesSharingKey.
std::optional<std::vector<std::vector<std::size_t>>> FilesSharingContent(
    const std::vector<ScannedFile>& files, const std::vector<std::size_t>& indices, bool byClass);

// "size:flagtype:.ext" with image spellings folded (.jpeg/.jpe -> .jpg, .tiff -> .tif, .heif -> .heic).
std::string HashCandidateKey(const ScannedFile& file);
std::string CanonicalKeyExtension(const ScannedFile& file);
// Kind, canonical extension and content class of a hashed file: what, besides size and hash text, two
// files must share to be copies of each other.
std::string ExactContentKeyText(const ScannedFile& file);

// Indices (ascending, no repeats) of the unhashed files that share their candidate key with another
// unhashed file. Empty when cancelled.
std::vector<std::size_t> SelectHashCandidates(const std::vector<ScannedFile>& files,
                                              const ScansProgress* progress);

// Hashes the candidates with status 0 on max(workerCount, 1) threads and a cancel watcher, writing `hash`
// and `status` of each record. Returns false when a thread could not be started (threads already started
// are stopped and joined first); cancellation and unreadable files are not failures.
//
// `beforeByteCheck`, when set, is called on the calling thread with the lists of files that share key and
// hash, just before they are compared byte for byte; the files' paths, sizes and times stay unchanged
// until the call returns, and the comparison writes only their content class. `sharedHashLists`, when set,
// receives those lists (each in ascending order), whether or not a stop left them uncompared.
// Each file that could not be opened or read gets a log line; `unreadableFiles`, when set, is a sorted
// list of such files of the run: the files it holds are not tried again, and those found now join it.
using HashListsHook = std::function<void(const std::vector<std::vector<std::size_t>>& sharedHashLists)>;
bool HashCandidateFiles(FileHashState& state, std::int32_t workerCount,
                        CommonUnit::StorageProfile storageProfile, ScansProgress* progress,
                        std::vector<ScannedFile>& files, const std::vector<std::size_t>& candidates,
                        const HashListsHook& beforeByteCheck = {},
                        std::vector<std::vector<std::size_t>>* sharedHashLists = nullptr,
                        std::vector<std::size_t>* unreadableFiles = nullptr);

// Hash text of one file as the first pass computes it: whole content up to 131072 bytes, otherwise the
// raw sample combination (not mixed with a key). Empty on failure or cancellation.
std::string HashFileXxh3(const std::string& pathUtf8, CommonUnit::StorageProfile storageProfile,
                         const ScansProgress* progress);

// Hash text of the whole content, read as a stream. Empty on failure, cancellation, or when the file
// does not hold exactly `expectedSize` bytes; `error` (when given) then gets the system error of an open
// or read that failed.
std::string HashWholeFileXxh3(const std::string& pathUtf8, std::uint64_t expectedSize,
                              CommonUnit::StorageProfile storageProfile, const ScansProgress* progress,
                              int* error = nullptr);

// The members (indices into files, in order) whose bytes equal the first member's; the first member
// itself when it can be read. Reads regardless of a stop; `byteBudget` is what it may read and is
// lowered by what it read (nothing is returned once it is spent).
std::vector<std::size_t> MembersMatchingFirst(const std::vector<ScannedFile>& files,
                                              const std::vector<std::size_t>& members,
                                              CommonUnit::StorageProfile profile, std::uint64_t& byteBudget);

// 16 lower-case hexadecimal digits.
std::string FormatHash64(std::uint64_t value);

// Breaks off the blocked reads of every registered thread; returns how many threads were signalled.
int CancelRegisteredReads(FileHashState& state);
// Registers the calling thread so that CancelRegisteredReads reaches its reads.
bool RegisterHashWorker(FileHashState& state, platform::IoCancelSlot& slot);
// Removes the calling thread from the registry.
void UnregisterHashWorker(FileHashState& state);

}  // namespace DP
