/*
 * Checks downloaded thumbnail files by their content and publishes them into the cache as JPEGs. A
 * staged file is classified by its first bytes and, for JPEG, also by its last two. A JPEG is
 * renamed over the cache path, another recognised image format is decoded and re-encoded to JPEG
 * first, and anything else is deleted. After a publish, an etag sidecar beside the cached file is
 * written or removed through a temp file and a rename. The same classification also checks, and on
 * request repairs, files already in the cache.
 */
#include "cloud/cloud_thumbnail_files.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "similar/imaging_entries.h"

namespace DP {
namespace {

// Longest edge of a fallback thumbnail in pixels. For example, a 4000x3000 source gives a scale of
// 0.128 and a request of 512x384, while a 300x200 source keeps its size because the scale is
// capped at 1.
constexpr int kFallbackEdge = 512;
// Payloads under 16 bytes are Invalid before the file is even opened.
constexpr std::uint64_t kMinJpegBytes = 16;
// Process-wide counter. fetch_add hands each temp path its own last number, even for two calls
// from one thread in the same nanosecond.
std::atomic<std::uint64_t> g_tempCounter{0};

// Holds up to the first 16 bytes of a file. n counts how many were actually read, which is fewer
// for short files, and bytes past n stay zero.
struct Head {
    std::array<unsigned char, 16> bytes{};
    std::size_t n = 0;
};

// If the file can't be opened, n is 0 and keep is left as it was, so a caller testing
// keep->is_open() sees the failure. On success the open stream is moved to the caller, positioned
// after the head.
Head ReadHead(const std::filesystem::path& path, std::ifstream* keep = nullptr) {
    Head head;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return head;
    in.read(reinterpret_cast<char*>(head.bytes.data()), static_cast<std::streamsize>(head.bytes.size()));
    head.n = static_cast<std::size_t>(in.gcount());
    if (keep)
        *keep = std::move(in);
    return head;
}

// Compares only when enough bytes were read at the offset. For example, a 4-byte tag at offset 8
// needs n of at least 12.
bool Starts(const Head& h, std::initializer_list<unsigned char> sig, std::size_t at = 0) {
    if (h.n < at + sig.size())
        return false;
    return std::equal(sig.begin(), sig.end(), h.bytes.begin() + static_cast<long>(at));
}

// Compares strlen(text) bytes; the terminator is not part of the match.
bool StartsText(const Head& h, const char* text, std::size_t at = 0) {
    const std::size_t len = std::strlen(text);
    return h.n >= at + len && std::memcmp(h.bytes.data() + at, text, len) == 0;
}

// The extension of a recognised non-JPEG image signature, "" when none.
std::string ImageExtensionOf(const Head& h) {
    // Tests run in this order and the first match wins. The WEBP case needs both the RIFF tag at 0
    // and the WEBP tag at 8.
    if (Starts(h, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}))
        return ".png";
    if (StartsText(h, "GIF87a") || StartsText(h, "GIF89a"))
        return ".gif";
    if (StartsText(h, "BM"))
        return ".bmp";
    if (StartsText(h, "RIFF") && StartsText(h, "WEBP", 8))
        return ".webp";
    if (Starts(h, {0x49, 0x49, 0x2A, 0x00}) || Starts(h, {0x4D, 0x4D, 0x00, 0x2A}) ||
        Starts(h, {0x49, 0x49, 0x2B, 0x00}) || Starts(h, {0x4D, 0x4D, 0x00, 0x2B}))
        return ".tif";
    return {};
}

// The error_code overload keeps a missing file, or a failed removal, from throwing or being
// reported.
void RemoveQuietly(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

// Always returns false, so call sites can write return SetError(...).
bool SetError(std::string* error, std::string text) {
    if (error)
        *error = std::move(text);
    return false;
}

// Folds the four low bytes of the kernel thread id into a 64-bit value, xor then multiply per
// byte. This keeps temp names apart across threads that read the same clock value.
std::uint64_t ThreadHash() {
    const auto tid = static_cast<std::uint32_t>(::syscall(SYS_gettid));
    std::uint64_t hash = 14695981039346656037ull;
    for (int i = 0; i < 4; ++i) {
        hash ^= (tid >> (8 * i)) & 0xFF;
        hash *= 1099511628211ull;
    }
    return hash;
}

// Makes the file's bytes durable before it is renamed into place.
void SyncFile(const std::filesystem::path& path) {
    // If the open fails the sync is skipped silently, and the caller's rename still goes ahead.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Atomic writer of the sidecar: after it the sidecar holds the tag or does not exist.
void WriteCloudThumbnailEtagSidecar(const std::filesystem::path& cacheFile, const std::string& etag) {
    const std::filesystem::path sidecar = CloudThumbnailEtagSidecarPath(cacheFile);
    // An empty tag removes any existing sidecar, so an older tag is never left paired with the
    // newly published image.
    if (etag.empty()) {
        RemoveQuietly(sidecar);
        return;
    }
    // The temp file is named after the sidecar, so it sits in the same directory as the rename
    // target.
    const std::filesystem::path temp = MakeUniqueCloudDownloadTempPath(sidecar, "etag");
    bool written = false;
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (out) {
            out.write(etag.data(), static_cast<std::streamsize>(etag.size()));
            out.close();
            // Checking fail() after close() also catches errors that only show up when the buffer
            // is flushed.
            written = !out.fail();
        }
    }
    // On any failure both the temp file and the sidecar are removed, leaving no sidecar rather
    // than a possibly stale one.
    if (!written || !AtomicReplaceCloudThumbnailFile(temp, sidecar, nullptr)) {
        RemoveQuietly(temp);
        RemoveQuietly(sidecar);
    }
}

bool NormalizeCloudThumbnailToJpeg(const std::filesystem::path& source, const std::filesystem::path& target,
                                   std::string* error) {
    const std::string ext = DetectCloudThumbnailImageExtension(source);
    if (ext.empty())
        return SetError(error, "unsupported_thumbnail_format");
    // The decode reads a copy whose name ends in the detected extension, for example
    // "<source>.decode.<ns>.<hash>.<n>.tmp.png".
    const std::filesystem::path alias = MakeUniqueCloudDownloadTempPath(source, "decode").string() + ext;
    std::error_code ec;
    std::filesystem::copy_file(source, alias, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec)
        return SetError(error, "thumbnail_decode_alias_failed: " + ec.message());
    // The re-encoded JPEG goes to its own temp file, so target may equal source, as it does when a
    // cache file is repaired in place.
    const std::filesystem::path normalized = MakeUniqueCloudDownloadTempPath(target, "normalize.jpg");
    std::string text;
    if (!CreateFallbackThumbnailFromLocalFile(alias, normalized, &text)) {
        RemoveQuietly(alias);
        RemoveQuietly(normalized);
        return SetError(error, text.empty() ? std::string("thumbnail_decode_failed") : text);
    }
    RemoveQuietly(alias);
    const auto size = std::filesystem::file_size(normalized, ec);
    // The re-encoded output must pass the same JPEG check as a download before it may replace the
    // target.
    if (!ec && ClassifyCloudThumbnailPayload(normalized, size) == CloudThumbnailPayloadKind::Jpeg) {
        if (AtomicReplaceCloudThumbnailFile(normalized, target, error))
            return true;
        // The failed rename has already filled in error, so only the temp file is cleaned up here.
        RemoveQuietly(normalized);
        return false;
    }
    RemoveQuietly(normalized);
    return SetError(error, "normalized_thumbnail_is_not_valid_jpeg");
}

}  // namespace

// For example, target "a.jpg" with tag "etag" gives "a.jpg.etag.<ns>.<hash>.<n>.tmp". A null or
// empty tag becomes "download". The clock is steady_clock, counted in nanoseconds from its own
// epoch.
std::filesystem::path MakeUniqueCloudDownloadTempPath(const std::filesystem::path& target, const char* tag) {
    const std::string word = tag && *tag ? tag : "download";
    const auto clock = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    const std::uint64_t counter = g_tempCounter.fetch_add(1);
    return target.string() + "." + word + "." + std::to_string(clock) + "." + std::to_string(ThreadHash()) +
           "." + std::to_string(counter) + ".tmp";
}

// Uses the size the caller passes and does not measure it again. A file that can't be opened is
// Invalid, and so is a JPEG head without the matching two-byte tail.
CloudThumbnailPayloadKind ClassifyCloudThumbnailPayload(const std::filesystem::path& path,
                                                        std::uint64_t size) {
    if (size < kMinJpegBytes)
        return CloudThumbnailPayloadKind::Invalid;
    std::ifstream in;
    const Head head = ReadHead(path, &in);
    if (!in.is_open())
        return CloudThumbnailPayloadKind::Invalid;
    if (Starts(head, {0xFF, 0xD8, 0xFF})) {
        // Clears any stream flags left by the head read so that the seek to the tail can run.
        in.clear();
        in.seekg(-2, std::ios::end);
        unsigned char tail[2] = {};
        in.read(reinterpret_cast<char*>(tail), 2);
        return in.gcount() == 2 && tail[0] == 0xFF && tail[1] == 0xD9 ? CloudThumbnailPayloadKind::Jpeg
                                                                      : CloudThumbnailPayloadKind::Invalid;
    }
    return ImageExtensionOf(head).empty() ? CloudThumbnailPayloadKind::Invalid
                                          : CloudThumbnailPayloadKind::OtherImage;
}

std::string DetectCloudThumbnailImageExtension(const std::filesystem::path& path) {
    return ImageExtensionOf(ReadHead(path));
}

bool AtomicReplaceCloudThumbnailFile(const std::filesystem::path& source, const std::filesystem::path& target,
                                     std::string* error) {
    // The data is synced before the rename, which swaps the target in a single step. On failure
    // the source stays in place for the caller to remove, and the text carries errno.
    SyncFile(source);
    if (::rename(source.c_str(), target.c_str()) != 0)
        return SetError(error, "atomic_replace_failed win32=" + std::to_string(errno));
    return true;
}

std::filesystem::path CloudThumbnailEtagSidecarPath(const std::filesystem::path& cacheFile) {
    // For example, "t.jpg" gives "t.jpg.etag".
    return cacheFile.string() + ".etag";
}

// Staging is consumed on every path: it is either renamed into place or removed. Missing parent
// directories of the cache path are created first.
bool ValidateAndPublishCloudThumbnail(const std::filesystem::path& staging,
                                      const std::filesystem::path& cachePath, const std::string& etag,
                                      std::string* error) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(staging, ec);
    if (ec) {
        RemoveQuietly(staging);
        return SetError(error, "thumbnail_staging_file_missing");
    }
    if (cachePath.has_parent_path()) {
        std::filesystem::create_directories(cachePath.parent_path(), ec);
        if (ec) {
            RemoveQuietly(staging);
            return SetError(error, "thumbnail_cache_directory_failed: " + ec.message());
        }
    }
    bool published = false;
    switch (ClassifyCloudThumbnailPayload(staging, size)) {
        case CloudThumbnailPayloadKind::Jpeg:
            published = AtomicReplaceCloudThumbnailFile(staging, cachePath, error);
            break;
        case CloudThumbnailPayloadKind::OtherImage:
            published = NormalizeCloudThumbnailToJpeg(staging, cachePath, error);
            // The normalization reads the staging file only through its own copy, so staging is
            // removed whether or not it succeeded.
            RemoveQuietly(staging);
            break;
        case CloudThumbnailPayloadKind::Invalid:
            RemoveQuietly(staging);
            return SetError(error, "invalid_thumbnail_payload");
    }
    if (!published) {
        RemoveQuietly(staging);
        return false;
    }
    // The sidecar is written only after the image has been published. An empty etag clears an old
    // sidecar.
    WriteCloudThumbnailEtagSidecar(cachePath, etag);
    return true;
}

