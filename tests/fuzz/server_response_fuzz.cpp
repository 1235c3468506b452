// Feeds arbitrary bytes to the update-service answer readers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The bytes are viewed as text in place, with no copy and no terminator.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto fields = helmkit::ParseServerResponse(text);
    // A failed parse must leave every field at its default (no code flag, code 400, no message);
    // anything else is turned into a crash the fuzzer reports.
    if (!fields.parsed && (fields.has_code || fields.code != 400 || fields.msg))
        __builtin_trap();
    (void)helmkit::ReadTopLevelMembers(text);
    (void)helmkit::GetJsonInt(text, "code");
    (void)helmkit::GetJsonBool(text, "force_update");
    return 0;
}
