/*
 * Tests the file hashing stage: choosing candidate files that share a key of size, kind and folded
 * extension, hashing them with XXH3, and reporting progress, cancellation and unreadable files.
 * Files up to 131072 bytes get a whole-content hash. Larger files first get a hash of three
 * 4096-byte samples, and only twins whose samples agree are read again in full. The helpers build
 * records from paths and run selection, then hashing, with a fresh FileHashState whose worker
 * registry must be empty afterwards. Expected hash texts are computed here with XXH3, so the tests
 * fix both the sample positions and the way samples are combined.
 */
#include "scan/file_hasher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/io_cancel.h"
#include "progress_recorder.h"
#include "scan/local_file_scanner.h"
#include "scan/worker_threads.h"
#include "test_support.h"

namespace fs = std::filesystem;
using DP::CommonUnit::StorageProfile;

namespace {

// Builds a record without touching the disk, so the size is whatever the caller passes and may
// disagree with the file on disk. The lower-cased extension and the flag type derived from it are
// what HashCandidateKey reads, together with the size.
DP::ScannedFile Record(const fs::path& path, std::uint64_t size) {
    DP::ScannedFile r;
    r.SetPath(path.parent_path().string(), path.filename().string());
    r.size = size;
    r.file_ext = DP::CommonUnit::LowerExtensionWithoutDot(path);
    r.flagtype = DP::FlagTypeForExtension(r.file_ext);
    return r;
}

// Writes the bytes first, so the recorded size always equals the file's real length at the time of
// listing.
DP::ScannedFile WriteRecord(const fs::path& path, const std::string& bytes) {
    dptest::WriteFile(path, bytes);
    return Record(path, bytes.size());
}

// Reference whole-content hash, formatted the same way the hasher formats its own results, so the
// two texts can be compared directly.
std::string WholeHash(const std::string& bytes) {
    return DP::FormatHash64(XXH3_64bits(bytes.data(), bytes.size()));
}

// Runs selection and hashing as a caller would, with a fresh state. The registry check holds
// whether hashing succeeds, fails or is cancelled: every worker must have unregistered before
// HashCandidateFiles returns.
bool HashAll(std::vector<DP::ScannedFile>& files, StorageProfile profile = StorageProfile::Hdd,
             ScansProgress* progress = nullptr, int workers = 3) {
    DP::FileHashState state;
    const bool ok = DP::HashCandidateFiles(state, workers, profile, progress, files,
                                           DP::SelectHashCandidates(files, progress));
    EXPECT_TRUE(state.registry.empty());
    return ok;
}

// Covers the candidate key and candidate selection, including already hashed files and
// cancellation.
TEST(FileHasher, CandidateKeysFoldImageSpellingsOnly) {
    struct Case {
        std::string a;
        std::string b;
        bool sameKey;
    };
    // The jpg/jpeg/jpe, tif/tiff and heif/heic spellings fold to one key. Other extensions fold
    // only their case, png and jpg stay apart, and two files without an extension share a key.
    const std::vector<Case> cases = {
        {"a.jpg", "b.JPEG", true},  {"a.jpe", "b.jpg", true},  {"a.tif", "b.TIFF", true},
        {"a.heif", "b.heic", true}, {"a.txt", "b.log", false}, {"a.png", "b.jpg", false},
        {"a.txt", "b.TXT", true},   {"noext", "other", true},
    };
    for (const Case& c : cases) {
        const auto ka = DP::HashCandidateKey(Record(fs::path("/d") / c.a, 2048));
        const auto kb = DP::HashCandidateKey(Record(fs::path("/d") / c.b, 2048));
        EXPECT_EQ(ka == kb, c.sameKey) << ka << " " << kb;
        // Selection pairs exactly the files whose keys are equal, also with a kind that differs.
        std::vector<DP::ScannedFile> pair = {Record(fs::path("/d") / c.a, 2048),
                                             Record(fs::path("/d") / c.b, 2048)};
        // A lone file has no twin, so selection returns both indices when the keys match and none
        // otherwise.
        EXPECT_EQ(DP::SelectHashCandidates(pair, nullptr).size(), c.sameKey ? 2u : 0u) << ka << " " << kb;
        // A different flag type changes the key, so even the folded image spellings stop pairing.
        pair[1].flagtype = pair[0].flagtype + 1;
        EXPECT_TRUE(DP::SelectHashCandidates(pair, nullptr).empty()) << ka << " " << kb;
    }
    // The key text starts with the size and ends with the folded extension, here ".jpg" for a
    // ".JPEG" file.
    EXPECT_EQ(DP::HashCandidateKey(Record("/d/a.JPEG", 2048)), "2048:1:.jpg");

    // Only a.jpg and b.JPEG pair up. f.txt is already hashed and is left out, which leaves c.txt
    // alone at size 10. d.log has its own extension, and e.txt has its own size.
    std::vector<DP::ScannedFile> files = {Record("/d/a.jpg", 10), Record("/d/b.JPEG", 10),
                                          Record("/d/c.txt", 10), Record("/d/d.log", 10),
                                          Record("/d/e.txt", 20), Record("/d/f.txt", 10)};
    files[5].status = DP::kScannedFileHashed;
    EXPECT_EQ(DP::SelectHashCandidates(files, nullptr), (std::vector<std::size_t>{0, 1}));
    // A cancel flag set before selection makes it return nothing, not a partial list.
    ScansProgress cancelled;
    cancelled.cancelled.store(true);
    EXPECT_TRUE(DP::SelectHashCandidates(files, &cancelled).empty());
}

// Hash texts are zero-padded to 16 lower-case hex digits, and HashTextValue parses each one back
// to the same value, from 0 up to the all-ones value.
TEST(FileHasher, HashTextIsSixteenLowerCaseHexDigits) {
    const std::pair<std::uint64_t, const char*> cases[] = {{0, "0000000000000000"},
                                                           {0x1f, "000000000000001f"},
                                                           {0x0123456789abcdefull, "0123456789abcdef"},
                                                           {0xfedcba9876543210ull, "fedcba9876543210"},
                                                           {~std::uint64_t{0}, "ffffffffffffffff"}};
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(DP::FormatHash64(value), text);
        std::uint64_t parsed = 0;
        EXPECT_TRUE(DP::HashTextValue(text, parsed));
        EXPECT_EQ(parsed, value);
    }
}

