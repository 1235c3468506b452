// The keys files are grouped by before and after hashing: candidate key, hash text, content class.

#include <xxhash.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>

#include "scan/file_hasher.h"
#include "scan/file_hasher_detail.h"
#include "scan/local_file_filter.h"
#include "scan/worker_threads.h"

namespace DP {
namespace {

// Folds image spellings to one extension, e.g. ".jpe" and ".jpeg" both become ".jpg"; it returns
// false and leaves `folded` untouched for any other extension. CanonicalKeyExtension asks this
// only for image files, so a ".jpeg" of another kind keeps its own spelling.
bool IsImageKeyFold(const std::string& ext, std::string& folded) {
    if (ext == ".jpg" || ext == ".jpeg" || ext == ".jpe") {
        folded = ".jpg";
        return true;
    }
    if (ext == ".tif" || ext == ".tiff") {
        folded = ".tif";
        return true;
    }
    if (ext == ".heic" || ext == ".heif") {
        folded = ".heic";
        return true;
    }
    return false;
}

}  // namespace

std::string FormatHash64(std::uint64_t value) {
    // "%016llx" without the formatter: this runs once for every hashed file.
    std::string text(16, '0');
    for (int i = 15; i >= 0; --i, value >>= 4)
        text[static_cast<std::size_t>(i)] = "0123456789abcdef"[value & 0xf];
    return text;
}

std::string CanonicalKeyExtension(const ScannedFile& file) {
    // The listed file_ext comes first; only when it is empty is the extension taken from the path
    // and lower-cased. Normalizing happens after that, so both sources are normalized the same
    // way.
    std::string ext = file.file_ext;
    if (ext.empty())
        ext = CommonUnit::LowerExtensionWithoutDot(std::filesystem::path(file.path));
    ext = NormalizeExtension(ext);
    std::string folded;
    if (file.flagtype == kFlagTypeImage && IsImageKeyFold(ext, folded))
        return folded;
    return ext;
}

std::string ExactContentKeyText(const ScannedFile& file) {
    // Size and hash text are left out of this key, so callers have to compare them alongside it.
    return std::to_string(file.flagtype) + ":" + CanonicalKeyExtension(file) + ":" +
           std::to_string(file.contentClass);
}

std::string HashCandidateKey(const ScannedFile& file) {
    // A 5000-byte image listed as ".jpeg" gives "5000:" followed by its flagtype and ":.jpg".
    return std::to_string(static_cast<std::int64_t>(file.size)) + ":" + std::to_string(file.flagtype) + ":" +
           CanonicalKeyExtension(file);
}

CandidateKey CandidateKeyOf(const ScannedFile& file) {
    return {file.size, file.flagtype, CanonicalKeyExtension(file)};
}

std::size_t ContentKeyHash::operator()(const ContentKey& key) const noexcept {
    // Size seeds the hash of the hash text, and that result seeds the hash of the extension.
    // Content class (high 32 bits) and flagtype (low 32 bits) are packed into one word and mixed
    // in. Equal keys always hash equally, but different keys can collide, which is why
    // FilesSharingKey checks operator== within each run.
    std::uint64_t seed = XXH3_64bits_withSeed(key.hash.data(), key.hash.size(), key.candidate.size);
    seed = XXH3_64bits_withSeed(key.candidate.extension.data(), key.candidate.extension.size(), seed);
    return static_cast<std::size_t>(seed ^ ((static_cast<std::uint64_t>(key.contentClass) << 32 |
                                             static_cast<std::uint32_t>(key.candidate.flagtype)) *
                                            0x9E3779B97F4A7C15ull));
}

std::uint32_t ExtensionNumbers::Of(const ScannedFile& file) {
    const auto number = [this](std::string canonical) {
        // try_emplace leaves an existing number alone, so numbers are 0, 1, 2 ... in the order the
        // canonical extensions first appear.
        return numberOfExtension_.try_emplace(std::move(canonical), numberOfExtension_.size()).first->second;
    };
    if (file.file_ext.empty())
        return number(CanonicalKeyExtension(file));
    // The image flag is part of the spelling because it decides folding: image ".jpeg" and image
    // ".jpg" share a number, while a non-image ".jpeg" gets a different one.
    const char flag = file.flagtype == kFlagTypeImage ? '\1' : '\0';
    // lastSpelling_ holds file_ext plus one flag byte. An empty lastSpelling_ can never match,
    // since file_ext is non-empty here.
    if (lastSpelling_.size() == file.file_ext.size() + 1 && lastSpelling_.back() == flag &&
        lastSpelling_.compare(0, file.file_ext.size(), file.file_ext) == 0)
        return lastNumber_;
    std::string spelling = file.file_ext;
    spelling.push_back(flag);
    const auto known = numberOfSpelling_.find(spelling);
    const std::uint32_t assigned =
        known != numberOfSpelling_.end() ? known->second : number(CanonicalKeyExtension(file));
    if (known == numberOfSpelling_.end())
        numberOfSpelling_.emplace(spelling, assigned);
    lastSpelling_ = std::move(spelling);
    lastNumber_ = assigned;
    return assigned;
}

bool HashTextValue(std::string_view text, std::uint64_t& value) {
    if (text.size() != 16)
        return false;
    value = 0;
    for (const char c : text) {
        // Only lower-case digits are accepted, so "00000000000000FF" is rejected while
        // "00000000000000ff" gives 255.
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0)
            return false;
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    return true;
}

std::optional<std::vector<std::vector<std::size_t>>> FilesSharingContent(
    const std::vector<ScannedFile>& files, const std::vector<std::size_t>& indices, bool byClass) {
    struct Entry {
        std::uint64_t size;
        std::uint64_t hash;
        std::int32_t flagtype;
        std::uint32_t extension;
        std::uint32_t contentClass;
        std::uint32_t position;  // in indices: keeps each list in the given order
        // Position is left out of Key, so runs group by key alone; operator< still uses it to
        // break ties, which keeps each list in the given order.
        auto Key() const { return std::tie(size, hash, flagtype, extension, contentClass); }
        bool operator<(const Entry& other) const {
            return std::tie(size, hash, flagtype, extension, contentClass, position) <
                   std::tie(other.size, other.hash, other.flagtype, other.extension, other.contentClass,
                            other.position);
        }
    };
    // Positions are stored in 32 bits, so a larger index list cannot be represented.
    if (indices.size() > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    ExtensionNumbers extensions;
    std::vector<Entry> entries;
    entries.reserve(indices.size());
    for (std::size_t position = 0; position < indices.size(); ++position) {
        const ScannedFile& file = files[indices[position]];
        std::uint64_t hash = 0;
        // A single hash text that FormatHash64 could not have produced gives up the whole numeric
        // pass.
        if (!HashTextValue(std::string_view(file.hash), hash))
            return std::nullopt;
        entries.push_back({file.size, hash, file.flagtype, extensions.Of(file),
                           byClass ? file.contentClass : 0, static_cast<std::uint32_t>(position)});
    }
    // Size comes first in the tuple, then the hash, so the lists come out ordered by size and then
    // by hash value.
    SortOnThreads(entries, kSortThreads, std::less<Entry>());
    std::vector<std::vector<std::size_t>> lists;
    for (std::size_t begin = 0, end = 0; begin < entries.size(); begin = end) {
        while (end < entries.size() && entries[end].Key() == entries[begin].Key())
            ++end;
        if (end - begin < 2)
            continue;
        std::vector<std::size_t>& list = lists.emplace_back();
        list.reserve(end - begin);
        for (std::size_t k = begin; k < end; ++k)
            list.push_back(indices[entries[k].position]);
    }
    return lists;
}

std::vector<std::size_t> SelectHashCandidates(const std::vector<ScannedFile>& files,
                                              const ScansProgress* progress) {
    // The key is held beside each index as numbers, the canonical extension numbered once per spelling:
    // one sort then makes files of one key neighbours without going back to the records.
    struct Entry {
        std::uint64_t size;
        std::int32_t flagtype;
        std::uint32_t extension;
        std::size_t index;
        bool operator<(const Entry& other) const {
            return std::tie(size, flagtype, extension, index) <
                   std::tie(other.size, other.flagtype, other.extension, other.index);
        }
        bool SameKey(const Entry& other) const {
            return size == other.size && flagtype == other.flagtype && extension == other.extension;
        }
    };
    ExtensionNumbers extensions;
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Cancellation is checked for every file and again before the sort; either way the result
        // is empty, which means no candidates.
        if (IsProgressCancelled(progress))
            return {};
        const ScannedFile& file = files[i];
        if (file.status == kScannedFileNotHashed)
            entries.push_back({file.size, file.flagtype, extensions.Of(file), i});
    }
    if (IsProgressCancelled(progress))
        return {};
    SortOnThreads(entries, kSortThreads, std::less<Entry>());
    // Marking by file index lets the final scan yield ascending indices without a second sort.
    // `count` counts the marked files and sizes the output exactly.
    std::vector<char> chosen(files.size(), 0);
    std::size_t count = 0;
    for (std::size_t begin = 0, end = 0; begin < entries.size(); begin = end) {
        while (end < entries.size() && entries[end].SameKey(entries[begin]))
            ++end;
        // A key held by a single unhashed file has no possible twin, so that file is never hashed.
        if (end - begin >= 2)
            for (std::size_t k = begin; k < end; ++k, ++count)
                chosen[entries[k].index] = 1;
    }
    std::vector<std::size_t> out;
    out.reserve(count);
    for (std::size_t i = 0; i < chosen.size(); ++i)
        if (chosen[i])
            out.push_back(i);
    return out;
}

// The given files by candidate key and hash text (lists of two or more, each in the given order).
std::vector<std::vector<std::size_t>> hash_detail::FilesByHash(const std::vector<ScannedFile>& files,
                                                               const std::vector<std::size_t>& indices) {
    // The numeric path handles the usual case.
    if (auto lists = FilesSharingContent(files, indices, false))
        return std::move(*lists);
    // This is the fallback when a hash text is not a FormatHash64 text or there are too many
    // indices. Its ContentKey views file.hash, so `files` must stay unchanged while this runs.
    return FilesSharingKey(files, indices, [](const ScannedFile& file) {
        return ContentKey{CandidateKeyOf(file), file.hash, 0};
    });
}

}  // namespace DP
