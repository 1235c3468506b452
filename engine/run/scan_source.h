#pragma once

// Scan sources and scan modes: the two exchangeable steps of a run. A source
// delivers the run's files into its context; a mode turns them into groups.

#include <cstdint>
#include <string>
#include <vector>

#include "run/run_records.h"

namespace DP {

struct ProgressBridge;

struct ScanSourceEntry {
    std::string path;
    std::string name;
    std::string folder;
    std::string extension;
    std::string hash;
    std::uint64_t size = 0;
    std::int64_t mtime = 0;
};

struct ScanSourceResult {
    std::vector<ScanSourceEntry> entries;  // filled by no source here
    std::uint64_t fileCount = 0;
    std::int32_t status = 0;
};

class IScanSource {
public:
    IScanSource() = default;
    IScanSource(const IScanSource&) = default;
    IScanSource& operator=(const IScanSource&) = default;
    virtual ~IScanSource() = default;
    virtual const char* sourceType() const = 0;
    virtual std::int32_t enumerate(RunTaskContext& context, ProgressBridge* bridge,
                                   ScanSourceResult& result) = 0;
};

// Walks the run's local roots into the context's file list.
class LocalScanSource : public IScanSource {
public:
    LocalScanSource() = default;
    const char* sourceType() const override;
    // 0 on success; 1 when the scanner could not start its workers.
    std::int32_t enumerate(RunTaskContext& context, ProgressBridge* bridge,
                           ScanSourceResult& result) override;
};

// Stands for files a cloud scan has already placed in the context.
class CloudScanSource : public IScanSource {
public:
    CloudScanSource() = default;
    const char* sourceType() const override;
    std::int32_t enumerate(RunTaskContext& context, ProgressBridge* bridge,
                           ScanSourceResult& result) override;
};

struct ScanModeInput {
    RunTaskContext* context = nullptr;
    ProgressBridge* bridge = nullptr;
};

struct ScanModeOutput : RunFlowOutput {
    std::int32_t status = 0;
};

class IScanMode {
public:
    IScanMode() = default;
    IScanMode(const IScanMode&) = default;
    IScanMode& operator=(const IScanMode&) = default;
    virtual ~IScanMode() = default;
    virtual const char* modeName() const = 0;
    virtual std::int32_t run(const ScanModeInput& input, ScanModeOutput& output) = 0;
};

class DuplicateFileScanMode : public IScanMode {
public:
    using Flow = std::int32_t (*)(RunTaskContext& context, ProgressBridge* bridge, RunFlowOutput& output);
    // A null flow is the engine's own.
    explicit DuplicateFileScanMode(Flow flow = nullptr) : flow_(flow) {}
    const char* modeName() const override;
    std::int32_t run(const ScanModeInput& input, ScanModeOutput& output) override;

private:
    Flow flow_ = nullptr;
};

class SimilarImageScanMode : public IScanMode {
public:
    using Flow = std::int32_t (*)(RunTaskContext& context, ProgressBridge* bridge, RunFlowOutput& output);
    // A null flow is the engine's own.
    explicit SimilarImageScanMode(Flow flow = nullptr) : flow_(flow) {}
    const char* modeName() const override;
    std::int32_t run(const ScanModeInput& input, ScanModeOutput& output) override;

private:
    Flow flow_ = nullptr;
};

// "duplicate" gives the duplicate mode, "similar" and "similar_image" the
// similar mode (exact, case-sensitive); any other text null.
IScanMode* SelectScanMode(const std::string& mode, DuplicateFileScanMode& duplicate,
                          SimilarImageScanMode& similar);

}  // namespace DP