// The numeric grouping finds the same lists as the key-text one: sizes, kinds, folded image spellings,
// hash values and content classes all keep files apart; other hash texts fall back.
TEST(FileHasher, NumericContentKeysGroupLikeTheKeyTexts) {
    // Builds 3 rounds × 7 names × 2 sizes = 42 hashed records. Round 2 gets another hash value
    // than rounds 0 and 1, and round 1's size-20 files get content class 1, so class matters only
    // when byClass is set.
    std::vector<DP::ScannedFile> files;
    const char* names[] = {"a.jpg", "b.JPEG", "c.jpe", "d.txt", "e.TXT", "f", "g"};
    for (int round = 0; round < 3; ++round)
        for (const char* name : names)
            for (std::uint64_t size : {10u, 20u}) {
                DP::ScannedFile file = Record(fs::path("/d") / std::to_string(round) / name, size);
                file.hash = DP::FormatHash64(round == 2 ? 7 : 9);
                file.contentClass = round == 1 && size == 20 ? 1 : 0;
                file.status = DP::kScannedFileHashed;
                files.push_back(file);
            }
    // Index 3 is round 0's b.JPEG of size 20. Giving it the document kind splits it from the other
    // folded jpg spellings of that size.
    files[3].flagtype = DP::kFlagTypeDocument;
    // Reversed indices keep either grouping from depending on input order. Both results are sorted
    // before they are compared.
    std::vector<std::size_t> indices(files.size());
    for (std::size_t i = 0; i < indices.size(); ++i)
        indices[i] = indices.size() - 1 - i;
    using Lists = std::vector<std::vector<std::size_t>>;
    const auto sorted = [](Lists lists) {
        std::sort(lists.begin(), lists.end());
        return lists;
    };
    // Without class, rounds 0 and 1 merge because they share a hash value. With class, round 1's
    // size-20 files form lists of their own.
    for (const bool byClass : {false, true}) {
        const auto numeric = DP::FilesSharingContent(files, indices, byClass);
        ASSERT_TRUE(numeric.has_value());
        const Lists texts = DP::FilesSharingKey(files, indices, [byClass](const DP::ScannedFile& file) {
            return DP::ContentKey{DP::CandidateKeyOf(file), file.hash, byClass ? file.contentClass : 0};
        });
        // More than four lists shows that the comparison covers real grouping, not just a few
        // trivial lists.
        EXPECT_GT(texts.size(), 4u);
        EXPECT_EQ(sorted(*numeric), sorted(texts)) << byClass;
    }
    // A hash text that is not 16 hex digits cannot become a number. The numeric path then gives no
    // result at all, rather than a partial one.
    files[5].hash = "keep";
    EXPECT_FALSE(DP::FilesSharingContent(files, indices, true).has_value());
}

