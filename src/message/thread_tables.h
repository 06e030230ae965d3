// The id tables of threading: the containers, the Message-ID map from an id
// to its container and the subject map from a subject key to the root that
// owns it. Only thread.cpp includes this, so that they inline there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

#include "base/huge_pages.h"
#include "base/quick_hash.h"

namespace rv::thread::detail {

inline constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// A container holds no children list: links are entered in a log, and a
// container's current link is the log entry it names, so unlinking is O(1),
// no container allocates, and the lists in link order come out of one pass
// over the log at the end. Half a cache line each.
struct Container {
    std::string_view id;
    std::uint32_t article = kNone;
    std::uint32_t parent = kNone;
    std::uint32_t children = 0;  // how many containers name this one as parent
    std::uint32_t link = 0;      // log entry of the link to `parent`
};
static_assert(sizeof(Container) == 32);

inline std::uint64_t hash_bytes(std::string_view s) { return quick_hash::hash(s); }

// Message-ID -> first container created for it. Open addressing with linear
// probing; keys live in the containers.
class IdMap {
public:
    explicit IdMap(std::size_t expected) {
        std::size_t cap = 16;
        while (cap < expected) cap <<= 1;
        slots_.reserve(cap);
        advise_huge_pages(slots_);
        slots_.assign(cap, Slot{});
        mask_ = cap - 1;
    }

    // The container for id, or kNone.
    std::uint32_t find(std::string_view id, std::uint64_t h, const std::vector<Container>& cs) const {
        const auto tag = static_cast<std::uint32_t>(h >> 32);
        for (std::size_t s = h & mask_;; s = (s + 1) & mask_) {
            const Slot& slot = slots_[s];
            if (slot.index == kNone) return kNone;
            if (slot.tag == tag && cs[slot.index].id == id) return slot.index;
        }
    }

    // Enters an id known to be absent.
    void insert(std::uint64_t h, std::uint32_t index, const std::vector<Container>& cs) {
        if ((count_ + 1) * 4 > slots_.size() * 3) grow(cs);
        place(h, index);
        ++count_;
    }

    // Cache hints for a lookup that comes soon.
    void prefetch_slot(std::uint64_t h) const { __builtin_prefetch(&slots_[h & mask_]); }
    std::uint32_t first_index(std::uint64_t h) const { return slots_[h & mask_].index; }

private:
    struct Slot {
        std::uint32_t tag = 0;
        std::uint32_t index = kNone;
    };

    void place(std::uint64_t h, std::uint32_t index) {
        std::size_t s = h & mask_;
        while (slots_[s].index != kNone) s = (s + 1) & mask_;
        slots_[s] = Slot{static_cast<std::uint32_t>(h >> 32), index};
    }

    void grow(const std::vector<Container>& cs) {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.size() * 2, Slot{});
        mask_ = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.index != kNone) place(hash_bytes(cs[slot.index].id), slot.index);
        }
    }

    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::size_t count_ = 0;
};

// Subject key -> owning root, for a known number of keys. The keys are
// views the caller keeps; a slot holds a key's hash, the root whose key
// it stored, and the owner.
class KeyMap {
public:
    explicit KeyMap(std::size_t max_keys) {
        std::size_t cap = 16;
        while (cap < max_keys * 2) cap <<= 1;
        slots_.assign(cap, Slot{});
        mask_ = cap - 1;
    }

    void prefetch(std::uint64_t h) const { __builtin_prefetch(&slots_[h & mask_]); }

    // The slot of keys[r] (hash h), entered with r as owner when new
    // (then fresh is true).
    std::size_t find_or_add(std::uint64_t h, std::uint32_t r, std::span<const std::string_view> keys, bool& fresh) {
        for (std::size_t s = h & mask_;; s = (s + 1) & mask_) {
            Slot& slot = slots_[s];
            if (slot.owner == kNone) {
                slot = Slot{h, r, r};
                fresh = true;
                return s;
            }
            if (slot.hash == h && keys[slot.first] == keys[r]) {
                fresh = false;
                return s;
            }
        }
    }

    std::uint32_t& owner(std::size_t slot) { return slots_[slot].owner; }

private:
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t first = kNone;
        std::uint32_t owner = kNone;
    };
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

}  // namespace rv::thread::detail
