#include "message/thread.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <random>
#include <utility>

#include "base/text.h"
#include "message/header.h"

namespace rv {

// Trees can be as deep as the longest reply chain, so copying and destroying
// use explicit stacks instead of the recursive member-wise defaults.

ThreadNode::ThreadNode(const ThreadNode& other) : article(other.article) {
    std::vector<std::pair<const ThreadNode*, ThreadNode*>> pending{{&other, this}};
    while (!pending.empty()) {
        const auto [src, dst] = pending.back();
        pending.pop_back();
        dst->children.reserve(src->children.size());
        for (const ThreadNode& child : src->children) {
            dst->children.emplace_back();
            dst->children.back().article = child.article;
        }
        for (std::size_t k = 0; k < src->children.size(); ++k) {
            if (!src->children[k].children.empty()) pending.emplace_back(&src->children[k], &dst->children[k]);
        }
    }
}

ThreadNode& ThreadNode::operator=(const ThreadNode& other) {
    if (this != &other) {
        ThreadNode copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void ThreadNode::free_subtree() noexcept {
    std::vector<ThreadNode> pending = std::move(children);
    while (!pending.empty()) {
        ThreadNode node = std::move(pending.back());
        pending.pop_back();
        for (ThreadNode& child : node.children) {
            if (!child.children.empty()) pending.push_back(std::move(child));
        }
        node.children.clear();  // only leaves and emptied nodes remain
    }
}

namespace thread {

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
constexpr std::int64_t kNoDate = std::numeric_limits<std::int64_t>::min();
// Upward walks that guard against loops stop after this many parent links.
constexpr std::uint32_t kMaxWalk = 100000;
// Distance in inputs between the stages of preparing Message-ID lookups.
constexpr std::size_t kStep = 4;
constexpr std::size_t kAhead = 4 * kStep;

// Children are an intrusive doubly linked list in link order, so unlinking a
// container from its parent is O(1) and no container allocates.
struct Container {
    std::string_view id;
    std::uint32_t article = kNone;
    std::uint32_t parent = kNone;
    std::uint32_t first_child = kNone;
    std::uint32_t last_child = kNone;
    std::uint32_t prev = kNone;
    std::uint32_t next = kNone;
};

// A fast 64-bit hash of a byte string, seeded once per process so that
// crafted Message-IDs cannot be made to collide on purpose.
std::uint64_t hash_bytes(std::string_view s) {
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

// Message-ID -> first container created for it. Open addressing with linear
// probing; keys live in the containers.
class IdMap {
public:
    explicit IdMap(std::size_t expected) {
        std::size_t cap = 16;
        while (cap < expected) cap <<= 1;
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

class Builder {
public:
    explicit Builder(std::span<const ThreadInput> inputs) : inputs_(inputs), map_(inputs.size() * 2) {
        cs_.reserve(inputs.size() * 2);
        // Dates are read in tree order, far from input order: a dense copy
        // keeps those reads in cache.
        dates_.reserve(inputs.size());
        for (const ThreadInput& in : inputs) dates_.push_back(in.date);
    }

    std::vector<ThreadNode> run() {
        link_all();
        break_cycles();
        std::vector<Built> roots = make_trees();
        return gather_and_sort(std::move(roots));
    }

private:
    struct Built {
        std::int64_t date;
        ThreadNode node;
    };

    std::uint32_t new_container(std::string_view id) {
        cs_.push_back(Container{id});
        return static_cast<std::uint32_t>(cs_.size() - 1);
    }

    void link(std::uint32_t child, std::uint32_t parent) {
        Container& c = cs_[child];
        Container& p = cs_[parent];
        c.parent = parent;
        c.prev = p.last_child;
        c.next = kNone;
        if (p.last_child == kNone) {
            p.first_child = child;
        } else {
            cs_[p.last_child].next = child;
        }
        p.last_child = child;
    }

    void unlink(std::uint32_t child) {
        Container& c = cs_[child];
        Container& p = cs_[c.parent];
        if (c.prev == kNone) {
            p.first_child = c.next;
        } else {
            cs_[c.prev].next = c.next;
        }
        if (c.next == kNone) {
            p.last_child = c.prev;
        } else {
            cs_[c.next].prev = c.prev;
        }
        c.parent = c.prev = c.next = kNone;
    }

    // Whether `target` is met walking up from `start` (start itself first),
    // giving up after kMaxWalk links. A container without children can only
    // be met as `start` itself, which spares the walk in the common case of
    // articles arriving before their replies.
    bool meets(std::uint32_t start, std::uint32_t target) const {
        if (start == target) return true;
        if (cs_[target].first_child == kNone) return false;
        std::uint32_t x = start;
        for (std::uint32_t steps = 0;; ++steps) {
            if (x == target) return true;
            const std::uint32_t up = cs_[x].parent;
            if (up == kNone || steps == kMaxWalk) return false;
            x = up;
        }
    }

    // Lookups of Message-IDs are random accesses: into the caller's strings,
    // the slot table, the containers and the stored key. Each input's lookups
    // are prepared in stages a few inputs ahead, so that by the time it is
    // linked its memory is already in cache.
    static constexpr std::size_t kStrings = 4 * kStep;  // prefetch the string objects
    static constexpr std::size_t kBytes = 3 * kStep;    // prefetch their bytes
    static constexpr std::size_t kHash = 2 * kStep;     // hash, prefetch the slots
    static constexpr std::size_t kSlots = kStep;        // read slots, prefetch containers
    static constexpr std::size_t kKeys = kStep / 2;     // prefetch the keys stored in containers

    void stage_strings(std::size_t j) const {
        const ThreadInput& in = inputs_[j];
        __builtin_prefetch(in.message_id.data());
        const std::size_t bytes = in.references.size() * sizeof(std::string);
        for (std::size_t off = 0; off < bytes; off += 64) {
            __builtin_prefetch(reinterpret_cast<const char*>(in.references.data()) + off);
        }
    }

    void stage_bytes(std::size_t j) const {
        for (const std::string& ref : inputs_[j].references) __builtin_prefetch(ref.data());
    }

    void stage_hash(std::size_t j) {
        std::vector<std::uint64_t>& hs = hashes_[j % kAhead];
        hs.clear();
        const ThreadInput& in = inputs_[j];
        hs.push_back(in.message_id.empty() ? 0 : hash_bytes(in.message_id));
        for (const std::string& ref : in.references) hs.push_back(hash_bytes(ref));
        for (std::uint64_t h : hs) map_.prefetch_slot(h);
    }

    void stage_slots(std::size_t j) const {
        for (std::uint64_t h : hashes_[j % kAhead]) {
            const std::uint32_t c = map_.first_index(h);
            if (c != kNone) {
                __builtin_prefetch(&cs_[c]);
            }
        }
    }

    void stage_keys(std::size_t j) const {
        for (std::uint64_t h : hashes_[j % kAhead]) {
            const std::uint32_t c = map_.first_index(h);
            if (c != kNone) __builtin_prefetch(cs_[c].id.data());
        }
    }

    void prepare(std::size_t i) {
        const std::size_t n = inputs_.size();
        if (i + kStrings < n) stage_strings(i + kStrings);
        if (i + kBytes < n) stage_bytes(i + kBytes);
        if (i + kHash < n) stage_hash(i + kHash);
        if (i + kSlots < n) stage_slots(i + kSlots);
        if (i + kKeys < n) stage_keys(i + kKeys);
    }

    void link_all() {
        const std::size_t n = inputs_.size();
        for (std::size_t j = 0; j < std::min(n, kHash); ++j) stage_hash(j);
        for (std::size_t i = 0; i < n; ++i) {
            prepare(i);
            const std::vector<std::uint64_t>& hs = hashes_[i % kAhead];
            const ThreadInput& in = inputs_[i];
            std::uint32_t e;
            if (in.message_id.empty()) {
                e = new_container({});
            } else {
                const std::uint64_t h = hs[0];
                e = map_.find(in.message_id, h, cs_);
                if (e == kNone) {
                    e = new_container(in.message_id);
                    map_.insert(h, e, cs_);
                } else if (cs_[e].article != kNone) {
                    // A repeated Message-ID: its own, unmapped container.
                    e = new_container(in.message_id);
                }
            }
            cs_[e].article = static_cast<std::uint32_t>(i);

            std::uint32_t prev = kNone;
            for (std::size_t r = 0; r < in.references.size(); ++r) {
                const std::string& ref = in.references[r];
                if (ref == in.message_id) continue;
                const std::uint64_t h = hs[r + 1];
                std::uint32_t c = map_.find(ref, h, cs_);
                if (c == kNone) {
                    c = new_container(ref);
                    map_.insert(h, c, cs_);
                }
                if (prev != kNone && c != prev && cs_[c].parent == kNone && !meets(prev, c)) link(c, prev);
                prev = c;
            }

            if (prev != kNone) {
                const std::uint32_t d = prev;
                const bool accepted = !meets(d, e);
                if (cs_[e].parent != kNone) {
                    if (!(accepted && cs_[e].parent == d)) {
                        unlink(e);
                        if (accepted) link(e, d);
                    }
                } else if (accepted) {
                    link(e, d);
                }
            } else if (cs_[e].parent != kNone) {
                // The article's own (empty) References win over other claims.
                unlink(e);
            }
        }
    }

    // The bounded walks can let a loop longer than kMaxWalk close. A loop has
    // no parentless container, so none of its articles would reach the
    // output; cut each loop above its earliest-created container instead.
    void break_cycles() {
        enum : std::uint8_t { Unseen, OnPath, Done };
        std::vector<std::uint8_t> state(cs_.size(), Unseen);
        std::vector<std::uint32_t> path;
        for (std::uint32_t start = 0; start < cs_.size(); ++start) {
            if (state[start] != Unseen) continue;
            path.clear();
            std::uint32_t x = start;
            while (x != kNone && state[x] == Unseen) {
                state[x] = OnPath;
                path.push_back(x);
                x = cs_[x].parent;
            }
            if (x != kNone && state[x] == OnPath) {
                std::uint32_t lowest = x;
                for (std::uint32_t y = cs_[x].parent; y != x; y = cs_[y].parent) lowest = std::min(lowest, y);
                unlink(lowest);
            }
            for (std::uint32_t y : path) state[y] = Done;
        }
    }

    static void sort_by_date(std::span<Built> items) {
        if (items.size() < 2) return;
        if (items.size() <= 24) {
            // Insertion sort: stable and fast for the usual handful of replies.
            for (std::size_t k = 1; k < items.size(); ++k) {
                if (items[k].date >= items[k - 1].date) continue;
                Built moving = std::move(items[k]);
                std::size_t j = k;
                while (j > 0 && items[j - 1].date > moving.date) {
                    items[j] = std::move(items[j - 1]);
                    --j;
                }
                items[j] = std::move(moving);
            }
            return;
        }
        std::stable_sort(items.begin(), items.end(),
                         [](const Built& a, const Built& b) { return a.date < b.date; });
    }

    // Turns every parentless container, in creation order, into at most one
    // node: placeholders with fewer than two child nodes give way to them.
    std::vector<Built> make_trees() {
        const std::size_t count = cs_.size();
        // The children lists copied into one array (link order kept), so the
        // walk below reads contiguous child indices instead of chasing
        // sibling links, and can fetch what it needs a few children ahead.
        // Consecutive lists are independent, so their loads overlap here.
        std::vector<std::uint32_t> first(count + 1);
        std::vector<std::uint32_t> kids;
        std::vector<std::uint32_t> article(count);
        kids.reserve(count);
        for (std::uint32_t p = 0; p < count; ++p) {
            first[p] = static_cast<std::uint32_t>(kids.size());
            article[p] = cs_[p].article;
            for (std::uint32_t c = cs_[p].first_child; c != kNone; c = cs_[c].next) kids.push_back(c);
        }
        first[count] = static_cast<std::uint32_t>(kids.size());

        struct Frame {
            std::uint32_t container;
            std::uint32_t pos;  // next entry of `kids` to visit
            std::uint32_t end;
            std::size_t base;  // where this container's child nodes start in `out`
        };
        std::vector<Built> out;
        std::vector<Frame> stack;
        auto finish = [&](std::uint32_t c, std::size_t base) {
            const std::size_t n = out.size() - base;
            sort_by_date(std::span<Built>(out).subspan(base));
            const std::uint32_t a = article[c];
            if (a == kNone && n < 2) return;  // nothing, or the one child promoted
            std::vector<ThreadNode> children;
            children.reserve(n);
            for (std::size_t k = base; k < out.size(); ++k) children.push_back(std::move(out[k].node));
            const std::int64_t date = a != kNone ? dates_[a] : out[base].date;
            out.resize(base);
            std::optional<std::size_t> index;
            if (a != kNone) index = a;
            out.push_back(Built{date, ThreadNode(index, std::move(children))});
        };
        constexpr std::uint32_t kAheadKids = 4;
        for (std::uint32_t root = 0; root < count; ++root) {
            if (cs_[root].parent != kNone) continue;
            stack.push_back({root, first[root], first[root + 1], out.size()});
            while (!stack.empty()) {
                Frame& top = stack.back();
                if (top.pos == top.end) {
                    const std::uint32_t c = top.container;
                    const std::size_t base = top.base;
                    stack.pop_back();
                    finish(c, base);
                    continue;
                }
                if (top.pos + kAheadKids < top.end) {
                    const std::uint32_t ahead = kids[top.pos + kAheadKids];
                    __builtin_prefetch(&first[ahead]);
                    __builtin_prefetch(&article[ahead]);
                }
                if (top.pos + kAheadKids / 2 < top.end) {
                    const std::uint32_t a = article[kids[top.pos + kAheadKids / 2]];
                    if (a != kNone) __builtin_prefetch(&dates_[a]);
                }
                const std::uint32_t child = kids[top.pos++];
                if (first[child] == first[child + 1]) {
                    // A leaf: an article node, or nothing for an empty placeholder.
                    if (article[child] != kNone) out.push_back(Built{dates_[article[child]], ThreadNode(article[child])});
                    continue;
                }
                stack.push_back({child, first[child], first[child + 1], out.size()});
            }
        }
        return out;
    }

    std::int64_t node_date(const ThreadNode* n) const {
        while (!n->article) {
            if (n->children.empty()) return kNoDate;
            n = &n->children.front();
        }
        return dates_[*n->article];
    }

    static bool has_reply_prefix(std::string_view subject) {
        return header::base_subject(subject).size() < text::trim(subject).size();
    }

    // Subject key -> owning root, for a known number of keys; the keys live
    // in one arena so gathering allocates nothing per root.
    class KeyMap {
    public:
        explicit KeyMap(std::size_t max_keys) {
            std::size_t cap = 16;
            while (cap < max_keys * 2) cap <<= 1;
            slots_.assign(cap, Slot{});
            mask_ = cap - 1;
        }

        // The slot of key, entered with `owner` when new (then fresh is true).
        std::size_t find_or_add(std::string_view key, std::uint32_t owner, bool& fresh) {
            const std::uint64_t h = hash_bytes(key);
            for (std::size_t s = h & mask_;; s = (s + 1) & mask_) {
                Slot& slot = slots_[s];
                if (slot.owner == kNone) {
                    slot = Slot{h, static_cast<std::uint32_t>(arena_.size()),
                                static_cast<std::uint32_t>(key.size()), owner};
                    arena_ += key;
                    fresh = true;
                    return s;
                }
                if (slot.hash == h && std::string_view(arena_).substr(slot.offset, slot.size) == key) {
                    fresh = false;
                    return s;
                }
            }
        }

        std::uint32_t& owner(std::size_t slot) { return slots_[slot].owner; }

    private:
        struct Slot {
            std::uint64_t hash = 0;
            std::uint32_t offset = 0;
            std::uint32_t size = 0;
            std::uint32_t owner = kNone;
        };
        std::vector<Slot> slots_;
        std::size_t mask_ = 0;
        std::string arena_;
    };

    static void lower_into(std::string_view s, std::string& out) {
        out.clear();
        for (char c : s) {
            if (static_cast<unsigned char>(c) >= 0x80) {
                out = text::to_lower(s);
                return;
            }
            out.push_back(text::ascii_lower(c));
        }
    }

    std::vector<ThreadNode> gather_and_sort(std::vector<Built> roots) {
        const std::size_t n = roots.size();
        constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);
        // Subject owners: the first root with a key owns it, unless a later
        // root without reply prefix replaces an owner that has one.
        KeyMap owners(n);
        std::vector<std::size_t> key_slot(n, kNoSlot);
        std::vector<std::uint8_t> prefixed(n, 0);
        std::string key;
        constexpr std::uint32_t kAheadRoots = 8;
        auto source_of = [&](const ThreadNode& node) {
            std::optional<std::size_t> source = node.article;
            if (!source && !node.children.empty()) source = node.children.front().article;
            return source;
        };
        for (std::uint32_t r = 0; r < n; ++r) {
            if (r + kAheadRoots < n) {
                if (const auto ahead = source_of(roots[r + kAheadRoots].node)) {
                    __builtin_prefetch(inputs_[*ahead].subject.data());
                }
            }
            const ThreadNode& node = roots[r].node;
            std::optional<std::size_t> source = node.article;
            if (!source && !node.children.empty()) source = node.children.front().article;
            if (!source) continue;
            const std::string_view subject = text::trim(inputs_[*source].subject);
            const std::string_view base = header::base_subject(subject);
            prefixed[r] = base.size() < subject.size();
            lower_into(base, key);
            if (key.empty()) continue;
            bool fresh = false;
            const std::size_t slot = owners.find_or_add(key, r, fresh);
            key_slot[r] = slot;
            if (fresh) continue;
            std::uint32_t& owner = owners.owner(slot);
            if (!roots[owner].node.article || !prefixed[owner]) continue;
            if (!prefixed[r]) owner = r;
        }

        // Orphaned replies move under the owner of their subject.
        std::vector<std::uint32_t> target(n, kNone);
        for (std::uint32_t k = 0; k < n; ++k) {
            const ThreadNode& node = roots[k].node;
            if (!node.article || key_slot[k] == kNoSlot || !prefixed[k]) continue;
            if (!inputs_[*node.article].references.empty()) continue;
            const std::uint32_t owner = owners.owner(key_slot[k]);
            if (owner != k) target[k] = owner;
        }
        std::vector<std::uint8_t> moved(n, 0);
        std::vector<std::uint8_t> is_touched(n, 0);
        std::vector<std::uint32_t> touched;
        for (std::uint32_t k = 0; k < n; ++k) {
            const std::uint32_t t = target[k];
            if (t == kNone || target[t] != kNone) continue;
            if (!is_touched[t]) {
                is_touched[t] = 1;
                touched.push_back(t);
            }
            roots[t].node.children.push_back(std::move(roots[k].node));
            moved[k] = 1;
        }
        // Appending then one stable sort equals a stable sort after each append.
        for (std::uint32_t t : touched) {
            ThreadNode& node = roots[t].node;
            std::vector<Built> kids;
            kids.reserve(node.children.size());
            for (ThreadNode& child : node.children) kids.push_back(Built{node_date(&child), std::move(child)});
            sort_by_date(kids);
            node.children.clear();
            for (Built& b : kids) node.children.push_back(std::move(b.node));
            roots[t].date = node_date(&node);
        }

        // Sorting (date, position) pairs is a stable sort by date that moves
        // no nodes.
        std::vector<std::pair<std::int64_t, std::uint32_t>> order;
        order.reserve(n);
        for (std::uint32_t r = 0; r < n; ++r) {
            if (!moved[r]) order.emplace_back(roots[r].date, r);
        }
        std::sort(order.begin(), order.end());
        std::vector<ThreadNode> result;
        result.reserve(order.size());
        for (const auto& [date, r] : order) result.push_back(std::move(roots[r].node));
        return result;
    }

    std::span<const ThreadInput> inputs_;
    std::vector<Container> cs_;
    IdMap map_;
    std::vector<std::int64_t> dates_;
    // Hashes of the message_id (slot 0) and references of upcoming inputs.
    std::array<std::vector<std::uint64_t>, kAhead> hashes_;
};

}  // namespace

std::vector<ThreadNode> build_threads(std::span<const ThreadInput> inputs) {
    if (inputs.empty()) return {};
    return Builder(inputs).run();
}

std::int64_t walk(const ThreadNode& node, std::span<const ThreadInput> inputs) {
    std::int64_t latest = kNoDate;
    std::vector<const ThreadNode*> pending{&node};
    while (!pending.empty()) {
        const ThreadNode* n = pending.back();
        pending.pop_back();
        if (n->article && *n->article < inputs.size()) latest = std::max(latest, inputs[*n->article].date);
        for (const ThreadNode& child : n->children) pending.push_back(&child);
    }
    return latest;
}

}  // namespace thread
}  // namespace rv
