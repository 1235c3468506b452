/*
 * Keeps registry-style keys and values in one JSON file: a top-level object maps key paths,
 * matched without regard to ASCII case once their hive prefix and stray backslashes are removed,
 * to objects of named string or integer values. Every read loads the whole file, bounded in size
 * and nesting, and treats a malformed file as holding nothing. Write serialises writers through an
 * exclusive lock on a side file, rereads and merges, then renames a synced temporary over the
 * file.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/text_file.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

using Json = nlohmann::json;

// ASCII only: bytes outside A to Z, including those of UTF-8 sequences, stay as they are.
std::string Lower(std::string text) {
    for (char& c : text)
        c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    return text;
}

// The key path without the hive prefix and without leading, trailing or doubled backslashes.
std::string NormalizeKey(const std::string& keyPath) {
    const auto first = keyPath.find_first_not_of(" \t");
    const auto last = keyPath.find_last_not_of(" \t");
    std::string path = first == std::string::npos ? std::string() : keyPath.substr(first, last - first + 1);
    for (const char* hive : {"HKEY_CURRENT_USER\\", "HKCU\\"}) {
        const std::string prefix(hive);
        // The prefix is compared without regard to case, so "hkcu\" is stripped too; no other hive
        // is recognised.
        if (Lower(path.substr(0, prefix.size())) == Lower(prefix)) {
            path = path.substr(prefix.size());
            break;
        }
    }
    std::string out;
    for (char c : path) {
        if (c == '\\' && (out.empty() || out.back() == '\\'))
            continue;
        out.push_back(c);
    }
    while (!out.empty() && out.back() == '\\')
        out.pop_back();
    return out;
}

// The member of the object whose name equals the given one without regard to ASCII case.
Json::iterator FindMember(Json& object, const std::string& name) {
    const std::string wanted = Lower(name);
    for (auto it = object.begin(); it != object.end(); ++it) {
        // When several members differ only in case, the first in the object's iteration order is
        // returned.
        if (Lower(it.key()) == wanted)
            return it;
    }
    return object.end();
}

// The file holds a few keys of a few values: anything larger or deeper is not ours. The bounds keep a
// hostile file from taking the memory of the read and of the indented write after it.
constexpr std::size_t kMaxFileBytes = std::size_t(1) << 20;
constexpr int kMaxDepth = 16;

// True when no array or object in the text lies deeper than kMaxDepth (strings skipped).
bool NestingWithinBound(const std::string& text) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // A backslash inside a string skips the next character, so an escaped quote does not
            // end the string, and brackets within strings never count.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > kMaxDepth)
                return false;
        } else if (c == '}' || c == ']') {
            // Closing brackets only lower the count; this is a bound check, and the parser judges
            // the syntax afterwards.
            --depth;
        }
    }
    return true;
}

enum class Load { kRead, kMissing, kBroken };

// Reads at most kMaxFileBytes + 1 bytes: kBroken when the file is larger.
Load ReadBounded(const std::filesystem::path& file, std::string* text) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return Load::kMissing;
    // Asking for one byte more than the bound tells a file of exactly kMaxFileBytes, which is
    // read, from a larger one, which is refused, without reading the rest.
    text->resize(kMaxFileBytes + 1);
    in.read(text->data(), static_cast<std::streamsize>(text->size()));
    // A short read at end of file sets only eof and fail; bad means a read error, which is taken
    // as no file.
    if (in.bad())
        return Load::kMissing;
    text->resize(static_cast<std::size_t>(in.gcount()));
    return text->size() > kMaxFileBytes ? Load::kBroken : Load::kRead;
}

// The file's object; an empty one when there is no file; none when the file is too large, too deep, not
// JSON or not an object.
std::optional<Json> LoadObject(const std::filesystem::path& file) {
    std::string text;
    switch (ReadBounded(file, &text)) {
        case Load::kMissing:
            return Json::object();
        case Load::kBroken:
            return std::nullopt;
        case Load::kRead:
            break;
    }
    if (!NestingWithinBound(text))
        return std::nullopt;
    // With exceptions off, a parse error gives a discarded value instead of throwing.
    Json doc = Json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return std::nullopt;
    return doc;
}

// errno is read here, so each caller calls Fail straight after the failing call, before anything
// else can change errno.
bool Fail(std::string* error, const std::string& what) {
    if (error)
        *error = what + ": " + std::strerror(errno);
    return false;
}

}  // namespace

std::optional<RegistryValue> RegistryFile::Read(const std::string& keyPath,
                                                const std::string& valueName) const {
    auto doc = LoadObject(file_);
    if (!doc)
        return std::nullopt;
    const auto key = FindMember(*doc, NormalizeKey(keyPath));
    if (key == doc->end() || !key->is_object())
        return std::nullopt;
    const auto value = FindMember(*key, valueName);
    if (value == key->end())
        return std::nullopt;
    if (value->is_string())
        return RegistryValue(value->get<std::string>());
    if (value->is_number_integer())
        return RegistryValue(value->get<std::int64_t>());
    return std::nullopt;
}

std::optional<std::string> RegistryFile::ReadString(const std::string& keyPath,
                                                    const std::string& valueName) const {
    const auto value = Read(keyPath, valueName);
    // A value of the other type reads as absent, the same as a missing one.
    if (value && std::holds_alternative<std::string>(*value))
        return std::get<std::string>(*value);
    return std::nullopt;
}

std::optional<std::int64_t> RegistryFile::ReadInteger(const std::string& keyPath,
                                                      const std::string& valueName) const {
    const auto value = Read(keyPath, valueName);
    if (value && std::holds_alternative<std::int64_t>(*value))
        return std::get<std::int64_t>(*value);
    return std::nullopt;
}

std::vector<std::string> RegistryFile::SubKeys(const std::string& keyPath) const {
    std::vector<std::string> names;
    const auto doc = LoadObject(file_);
    if (!doc)
        return names;
    // Example: keyPath "Software\App" gives the parent "software\app\"; a stored key
    // "Software\App\Sub\X" yields the child "Sub", while "Software\App" itself yields nothing.
    const std::string parent = Lower(NormalizeKey(keyPath)) + "\\";
    for (auto it = doc->begin(); it != doc->end(); ++it) {
        const std::string key = NormalizeKey(it.key());
        if (Lower(key).rfind(parent, 0) != 0)
            continue;
        const std::string child =
            key.substr(parent.size()).substr(0, key.find('\\', parent.size()) - parent.size());
        // Children that differ only in case are listed once, in the spelling met first.
        if (!child.empty() && std::none_of(names.begin(), names.end(),
                                           [&](const std::string& n) { return Lower(n) == Lower(child); }))
            names.push_back(child);
    }
    // The sort compares bytes, so upper-case names come before lower-case ones.
    std::sort(names.begin(), names.end());
    return names;
}

bool RegistryFile::Write(const std::string& keyPath,
                         const std::vector<std::pair<std::string, RegistryValue>>& values,
                         std::string* error) {
    const std::string key = NormalizeKey(keyPath);
    if (key.empty()) {
        if (error)
            *error = "empty registry key path";
        return false;
    }
    std::error_code ec;
    const auto folder = file_.parent_path();
    // A failure here is not checked; the opens of the lock and the temporary below then report it.
    if (!folder.empty())
        std::filesystem::create_directories(folder, ec);

    const auto lockPath = file_.string() + ".lock";
    UniqueFd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock.valid())
        return Fail(error, "open " + lockPath);
    // The lock is held from before the read to after the rename, so two writers never merge into
    // the same old contents; it is released when lock closes on return. Only EINTR retries.
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return Fail(error, "lock " + lockPath);
    }

    auto doc = LoadObject(file_);
    if (!doc) {
        // A file that cannot be loaded is set aside under ".broken" and the write starts from an
        // empty object; a missing file already loads as empty and is not renamed.
        std::filesystem::rename(file_, file_.string() + ".broken", ec);
        doc = Json::object();
    }
    auto member = FindMember(*doc, key);
    // A key that holds no object is dropped and recreated empty in the normalised spelling; member
    // is then end or erased, so it is found again.
    if (member == doc->end() || !member->is_object()) {
        if (member != doc->end())
            doc->erase(member);
        (*doc)[key] = Json::object();
        member = FindMember(*doc, key);
    }
    for (const auto& [name, value] : values) {
        const auto existing = FindMember(*member, name);
        // An existing value keeps its stored spelling, so writing "Port" over "port" updates it
        // instead of adding a second member.
        const std::string spelled = existing == member->end() ? name : existing.key();
        (*member)[spelled] = std::visit([](const auto& v) { return Json(v); }, value);
    }
    // Indented output is larger than the compact text a file may hold, which is why the bound is
    // checked on the text as written.
    const std::string text = doc->dump(2) + "\n";
    if (text.size() > kMaxFileBytes) {  // the next read would set it aside
        if (error)
            *error = "registry file would exceed " + std::to_string(kMaxFileBytes) + " bytes";
        return false;
    }

    // The process id keeps temporaries of different processes apart; writers within one process
    // are kept apart by the lock, since each opens the lock file on its own.
    const std::string temp = file_.string() + ".tmp-" + std::to_string(::getpid());
    {
        UniqueFd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (!out.valid())
            return Fail(error, "create " + temp);
        // The fsync comes before the rename, so the name is switched only to contents already on
        // disk.
        if (!WriteAllBytes(out.get(), text.data(), text.size()) || ::fsync(out.get()) != 0) {
            const bool result = Fail(error, "write " + temp);
            ::unlink(temp.c_str());
            return result;
        }
    }
    // rename replaces the old file in one step, so a reader sees either the old contents or the
    // new, never a part.
    if (::rename(temp.c_str(), file_.c_str()) != 0) {
        const bool result = Fail(error, "rename " + temp);
        ::unlink(temp.c_str());
        return result;
    }
    if (!folder.empty()) {
        // Syncing the folder makes the rename's new entry survive a crash; a failure here does not
        // fail the write.
        UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.valid())
            ::fsync(dir.get());
    }
    return true;
}

}  // namespace platform