TEST(FileHasher, DifferentBytesNeverShareAHashText) {
    dptest::TempDir tmp;
    const std::size_t mib = 1 << 20;
    // big1 and big2 share size and extension and agree at every sample, so only the whole-content
    // pass can tell them apart.
    const std::string base = dptest::RandomBytes(mib, 1);
    std::string changed = base;
    changed[300000] ^= 0x5A;  // outside every sample, under either storage profile
    const std::string small = dptest::RandomBytes(1000, 2);
    // The zero files form two pairs of equal content whose sizes differ. Both sizes are above
    // 131072, so these files are sampled.
    const std::string zeros200(200000, '\0');
    const std::string zeros300(300000, '\0');

    for (StorageProfile profile : {StorageProfile::Hdd, StorageProfile::Ssd}) {
        std::vector<DP::ScannedFile> files = {
            WriteRecord(tmp / "big1.bin", base),   WriteRecord(tmp / "big2.bin", changed),
            WriteRecord(tmp / "big3.bin", base),   WriteRecord(tmp / "s1.txt", small),
            WriteRecord(tmp / "s2.txt", small),    WriteRecord(tmp / "z1.dat", zeros200),
            WriteRecord(tmp / "z2.dat", zeros200), WriteRecord(tmp / "z3.dat", zeros300),
            WriteRecord(tmp / "z4.dat", zeros300), WriteRecord(tmp / "u.dat", dptest::RandomBytes(400000, 3)),
        };
        // Each profile places the middle sample differently, so both profiles are run against the
        // same expectations.
        ASSERT_TRUE(HashAll(files, profile));
        for (const auto& f : files) {
            if (f.path.find("u.dat") != std::string::npos)
                continue;  // no twin: never read
            EXPECT_EQ(f.status, DP::kScannedFileHashed) << f.path;
            EXPECT_EQ(f.hash.size(), 16u) << f.path;
        }
        // Twins above the boundary end with the hash of their whole content, which the sampled
        // hash alone would not equal.
        EXPECT_EQ(files[0].hash, WholeHash(base));
        EXPECT_EQ(files[2].hash, files[0].hash);
        EXPECT_EQ(files[1].hash, WholeHash(changed));
        EXPECT_NE(files[1].hash, files[0].hash);
        EXPECT_EQ(files[3].hash, WholeHash(small));
        EXPECT_EQ(files[4].hash, files[3].hash);
        EXPECT_EQ(files[5].hash, files[6].hash);
        EXPECT_EQ(files[7].hash, files[8].hash);
        EXPECT_NE(files[5].hash, files[7].hash);  // same samples, different sizes
        // u.dat has no other file with its key, so it is never a candidate and its hash stays
        // empty.
        EXPECT_TRUE(files[9].hash.empty());
    }
}

// Workers open a file relative to the folder they opened for the file before: files of equal names in
// other folders and records without a known folder and name still get their own bytes.
TEST(FileHasher, FilesOfEqualNamesInOtherFoldersKeepTheirOwnBytes) {
    dptest::TempDir dir;
    std::vector<DP::ScannedFile> files;
    std::vector<std::string> bytes;
    for (int folder = 0; folder < 3; ++folder)
        for (int name = 0; name < 3; ++name) {
            // Each file holds 300 copies of one letter chosen by (folder + name) % 4. Every file
            // has a twin in another folder: for example, d0/n1 and d1/n0 both hold 'b', and d0/n0
            // and d2/n2 both hold 'a'.
            bytes.push_back(std::string(300, static_cast<char>('a' + (folder + name) % 4)));
            files.push_back(WriteRecord(
                dir.path() / ("d" + std::to_string(folder)) / ("n" + std::to_string(name)), bytes.back()));
        }
    files[4].SetPath(files[4].path);  // no folder: opened by its path
    // A single worker walks all nine files in turn, so each open follows an open in another folder
    // or of another name.
    ASSERT_TRUE(HashAll(files, StorageProfile::Ssd, nullptr, 1));
    for (std::size_t i = 0; i < bytes.size(); ++i)
        EXPECT_EQ(files[i].hash, WholeHash(bytes[i])) << files[i].path;
}

