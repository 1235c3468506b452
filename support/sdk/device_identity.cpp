/*
 * Derives a device id from fingerprint sources, or falls back to a random id kept in a file.
 * GetDeviceId joins the cleaned sources with '|' and hashes them with FNV-1a. When there are none,
 * LoadOrCreateFallbackDeviceId reuses the file at the constructor's path or at the process-wide
 * default. Otherwise it generates a UUID-style id and writes it atomically. A mutex guards the
 * default path, which any thread may set or read.
 */
#include "device_identity.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

#include "json_reader.h"
#include "platform/crypto.h"
#include "platform/system_info.h"

namespace helmkit {
namespace {

namespace fs = std::filesystem;

std::mutex g_default_path_mutex;
std::string g_default_path;

std::string LowerTrimmed(const std::string& value) {
    // Only ASCII letters are lowered, so the result does not depend on the C locale.
    std::string out(TrimWhitespace(value));
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Writes data to a temporary file beside path, flushes it to disk and renames it over path, so a
// reader sees the old content or the whole new one.
enum class WriteOutcome { kOk, kOpenFailed, kWriteFailed };

WriteOutcome WriteFileAtomically(const fs::path& path, const std::string& data) {
    // mkstemp fills in XXXXXX in place and creates the file exclusively. Keeping it beside path
    // keeps the rename on one file system.
    std::string tmpl = path.string() + ".tmp-XXXXXX";
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0)
        return WriteOutcome::kOpenFailed;
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        // A signal makes the write retry. A zero or negative result ends the loop as a failure,
        // and a partial write advances done.
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    // close runs even after an earlier failure, so the descriptor is always released, and its own
    // result still counts.
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tmpl.c_str(), path.c_str()) == 0;
    if (!ok)
        ::unlink(tmpl.c_str());
    return ok ? WriteOutcome::kOk : WriteOutcome::kWriteFailed;
}

}  // namespace

Result<std::string> ReadMachineGuid() {
    const auto id = platform::MachineId();
    // A blank id counts as missing, but a non-blank one is returned untrimmed;
    // CollectFingerprintSources trims it.
    if (!id || TrimWhitespace(*id).empty())
        return Fail<std::string>(kIdentityError, "Machine id is unavailable");
    return {*id, {}};
}

Result<std::string> ReadComputerName() {
    const auto name = platform::ComputerName();
    if (!name || name->empty())
        return Fail<std::string>(kIdentityError, "Failed to read computer name");
    return {*name, {}};
}

void SetDefaultDeviceIdFilePath(const std::string& path) {
    std::lock_guard lock(g_default_path_mutex);
    g_default_path = path;
}

std::string DefaultDeviceIdFilePath() {
    std::lock_guard lock(g_default_path_mutex);
    return g_default_path;
}

std::string GenerateFallbackDeviceId() {
    unsigned char b[16];
    if (!platform::RandomBytes(b, sizeof(b)))
        return {};
    // These two bytes carry the version and variant bits: the high nibble of byte 6 becomes 4 and
    // the top two bits of byte 8 become 10.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    char text[37];
    // 32 hex digits and 4 dashes make 36 characters, so with the terminator they fit text[37].
    std::snprintf(text, sizeof(text), "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return std::string("guid-") + text;
}

std::string Fnv1aHex(const std::string& bytes) {
    // These are the 64-bit FNV offset basis and prime. Multiplication wraps modulo 2^64, and an
    // empty string yields the basis itself.
    std::uint64_t hash = 14695981039346656037ULL;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    char text[17];
    // %llx drops leading zeros, so the text has 1 to 16 digits.
    std::snprintf(text, sizeof(text), "%llx", static_cast<unsigned long long>(hash));
    return text;
}

PlaceholderDeviceIdProvider::PlaceholderDeviceIdProvider(std::string fallback_path,
                                                         FingerprintSource machine_guid,
                                                         FingerprintSource computer_name)
    : fallback_path_(std::move(fallback_path)),
      machine_guid_(std::move(machine_guid)),
      computer_name_(std::move(computer_name)) {}

Result<std::vector<std::string>> PlaceholderDeviceIdProvider::CollectFingerprintSources() {
    std::vector<std::string> sources;
    // A source that is unset, fails or is blank after cleaning is skipped silently. Each kept
    // value gets a prefix naming its source.
    const auto add = [&sources](const FingerprintSource& read, const char* prefix) {
        if (!read)
            return;
        const auto value = read();
        if (!value.ok())
            return;
        const std::string cleaned = LowerTrimmed(value.value);
        if (!cleaned.empty())
            sources.push_back(prefix + cleaned);
    };
    add(machine_guid_, "machine_guid:");
    add(computer_name_, "computer_name:");
    if (sources.empty())
        return Fail<std::vector<std::string>>(kIdentityError,
                                              "Unable to collect any stable device fingerprint sources");
    return {sources, {}};
}

Result<std::string> PlaceholderDeviceIdProvider::GetDeviceId() {
    const auto sources = CollectFingerprintSources();
    if (!sources.ok() || sources.value.empty())
        return LoadOrCreateFallbackDeviceId();
    std::string fingerprint;
    for (const auto& s : sources.value) {
        if (!fingerprint.empty())
            fingerprint += '|';
        fingerprint += s;
    }
    // With both sources the hashed text is "machine_guid:<id>|computer_name:<name>", so renaming
    // the computer changes the id.
    return {"win-" + Fnv1aHex(fingerprint), {}};
}

Result<std::string> PlaceholderDeviceIdProvider::LoadOrCreateFallbackDeviceId() {
    // The constructor's path wins. The default is read at each call, and only when that path is
    // empty.
    const fs::path path = fallback_path_.empty() ? DefaultDeviceIdFilePath() : fallback_path_;
    if (path.empty())
        return Fail<std::string>(kIdentityError, "No stable device fingerprint sources are available");
    {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::ostringstream content;
            content << in.rdbuf();
            const std::string text = content.str();
            const std::string_view kept = TrimWhitespace(text);
            // A non-blank file is reused, trimmed. An empty or unreadable one is replaced by a
            // newly generated id.
            if (!kept.empty())
                return {std::string(kept), {}};
        }
    }
    const std::string id = GenerateFallbackDeviceId();
    if (id.empty())
        return Fail<std::string>(kIdentityError, "Failed to generate fallback device id");
    if (path.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        if (ec)
            return Fail<std::string>(kIdentityError, "Failed to create fallback device id directory");
    }
    // kOpenFailed means the temporary file could not be created. kWriteFailed covers write, fsync,
    // close or rename.
    switch (WriteFileAtomically(path, id)) {
        case WriteOutcome::kOpenFailed:
            return Fail<std::string>(kIdentityError, "Failed to write fallback device id");
        case WriteOutcome::kWriteFailed:
            return Fail<std::string>(kIdentityError, "Failed to persist fallback device id");
        case WriteOutcome::kOk:
            break;
    }
    return {id, {}};
}

}  // namespace helmkit
