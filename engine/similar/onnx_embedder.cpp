/*
 * Runs an ONNX image embedding model through the network runtime of the image module. Init resets,
 * loads the module through EnsureRuntime, and builds a CPU network with CreateSession, which also
 * reads the input and output shapes from the model bytes; ProbeForward then checks that the output
 * follows the batch and fixes outputDim. InferBatch copies each batch into a per-thread buffer,
 * runs it and checks the output count. Every failed Init leaves the embedder reset.
 * NormalizeEmbeddingL2 scales an output vector to unit length.
 */
#include "similar/onnx_embedder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <spdlog/spdlog.h>

#include "core/engine_log.h"
#include "core/log_text.h"
#include "similar/imaging_entries.h"
#include "similar/onnx_model_shapes.h"

namespace {

// The interface level the embedder's log line reports; the runtime is OpenCV's DNN module on the CPU.
constexpr int kRuntimeApiVersion = 24;
// The probe runs two images at once, so an output that ignores the batch size shows up as the
// wrong row count.
constexpr int kProbeBatch = 2;
constexpr int kDefaultInputSide = 224;
// The ONNX element type code for 32-bit float, compared with the model's declared input and output
// types.
constexpr std::int32_t kOnnxFloat = 1;

using Clock = std::chrono::steady_clock;

std::int64_t MicrosSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
}

// Reads to end of file; reaching the end sets failbit, so only bad() marks a read error.
bool ReadWholeFile(const std::filesystem::path& path, std::string* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The thread count a CPU session gets: the requested intra-op count within 1 .. the hardware threads.
int CpuThreadCount(std::int32_t requested) {
    // hardware_concurrency may report 0, hence the floor of 1. Example: requested 0 gives 1;
    // requested 64 on 8 hardware threads gives 8.
    const int hardware = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return std::clamp(static_cast<int>(requested), 1, hardware);
}

}  // namespace

