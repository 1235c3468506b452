/*
 * Runs ONNX networks through OpenCV's DNN module on the CPU. It reports OpenCV's version, locates
 * the shared library holding readNetFromONNX, and sets OpenCV's thread count. NetCreate parses
 * ONNX bytes into a heap Net handed out as a void pointer. NetForward runs one pass on it, and
 * NetDestroy frees it. Exceptions do not cross the boundary: failures come back as text, an OpenCV
 * error code and a NetFailure value.
 */
#include <dlfcn.h>

#include <chrono>
#include <cstring>
#include <exception>
#include <system_error>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/dnn.hpp>

#include "imaging/imaging_functions.h"

// The embedder's runtime: ONNX networks run by OpenCV's DNN module on the CPU.

namespace DP::imaging {

std::string NetRuntimeVersion() {
    return cv::getVersionString();
}

// Path of the shared library that holds OpenCV's DNN module, empty when it cannot be found.
std::filesystem::path NetRuntimeModulePath() {
    using ReadNet = cv::dnn::Net (*)(const cv::String&);
    // Address of a function that lives in the DNN module; dladdr maps it to the file that holds
    // it.
    const ReadNet entry = &cv::dnn::readNetFromONNX;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(entry), &info) == 0 || info.dli_fname == nullptr)
        return {};
    std::error_code ec;
    // canonical resolves symbolic links; when it fails, the name dladdr reported is kept as it is.
    std::filesystem::path p = std::filesystem::canonical(info.dli_fname, ec);
    if (ec)
        p = info.dli_fname;
    return p;
}

void NetSetThreads(int threads) {
    cv::setNumThreads(threads);
}

void* NetCreate(const std::string& onnxBytes, std::string* error) {
    // The unique_ptr frees the Net on every failure path; ownership passes to the caller only
    // through release.
    auto net = std::make_unique<cv::dnn::Net>();
    try {
        *net = cv::dnn::readNetFromONNX(onnxBytes.data(), onnxBytes.size());
        net->setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        net->setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    } catch (const std::exception& e) {
        *error = e.what();
        return nullptr;
    }
    // An empty Net can come back without an exception, so it is rejected separately.
    if (net->empty()) {
        *error = "empty network";
        return nullptr;
    }
    return net.release();
}

void NetDestroy(void* net) {
    delete static_cast<cv::dnn::Net*>(net);
}

NetFailure NetForward(void* net, const float* input, const int shape[4], const std::string& inputName,
                      const std::string& outputName, NetOutput* output, std::vector<float>* values,
                      std::string* error, int* errorCode) {
    // net must come from NetCreate and not yet be destroyed.
    auto& network = *static_cast<cv::dnn::Net*>(net);
    try {
        // The input is only read: the blob wraps it without a copy.
        cv::Mat blob(4, shape, CV_32F, const_cast<float*>(input));
        network.setInput(blob, inputName);
        cv::Mat out = network.forward(outputName);
        // The timer starts after forward returns, so copyUs measures only the copying out.
        const auto start = std::chrono::steady_clock::now();
        // rows is the first dimension: a 1×512 output gives rows 1 and total 512.
        output->rows = out.dims >= 1 ? out.size[0] : 0;
        output->total = static_cast<std::int64_t>(out.total());
        // Only continuous float output is copied; otherwise values is left as it was.
        output->floats = out.type() == CV_32F && out.isContinuous();
        if (output->floats) {
            values->resize(out.total());
            std::memcpy(values->data(), out.ptr<float>(), out.total() * sizeof(float));
        }
        output->copyUs = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                               start)
                             .count();
        return NetFailure::None;
    } catch (const cv::Exception& e) {
        *error = e.what();
        *errorCode = e.code;
        return NetFailure::Runtime;
    } catch (const std::exception& e) {
        *error = e.what();
        return NetFailure::Standard;
    } catch (...) {
        *error = "unknown exception";
        return NetFailure::Unknown;
    }
}

}  // namespace DP::imaging