// A missing or unreadable file returns false without setting error. With repair, an invalid file
// and its sidecar are deleted, and another image format is re-encoded in place. If that fails,
// both are deleted.
bool ValidateCloudThumbnailCacheFile(const std::filesystem::path& cacheFile, bool repair,
                                     std::string* error) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(cacheFile, ec);
    if (ec)
        return false;
    switch (ClassifyCloudThumbnailPayload(cacheFile, size)) {
        case CloudThumbnailPayloadKind::Jpeg:
            return true;
        case CloudThumbnailPayloadKind::Invalid:
            if (repair) {
                RemoveQuietly(cacheFile);
                RemoveQuietly(CloudThumbnailEtagSidecarPath(cacheFile));
            }
            return SetError(error, "invalid_thumbnail_cache_payload");
        case CloudThumbnailPayloadKind::OtherImage:
            if (!repair)
                return SetError(error, "external_thumbnail_cache_not_jpeg");
            if (NormalizeCloudThumbnailToJpeg(cacheFile, cacheFile, error))
                return true;
            RemoveQuietly(cacheFile);
            RemoveQuietly(CloudThumbnailEtagSidecarPath(cacheFile));
            return false;
    }
    // Reached only for a value outside the listed kinds, and it leaves error untouched.
    return false;
}

