/*
 * Builds a test picture set on disk with libvips: MakePhoto paints a seeded photo-like picture
 * into a byte buffer, the edit helpers turn a VImage into new VImages, SaveJpeg writes them, and
 * MakeCorpus ties these together into a folder tree and a list of files tagged with the family
 * they came from. EnsureVips must run before any vips call; MakePhoto calls it, and the edit
 * helpers and SaveJpeg only take images MakePhoto produced. Every vips failure becomes a
 * std::runtime_error through Check.
 */
#pragma once

// A generated corpus for similar-image runs: photo-like pictures (sky and ground gradients, soft shapes,
// texture and grain), edited copies of them (resized, recompressed, cropped, brightened) and byte-identical
// copies. Shared by the similar-flow tests and the benchmark.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <vips/vips.h>

namespace photocorpus {

namespace fs = std::filesystem;

// Owns one VipsImage.
class VImage {
public:
    // Takes over the caller's reference: the destructor drops it once, and an empty VImage
    // releases nothing.
    explicit VImage(VipsImage* image = nullptr) : image_(image) {}
    ~VImage() {
        if (image_)
            g_object_unref(image_);
    }
    // The moved-from VImage is left empty, so that the reference is dropped by one owner only.
    VImage(VImage&& other) noexcept : image_(other.image_) { other.image_ = nullptr; }
    VImage(const VImage&) = delete;
    VImage& operator=(const VImage&) = delete;
    VipsImage* get() const { return image_; }
    // Handed to a vips call as its output slot; the helpers below pass it on a VImage that is
    // still empty.
    VipsImage** out() { return &image_; }

private:
    VipsImage* image_;
};

// The image descriptor model of the source tree ($DP_SOURCE_DIR, else the current folder).
inline fs::path ModelFile() {
    const char* dir = std::getenv("DP_SOURCE_DIR");
    return (dir ? fs::path(dir) : fs::current_path()) / "models" / "model1.onnx";
}

// Vips calls return 0 on success; any other value throws with the text vips recorded.
inline void Check(int rc) {
    if (rc != 0)
        throw std::runtime_error(std::string("vips: ") + vips_error_buffer());
}

inline void EnsureVips() {
    // Static local, so VIPS_INIT runs once per process; if it throws, the variable stays
    // uninitialised and the next call tries again.
    static const bool started = [] {
        if (VIPS_INIT("photo_corpus") != 0)
            throw std::runtime_error("vips start failed");
        return true;
    }();
    (void)started;
}

// A photo-like RGB picture, different for every seed.
inline VImage MakePhoto(int width, int height, std::uint64_t seed) {
    EnsureVips();
    // The same seed always gives the same picture; seed 1 starts the generator at 7936.
    std::mt19937_64 rng(seed * 7919 + 17);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const auto colour = [&] { return std::vector<float>{unit(rng) * 255, unit(rng) * 255, unit(rng) * 255}; };
    const std::vector<float> skyTop = colour(), skyBottom = colour(), groundTop = colour(),
                             groundBottom = colour();
    // The horizon falls between 30% and 70% of the height: 144 to 336 rows for a height of 480.
    const float horizon = height * (0.3f + 0.4f * unit(rng));
    struct Blob {
        float cx, cy, rx, ry;
        std::vector<float> rgb;
        float hardness;
    };
    std::vector<Blob> blobs;
    // unit yields values in [0, 1), so this gives 5 to 12 soft shapes, and the detail count below
    // gives 60 to 119.
    const int blobCount = 5 + static_cast<int>(unit(rng) * 8);
    for (int i = 0; i < blobCount; ++i)
        blobs.push_back({unit(rng) * width, unit(rng) * height, (0.05f + 0.25f * unit(rng)) * width,
                         (0.05f + 0.25f * unit(rng)) * height, colour(), 1.0f + 6.0f * unit(rng)});
    // Small hard-edged shapes: the fine detail of a photo.
    const int detailCount = 60 + static_cast<int>(unit(rng) * 60);
    for (int i = 0; i < detailCount; ++i) {
        const float r = (0.01f + 0.03f * unit(rng)) * width;
        blobs.push_back({unit(rng) * width, unit(rng) * height, r, r * (0.5f + unit(rng)), colour(), 8.0f});
    }
    const float fx = 0.02f + 0.2f * unit(rng), fy = 0.02f + 0.2f * unit(rng), phase = unit(rng) * 6.28f;
    const float texture = 6.0f + 20.0f * unit(rng);
    std::normal_distribution<float> grain(0.0f, 3.0f);

    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        const bool sky = y < horizon;
        // t runs from 0 at the top of each band toward 1 at its bottom, blending that band's two
        // colours.
        const float t = sky ? y / horizon : (y - horizon) / (height - horizon);
        const std::vector<float>& a = sky ? skyTop : groundTop;
        const std::vector<float>& b = sky ? skyBottom : groundBottom;
        for (int x = 0; x < width; ++x) {
            float rgb[3];
            for (int c = 0; c < 3; ++c)
                rgb[c] = a[c] + (b[c] - a[c]) * t;
            for (const Blob& blob : blobs) {
                const float dx = (x - blob.cx) / blob.rx, dy = (y - blob.cy) / blob.ry;
                const float d = dx * dx + dy * dy;
                // alpha is 0.5 on the shape's ellipse (d = 1), near 1 inside and near 0 outside;
                // hardness 8 gives about 0.996 at d = 0.5 and 0.004 at d = 2. The shapes are
                // blended in list order, so later ones lie over earlier ones.
                const float alpha = 1.0f / (1.0f + std::pow(d, blob.hardness));
                for (int c = 0; c < 3; ++c)
                    rgb[c] += (blob.rgb[c] - rgb[c]) * alpha;
            }
            // Diagonal stripes of amplitude 6 to 26 across the whole picture.
            const float wave = texture * std::sin(fx * x + fy * y + phase);
            for (int c = 0; c < 3; ++c) {
                // The grain is drawn from the same generator, so the noise too is fixed by the
                // seed.
                const float v = rgb[c] + wave + grain(rng);
                pixels[(static_cast<std::size_t>(y) * width + x) * 3 + c] =
                    static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
            }
        }
    }
    // The pixels are copied into the image, so the local buffer may go when this function returns.
    VImage image(
        vips_image_new_from_memory_copy(pixels.data(), pixels.size(), width, height, 3, VIPS_FORMAT_UCHAR));
    // A null image counts as a vips failure and throws with vips's error text.
    if (!image.get())
        Check(-1);
    return image;
}

