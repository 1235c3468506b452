#pragma once

// Turns batches of preprocessed images (planar float tensors [N, 3, H, W]) into embedding vectors with
// an ONNX model run by OpenCV's DNN module on the CPU.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>


// Settings passed to OnnxEmbedder::Init. There is no GPU provider on this platform: a GPU request fails
// with the provider warning and builds a CPU session when the fallback is allowed.
struct OnnxSessionOptions {
    bool useGpu = true;
    bool allowCpuFallback = true;
    std::int32_t intraOpThreads = 32;
    std::int32_t interOpThreads = 4;
};

class OnnxEmbedder {
public:
    OnnxEmbedder();
    ~OnnxEmbedder();
    OnnxEmbedder(const OnnxEmbedder&) = delete;
    OnnxEmbedder& operator=(const OnnxEmbedder&) = delete;

    // Loads the model and reads its shapes. May be called again; each call starts from a reset embedder.
    // Refuses models whose input is not [N, 3, H, W] with fixed C, H, W and models whose output is not
    // [N, D]; D is taken from a probe forward and must match the declared size when that is fixed.
    bool Init(const std::filesystem::path& modelPath, const OnnxSessionOptions& sessionOptions);

    // Runs n images (n * inputElementCount floats). On success `output` holds n * outputDim floats,
    // image after image. Fills the three durations below.
    bool InferBatch(const float* input, std::int32_t n, std::vector<float>* output);

    // True between a successful Init and the next Init or destruction.
    bool IsReady() const;

    // Clears the durations of the last InferBatch.
    void ClearTimings();

    OnnxSessionOptions options;
    std::filesystem::path modelPath;
    std::filesystem::path runtimeModulePath;  // the DNN runtime library that is loaded
    std::string runtimeVersion;      // "unknown" when the runtime gives none
    std::string inputName;
    std::string outputName;
    std::vector<const char*> inputNames;
    std::vector<const char*> outputNames;
    bool usesDirectML = false;

    // Durations of the last InferBatch in microseconds.
    std::int64_t inputCopyUs = 0;
    std::int64_t ortRunUs = 0;
    std::int64_t outputCopyUs = 0;

    std::int32_t inputWidth = 224;
    std::int32_t inputHeight = 224;
    std::int64_t inputElementCount = 0;  // floats per image in the input tensor
    std::int64_t outputDim = 0;          // floats per image in the output

private:
    struct Session;

    void Reset();
    bool EnsureRuntime();
    bool CreateSession(bool directMl);
    bool ReadModelShapes();
    bool ProbeForward();

    std::unique_ptr<Session> session_;
    std::vector<std::int64_t> declaredOutputDims_;
};

// Scales a vector to unit length in place (sum of squares in double precision). A null pointer, a
// count of 0 or an all-zero vector is left unchanged.
void NormalizeEmbeddingL2(float* values, std::size_t count);
