// Evaluates an embedding model on a folder of photos: makes edited copies of every photo (resized,
// recompressed, cropped, brighter, darker, more and less contrast, grey, a text overlay, blurred), decodes
// originals and copies to the model's input size with the engine's image decoder (quality mode), embeds
// them with OnnxEmbedder and prints the score distributions: each copy against its original, and every
// pair of unrelated photos. Transparent overlays (mostly see-through PNGs) are skipped.
//
//   embedding_eval --model models/model1.onnx --photos /usr/share/backgrounds/mate [--work DIR]
//
// Photos whose file names share the part before the first '-' or '_' count as one family (the same
// picture at other sizes or in other colours) and are not scored as unrelated pairs.

#include <vips/vips.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "similar/image_decoder.h"
#include "similar/onnx_embedder.h"

namespace fs = std::filesystem;

namespace {

// Tensors go to the model in batches of this many; Report flushes whenever its pending slots reach
// 16 and once more for the last partial batch.
constexpr int kBatch = 16;
// PrintRow reports the share of copy-versus-original scores at or above 0.8.
constexpr double kCopyThreshold = 0.8;
// The unrelated-pairs row reports the share of scores at or above 0.6, so a high share there means
// unrelated photos come out too close.
constexpr double kUnrelatedThreshold = 0.6;
// Mean alpha on the 0-255 scale below which a picture counts as an overlay; a picture half at 255
// and half at 0 averages 127.5 and is skipped.
constexpr double kOpaqueAlphaMean = 250.0;

// Owns one VipsImage reference.
struct Img {
    // Null means an empty or failed image, which operator bool reports as false.
    VipsImage* p = nullptr;
    Img() = default;
    explicit Img(VipsImage* image) : p(image) {}
    Img(Img&& o) noexcept : p(o.p) { o.p = nullptr; }
    // Swapping hands the old reference to the temporary on the right, so in `img = Img(flat)` the
    // replaced image is released when that temporary is destroyed at the end of the statement.
    Img& operator=(Img&& o) noexcept {
        std::swap(p, o.p);
        return *this;
    }
    ~Img() {
        if (p)
            g_object_unref(p);
    }
    explicit operator bool() const { return p != nullptr; }
};

// Clearing the buffer after printing keeps a later failure from repeating an earlier message.
void Fail(const std::string& what) {
    std::fprintf(stderr, "embedding_eval: %s: %s\n", what.c_str(), vips_error_buffer());
    vips_error_clear();
}

// Opens a photo, puts any transparency on white, converts to sRGB and casts to 8-bit; any step
// that fails returns an empty Img, and only the open itself is reported through Fail.
Img Load(const fs::path& path) {
    VipsImage* out = vips_image_new_from_file(path.c_str(), "access", VIPS_ACCESS_RANDOM, NULL);
    if (!out)
        Fail("load " + path.string());
    Img img(out);
    // Flattening on white makes see-through areas white rather than black before the edits are
    // made.
    if (img && vips_image_hasalpha(img.p)) {
        VipsArrayDouble* white = vips_array_double_newv(3, 255.0, 255.0, 255.0);
        VipsImage* flat = nullptr;
        const int rc = vips_flatten(img.p, &flat, "background", white, NULL);
        vips_area_unref(VIPS_AREA(white));
        if (rc != 0)
            return Img();
        img = Img(flat);
    }
    VipsImage* srgb = nullptr;
    // `!img` also covers a failed open, so the colour conversion never runs on a null image.
    if (!img || vips_colourspace(img.p, &srgb, VIPS_INTERPRETATION_sRGB, NULL) != 0)
        return Img();
    img = Img(srgb);
    VipsImage* u8 = nullptr;
    if (vips_cast_uchar(img.p, &u8, NULL) != 0)
        return Img();
    return Img(u8);
}

// Quality is the JPEG Q; the jpeg_q edits differ from the photo only through this value.
bool SaveJpeg(const Img& img, const fs::path& path, int quality) {
    if (vips_jpegsave(img.p, path.c_str(), "Q", quality, NULL) != 0) {
        Fail("save " + path.string());
        return false;
    }
    return true;
}

Img Resize(const Img& in, double scale) {
    VipsImage* out = nullptr;
    return vips_resize(in.p, &out, scale, NULL) == 0 ? Img(out) : Img();
}

// Offsets and size are fractions of the photo: a 1000x800 photo with left 0.05 and keep 0.95 gives
// origin (50,40) and 950x760, touching the right and bottom edges, while 0.025 gives origin
// (25,20) and leaves a 25 px margin on each side.
Img Crop(const Img& in, double left, double top, double keep) {
    const int w = in.p->Xsize, h = in.p->Ysize;
    VipsImage* out = nullptr;
    return vips_crop(in.p, &out, static_cast<int>(w * left), static_cast<int>(h * top),
                     static_cast<int>(w * keep), static_cast<int>(h * keep), NULL) == 0
               ? Img(out)
               : Img();
}

// value * a + b on every band, clipped back to bytes.
Img Linear(const Img& in, double a, double b) {
    VipsImage* lin = nullptr;
    if (vips_linear1(in.p, &lin, a, b, NULL) != 0)
        return Img();
    Img tmp(lin);
    VipsImage* out = nullptr;
    return vips_cast_uchar(tmp.p, &out, NULL) == 0 ? Img(out) : Img();
}

// Goes to one-band B_W and back to sRGB, so the grey copy is saved and decoded like a colour
// photo.
Img Grey(const Img& in) {
    VipsImage* bw = nullptr;
    if (vips_colourspace(in.p, &bw, VIPS_INTERPRETATION_B_W, NULL) != 0)
        return Img();
    Img tmp(bw);
    VipsImage* out = nullptr;
    return vips_colourspace(tmp.p, &out, VIPS_INTERPRETATION_sRGB, NULL) == 0 ? Img(out) : Img();
}

Img Blur(const Img& in) {
    VipsImage* out = nullptr;
    // Sigma grows with the longer side so the blur looks alike at any size: 4000 px gives sigma
    // 10, 400 px gives 1.
    const double sigma = std::max(in.p->Xsize, in.p->Ysize) / 400.0;
    if (vips_gaussblur(in.p, &out, sigma, NULL) != 0)
        return Img();
    Img tmp(out);
    VipsImage* u8 = nullptr;
    return vips_cast_uchar(tmp.p, &u8, NULL) == 0 ? Img(u8) : Img();
}

// A white caption at the bottom, centred so that the square the decoder keeps shows it; about a quarter
// of the width.
Img TextOverlay(const Img& in) {
    VipsImage* text = nullptr;
    // At least 16 px wide; a 1920-wide photo gets a 480-px caption.
    const int width = std::max(16, in.p->Xsize / 4);
    // vips_text gives a one-band mask wrapped to that width, which later becomes the caption's
    // alpha.
    if (vips_text(&text, "(c) Holiday 2024", "width", width, "dpi", 300, NULL) != 0)
        return Img();
    Img mask(text);
    VipsImage* white = nullptr;
    // A black 3-band image of the mask's size, then +255 and a cast to bytes, gives a plain white
    // block.
    if (vips_black(&white, mask.p->Xsize, mask.p->Ysize, "bands", 3, NULL) != 0)
        return Img();
    Img whiteImg(white);
    VipsImage* whiteFull = nullptr;
    if (vips_linear1(whiteImg.p, &whiteFull, 1.0, 255.0, NULL) != 0)
        return Img();
    Img wf(whiteFull);
    VipsImage* wf8 = nullptr;
    if (vips_cast_uchar(wf.p, &wf8, NULL) != 0)
        return Img();
    Img wfu(wf8);
    VipsImage* rgba = nullptr;
    // White RGB plus the mask as a fourth band gives RGBA that is opaque white only where the text
    // is.
    if (vips_bandjoin2(wfu.p, mask.p, &rgba, NULL) != 0)
        return Img();
    Img joined(rgba);
    VipsImage* tagged = nullptr;
    // Tagging the four bands as sRGB lets the composite read them as colour plus alpha.
    if (vips_copy(joined.p, &tagged, "interpretation", VIPS_INTERPRETATION_sRGB, NULL) != 0)
        return Img();
    Img overlay(tagged);
    VipsImage* out = nullptr;
    // Centred across and lifted 1/40 of the height off the bottom: for a 1000x800 photo and a
    // 250x60 caption, x = 375 and y = 800 - 60 - 20 = 720.
    const int x = std::max(0, (in.p->Xsize - overlay.p->Xsize) / 2);
    const int y = std::max(0, in.p->Ysize - overlay.p->Ysize - in.p->Ysize / 40);
    if (vips_composite2(in.p, overlay.p, &out, VIPS_BLEND_MODE_OVER, "x", x, "y", y, NULL) != 0)
        return Img();
    Img composed(out);
    VipsImage* flat = nullptr;
    // The composite carries an alpha band; flattening drops it, and the cast returns 8-bit pixels
    // for the JPEG save.
    if (vips_flatten(composed.p, &flat, NULL) != 0)
        return Img();
    Img f(flat);
    VipsImage* u8 = nullptr;
    return vips_cast_uchar(f.p, &u8, NULL) == 0 ? Img(u8) : Img();
}

// Overlays drawn over a desktop colour: alpha band present and on average well below opaque.
bool IsMostlyTransparent(const fs::path& path) {
    // A file that fails to open counts as not transparent and goes on to Load with the other
    // photos.
    VipsImage* in = vips_image_new_from_file(path.c_str(), NULL);
    if (!in)
        return false;
    Img img(in);
    if (!vips_image_hasalpha(img.p))
        return false;
    VipsImage* alpha = nullptr;
    // The last band is taken as alpha.
    if (vips_extract_band(img.p, &alpha, img.p->Bands - 1, NULL) != 0)
        return false;
    Img a(alpha);
    double mean = 255.0;
    if (vips_avg(a.p, &mean, NULL) != 0)
        return false;
    return mean < kOpaqueAlphaMean;
}

// One file to embed: an original (original = -1) or an edited copy of originals[original].
struct Item {
    // Path of the file that is decoded and embedded.
    fs::path path;
    // Index into originals of the photo a copy was made from, and with it into Report's vectors,
    // since originals fill the first slots.
    int original = -1;
    // Edit name that groups the scores in the printed table.
    std::string kind;
};

// Quality defaults to 92 for every edit but the jpeg_q copies.
struct Edit {
    std::string kind;
    Img image;
    int quality = 92;
};

// Up to fifteen edits per photo; any edit that fails is reported through Fail and left out, so
// some photos may have fewer copies.
std::vector<Edit> MakeEdits(const Img& src) {
    std::vector<Edit> edits;
    auto add = [&](std::string kind, Img img, int quality = 92) {
        if (img)
            edits.push_back({std::move(kind), std::move(img), quality});
        else
            Fail("edit " + kind);
    };
    add("resize50", Resize(src, 0.5));
    add("resize25", Resize(src, 0.25));
    // These copies keep the pixels unchanged; only the quality passed to SaveJpeg differs.
    for (int q : {30, 50, 70, 90}) {
        VipsImage* copy = nullptr;
        if (vips_copy(src.p, &copy, NULL) == 0)
            add("jpeg_q" + std::to_string(q), Img(copy), q);
    }
    add("crop5_corner", Crop(src, 0.05, 0.05, 0.95));
    add("crop5_centre", Crop(src, 0.025, 0.025, 0.95));
    add("bright+15", Linear(src, 1.15, 0.0));
    add("bright-15", Linear(src, 0.85, 0.0));
    // With a = 1.2 and b = -25.6, mid-grey 128 stays 128, 200 becomes 214.4 and 20 becomes -1.6,
    // which the cast clips to 0.
    add("contrast+20", Linear(src, 1.2, -0.2 * 128.0));
    add("contrast-20", Linear(src, 0.8, 0.2 * 128.0));
    add("grey", Grey(src));
    add("text", TextOverlay(src));
    add("blur", Blur(src));
    return edits;
}

// Decodes to side x side with a centre crop and the pipeline's ImageNet normalisation, planar R, G, B.
bool Tensor(const fs::path& path, int side, std::vector<float>* out) {
    DP::DPImageData image;
    if (!DP::DPVipsImageDecoder::Instance().DecodeThumbnail(path, side, side, image)) {
        std::fprintf(stderr, "embedding_eval: decode %s: %s\n", path.c_str(),
                     DP::DPVipsImageDecoder::TakeLastError().c_str());
        return false;
    }
    // The decoder must return exactly side x side with at least three channels, or the tensor
    // would not fit the model's input.
    if (image.width != side || image.height != side || image.channels < 3 || !image.pixels)
        return false;
    // The pipeline's ImageNet normalisation into planar R, G, B.
    static const float scale[3] = {0.0171247534f, 0.0175070018f, 0.0174291935f};
    static const float offset[3] = {-2.11790395f, -2.03571415f, -1.80444443f};
    const unsigned char* pixels = image.pixels.get();
    const size_t n = static_cast<size_t>(side) * side;
    const auto channels = static_cast<size_t>(image.channels);
    // Planar layout puts channel c of pixel i at c*n + i: for side 224, n is 50176 and the green
    // value of pixel 10 sits at 50186; striding by channels skips any fourth band.
    out->assign(3 * n, 0.0f);
    for (size_t i = 0; i < n; ++i) {
        for (size_t c = 0; c < 3; ++c)
            (*out)[c * n + i] = static_cast<float>(pixels[i * channels + c]) * scale[c] + offset[c];
    }
    return true;
}

// "sunset-blue.jpg" and "sunset_2.png" both give "sunset"; a stem without '-' or '_' is a family
// of its own.
std::string Family(const fs::path& p) {
    const std::string stem = p.stem().string();
    const auto cut = stem.find_first_of("-_");
    return cut == std::string::npos ? stem : stem.substr(0, cut);
}

// Taken by value so sorting leaves the caller's vector alone; the index rounds to the nearest
// rank, so with 21 scores q = 0.05 gives 0.05*20 + 0.5 = 1.5, index 1.
double Quantile(std::vector<double> v, double q) {
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const size_t i = static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// An empty vector prints a 0% share instead of dividing by zero.
void PrintRow(const std::string& name, const std::vector<double>& v, double threshold) {
    const auto pass = std::count_if(v.begin(), v.end(), [&](double s) { return s >= threshold; });
    std::printf("%-14s n=%4zu min=%.3f p05=%.3f median=%.3f max=%.3f  >=%.1f: %5.1f%%\n", name.c_str(),
                v.size(), Quantile(v, 0.0), Quantile(v, 0.05), Quantile(v, 0.5), Quantile(v, 1.0), threshold,
                v.empty() ? 0.0 : 100.0 * static_cast<double>(pass) / static_cast<double>(v.size()));
}

// Sums over the shorter vector; Report passes vectors already run through NormalizeEmbeddingL2.
double Dot(const std::vector<float>& a, const std::vector<float>& b) {
    double s = 0.0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        s += static_cast<double>(a[i]) * b[i];
    return s;
}

}  // namespace

namespace {

// Embeds every item with one model and prints its scores; main decodes the tensors once and passes
// the same ones to each model.
bool Report(const fs::path& model, int side, const std::vector<fs::path>& originals,
            const std::vector<Item>& items, const std::vector<std::vector<float>>& tensors) {
    OnnxEmbedder embedder;
    OnnxSessionOptions options;
    options.useGpu = false;
    options.intraOpThreads = 2;
    // The model must take side x side input, since the tensors were decoded at that size.
    if (!embedder.Init(model, options) || embedder.inputWidth != side ||
        embedder.inputHeight != side) {
        std::fprintf(stderr, "embedding_eval: model %s failed to load or does not take %dx%d\n",
                     model.c_str(), side, side);
        return false;
    }
    const auto dim = static_cast<size_t>(embedder.outputDim);
    std::printf("\n=== model %s: input %dx%d, dimension %zu; %zu photos, %zu copies\n", model.c_str(), side,
                side, dim, originals.size(), items.size() - originals.size());

    std::vector<std::vector<float>> vectors(items.size());
    std::vector<float> batch, output;
    std::vector<size_t> slots;
    // Runs one batch and copies each result's dim floats back to the item slot it came from, then
    // empties the batch; with nothing pending it succeeds at once.
    auto flush = [&]() {
        if (slots.empty())
            return true;
        if (!embedder.InferBatch(batch.data(), static_cast<int>(slots.size()), &output))
            return false;
        for (size_t k = 0; k < slots.size(); ++k) {
            vectors[slots[k]].assign(output.begin() + k * dim, output.begin() + (k + 1) * dim);
            NormalizeEmbeddingL2(vectors[slots[k]].data(), dim);
        }
        batch.clear();
        slots.clear();
        return true;
    };
    for (size_t i = 0; i < items.size(); ++i) {
        // Items whose decode failed have no tensor and keep an empty vector, which the scoring
        // loops skip.
        if (tensors[i].empty())
            continue;
        batch.insert(batch.end(), tensors[i].begin(), tensors[i].end());
        slots.push_back(i);
        if (slots.size() == kBatch && !flush())
            return false;
    }
    if (!flush())
        return false;

    std::map<std::string, std::vector<double>> byKind;
    std::vector<double> allCopies;
    for (const auto& item : items) {
        // Index of the item, taken from its address in the vector, to find its embedding.
        const size_t idx = &item - items.data();
        // Skips originals and any copy whose own or original's embedding is missing.
        if (item.original < 0 || vectors[idx].empty() || vectors[item.original].empty())
            continue;
        const double s = Dot(vectors[idx], vectors[item.original]);
        byKind[item.kind].push_back(s);
        allCopies.push_back(s);
    }
    std::printf("\nedited copy vs its original:\n");
    for (const auto& [kind, scores] : byKind)
        PrintRow(kind, scores, kCopyThreshold);
    PrintRow("all copies", allCopies, kCopyThreshold);
    std::printf("copies below %.1f:\n", kCopyThreshold);
    // A second pass over the same pairs, listing each copy scoring under the copy threshold with
    // its edit and original.
    for (size_t idx = 0; idx < items.size(); ++idx) {
        const auto& item = items[idx];
        if (item.original < 0 || vectors[idx].empty() || vectors[item.original].empty())
            continue;
        const double s = Dot(vectors[idx], vectors[item.original]);
        if (s < kCopyThreshold) {
            std::printf("  %.3f  %-14s %s\n", s, item.kind.c_str(),
                        originals[item.original].filename().c_str());
        }
    }

    struct Pair {
        double score;
        size_t a, b;
    };
    std::vector<Pair> unrelated, family;
    // Pairs of originals only; vectors[a] and vectors[b] are originals because main puts them
    // first in items.
    for (size_t a = 0; a < originals.size(); ++a) {
        for (size_t b = a + 1; b < originals.size(); ++b) {
            if (vectors[a].empty() || vectors[b].empty())
                continue;
            const Pair p{Dot(vectors[a], vectors[b]), a, b};
            (Family(originals[a]) == Family(originals[b]) ? family : unrelated).push_back(p);
        }
    }
    std::vector<double> unrelatedScores;
    for (const auto& p : unrelated)
        unrelatedScores.push_back(p.score);
    std::printf("\nunrelated photo pairs:\n");
    PrintRow("unrelated", unrelatedScores, kUnrelatedThreshold);
    // Highest first, so the five closest unrelated pairs print below the row.
    std::sort(unrelated.begin(), unrelated.end(),
              [](const Pair& x, const Pair& y) { return x.score > y.score; });
    for (size_t i = 0; i < unrelated.size() && i < 5; ++i) {
        std::printf("  %.3f  %s  %s\n", unrelated[i].score, originals[unrelated[i].a].filename().c_str(),
                    originals[unrelated[i].b].filename().c_str());
    }
    std::printf("\nsame-family pairs (one picture in other sizes or colours, not counted above):\n");
    for (const auto& p : family) {
        std::printf("  %.3f  %s  %s\n", p.score, originals[p.a].filename().c_str(),
                    originals[p.b].filename().c_str());
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<fs::path> models;
    fs::path photos, work = fs::temp_directory_path() / "embedding_eval";
    // Flags are read in pairs: --model may repeat, unknown flags are ignored and a final flag
    // without a value is dropped.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--model")
            models.push_back(argv[i + 1]);
        else if (flag == "--photos")
            photos = argv[i + 1];
        else if (flag == "--work")
            work = argv[i + 1];
    }
    if (models.empty() || photos.empty()) {
        std::fprintf(
            stderr,
            "usage: embedding_eval --model FILE.onnx [--model ...] --photos FOLDER [--work FOLDER]\n");
        return 2;
    }
    if (!DP::DPVipsImageDecoder::EnsureVipsInitialized()) {
        std::fprintf(stderr, "embedding_eval: libvips failed to start\n");
        return 1;
    }
    // Limits libvips to two worker threads.
    vips_concurrency_set(2);

    std::vector<fs::path> originals;
    for (const auto& e : fs::recursive_directory_iterator(photos)) {
        std::string ext = e.path().extension().string();
        // Lower-casing lets ".JPG" and ".Png" count.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (!e.is_regular_file() || (ext != ".jpg" && ext != ".jpeg" && ext != ".png"))
            continue;
        if (IsMostlyTransparent(e.path())) {
            std::printf("skipped %s: a transparent overlay, nearly blank once flattened\n", e.path().c_str());
            continue;
        }
        originals.push_back(e.path());
    }
    // Sorting fixes the photo indices, and with them the copy file names and the printed order, by
    // path.
    std::sort(originals.begin(), originals.end());
    // At least two photos are needed for any unrelated pair.
    if (originals.size() < 2) {
        std::fprintf(stderr, "embedding_eval: fewer than two photos in %s\n", photos.c_str());
        return 1;
    }

    // Every file to embed: the originals, then the copies with their original's index and edit kind.
    std::vector<Item> items;
    for (const auto& p : originals)
        items.push_back({p, -1, "original"});
    fs::create_directories(work);
    for (size_t i = 0; i < originals.size(); ++i) {
        // Copies are named by photo index and edit, such as 3_blur.jpg in the work folder, so a
        // later run overwrites them.
        Img src = Load(originals[i]);
        if (!src)
            continue;
        for (auto& edit : MakeEdits(src)) {
            const fs::path out = work / (std::to_string(i) + "_" + edit.kind + ".jpg");
            if (SaveJpeg(edit.image, out, edit.quality))
                items.push_back({out, static_cast<int>(i), edit.kind});
        }
    }

    // Decoded tensors of every item, made once and embedded by each model in turn.
    constexpr int kSide = 224;
    // A failed decode leaves an empty tensor, which every model's Report skips.
    std::vector<std::vector<float>> tensors(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        if (!Tensor(items[i].path, kSide, &tensors[i]))
            tensors[i].clear();
    }
    int rc = 0;
    // Each model is reported even after one fails; any failure makes the exit status 1.
    for (const auto& model : models) {
        if (!Report(model, kSide, originals, items, tensors))
            rc = 1;
    }
    vips_shutdown();
    return rc;
}
