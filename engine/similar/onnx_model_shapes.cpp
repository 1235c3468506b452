/*
 * Reads the declared input and output of an ONNX model by walking its protobuf encoding by hand.
 * Reader is a forward-only cursor over one message, and each nested level (model, graph, value
 * info, type, tensor type, shape, dimension) gets its own Reader over its parent's
 * length-delimited payload. The payloads are views into the caller's modelBytes, which must stay
 * alive during the walk. ReadOnnxModelShapes finds the graph, collects initializer names and
 * inputs, then fills in the first non-initializer input and the first output. A malformed message
 * at any level fails the whole read.
 */
#include "similar/onnx_model_shapes.h"

#include <unordered_set>

namespace DP {
namespace {

// Field numbers of onnx.proto that the reader follows.
constexpr std::uint32_t kModelGraph = 7;
constexpr std::uint32_t kGraphInitializer = 5;
constexpr std::uint32_t kGraphInput = 11;
constexpr std::uint32_t kGraphOutput = 12;
constexpr std::uint32_t kTensorName = 8;
constexpr std::uint32_t kValueInfoName = 1;
constexpr std::uint32_t kValueInfoType = 2;
constexpr std::uint32_t kTypeTensor = 1;
constexpr std::uint32_t kTensorTypeElem = 1;
constexpr std::uint32_t kTensorTypeShape = 2;
constexpr std::uint32_t kShapeDim = 1;
constexpr std::uint32_t kDimValue = 1;
constexpr std::uint32_t kDimParam = 2;

// Protobuf wire types 3 and 4 (groups) are not listed, so Next rejects them through its default
// case.
enum WireType : std::uint32_t { kVarint = 0, kFixed64 = 1, kBytes = 2, kFixed32 = 5 };

// One protobuf message: a cursor over its fields.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    // Next field; false at the end or on malformed input (then ok() is false).
    bool Next() {
        // Reaching the end exactly is the normal stop and leaves ok() true.
        if (pos_ >= bytes_.size())
            return false;
        std::uint64_t key = 0;
        if (!Varint(&key))
            return Bad();
        // The key packs the field number above three wire-type bits. For example, key 58 gives 58
        // >> 3 = 7 and 58 & 7 = 2, which is the model's graph field as bytes.
        field_ = static_cast<std::uint32_t>(key >> 3);
        wire_ = static_cast<std::uint32_t>(key & 7);
        switch (wire_) {
            case kVarint:
                return Varint(&varint_) || Bad();
            case kFixed64:
                // Fixed-size fields are skipped without being decoded, because none of the fields
                // this reader follows uses them.
                return Skip(8);
            case kFixed32:
                return Skip(4);
            case kBytes: {
                std::uint64_t len = 0;
                // The length is compared with the remaining bytes instead of computing pos_ + len,
                // so a huge declared length cannot wrap around. The payload must fit inside this
                // message.
                if (!Varint(&len) || len > bytes_.size() - pos_)
                    return Bad();
                payload_ = bytes_.substr(pos_, static_cast<std::size_t>(len));
                pos_ += static_cast<std::size_t>(len);
                return true;
            }
            default:
                return Bad();  // groups are not used by ONNX
        }
    }

    std::uint32_t field() const { return field_; }
    bool IsBytes() const { return wire_ == kBytes; }
    bool IsVarint() const { return wire_ == kVarint; }
    std::string_view payload() const { return payload_; }
    std::uint64_t varint() const { return varint_; }
    bool ok() const { return ok_; }

private:
    // Base-128 little-endian: each byte adds its low 7 bits, and a set high bit means more bytes
    // follow. For example, 0xAC 0x02 gives 44 + 2 * 128 = 300.
    bool Varint(std::uint64_t* out) {
        std::uint64_t v = 0;
        // At most ten bytes are read. A varint that still has its continuation bit set after ten
        // bytes, or that is cut off by the end of the buffer, fails.
        for (int shift = 0; shift < 64; shift += 7) {
            if (pos_ >= bytes_.size())
                return false;
            const auto b = static_cast<unsigned char>(bytes_[pos_++]);
            v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
            if ((b & 0x80) == 0) {
                *out = v;
                return true;
            }
        }
        return false;
    }
    bool Skip(std::size_t n) {
        if (n > bytes_.size() - pos_)
            return Bad();
        pos_ += n;
        return true;
    }
    // Moving the cursor to the end makes every later Next return false, and ok_ = false lets the
    // caller tell this apart from a clean end.
    bool Bad() {
        ok_ = false;
        pos_ = bytes_.size();
        return false;
    }

