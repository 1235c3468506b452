#pragma once

// Reads the name and declared shape of an ONNX model's first graph input and output straight from the
// protobuf bytes (only the few fields needed; no protobuf library).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace DP {

// One declared dimension: a fixed size (value >= 0 and !symbolic) or a symbolic / unknown one.
struct OnnxDim {
    std::int64_t value = -1;
    bool symbolic = true;
};

struct OnnxTensorShape {
    std::string name;
    std::int32_t elemType = 0;  // 1 = float
    bool hasShape = false;
    std::vector<OnnxDim> dims;
};

struct OnnxModelShapes {
    OnnxTensorShape input;  // first graph input that is not an initializer
    OnnxTensorShape output;
};

// False with `error` set when the bytes are not a readable model or it has no input or output.
bool ReadOnnxModelShapes(std::string_view modelBytes, OnnxModelShapes* shapes, std::string* error);

// "[N, 3, 224, 224]"; symbolic dimensions print as "?".
std::string FormatOnnxShape(const std::vector<OnnxDim>& dims);

}  // namespace DP
