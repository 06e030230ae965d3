// SipHash-1-3: a keyed 64-bit hash (one compression round, three
// finalization rounds). Used where a value must not be guessable from its
// inputs, such as the hash part of our Message-IDs.
#pragma once

#include <cstdint>
#include <string_view>

namespace rv::siphash {

struct Key {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
};

// SipHash-1-3 of the bytes under the key (the key's two halves are read as
// the little-endian words of the usual 16-byte key).
std::uint64_t hash13(Key key, std::string_view bytes);

// A fresh key from the operating system's random source (getrandom).
Key random_key();

}  // namespace rv::siphash