TEST(FileHasher, LargeFileWithoutTwinKeepsAKeyedSampleHash) {
    dptest::TempDir tmp;
    const std::string zeros(200000, '\0');
    // a.bin and b.bin share a key, but their samples differ, so no whole-content pass runs. a.bin
    // keeps its sample hash.
    std::vector<DP::ScannedFile> files = {WriteRecord(tmp / "a.bin", zeros),
                                          WriteRecord(tmp / "b.bin", dptest::RandomBytes(200000, 9)),
                                          WriteRecord(tmp / "c.raw", zeros)};
    // c.raw has another extension: its own key, no twin; a.bin and b.bin differ in their samples.
    files.push_back(WriteRecord(tmp / "d.raw", dptest::RandomBytes(200000, 10)));
    ASSERT_TRUE(HashAll(files));
    EXPECT_EQ(files[0].status, DP::kScannedFileHashed);
    EXPECT_NE(files[0].hash, WholeHash(zeros));  // sample hash, not a claim about the whole content
    EXPECT_NE(files[0].hash, files[2].hash);     // same samples, different keys
}

TEST(FileHasher, WholeHashBoundaryAndSampleOffsets) {
    dptest::TempDir tmp;
    // 131072 bytes is still hashed whole. One byte more switches the file to sampling.
    const std::string exact = dptest::RandomBytes(131072, 4);
    const std::string above = dptest::RandomBytes(131073, 5);
    dptest::WriteFile(tmp / "exact.bin", exact);
    dptest::WriteFile(tmp / "above.bin", above);
    EXPECT_EQ(DP::HashFileXxh3((tmp / "exact.bin").string(), StorageProfile::Hdd, nullptr), WholeHash(exact));

    // Each sample is 4096 bytes. The combined value is ((last << 6) ^ middle) << 1, then XORed
    // with the first sample. The last sample starts at 131073 - 4096.
    auto sample = [&](std::size_t offset) { return XXH3_64bits(above.data() + offset, 4096); };
    auto combine = [&](std::size_t middle) {
        return DP::FormatHash64((((sample(131073 - 4096) << 6) ^ sample(middle)) << 1) ^ sample(0));
    };
    // For 131073 bytes, half the size is 65536. HDD centres the middle sample by subtracting 2048,
    // giving 63488. SSD starts the sample at 65536.
    EXPECT_EQ(DP::HashFileXxh3((tmp / "above.bin").string(), StorageProfile::Hdd, nullptr), combine(63488));
    EXPECT_EQ(DP::HashFileXxh3((tmp / "above.bin").string(), StorageProfile::Ssd, nullptr), combine(65536));
    // A file that cannot be opened gives an empty hash text instead of a failure.
    EXPECT_TRUE(DP::HashFileXxh3((tmp / "missing.bin").string(), StorageProfile::Hdd, nullptr).empty());

    // Twins above the boundary end with the whole-content hash.
    dptest::WriteFile(tmp / "above2.bin", above);
    std::vector<DP::ScannedFile> files = {Record(tmp / "above.bin", 131073),
                                          Record(tmp / "above2.bin", 131073)};
    // The two files agree at their samples, so the whole-content pass runs and replaces the sample
    // hash on both.
    ASSERT_TRUE(HashAll(files));
    EXPECT_EQ(files[0].hash, WholeHash(above));
    EXPECT_EQ(files[1].hash, WholeHash(above));
}

TEST(FileHasher, EmptyFilesShareTheHashOfNoBytes) {
    dptest::TempDir tmp;
    std::vector<DP::ScannedFile> files = {WriteRecord(tmp / "a.txt", ""), WriteRecord(tmp / "b.txt", "")};
    ASSERT_TRUE(HashAll(files));
    // Empty files get the hash of zero bytes and count as hashed, just like any other pair.
    EXPECT_EQ(files[0].hash, DP::FormatHash64(XXH3_64bits(nullptr, 0)));
    EXPECT_EQ(files[1].hash, files[0].hash);
    EXPECT_EQ(files[0].status, DP::kScannedFileHashed);

    // A pseudo-file reports size 0 and still gives bytes: it is not an empty file.
    std::vector<DP::ScannedFile> pseudo = {Record("/proc/self/status", 0), Record("/proc/self/stat", 0)};
    // The bytes read do not match the listed size of 0, so neither pseudo-file is given the
    // empty-content hash.
    ASSERT_TRUE(HashAll(pseudo));
    EXPECT_TRUE(pseudo[0].hash.empty());
    EXPECT_TRUE(pseudo[1].hash.empty());
}