void WriteCloudThumbnailEtagSidecarBestEffort(const std::filesystem::path& cacheFile, std::string_view etag) {
    if (etag.empty())
        return;
    // Writes straight to the sidecar, with no temp file or rename. An empty etag leaves an
    // existing sidecar alone, and write errors are ignored.
    std::ofstream out(CloudThumbnailEtagSidecarPath(cacheFile), std::ios::trunc);
    out.write(etag.data(), static_cast<std::streamsize>(etag.size()));
}

bool CreateFallbackThumbnailFromLocalFile(const std::filesystem::path& source,
                                          const std::filesystem::path& target, std::string* error) {
    const auto& decoder = DPVipsImageDecoder::Instance();
    // Fit within the edge keeping the aspect ratio; the decoder crops to the size it is asked for.
    int width = kFallbackEdge;
    int height = kFallbackEdge;
    int sourceWidth = 0;
    int sourceHeight = 0;
    // When probing fails, a fixed 512x512 request is used. Otherwise the aspect ratio is kept and
    // the result is rounded to nearest, with at least 1 pixel per side.
    if (decoder.ProbeImageSize(source, sourceWidth, sourceHeight)) {
        const double scale =
            std::min(1.0, static_cast<double>(kFallbackEdge) / std::max(sourceWidth, sourceHeight));
        width = std::max(1, static_cast<int>(sourceWidth * scale + 0.5));
        height = std::max(1, static_cast<int>(sourceHeight * scale + 0.5));
    }
    DPImageData image;
    if (!decoder.DecodeThumbnail(source, width, height, image)) {
        // The decoder's own error text is preferred, with a generic text only when it is empty.
        std::string text = DPVipsImageDecoder::TakeLastError();
        return SetError(error,
                        text.empty() ? std::string("decode hydrated local file failed") : std::move(text));
    }
    if (!SaveRgbImageAsJpeg(image, target))
        return SetError(error, "save fallback thumbnail jpeg failed");
    return true;
}

bool SaveRgbImageAsJpeg(const DPImageData& image, const std::filesystem::path& target) {
    // Needs at least three channels. Pixels are read interleaved with a stride of channels, so
    // with 4 channels the fourth byte of each pixel is dropped.
    if (!image.pixels || image.width < 1 || image.height < 1 || image.channels < 3)
        return false;
    const ImagingEntries* imaging = Imaging();
    if (imaging == nullptr)
        return false;
    const std::size_t pixels = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    std::vector<unsigned char> rgb(pixels * 3);
    const unsigned char* src = image.pixels.get();
    for (std::size_t i = 0; i < pixels; ++i) {
        rgb[i * 3] = src[i * image.channels];
        rgb[i * 3 + 1] = src[i * image.channels + 1];
        rgb[i * 3 + 2] = src[i * image.channels + 2];
    }
    std::error_code ec;
    if (target.has_parent_path())
        std::filesystem::create_directories(target.parent_path(), ec);
    return imaging->saveRgbJpeg(rgb.data(), image.width, image.height, target);
}

}  // namespace DP
