/*
 * Computes a keyed 64-bit hash by mixing the input, eight bytes at a time, into four words that
 * start from the key, and draws fresh keys from the operating system. Both read bytes through the
 * same little-endian loader, so results do not depend on the machine's byte order.
 */
#include "base/siphash.h"

#include <sys/random.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <random>

namespace rv::siphash {

namespace {

struct State {
    std::uint64_t v0, v1, v2, v3;

    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }

    // The word goes into v3 before the round and into v0 after it; swapping the order changes
    // every hash.
    void absorb(std::uint64_t m) {
        v3 ^= m;
        round();
        v0 ^= m;
    }
};

// Takes n from 0 to 8; zero bytes give 0. The cast comes before the shift because a byte promoted
// to int could not be shifted that far.
std::uint64_t load_le(const unsigned char* p, std::size_t n) {
    std::uint64_t m = 0;
    for (std::size_t i = 0; i < n; ++i) m |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return m;
}

}  // namespace

std::uint64_t hash13(Key key, std::string_view bytes) {
    State s{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL,
            key.k0 ^ 0x6c7967656e657261ULL, key.k1 ^ 0x7465646279746573ULL};
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    const std::size_t whole = n - n % 8;
    for (std::size_t i = 0; i < whole; i += 8) s.absorb(load_le(p + i, 8));
    // The last block is absorbed even when no bytes are left over. At most 7 bytes fill the low 56
    // bits and the length modulo 256 takes the top byte: 20 bytes make two whole blocks, then 4
    // bytes with 20 on top.
    s.absorb(load_le(p + whole, n % 8) | (static_cast<std::uint64_t>(n & 0xff) << 56));
    s.v2 ^= 0xff;
    for (int i = 0; i < 3; ++i) s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

Key random_key() {
    unsigned char buf[16];
    std::size_t got = 0;
    // getrandom may give fewer bytes than asked or be interrupted by a signal, so the loop carries
    // on from what it has.
    while (got < sizeof buf) {
        const ssize_t r = ::getrandom(buf + got, sizeof buf - got, 0);
        if (r > 0) {
            got += static_cast<std::size_t>(r);
        } else if (r < 0 && errno != EINTR) {
            break;
        }
    }
    if (got < sizeof buf) {
        // getrandom is missing only on kernels older than 3.17; the standard
        // library's device then reads /dev/urandom.
        std::random_device dev;
        // Refills all 16 bytes, including those already obtained.
        for (auto& b : buf) b = static_cast<unsigned char>(dev());
    }
    return Key{load_le(buf, 8), load_le(buf + 8, 8)};
}

}  // namespace rv::siphash