// Checks progress messages, stage reports and the handling of indices that cannot be hashed.
TEST(FileHasher, ProgressTrafficAndSkippedIndices) {
    dptest::TempDir tmp;
    std::vector<DP::ScannedFile> files;
    for (int i = 0; i < 120; ++i)
        files.push_back(
            WriteRecord(tmp / ("f" + std::to_string(i) + ".txt"), dptest::RandomBytes(64, 100 + i)));
    std::vector<std::size_t> candidates(120);
    for (std::size_t i = 0; i < 120; ++i)
        candidates[i] = i;
    // An index past the end of the list and an already hashed file are both skipped without
    // failing. Neither counts toward the total of 119 (120 files minus file 7).
    candidates.push_back(500);  // beyond the list
    files[7].status = DP::kScannedFileHashed;
    files[7].hash = "keep";

    dptest::ProgressRecorder rec;
    DP::FileHashState state;
    // A worker count of 0 still hashes all files. Progress messages appear at 50, 100 and the
    // final 119, each exactly once, and the percent is reported only once, at 100.
    ASSERT_TRUE(DP::HashCandidateFiles(state, 0, StorageProfile::Ssd, &rec.progress, files, candidates));
    EXPECT_EQ(files[7].hash, "keep");
    EXPECT_EQ(rec.messages.front(), "Hashing started");
    EXPECT_EQ(rec.messages.back(), "Hashing finished");
    EXPECT_EQ(rec.Count("Hashing files: 50/119"), 1);
    EXPECT_EQ(rec.Count("Hashing files: 100/119"), 1);
    EXPECT_EQ(rec.Count("Hashing files: 119/119"), 1);
    EXPECT_EQ(rec.percents, std::vector<std::int32_t>{100});
    EXPECT_EQ(rec.stages.front(), std::make_tuple(std::string("hash"), 0ull, 119ull));
    EXPECT_EQ(rec.stages.back(), std::make_tuple(std::string("hash"), 119ull, 119ull));

    dptest::ProgressRecorder none;
    // An empty candidate list gives one "skipped" message, a 0/0 stage and 100 percent, and
    // nothing else.
    ASSERT_TRUE(DP::HashCandidateFiles(state, 4, StorageProfile::Hdd, &none.progress, files, {}));
    EXPECT_EQ(none.messages, std::vector<std::string>{"Hashing skipped: no pending files"});
    EXPECT_EQ(none.stages,
              (std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>>{{"hash", 0, 0}}));
    EXPECT_EQ(none.percents, std::vector<std::int32_t>{100});
}

TEST(FileHasher, CancelLeavesFilesUnhashed) {
    dptest::TempDir tmp;
    const std::string big = dptest::RandomBytes(300000, 6);
    std::vector<DP::ScannedFile> files = {WriteRecord(tmp / "a.bin", big), WriteRecord(tmp / "b.bin", big),
                                          WriteRecord(tmp / "c.bin", big)};
    dptest::ProgressRecorder rec;
    // Cancellation is reported before any file finishes, so every record stays unhashed and no
    // worker stays registered.
    rec.progress.isCancelled = [] { return true; };
    DP::FileHashState state;
    ASSERT_TRUE(DP::HashCandidateFiles(state, 2, StorageProfile::Hdd, &rec.progress, files, {0, 1, 2}));
    EXPECT_EQ(rec.messages.back(), "Hashing canceled");
    for (const auto& f : files) {
        EXPECT_EQ(f.status, DP::kScannedFileNotHashed);
        EXPECT_TRUE(f.hash.empty());
    }
    EXPECT_TRUE(state.registry.empty());
}