    std::string_view bytes_;
    std::size_t pos_ = 0;
    std::uint32_t field_ = 0;
    std::uint32_t wire_ = 0;
    std::uint64_t varint_ = 0;
    std::string_view payload_;
    bool ok_ = true;
};

// A later field overrides an earlier one. A dimension with neither a value nor a param keeps
// OnnxDim's defaults: symbolic with value -1.
bool ReadDim(std::string_view bytes, OnnxDim* dim) {
    Reader r(bytes);
    while (r.Next()) {
        if (r.field() == kDimValue && r.IsVarint()) {
            dim->value = static_cast<std::int64_t>(r.varint());
            dim->symbolic = false;
        } else if (r.field() == kDimParam && r.IsBytes()) {
            dim->value = -1;
            dim->symbolic = true;
        }
    }
    return r.ok();
}

// Only tensor types are read. A shape field sets hasShape even when it has no dimensions, and a
// non-tensor type leaves elemType 0 with no shape. Each nested reader's ok() is checked, so one
// bad level fails the whole value info.
bool ReadValueInfo(std::string_view bytes, OnnxTensorShape* out) {
    Reader info(bytes);
    while (info.Next()) {
        if (info.field() == kValueInfoName && info.IsBytes()) {
            out->name.assign(info.payload());
        } else if (info.field() == kValueInfoType && info.IsBytes()) {
            Reader type(info.payload());
            while (type.Next()) {
                if (type.field() != kTypeTensor || !type.IsBytes())
                    continue;
                Reader tensor(type.payload());
                while (tensor.Next()) {
                    if (tensor.field() == kTensorTypeElem && tensor.IsVarint()) {
                        out->elemType = static_cast<std::int32_t>(tensor.varint());
                    } else if (tensor.field() == kTensorTypeShape && tensor.IsBytes()) {
                        out->hasShape = true;
                        Reader shape(tensor.payload());
                        while (shape.Next()) {
                            if (shape.field() != kShapeDim || !shape.IsBytes())
                                continue;
                            OnnxDim dim;
                            if (!ReadDim(shape.payload(), &dim))
                                return false;
                            out->dims.push_back(dim);
                        }
                        if (!shape.ok())
                            return false;
                    }
                }
                if (!tensor.ok())
                    return false;
            }
            if (!type.ok())
                return false;
        }
    }
    return info.ok();
}

// Returns the first name field, or an empty string when there is none.
std::string TensorName(std::string_view bytes) {
    Reader r(bytes);
    while (r.Next()) {
        if (r.field() == kTensorName && r.IsBytes())
            return std::string(r.payload());
    }
    return {};
}

}  // namespace

bool ReadOnnxModelShapes(std::string_view modelBytes, OnnxModelShapes* shapes, std::string* error) {
    *shapes = OnnxModelShapes{};
    std::string_view graph;
    bool haveGraph = false;
    Reader model(modelBytes);
    // If the model holds several graph fields, the last one is used.
    while (model.Next()) {
        if (model.field() == kModelGraph && model.IsBytes()) {
            graph = model.payload();
            haveGraph = true;
        }
    }
    if (!model.ok() || !haveGraph) {
        *error = "not an ONNX model";
        return false;
    }

    // Older models also list their initializers among the inputs: those are weights, not inputs.
    std::unordered_set<std::string> initializers;
    // Inputs are kept as views and parsed only after the loop, because initializers may come after
    // the inputs in byte order. Filtering during the loop would miss those later initializer
    // names.
    std::vector<std::string_view> inputs;
    std::string_view firstOutput;
    bool haveOutput = false;
    Reader g(graph);
    while (g.Next()) {
        if (!g.IsBytes())
            continue;
        if (g.field() == kGraphInitializer) {
            initializers.insert(TensorName(g.payload()));
        } else if (g.field() == kGraphInput) {
            inputs.push_back(g.payload());
        } else if (g.field() == kGraphOutput && !haveOutput) {
            firstOutput = g.payload();
            haveOutput = true;
        }
    }
    if (!g.ok()) {
        *error = "malformed ONNX graph";
        return false;
    }
    bool haveInput = false;
    // Inputs are parsed in order up to the first one that is not an initializer. A malformed entry
    // before it fails the read even if that entry is a weight.
    for (std::string_view in : inputs) {
        OnnxTensorShape shape;
        if (!ReadValueInfo(in, &shape)) {
            *error = "malformed ONNX graph input";
            return false;
        }
        if (initializers.count(shape.name) != 0)
            continue;
        shapes->input = std::move(shape);
        haveInput = true;
        break;
    }
    if (!haveInput || !haveOutput) {
        *error = haveInput ? "model has no output" : "model has no input";
        return false;
    }
    if (!ReadValueInfo(firstOutput, &shapes->output)) {
        *error = "malformed ONNX graph output";
        return false;
    }
    return true;
}

// For example, dims {symbolic, 3, 224, 224} give "[?, 3, 224, 224]", and an empty list gives "[]".
std::string FormatOnnxShape(const std::vector<OnnxDim>& dims) {
    std::string text = "[";
    for (std::size_t i = 0; i < dims.size(); ++i) {
        if (i != 0)
            text += ", ";
        text += dims[i].symbolic ? std::string("?") : std::to_string(dims[i].value);
    }
    text += "]";
    return text;
}

}  // namespace DP
