#pragma once

// Two different 300,000-byte files with the same 64-bit XXH3 value (seed 0): they differ in 8 bytes of
// two consecutive stripes, chosen so that the lanes' products vanish and the two changes cancel out.

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "test_support.h"

namespace dptest {

inline void PutLe64(std::string& bytes, std::size_t at, std::uint64_t value) {
    for (int i = 0; i < 8; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// Writes the pair to a and b; returns false when the two contents do not share their XXH3 value.
inline bool WriteXxh3CollisionPair(const std::filesystem::path& a, const std::filesystem::path& b) {
    constexpr std::size_t kSize = 300000;
    constexpr std::size_t kAt = 100 * 1024;
    std::string first(kSize, '\0');
    for (std::size_t i = 0; i < kSize; ++i)
        first[i] = static_cast<char>('a' + i % 26);
    const std::uint64_t k0 = XXH_readLE64(XXH3_kSecret + 0);
    const std::uint64_t k1 = XXH_readLE64(XXH3_kSecret + 8);
    const std::uint64_t v0 = (0x41414141ULL << 32) | (k0 & 0xffffffffULL);
    const std::uint64_t v1 = (0x42424242ULL << 32) | (k1 & 0xffffffffULL);
    PutLe64(first, kAt, v0);
    PutLe64(first, kAt + 64, v1);
    std::string second = first;
    constexpr std::uint64_t kDelta = 0x0101010100000000ULL;
    PutLe64(second, kAt, v0 + kDelta);
    PutLe64(second, kAt + 64, v1 - kDelta);
    WriteFile(a, first);
    WriteFile(b, second);
    return first != second && XXH3_64bits(first.data(), kSize) == XXH3_64bits(second.data(), kSize);
}

}  // namespace dptest