TEST(FileHasher, CancelBeforeTheWholeContentPassDropsUnconfirmedSampleHashes) {
    dptest::TempDir tmp;
    // The change at byte 500000 lies outside the three samples of a 1 MiB file, so a.bin and b.bin
    // agree after the first pass.
    const std::string base = dptest::RandomBytes(1 << 20, 11);
    std::string changed = base;
    changed[500000] ^= 1;
    std::vector<DP::ScannedFile> files = {
        WriteRecord(tmp / "a.bin", base), WriteRecord(tmp / "b.bin", changed),
        WriteRecord(tmp / "c.txt", "small"), WriteRecord(tmp / "d.txt", "small")};
    dptest::ProgressRecorder rec;
    // The 4/4 message means the first pass is complete. Cancelling there stops hashing before the
    // whole-content pass.
    rec.onMessage = [&](const std::string& m) {
        if (m == "Hashing files: 4/4")
            rec.progress.cancelled.store(true);
    };
    ASSERT_TRUE(HashAll(files, StorageProfile::Hdd, &rec.progress, 1));
    EXPECT_EQ(rec.messages.back(), "Hashing canceled");
    // The large pair agreed only at the samples: without the whole-content pass it proves nothing.
    EXPECT_TRUE(files[0].hash.empty());
    EXPECT_TRUE(files[1].hash.empty());
    EXPECT_EQ(files[0].status, DP::kScannedFileNotHashed);
    // The small pair was hashed whole in the first pass, so its hashes survive the cancel.
    EXPECT_EQ(files[2].hash, WholeHash("small"));
    EXPECT_EQ(files[3].hash, files[2].hash);
}

TEST(FileHasher, ChangedOrSpecialFilesGetNoHash) {
    dptest::TempDir tmp;
    // Each listed with the 5 bytes of "hello"; all but the first changed since.
    std::vector<DP::ScannedFile> files = {WriteRecord(tmp / "a.txt", "hello"),
                                          WriteRecord(tmp / "b.txt", "hello"),
                                          WriteRecord(tmp / "c.txt", "hello")};
    // The recorded size of 5 no longer matches these files. a.txt keeps its hash even though its
    // would-be twins all fail.
    dptest::WriteFile(tmp / "b.txt", "hello, grown");
    dptest::WriteFile(tmp / "c.txt", "hell");
    fs::create_directory(tmp / "d.txt");
    files.push_back(Record(tmp / "d.txt", 5));  // a folder put where a file was
    ASSERT_EQ(::mkfifo((tmp / "fifo.txt").c_str(), 0600), 0);
    files.push_back(Record(tmp / "fifo.txt", 5));  // a FIFO put where a file was: never blocks
    ASSERT_TRUE(HashAll(files));                   // an open that waited for a writer would never return
    EXPECT_EQ(files[0].status, DP::kScannedFileHashed);
    for (std::size_t i = 1; i < files.size(); ++i) {
        EXPECT_TRUE(files[i].hash.empty()) << files[i].path;
        EXPECT_EQ(files[i].status, DP::kScannedFileNotHashed) << files[i].path;
    }
}

// A copy that cannot be read at any pass (here: gone) is listed once among the run's unreadable files and
// is not tried again by a later hashing; the copies that can be read still share hash and content class.
TEST(FileHasher, FileLostAtAnyPassIsListedOnceAndTheOtherCopiesStayTogether) {
    // The three moments are: before hashing starts, after the first pass (the 3/3 message), and
    // inside the hook that runs before the byte check.
    enum class Lost { BeforeHashing, AfterFirstPass, BeforeByteCheck };
    struct Case {
        const char* name;
        std::size_t size;
        Lost when;
    };
    // The sizes pick the path taken: 100 bytes is hashed whole, 200000 bytes is sampled and then
    // read whole, and 600000 bytes is compared in chunks.
    const Case cases[] = {
        {"small, gone before hashing", 100, Lost::BeforeHashing},
        {"small, gone before the byte check", 100, Lost::BeforeByteCheck},
        {"sampled, gone before the whole-content pass", 200000, Lost::AfterFirstPass},
        {"compared in chunks, gone before the byte check", 600000, Lost::BeforeByteCheck},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dptest::TempDir tmp;
        const std::string bytes = dptest::RandomBytes(c.size, 5);
        std::vector<DP::ScannedFile> files;
        for (const char* name : {"a.bin", "b.bin", "c.bin"})
            files.push_back(WriteRecord(tmp / name, bytes));
        const auto lose = [&](Lost now) {
            if (now == c.when)
                fs::remove(tmp / "a.bin");
        };
        lose(Lost::BeforeHashing);
        dptest::ProgressRecorder rec;
        rec.onMessage = [&](const std::string& m) {
            if (m == "Hashing files: 3/3")
                lose(Lost::AfterFirstPass);
        };
        const DP::HashListsHook beforeByteCheck = [&](const auto&) { lose(Lost::BeforeByteCheck); };
        std::vector<std::size_t> unreadable;
        DP::FileHashState state;
        ASSERT_TRUE(DP::HashCandidateFiles(state, 1, StorageProfile::Hdd, &rec.progress, files, {0, 1, 2},
                                           beforeByteCheck, nullptr, &unreadable));
        // The lost copy appears exactly once, and b.bin and c.bin still end in one group.
        EXPECT_EQ(unreadable, std::vector<std::size_t>{0});
        EXPECT_EQ(files[1].status, DP::kScannedFileHashed);
        EXPECT_EQ(files[1].hash, files[2].hash);
        EXPECT_EQ(files[1].contentClass, files[2].contentClass);
        EXPECT_TRUE(files[0].hash.empty() || files[0].contentClass != files[1].contentClass);

        // The second run reuses the same state and the same unreadable vector. A second listing of
        // the lost file would show up as {0, 0}.
        files[0].status = DP::kScannedFileNotHashed;
        ASSERT_TRUE(DP::HashCandidateFiles(state, 1, StorageProfile::Hdd, nullptr, files, {0, 1, 2}, {},
                                           nullptr, &unreadable));
        EXPECT_EQ(unreadable, std::vector<std::size_t>{0});
    }
}

