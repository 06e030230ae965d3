// A fast 64-bit hash of a byte string for in-memory tables, seeded once per
// process so that crafted inputs (Message-IDs, subjects) cannot be made to
// collide on purpose. Not for anything stored or sent.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <string_view>

namespace rv::quick_hash {

inline std::uint64_t hash(std::string_view s) {
    static const std::uint64_t seed = [] {
        std::random_device rd;
        return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
    }();
    std::uint64_t h = seed ^ (s.size() * 0x9E3779B97F4A7C15ull);
    const char* p = s.data();
    std::size_t n = s.size();
    while (n >= 8) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        h = (h ^ v) * 0xbf58476d1ce4e5b9ull;
        h ^= h >> 31;
        p += 8;
        n -= 8;
    }
    // The last 0..7 bytes, read without a byte loop.
    std::uint64_t v = 0;
    if (s.size() >= 8) {
        if (n > 0) std::memcpy(&v, s.data() + s.size() - 8, 8);  // overlaps bytes already mixed
    } else if (n >= 4) {
        std::uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + n - 4, 4);
        v = (static_cast<std::uint64_t>(hi) << 32) | lo;
    } else if (n > 0) {
        v = static_cast<std::uint64_t>(static_cast<unsigned char>(p[0])) |
            static_cast<std::uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8 |
            static_cast<std::uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16;
    }
    h = (h ^ v) * 0x94d049bb133111ebull;
    h ^= h >> 32;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 29;
    return h;
}

}  // namespace rv::quick_hash
