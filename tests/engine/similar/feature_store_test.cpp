/*
 * Exercises the memory-mapped feature store directly. A file is a 32-byte header (magic,
 * dimension, count, capacity) followed by capacity records of dim floats each. Tests build files
 * byte by byte with Header and Vectors, then open them either with Open, which creates and writes,
 * or with OpenExisting, which only reads and never creates. They check lastError codes, file
 * sizes, and the header both as mapped and as read back from disk. Growth on Append, locking
 * between writers and readers, and the refusals of a closed store are covered too.
 */
#include "similar/feature_store.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "embedding_test_support.h"

namespace {

namespace fs = std::filesystem;

// Gives the raw bytes of a header for hand-made files. Four 64-bit fields make 32 bytes, the
// offset where records start.
std::string Header(std::uint64_t magic, std::uint64_t dim, std::uint64_t count, std::uint64_t capacity) {
    const FeatureStoreFileHeader h{magic, dim, count, capacity};
    return std::string(reinterpret_cast<const char*>(&h), sizeof(h));
}

// n vectors of `dim` floats whose values tell vector and position apart.
std::vector<float> Vectors(std::uint64_t n, std::uint64_t dim, float base = 1.0f) {
    // The value at flat position i is base + i. With dim 4 and base 1, record 0 holds 1..4 and
    // record 2 holds 9..12.
    std::vector<float> v(n * dim);
    for (std::uint64_t i = 0; i < v.size(); ++i)
        v[i] = base + static_cast<float>(i);
    return v;
}

FeatureStoreFileHeader ReadHeaderFromDisk(const fs::path& p) {
    // Stays all zero when the file is shorter than a header, so a short file reads as count 0.
    FeatureStoreFileHeader h{};
    const std::string bytes = dptest::ReadFile(p);
    if (bytes.size() >= sizeof(h))
        std::memcpy(&h, bytes.data(), sizeof(h));
    return h;
}

class FeatureStoreTest : public ::testing::Test {
protected:
    std::string PathText(const char* name) const { return (tmp_ / name).string(); }
    dptest::TempDir tmp_;
};

TEST_F(FeatureStoreTest, NewOrEmptyFileBecomesStoreOfCapacity1024) {
    const std::string created = PathText("new.dpfs");
    const std::string empty = PathText("empty.dpfs");
    dptest::WriteFile(empty, "");
    for (const auto& path : {created, empty}) {
        FeatureStore store;
        ASSERT_TRUE(store.Open(path, 384)) << path;
        EXPECT_EQ(store.lastError, 0);
        // 1024 records of 384 four-byte floats is 4096 * 384 bytes; with the 32-byte header that
        // is 1,572,896 bytes.
        EXPECT_EQ(fs::file_size(path), 32u + 4096u * 384u);
        EXPECT_EQ(store.mappedSize, 32u + 4096u * 384u);
        ASSERT_NE(store.Header(), nullptr);
        // Only the masked bits of magic have to equal the constant.
        EXPECT_EQ(store.Header()->magic & kFeatureStoreMagicMask, kFeatureStoreMagic);
        EXPECT_NE(store.Identity(), 0u);  // a new store gets its own identity
        EXPECT_EQ(store.Header()->dim, 384u);
        EXPECT_EQ(store.Header()->count, 0u);
        EXPECT_EQ(store.Header()->capacity, 1024u);
        EXPECT_EQ(store.data, reinterpret_cast<float*>(static_cast<char*>(store.view) + 32));
        store.Close();
        EXPECT_FALSE(store.IsOpen());
        EXPECT_EQ(store.mappedSize, 0u);
        // Close drops the mapping but keeps the path.
        EXPECT_EQ(store.path, path);
    }
    EXPECT_EQ(std::string(dptest::ReadFile(created).substr(0, 4)), "SFPD");
    // The two stores were created separately, so their identities must differ.
    EXPECT_NE(DP::ReadFeatureStoreIdentity(created), DP::ReadFeatureStoreIdentity(empty));
}

TEST_F(FeatureStoreTest, RejectsDamagedOrForeignFilesWithTheirCodes) {
    struct Case {
        const char* name;
        std::string bytes;
        std::uint64_t dim;
        FeatureStoreError error;
    };
    // A valid 384-dimension store, which the first case opens asking for 768.
    const std::string store384 = Header(kFeatureStoreMagic, 384, 0, 1024) + std::string(4096 * 384, '\0');
    // Expected codes, case by case. 20 bytes is shorter than the header. Count 1025 over capacity
    // 1024, and capacity 0, are header errors. 1024 records of 4 floats need 16384 bytes after the
    // header, but only 100 follow. Capacity 2^61 at 16 bytes per record is 2^65, which is past 64
    // bits.
    const std::vector<Case> cases = {
        {"dim_mismatch", store384, 768, FeatureStoreError::DimMismatch},
        {"twenty_bytes", std::string(20, 'x'), 4, FeatureStoreError::FileTooSmall},
        {"bad_magic", Header(0x1234, 4, 0, 1024) + std::string(4096 * 4, '\0'), 4,
         FeatureStoreError::BadMagic},
        {"count_above_capacity", Header(kFeatureStoreMagic, 4, 1025, 1024) + std::string(4096 * 4, '\0'), 4,
         FeatureStoreError::BadHeader},
        {"zero_capacity", Header(kFeatureStoreMagic, 4, 0, 0), 4, FeatureStoreError::BadHeader},
        {"records_cut_short", Header(kFeatureStoreMagic, 4, 0, 1024) + std::string(100, '\0'), 4,
         FeatureStoreError::FileTooSmall},
        {"capacity_overflows", Header(kFeatureStoreMagic, 4, 0, 1ULL << 61), 4,
         FeatureStoreError::SizeOverflow},
    };
    for (const auto& c : cases) {
        const fs::path p = tmp_ / c.name;
        dptest::WriteFile(p, c.bytes);
        dptest::TempDir logDir;
        embedtest::LogCapture log(logDir.path());
        FeatureStore store;
        EXPECT_FALSE(store.Open(p.string(), c.dim)) << c.name;
        EXPECT_EQ(store.lastError, static_cast<std::int32_t>(c.error)) << c.name;
        EXPECT_FALSE(store.IsOpen()) << c.name;
        EXPECT_EQ(store.mappedSize, 0u) << c.name;
        EXPECT_EQ(dptest::ReadFile(p), c.bytes) << c.name << ": the file must stay untouched";
        const bool logged = embedtest::LogContains(log, "Invalid feature file");
        // Only a wrong magic writes the invalid-file line to the log.
        EXPECT_EQ(logged, c.error == FeatureStoreError::BadMagic) << c.name;
    }
}

TEST_F(FeatureStoreTest, DimensionZeroFailsWithoutCreatingTheFile) {
    FeatureStore store;
    // Dimension 0 is refused before any file is made.
    EXPECT_FALSE(store.Open(PathText("zero.dpfs"), 0));
    EXPECT_EQ(store.lastError, static_cast<std::int32_t>(FeatureStoreError::BadHeader));
    EXPECT_FALSE(fs::exists(tmp_ / "zero.dpfs"));
}

TEST_F(FeatureStoreTest, AppendGrowsByDoublingOrToWhatIsNeeded) {
    constexpr std::uint64_t kDim = 8;
    {
        FeatureStore store;
        ASSERT_TRUE(store.Open(PathText("double.dpfs"), kDim));
        std::vector<std::uint64_t> indices;
        const auto first = Vectors(1024, kDim);
        // Filling exactly 1024 records keeps the capacity. The single record appended next doubles
        // it to 2048.
        ASSERT_TRUE(store.Append(first.data(), 1024, &indices));
        EXPECT_EQ(store.Header()->capacity, 1024u);
        indices.clear();
        // Base -5 marks the new record, so its first float can be found at index 1024 * kDim after
        // the file is remapped.
        const auto one = Vectors(1, kDim, -5.0f);
        ASSERT_TRUE(store.Append(one.data(), 1, &indices));
        EXPECT_EQ(indices, std::vector<std::uint64_t>{1024});
        EXPECT_EQ(store.Header()->capacity, 2048u);
        EXPECT_EQ(store.Header()->count, 1025u);
        // 32 + 2048 * 8 * 4 = 65568 bytes.
        EXPECT_EQ(fs::file_size(tmp_ / "double.dpfs"), 32u + 2048u * kDim * 4u);
        EXPECT_EQ(store.data[1024 * kDim], -5.0f);
        EXPECT_EQ(store.data[0], 1.0f);  // earlier records survive the remapping
    }
    FeatureStore store;
    ASSERT_TRUE(store.Open(PathText("big.dpfs"), kDim));
    std::vector<std::uint64_t> indices;
    const auto many = Vectors(3000, kDim);
    // Doubling 1024 to 2048 is still short of 3000, so the capacity grows to exactly 3000.
    ASSERT_TRUE(store.Append(many.data(), 3000, &indices));
    EXPECT_EQ(store.Header()->capacity, 3000u);
    ASSERT_EQ(indices.size(), 3000u);
    EXPECT_EQ(indices.front(), 0u);
    EXPECT_EQ(indices.back(), 2999u);
    EXPECT_EQ(fs::file_size(tmp_ / "big.dpfs"), 32u + 3000u * kDim * 4u);

    indices.clear();
    // A count of zero and a null data pointer both succeed without adding records or indices.
    EXPECT_TRUE(store.Append(many.data(), 0, &indices));
    EXPECT_TRUE(store.Append(nullptr, 5, &indices));
    EXPECT_TRUE(indices.empty());
    EXPECT_EQ(store.Header()->count, 3000u);
}

TEST_F(FeatureStoreTest, ReopenedStoreReadsBackItsRecords) {
    constexpr std::uint64_t kDim = 4;
    const std::string path = PathText("reopen.dpfs");
    const auto vectors = Vectors(3, kDim);
    {
        FeatureStore store;
        ASSERT_TRUE(store.Open(path, kDim));
        std::vector<std::uint64_t> indices;
        ASSERT_TRUE(store.Append(vectors.data(), 3, &indices));
    }
    // The header on disk counts the records without any further flush.
    EXPECT_EQ(ReadHeaderFromDisk(path).count, 3u);

    // Both open modes must read back the same records. OpenExisting is the read-only one.
    for (bool readOnly : {false, true}) {
        FeatureStore store;
        ASSERT_TRUE(readOnly ? store.OpenExisting(path, kDim) : store.Open(path, kDim));
        EXPECT_EQ(store.Header()->count, 3u);
        for (std::uint64_t i = 0; i < 3; ++i) {
            const float* record = store.RecordAt(i);
            ASSERT_NE(record, nullptr) << i;
            EXPECT_EQ(std::vector<float>(record, record + kDim),
                      std::vector<float>(vectors.begin() + i * kDim, vectors.begin() + (i + 1) * kDim));
        }
        EXPECT_EQ(store.RecordAt(3), nullptr);  // not below count
    }
    // A read-only store never writes.
    FeatureStore reader;
    ASSERT_TRUE(reader.OpenExisting(path, kDim));
    std::vector<std::uint64_t> indices;
    // Append through a read-only store fails with the BadHeader code.
    EXPECT_FALSE(reader.Append(vectors.data(), 1, &indices));
    EXPECT_EQ(reader.lastError, static_cast<std::int32_t>(FeatureStoreError::BadHeader));
}

TEST_F(FeatureStoreTest, CountedButZeroRecordIsAMiss) {
    constexpr std::uint64_t kDim = 4;
    const fs::path p = tmp_ / "zeros.dpfs";
    // The header counts two records, but only record 0 gets a nonzero float (its first value, at
    // byte 32). Record 1 stays all zeros.
    std::string bytes = Header(kFeatureStoreMagic, kDim, 2, 1024) + std::string(1024 * kDim * 4, '\0');
    const float one = 1.0f;
    std::memcpy(bytes.data() + 32, &one, sizeof(one));  // record 0 holds a vector, record 1 only zeros
    dptest::WriteFile(p, bytes);
    FeatureStore store;
    ASSERT_TRUE(store.OpenExisting(p.string(), kDim));
    EXPECT_NE(store.RecordAt(0), nullptr);
    // A counted record holding only zeros reads as absent.
    EXPECT_EQ(store.RecordAt(1), nullptr);
}

TEST_F(FeatureStoreTest, ReaderNeverCreatesAMissingStore) {
    embedtest::LogCapture log(tmp_.path());
    FeatureStore store;
    // A missing file is a file I/O failure with errno ENOENT in win32Error. Nothing is created,
    // and no create failure is logged.
    EXPECT_FALSE(store.OpenExisting(PathText("absent.dpfs"), 4));
    EXPECT_EQ(store.lastError, static_cast<std::int32_t>(FeatureStoreError::FileIoFailed));
    EXPECT_EQ(store.win32Error, static_cast<std::uint32_t>(ENOENT));
    EXPECT_FALSE(fs::exists(tmp_ / "absent.dpfs"));
    EXPECT_FALSE(embedtest::LogContains(log, "CreateFile failed"));
}

TEST_F(FeatureStoreTest, StoreBeingWrittenIsLockedAgainstOtherWritersAndReaders) {
    const std::string path = PathText("locked.dpfs");
    FeatureStore writer;
    ASSERT_TRUE(writer.Open(path, 4));
    FeatureStore other;
    // While a writer holds the file, another writer fails with EWOULDBLOCK, and a reader fails
    // with FileIoFailed too.
    EXPECT_FALSE(other.Open(path, 4));
    EXPECT_EQ(other.lastError, static_cast<std::int32_t>(FeatureStoreError::FileIoFailed));
    EXPECT_EQ(other.win32Error, static_cast<std::uint32_t>(EWOULDBLOCK));
    EXPECT_FALSE(other.OpenExisting(path, 4));
    EXPECT_EQ(other.lastError, static_cast<std::int32_t>(FeatureStoreError::FileIoFailed));

    // Once the writer closes, readers can share the file, and a writer is refused while they hold
    // it.
    writer.Close();
    EXPECT_TRUE(other.OpenExisting(path, 4));
    FeatureStore secondReader;
    EXPECT_TRUE(secondReader.OpenExisting(path, 4));  // readers share
    FeatureStore lateWriter;
    EXPECT_FALSE(lateWriter.Open(path, 4));
}

TEST_F(FeatureStoreTest, OperationsOnAClosedStoreFail) {
    FeatureStore store;
    std::vector<std::uint64_t> indices;
    const auto v = Vectors(1, 4);
    // A store that was never opened refuses Append (BadHeader), Flush, Grow and RecordAt.
    EXPECT_FALSE(store.Append(v.data(), 1, &indices));
    EXPECT_EQ(store.lastError, static_cast<std::int32_t>(FeatureStoreError::BadHeader));
    EXPECT_FALSE(store.Flush());
    EXPECT_FALSE(store.Grow(4096));
    EXPECT_EQ(store.RecordAt(0), nullptr);

    ASSERT_TRUE(store.Open(PathText("grow.dpfs"), 4));
    // Grow needs a capacity above the current 1024. 1500 is not a doubling and is taken exactly as
    // given.
    EXPECT_FALSE(store.Grow(1024));  // not above the current capacity
    EXPECT_EQ(store.lastError, static_cast<std::int32_t>(FeatureStoreError::BadHeader));
    EXPECT_TRUE(store.Grow(1500));
    EXPECT_EQ(store.lastError, 0);
    EXPECT_EQ(store.Header()->capacity, 1500u);
}

}  // namespace