TEST(FileHasher, CancelBreaksOffAReadBlockedOnAFifo) {
    dptest::TempDir tmp;
    const fs::path fifo = tmp / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening with O_RDWR makes this process itself a writer of the FIFO. The open returns at
    // once, and a read finds no data and waits.
    const int fd = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);  // a writer exists, no data: reads block
    ASSERT_GE(fd, 0);

    DP::FileHashState state;
    std::atomic<bool> registered{false};
    std::atomic<bool> returned{false};
    ssize_t result = 0;
    int error = 0;
    // The reader registers its cancel slot with the state before blocking, so
    // CancelRegisteredReads can find it.
    std::thread reader([&] {
        platform::IoCancelSlot slot;
        platform::IoCancelScope scope(slot);
        ASSERT_TRUE(DP::RegisterHashWorker(state, slot));
        registered.store(true);
        char buffer[16];
        result = platform::ReadRetry(fd, buffer, sizeof(buffer));
        // errno is read right after the read, before later calls can overwrite it.
        error = errno;
        returned.store(true);
        DP::UnregisterHashWorker(state);
    });
    while (!registered.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The 100 ms pause shows that the read really is blocked before the cancel is sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(returned.load());

    const auto cancelAt = std::chrono::steady_clock::now();
    // The return value counts the registered reads that were cancelled, here the single reader.
    // The read then fails with ECANCELED instead of waiting for data.
    EXPECT_EQ(DP::CancelRegisteredReads(state), 1);
    reader.join();
    // The read would block for ever; the bound leaves room for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - cancelAt, std::chrono::seconds(10));
    EXPECT_EQ(result, -1);
    EXPECT_EQ(error, ECANCELED);
    EXPECT_TRUE(state.registry.empty());
    ::close(fd);
}

TEST(FileHasher, FailedThreadStartRestoresTheRecords) {
    dptest::TempDir tmp;
    std::vector<DP::ScannedFile> files = {WriteRecord(tmp / "a.txt", "same"),
                                          WriteRecord(tmp / "b.txt", "same")};
    // The first thread starts and the second fails. HashAll then returns false, and every record
    // is put back to unhashed.
    DP::testing::FailWorkerStartsAfter(1);
    const bool ok = HashAll(files, StorageProfile::Hdd, nullptr, 3);
    // Resetting to -1 right after each run lets later runs start their threads normally.
    DP::testing::FailWorkerStartsAfter(-1);
    EXPECT_FALSE(ok);
    for (const auto& f : files)
        EXPECT_EQ(f.status, DP::kScannedFileNotHashed);

    // The watcher failing to start is handled the same way.
    DP::testing::FailWorkerStartsAfter(3);
    EXPECT_FALSE(HashAll(files, StorageProfile::Hdd, nullptr, 3));
    DP::testing::FailWorkerStartsAfter(-1);
    // Once starts succeed again, the same records hash normally and the two equal files share a
    // hash.
    EXPECT_TRUE(HashAll(files, StorageProfile::Hdd, nullptr, 3));
    EXPECT_EQ(files[0].hash, files[1].hash);
}

}  // namespace