// A network of the image module's runtime.
struct OnnxEmbedder::Session {
    // Owns the network handle: the destructor frees it through the same table that made it, and
    // copying is deleted so it is freed once.
    Session(const DP::ImagingEntries* entries, void* handle) : imaging(entries), net(handle) {}
    ~Session() { imaging->netDestroy(net); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const DP::ImagingEntries* imaging;
    void* net;
};

OnnxEmbedder::OnnxEmbedder() = default;
OnnxEmbedder::~OnnxEmbedder() = default;

bool OnnxEmbedder::IsReady() const {
    return session_ != nullptr;
}

void OnnxEmbedder::ClearTimings() {
    inputCopyUs = 0;
    ortRunUs = 0;
    outputCopyUs = 0;
}

void OnnxEmbedder::Reset() {
    // Dropping the session frees the network first; options, modelPath and the input sides are
    // left as they are.
    session_.reset();
    runtimeModulePath.clear();
    runtimeVersion.clear();
    inputName.clear();
    outputName.clear();
    inputNames.clear();
    outputNames.clear();
    usesDirectML = false;
    inputElementCount = 0;
    outputDim = 0;
    declaredOutputDims_.clear();
}

bool OnnxEmbedder::EnsureRuntime() {
    const DP::ImagingEntries* imaging = DP::Imaging();
    if (imaging == nullptr) {
        DP::LogLine(spdlog::level::err, "[ONNX] {}", DP::LogSafe(DP::ImagingLoadError()));
        return false;
    }
    // An empty version is only replaced by unknown, while an empty module path fails the runtime.
    runtimeVersion = imaging->netRuntimeVersion();
    if (runtimeVersion.empty())
        runtimeVersion = "unknown";
    runtimeModulePath = imaging->netRuntimeModulePath();
    if (runtimeModulePath.empty()) {
        DP::LogLine(spdlog::level::err, "[ONNX] failed to resolve runtime module path");
        return false;
    }
    DP::LogLine(spdlog::level::info, "[ONNX] runtime module={} version={} api={}",
                DP::LogSafe(runtimeModulePath.string()), runtimeVersion, kRuntimeApiVersion);
    return true;
}

bool OnnxEmbedder::CreateSession(bool directMl) {
    // Always fails, so a GPU request only gets a network when Init may fall back to CPU.
    if (directMl) {
        // No GPU provider exists on this platform.
        DP::LogLine(spdlog::level::warn, "[ONNX] DirectML provider init failed, fallback to CPU: {}",
                    "DirectML is not available on this platform");
        return false;
    }
    std::string bytes;
    const std::filesystem::path path(modelPath);
    if (!ReadWholeFile(path, &bytes)) {
        DP::LogLine(spdlog::level::err, "[ONNX] Session create failed: {}",
                    "cannot read model file " + DP::LogSafe(path.string()));
        return false;
    }

    DP::OnnxModelShapes shapes;
    std::string shapeError;
    // Shapes come from the model bytes before the runtime sees them; a model whose graph cannot be
    // read fails here.
    if (!DP::ReadOnnxModelShapes(bytes, &shapes, &shapeError)) {
        DP::LogLine(spdlog::level::err, "[ONNX] Session create failed: {}", shapeError);
        return false;
    }

    // EnsureRuntime loaded the module.
    const DP::ImagingEntries* imaging = DP::Imaging();
    std::string netError;
    void* net = imaging->netCreate(bytes, &netError);
    if (net == nullptr) {
        DP::LogLine(spdlog::level::err, "[ONNX] Session create failed: {}", DP::LogSafe(netError));
        return false;
    }
    // Wrapped at once so every later return frees the network, either through session_ or through
    // this pointer.
    auto next = std::make_unique<Session>(imaging, net);

    // The thread count is process-wide in the runtime; a CPU session always gets CPU-sized counts.
    imaging->netSetThreads(CpuThreadCount(options.intraOpThreads));

    // session_ is set before the shape checks below; when they fail, the Reset in Init frees it.
    session_ = std::move(next);
    usesDirectML = false;
    inputName = shapes.input.name;
    outputName = shapes.output.name;
    // The lists hold pointers into inputName and outputName, so those strings must stay unchanged
    // while the lists are used.
    inputNames.assign(1, inputName.c_str());
    outputNames.assign(1, outputName.c_str());

    const auto& in = shapes.input;
    // dims are [N, C, H, W]; a symbolic or non-positive H or W takes the 224 default here, though
    // the check below then refuses such a model.
    if (in.dims.size() == 4) {
        inputHeight = in.dims[2].symbolic || in.dims[2].value <= 0
                          ? kDefaultInputSide
                          : static_cast<std::int32_t>(in.dims[2].value);
        inputWidth = in.dims[3].symbolic || in.dims[3].value <= 0
                         ? kDefaultInputSide
                         : static_cast<std::int32_t>(in.dims[3].value);
    }
    declaredOutputDims_.clear();
    // Symbolic output dims are kept as -1, so ProbeForward compares only a fixed D.
    for (const auto& d : shapes.output.dims)
        declaredOutputDims_.push_back(d.symbolic ? -1 : d.value);

    // Only [N, 3, H, W] with fixed positive C, H and W agrees with the tensors the pipeline builds.
    const auto fixed = [](const DP::OnnxDim& d) { return !d.symbolic && d.value > 0; };
    if (in.elemType != kOnnxFloat || in.dims.size() != 4 || !fixed(in.dims[1]) || in.dims[1].value != 3 ||
        !fixed(in.dims[2]) || !fixed(in.dims[3])) {
        DP::LogLine(spdlog::level::err,
                    "[ONNX] unsupported model input {}: expected float [N, 3, H, W] with fixed H and W",
                    DP::FormatOnnxShape(in.dims));
        return false;
    }
    // Floats per image, e.g. 3 x 224 x 224 = 150528; N is left to each call.
    inputElementCount = 3LL * in.dims[2].value * in.dims[3].value;
    if (shapes.output.elemType != kOnnxFloat || shapes.output.dims.size() != 2) {
        DP::LogLine(spdlog::level::err, "[ONNX] unsupported model output {}: expected float [N, D]",
                    DP::FormatOnnxShape(shapes.output.dims));
        return false;
    }
    DP::LogLine(spdlog::level::info, "[ONNX] session provider={}", "CPU");
    return true;
}

bool OnnxEmbedder::ProbeForward() {
    // Two images' worth of input, e.g. 301056 floats for 224 x 224; the pattern repeats every 17
    // values between -0.5 and about 0.44.
    std::vector<float> probe(static_cast<std::size_t>(kProbeBatch * inputElementCount), 0.0f);
    // A little structure so that no layer sees only zeros.
    for (std::size_t i = 0; i < probe.size(); ++i)
        probe[i] = static_cast<float>(i % 17) / 17.0f - 0.5f;
    const int shape[4] = {kProbeBatch, 3, inputHeight, inputWidth};
    DP::NetOutput out;
    std::vector<float> values;
    std::string error;
    int code = 0;
    if (session_->imaging->netForward(session_->net, probe.data(), shape, inputName, outputName, &out, &values,
                                      &error, &code) != DP::NetFailure::None) {
        DP::LogLine(spdlog::level::err, "[ONNX] probe forward failed: {}", DP::LogSafe(error));
        return false;
    }
    const std::int64_t rows = out.rows;
    const std::int64_t total = out.total;
    // A declared D is used only when the output is 2-D with a fixed second dim.
    const std::int64_t declared = declaredOutputDims_.size() == 2 ? declaredOutputDims_[1] : -1;
    // Must be float, two rows, a non-zero total split evenly over them, and equal to a fixed
    // declared D. Example: declared 512 with total 1024 passes and gives outputDim 512; a model
    // that returns one row fails.
    if (!out.floats || rows != kProbeBatch || total % kProbeBatch != 0 || total == 0 ||
        (declared > 0 && total / kProbeBatch != declared)) {
        DP::LogLine(
            spdlog::level::err,
            "[ONNX] probe forward gave {} rows of {} floats for a batch of {}: output does not follow "
            "the batch",
            rows, rows > 0 ? total / rows : 0, kProbeBatch);
        return false;
    }
    outputDim = total / kProbeBatch;
    return true;
}

bool OnnxEmbedder::Init(const std::filesystem::path& path, const OnnxSessionOptions& sessionOptions) {
    Reset();
    options = sessionOptions;
    modelPath = path;
    if (!EnsureRuntime()) {
        Reset();
        return false;
    }
    bool built = false;
    // With useGpu and no CPU fallback Init fails, since the GPU attempt always returns false.
    if (options.useGpu) {
        built = CreateSession(true);
        if (!built && options.allowCpuFallback)
            built = CreateSession(false);
    } else {
        built = CreateSession(false);
    }
    // ProbeForward runs only after a session was built; either failure resets the embedder.
    if (!built || !ProbeForward()) {
        Reset();
        return false;
    }
    return true;
}

bool OnnxEmbedder::InferBatch(const float* input, std::int32_t n, std::vector<float>* output) {
    // Timings are zeroed first, so a call that fails early reports zeros.
    ClearTimings();
    if (input == nullptr || n < 1 || output == nullptr)
        return false;
    if (!session_) {
        DP::LogLine(spdlog::level::err, "InferBatch called before ONNX session initialization");
        return false;
    }
    // One input buffer per calling thread, kept between calls and only ever grown.
    thread_local std::vector<float> buffer;
    auto start = Clock::now();
    // The caller must supply n x inputElementCount floats; e.g. n 4 at 150528 per image copies
    // 602112 floats.
    const std::size_t floats = static_cast<std::size_t>(n) * static_cast<std::size_t>(inputElementCount);
    // Grown only, so a smaller batch after a larger one reuses the buffer without reallocating.
    if (buffer.size() < floats)
        buffer.resize(floats);
    std::memcpy(buffer.data(), input, floats * sizeof(float));
    inputCopyUs = MicrosSince(start);

    const int shape[4] = {n, 3, inputHeight, inputWidth};
    const std::size_t expected = static_cast<std::size_t>(n) * static_cast<std::size_t>(outputDim);
    DP::NetOutput out;
    std::string error;
    int code = 0;
    start = Clock::now();
    // output itself is the values target, so a float, continuous result lands in the caller's
    // vector without another copy here.
    const DP::NetFailure failure = session_->imaging->netForward(session_->net, buffer.data(), shape, inputName,
                                                                 outputName, &out, output, &error, &code);
    switch (failure) {
        case DP::NetFailure::None:
            break;
        case DP::NetFailure::Runtime:
            DP::LogLine(spdlog::level::err, "InferBatch ONNX exception: {} code={}", DP::LogSafe(error), code);
            return false;
        case DP::NetFailure::Standard:
            DP::LogLine(spdlog::level::err, "InferBatch exception: {}", DP::LogSafe(error));
            return false;
        case DP::NetFailure::Unknown:
            DP::LogLine(spdlog::level::err, "InferBatch unknown exception");
            return false;
    }
    // The runtime's copy-out time is subtracted so ortRunUs counts the forward pass alone; that
    // time goes to outputCopyUs instead.
    ortRunUs = MicrosSince(start) - out.copyUs;
    // Example: n 4 with outputDim 512 expects a total of 2048 floats.
    if (!out.floats || static_cast<std::size_t>(out.total) != expected) {
        DP::LogLine(spdlog::level::err, "InferBatch output size mismatch: expected={} actual={}", expected,
                    static_cast<std::size_t>(out.total));
        return false;
    }
    outputCopyUs = out.copyUs;
    return true;
}

void NormalizeEmbeddingL2(float* values, std::size_t count) {
    if (values == nullptr || count == 0)
        return;
    // Summed in double to lose less precision over long vectors.
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i)
        sum += static_cast<double>(values[i]) * values[i];
    // The negated test also returns on NaN, leaving such a vector unchanged, as it does for all
    // zeros.
    if (!(sum > 0.0))
        return;
    // Example: [3, 4] sums to 25 and gives factor 0.2, so the result is [0.6, 0.8].
    const auto factor = static_cast<float>(1.0 / std::sqrt(sum));
    for (std::size_t i = 0; i < count; ++i)
        values[i] *= factor;
}
