#pragma once

// Result databases made by the engine itself, for the program's tests and screenshots: a folder tree
// with exact duplicates, a duplicated folder and families of similar photos, scanned once in duplicate
// mode and once in similar mode into one "local.db". Link Deruravad and libvips.
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "deruravad/run_interface.h"
#include "photo_corpus.h"
#include "test_support.h"

namespace dptest {

struct ResultFixture {
    std::filesystem::path root;    // the scanned tree
    std::filesystem::path dbPath;  // the result database
    std::int64_t duplicateSession = 0;
    std::int64_t similarSession = 0;
};

struct ResultFixtureOptions {
    int photoFamilies = 2;  // original plus four edits each
    int unrelatedPhotos = 2;
    int photoWidth = 320;
    int photoHeight = 240;
    std::filesystem::path modelPath;  // empty: $DP_SOURCE_DIR/models/model1.onnx
};

namespace detail {

inline std::int64_t RunEngine(const char* mode, std::int32_t typeMask, const std::filesystem::path& root,
                              const std::filesystem::path& db, const std::filesystem::path& work,
                              const std::filesystem::path& model) {
    const std::string rootText = root.string(), dbText = db.string(),
                      report = (work / (std::string(mode) + ".html")).string(),
                      logs = (work / "logs").string(), cache = (work / "cache").string(),
                      modelText = model.string();
    DP::DeruravadRunOptions options;
    DP::DeruravadInitRunOptions(&options);
    options.mode = mode;
    options.root = rootText.c_str();
    options.db_path = dbText.c_str();
    options.report_path = report.c_str();
    options.log_dir = logs.c_str();
    options.cache_dir = cache.c_str();
    options.model_path = modelText.c_str();
    options.console_output = 0;
    options.file_type_filter = typeMask;
    DP::DeruravadRunResult result{};
    if (DP::DeruravadRun(&options, &result, nullptr, nullptr) != DP::kRunStatusOk || result.session_id <= 0) {
        throw std::runtime_error(std::string("engine run failed (") + mode + "): " + result.message);
    }
    return result.session_id;
}

}  // namespace detail

// Builds the tree and the database under `dir`.
inline ResultFixture BuildResultFixture(const std::filesystem::path& dir,
                                        const ResultFixtureOptions& o = {}) {
    namespace fs = std::filesystem;
    ResultFixture fixture;
    fixture.root = dir / "tree";
    fixture.dbPath = dir / "local.db";
    photocorpus::EnsureVips();
    photocorpus::MakeCorpus(fixture.root / "photos", o.photoFamilies, o.unrelatedPhotos, o.photoWidth,
                            o.photoHeight);
    // Exact duplicates of different sizes, and one folder present twice.
    for (int i = 0; i < 3; ++i) {
        const std::string bytes = RandomBytes(4096 * (i + 1), static_cast<std::uint64_t>(i) + 7);
        WriteFile(fixture.root / "documents" / ("report" + std::to_string(i) + ".pdf"), bytes);
        WriteFile(fixture.root / "backup" / ("report" + std::to_string(i) + " (copy).pdf"), bytes);
    }
    for (const char* album : {"albums/2023/summer", "old-phone/DCIM/summer"}) {
        for (int i = 0; i < 2; ++i) {
            WriteFile(fixture.root / album / ("clip" + std::to_string(i) + ".mp4"),
                      RandomBytes(20000 + i, static_cast<std::uint64_t>(i) + 99));
        }
    }
    fs::path model = o.modelPath;
    if (model.empty()) {
        const char* source = std::getenv("DP_SOURCE_DIR");
        model = fs::path(source ? source : ".") / "models" / "model1.onnx";
    }
    const fs::path work = dir / "work";
    constexpr std::int32_t kAllFilesAndFolders = 1 | 32;
    constexpr std::int32_t kAllFiles = 1;
    fixture.duplicateSession =
        detail::RunEngine("duplicate", kAllFilesAndFolders, fixture.root, fixture.dbPath, work, model);
    fixture.similarSession =
        detail::RunEngine("similar", kAllFiles, fixture.root / "photos", fixture.dbPath, work, model);
    return fixture;
}

}  // namespace dptest