inline void SaveJpeg(const VImage& image, const fs::path& path, int quality) {
    // The folder is made first, so callers can pass paths in folders that do not exist yet.
    fs::create_directories(path.parent_path());
    Check(vips_jpegsave(image.get(), path.c_str(), "Q", quality, nullptr));
}

// Scale 0.5 turns 640×480 into 320×240.
inline VImage Resized(const VImage& image, double scale) {
    VImage out;
    Check(vips_resize(image.get(), out.out(), scale, nullptr));
    return out;
}

// The middle part, a margin of `margin` of each side cut away.
inline VImage Cropped(const VImage& image, double margin) {
    const int w = vips_image_get_width(image.get()), h = vips_image_get_height(image.get());
    // A margin of 0.05 on 640×480 cuts 32 columns and 24 rows off each side, leaving 576×432.
    const int left = static_cast<int>(w * margin), top = static_cast<int>(h * margin);
    VImage out;
    Check(vips_extract_area(image.get(), out.out(), left, top, w - 2 * left, h - 2 * top, nullptr));
    return out;
}

inline VImage Brightened(const VImage& image, double offset) {
    VImage linear;
    // Adds offset to every band value; the result is cast back to 8-bit samples before saving.
    Check(vips_linear1(image.get(), linear.out(), 1.0, offset, nullptr));
    VImage out;
    Check(vips_cast_uchar(linear.get(), out.out(), nullptr));
    return out;
}

struct CorpusFile {
    fs::path path;
    int family = -1;  // the original's number; -1 for an unrelated photo or a non-image file
};

// families is the count asked for; files holds every file written, in the order written.
struct Corpus {
    std::vector<CorpusFile> files;
    int families = 0;
};

// Each family: the original, its four edits and (every second family) an exact copy in another folder.
// Then unrelated photos, and two identical text files.
inline Corpus MakeCorpus(const fs::path& root, int families, int unrelated, int width = 640,
                         int height = 480) {
    // With 3 families and 2 unrelated photos: 15 edits and originals, copies for families 0 and 2,
    // 2 photos and 2 text files make 21 entries.
    Corpus corpus;
    corpus.families = families;
    for (int f = 0; f < families; ++f) {
        // Families use seeds from 1 and unrelated photos seeds from 100000, which keeps them
        // apart.
        const VImage photo = MakePhoto(width, height, static_cast<std::uint64_t>(f) + 1);
        const fs::path folder = root / ("family" + std::to_string(f));
        const auto add = [&](const fs::path& path) { corpus.files.push_back({path, f}); };
        SaveJpeg(photo, folder / "original.jpg", 92);
        add(folder / "original.jpg");
        SaveJpeg(Resized(photo, 0.5), folder / "resized.jpg", 90);
        add(folder / "resized.jpg");
        // The same pixels as the original, only saved at quality 45 instead of 92.
        SaveJpeg(photo, folder / "recompressed.jpg", 45);
        add(folder / "recompressed.jpg");
        SaveJpeg(Cropped(photo, 0.05), folder / "cropped.jpg", 90);
        add(folder / "cropped.jpg");
        SaveJpeg(Brightened(photo, 10), folder / "brighter.jpg", 90);
        add(folder / "brighter.jpg");
        if (f % 2 == 0) {
            const fs::path copy = root / "copies" / ("family" + std::to_string(f) + "_copy.jpg");
            fs::create_directories(copy.parent_path());
            // A copy of the saved file's bytes rather than a new encoding, so it is byte-identical
            // to original.jpg.
            fs::copy_file(folder / "original.jpg", copy, fs::copy_options::overwrite_existing);
            add(copy);
        }
    }
    for (int u = 0; u < unrelated; ++u) {
        const fs::path path = root / "unrelated" / ("photo" + std::to_string(u) + ".jpg");
        SaveJpeg(MakePhoto(width, height, 100000 + static_cast<std::uint64_t>(u)), path, 90);
        corpus.files.push_back({path, -1});
    }
    // Two text files with equal content, tagged -1 like the unrelated photos.
    for (const char* name : {"notes/a.txt", "notes/b.txt"}) {
        const fs::path path = root / name;
        fs::create_directories(path.parent_path());
        FILE* out = std::fopen(path.c_str(), "wb");
        if (!out)
            throw std::runtime_error("cannot write " + path.string());
        std::fputs("the same text in two files\n", out);
        std::fclose(out);
        corpus.files.push_back({path, -1});
    }
    return corpus;
}

}  // namespace photocorpus
