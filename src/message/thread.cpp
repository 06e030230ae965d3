#include "message/thread.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <random>
#include <utility>

#include "base/parallel.h"
#include "base/text.h"
#include "message/header.h"
#include "message/thread_tables.h"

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
    // Children lists are taken out of their nodes before those are freed, so
    // every node dies without children and nothing recurses; only the lists
    // themselves move, never the nodes.
    std::vector<std::vector<ThreadNode>> pending;
    pending.push_back(std::move(children));
    while (!pending.empty()) {
        std::vector<ThreadNode> list = std::move(pending.back());
        pending.pop_back();
        for (ThreadNode& child : list) {
            if (!child.children.empty()) pending.push_back(std::move(child.children));
        }
    }
}

namespace thread {

namespace {

using namespace detail;

constexpr std::int64_t kNoDate = std::numeric_limits<std::int64_t>::min();
// Upward walks that guard against loops stop after this many parent links.
constexpr std::uint32_t kMaxWalk = 100000;
// Distance in inputs between the stages of preparing Message-ID lookups.
constexpr std::size_t kStep = 4;
constexpr std::size_t kAhead = 4 * kStep;
// Roots from which subject keys are worked out on several threads, and how
// many threads.
constexpr std::size_t kParallelKeys = 20000;
constexpr std::size_t kKeyThreads = 4;

class Builder {
public:
    explicit Builder(std::span<const ThreadInput> inputs) : inputs_(inputs), map_(inputs.size() * 2) {
        reserve(inputs.size());
        // Dates are read in tree order, far from input order: a dense copy
        // keeps those reads in cache.
        dates_.reserve(inputs.size());
        for (const ThreadInput& in : inputs) dates_.push_back(in.date);
    }

    // Over numbered Message-IDs: a container is found by its number, no
    // text is hashed or compared.
    explicit Builder(const ThreadTable& table) : table_(&table), map_(0) {
        const std::size_t n = table.message_ids.size();
        reserve(n);
        number_.reserve(n * 2);
        container_of_.assign(table.id_count, kNone);
        dates_.assign(table.dates.begin(), table.dates.end());
    }

    std::vector<ThreadNode> run() {
        if (table_ != nullptr) {
            link_table();
        } else {
            link_all();
        }
        break_cycles();
        make_trees();
        gather();
        return materialize();
    }

private:
    // A node of the result while it is still an index: the container it
    // stands for and its node date.
    struct Item {
        std::int64_t date;
        std::uint32_t container;
    };

    void reserve(std::size_t n) {
        cs_.reserve(n * 2);
        links_.reserve(n * 2);
        advise_huge_pages(cs_);
    }

    std::size_t count() const { return table_ != nullptr ? table_->message_ids.size() : inputs_.size(); }
    std::string_view subject_of(std::uint32_t a) const {
        return table_ != nullptr ? table_->subject(a) : inputs_[a].subject;
    }
    bool has_references(std::uint32_t a) const {
        if (table_ == nullptr) return !inputs_[a].references.empty();
        return table_->reference_ends[a] != (a == 0 ? 0 : table_->reference_ends[a - 1]);
    }

    std::uint32_t new_container(std::string_view id) {
        cs_.push_back(Container{id});
        return static_cast<std::uint32_t>(cs_.size() - 1);
    }

    std::uint32_t new_numbered(std::uint32_t number) {
        cs_.push_back(Container{});
        number_.push_back(number);
        return static_cast<std::uint32_t>(cs_.size() - 1);
    }

    void link(std::uint32_t child, std::uint32_t parent) {
        Container& c = cs_[child];
        c.parent = parent;
        c.link = static_cast<std::uint32_t>(links_.size());
        links_.push_back(child);
        ++cs_[parent].children;
    }

    void unlink(std::uint32_t child) {
        Container& c = cs_[child];
        --cs_[c.parent].children;
        c.parent = kNone;  // its log entry is now stale
    }

    // Whether `target` is met walking up from `start` (start itself first),
    // giving up after kMaxWalk links. A container without children can only
    // be met as `start` itself, which spares the walk in the common case of
    // articles arriving before their replies.
    bool meets(std::uint32_t start, std::uint32_t target) const {
        if (start == target) return true;
        if (cs_[target].children == 0) return false;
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

    // Only the lookups that are nearly always made are prepared: the
    // article's own ID, its last reference and its first (see link_all).
    void stage_hash(std::size_t j) {
        Hashes& hs = hashes_[j % kAhead];
        const ThreadInput& in = inputs_[j];
        const std::size_t k = in.references.size();
        hs.count = 0;
        if (!in.message_id.empty()) hs.h[hs.count++] = hash_bytes(in.message_id);
        hs.own = hs.count;
        if (k > 0) hs.h[hs.count++] = hash_bytes(in.references[k - 1]);
        if (k > 1) hs.h[hs.count++] = hash_bytes(in.references[0]);
        for (std::size_t t = 0; t < hs.count; ++t) map_.prefetch_slot(hs.h[t]);
    }

    void stage_slots(std::size_t j) const {
        const Hashes& hs = hashes_[j % kAhead];
        for (std::size_t t = 0; t < hs.count; ++t) {
            const std::uint32_t c = map_.first_index(hs.h[t]);
            if (c != kNone) {
                __builtin_prefetch(&cs_[c]);
            }
        }
    }

    void stage_keys(std::size_t j) const {
        const Hashes& hs = hashes_[j % kAhead];
        for (std::size_t t = 0; t < hs.count; ++t) {
            const std::uint32_t c = map_.first_index(hs.h[t]);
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
            const Hashes& hs = hashes_[i % kAhead];
            const ThreadInput& in = inputs_[i];
            std::uint32_t e;
            if (in.message_id.empty()) {
                e = new_container({});
            } else {
                const std::uint64_t h = hs.h[0];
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

            // The References chain. In a settled group most references are
            // already linked, each to the one before it, by earlier articles;
            // visiting them changes nothing. That part is found without
            // lookups: from the last reference's container up its parents,
            // comparing IDs, as far as each container already has a parent
            // (the first reference only needs to exist). Those references,
            // refs[skip_from..k), are not visited; the others are, in order,
            // and none of them can undo what made the rest unchanging: they
            // only create containers and give parentless ones a parent.
            const std::span<const std::string> refs = in.references;
            const std::size_t k = refs.size();
            std::size_t skip_from = k;
            std::uint32_t last = kNone;
            if (k > 0 && refs[k - 1] != in.message_id) {
                last = map_.find(refs[k - 1], hs.h[hs.own], cs_);
                skip_from = settled_from(last, k, [&](std::size_t r, std::uint32_t up) {
                    return refs[r] != in.message_id && cs_[up].id == refs[r];
                });
            }
            auto hash_of = [&](std::size_t r) {
                if (r == k - 1) return hs.h[hs.own];
                if (r == 0) return hs.h[hs.own + 1];
                return hash_bytes(refs[r]);
            };
            std::uint32_t prev = kNone;
            for (std::size_t r = 0; r < skip_from; ++r) {
                const std::string& ref = refs[r];
                if (ref == in.message_id) continue;
                const std::uint64_t h = hash_of(r);
                std::uint32_t c = map_.find(ref, h, cs_);
                if (c == kNone) {
                    c = new_container(ref);
                    map_.insert(h, c, cs_);
                }
                if (prev != kNone && c != prev && cs_[c].parent == kNone && !meets(prev, c)) link(c, prev);
                prev = c;
            }
            if (skip_from < k) prev = last;
            settle_parent(e, prev);
        }
    }

    // Where the already linked tail of an article's k references starts:
    // from the last reference's container `last` up its parents, as long
    // as reference r matches the parent `up` (`matches(r, up)`).
    template <class Matches>
    std::size_t settled_from(std::uint32_t last, std::size_t k, Matches matches) const {
        std::size_t skip_from = k;
        std::uint32_t x = last;
        for (std::size_t j = k - 1; x != kNone; --j) {
            if (j == 0) return 0;
            const std::uint32_t up = cs_[x].parent;
            if (up == kNone) break;
            skip_from = j;
            if (!matches(j - 1, up)) break;
            x = up;
        }
        return skip_from;
    }

    // The parent of an article's container e from its own References: d,
    // the container of the last visited reference (kNone when none was).
    void settle_parent(std::uint32_t e, std::uint32_t d) {
        if (d != kNone) {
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

    // link_all over numbered Message-IDs; the same steps, with the first
    // container of each number in `container_of_`.
    void link_table() {
        const ThreadTable& t = *table_;
        const std::size_t n = t.message_ids.size();
        std::uint32_t begin = 0;
        constexpr std::size_t kAheadNumbers = 8;
        for (std::size_t i = 0; i < n; ++i) {
            if (i + kAheadNumbers < n) {
                const std::uint32_t ahead = t.message_ids[i + kAheadNumbers];
                if (ahead != ThreadTable::NO_ID) __builtin_prefetch(&container_of_[ahead]);
                const std::uint32_t ahead_end = t.reference_ends[i + kAheadNumbers];
                if (ahead_end > t.reference_ends[i + kAheadNumbers - 1]) {
                    __builtin_prefetch(&container_of_[t.references[ahead_end - 1]]);
                }
            }
            const std::uint32_t own = t.message_ids[i];
            std::uint32_t e;
            if (own == ThreadTable::NO_ID) {
                e = new_numbered(own);
            } else {
                e = container_of_[own];
                if (e == kNone) {
                    e = new_numbered(own);
                    container_of_[own] = e;
                } else if (cs_[e].article != kNone) {
                    e = new_numbered(own);  // a repeated Message-ID: unmapped
                }
            }
            cs_[e].article = static_cast<std::uint32_t>(i);

            const std::uint32_t end = t.reference_ends[i];
            const std::span<const std::uint32_t> refs = t.references.subspan(begin, end - begin);
            begin = end;
            const std::size_t k = refs.size();
            std::size_t skip_from = k;
            std::uint32_t last = kNone;
            if (k > 0 && refs[k - 1] != own) {
                last = container_of_[refs[k - 1]];
                skip_from = settled_from(
                    last, k, [&](std::size_t r, std::uint32_t up) { return refs[r] != own && number_[up] == refs[r]; });
            }
            std::uint32_t prev = kNone;
            for (std::size_t r = 0; r < skip_from; ++r) {
                const std::uint32_t ref = refs[r];
                if (ref == own) continue;
                std::uint32_t c = container_of_[ref];
                if (c == kNone) {
                    c = new_numbered(ref);
                    container_of_[ref] = c;
                }
                if (prev != kNone && c != prev && cs_[c].parent == kNone && !meets(prev, c)) link(c, prev);
                prev = c;
            }
            if (skip_from < k) prev = last;
            settle_parent(e, prev);
        }
        std::vector<std::uint32_t>().swap(container_of_);
        std::vector<std::uint32_t>().swap(number_);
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

    static void sort_by_date(std::span<Item> items) {
        if (items.size() < 2) return;
        if (items.size() <= 24) {
            // Insertion sort: stable and fast for the usual handful of replies.
            for (std::size_t k = 1; k < items.size(); ++k) {
                if (items[k].date >= items[k - 1].date) continue;
                const Item moving = items[k];
                std::size_t j = k;
                while (j > 0 && items[j - 1].date > moving.date) {
                    items[j] = items[j - 1];
                    --j;
                }
                items[j] = moving;
            }
            return;
        }
        std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.date < b.date; });
    }

    // Works out the final trees as indexes before any ThreadNode exists:
    // which containers become nodes, each node's children (sorted) as a run
    // of `child_` and its node date. Every parentless container, in creation
    // order, gives at most one node: placeholders with fewer than two child
    // nodes give way to them. The results are the preliminary roots.
    void make_trees() {
        const std::size_t count = cs_.size();
        // The children lists in one array, each in link order: the current
        // links, in log order, placed after their parent's offset. The walk
        // below then reads contiguous child indices and can fetch what it
        // needs a few children ahead.
        std::vector<std::uint32_t> first(count + 1);
        std::vector<std::uint32_t> tops;  // parentless containers
        article_.resize(count);
        std::uint32_t total = 0;
        for (std::uint32_t p = 0; p < count; ++p) {
            first[p] = total;
            total += cs_[p].children;
            article_[p] = cs_[p].article;
            if (cs_[p].parent == kNone) tops.push_back(p);
        }
        first[count] = total;
        std::vector<std::uint32_t> kids(total);
        {
            std::vector<std::uint32_t> fill(first.begin(), first.end() - 1);
            for (std::uint32_t s = 0; s < links_.size(); ++s) {
                const Container& c = cs_[links_[s]];
                if (c.parent != kNone && c.link == s) kids[fill[c.parent]++] = links_[s];
            }
        }
        std::vector<std::uint32_t>().swap(links_);
        // The containers are not needed any more; their memory goes back
        // before the node arrays grow.
        std::vector<Container>().swap(cs_);

        node_first_.assign(count, 0);
        node_count_.assign(count, 0);
        node_date_.resize(count);
        child_.reserve(kids.size());

        struct Frame {
            std::uint32_t container;
            std::uint32_t pos;  // next entry of `kids` to visit
            std::uint32_t end;
            std::uint32_t base;  // where this container's child nodes start in `roots_`
        };
        // Finished nodes waiting for their parent; what is left at the end
        // are the roots.
        std::vector<Item>& out = roots_;
        std::vector<Frame> stack;
        auto finish = [&](std::uint32_t c, std::size_t base) {
            const std::size_t n = out.size() - base;
            sort_by_date(std::span<Item>(out).subspan(base));
            const std::uint32_t a = article_[c];
            if (a == kNone && n < 2) return;  // nothing, or the one child promoted
            node_first_[c] = static_cast<std::uint32_t>(child_.size());
            node_count_[c] = static_cast<std::uint32_t>(n);
            for (std::size_t k = base; k < out.size(); ++k) child_.push_back(child_entry(out[k].container));
            const std::int64_t date = a != kNone ? dates_[a] : out[base].date;
            if (a == kNone) node_date_[c] = date;
            out.resize(base);
            out.push_back(Item{date, c});
        };
        constexpr std::uint32_t kAheadKids = 4;
        for (const std::uint32_t root : tops) {
            stack.push_back({root, first[root], first[root + 1], static_cast<std::uint32_t>(out.size())});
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
                    __builtin_prefetch(&article_[ahead]);
                }
                if (top.pos + kAheadKids / 2 < top.end) {
                    const std::uint32_t ahead = kids[top.pos + kAheadKids / 2];
                    const std::uint32_t a = article_[ahead];
                    if (a != kNone) __builtin_prefetch(&dates_[a]);
                    __builtin_prefetch(&kids[first[ahead]]);
                }
                const std::uint32_t child = kids[top.pos++];
                if (first[child] == first[child + 1]) {
                    // A leaf: an article node, or nothing for an empty placeholder.
                    const std::uint32_t a = article_[child];
                    if (a != kNone) out.push_back(Item{dates_[a], child});
                    continue;
                }
                stack.push_back({child, first[child], first[child + 1], static_cast<std::uint32_t>(out.size())});
            }
        }
    }

    // Appends the Unicode lower-case form of s; ASCII text is lowered in place
    // without leaving this loop.
    static void append_lower(std::string_view s, std::string& out) {
        const std::size_t start = out.size();
        out.resize(start + s.size());
        char* dst = out.data() + start;
        for (std::size_t k = 0; k < s.size(); ++k) {
            const char c = s[k];
            if (static_cast<unsigned char>(c) >= 0x80) {
                out.resize(start);
                out += text::to_lower(s);
                return;
            }
            dst[k] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
        }
    }

    // Orphaned replies move under the root that owns their subject, then the
    // roots are ordered by date.
    void gather() {
        std::vector<Item>& roots = roots_;
        const std::size_t n = roots.size();
        constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);
        std::vector<std::size_t> key_slot(n, kNoSlot);
        std::vector<std::uint8_t> prefixed(n, 0);
        // A root's source article: its own, or for a placeholder the article
        // of its first child.
        auto source_of = [&](std::uint32_t c) {
            std::uint32_t a = article_[c];
            if (a == kNone && node_count_[c] > 0) a = child_[node_first_[c]].article;
            return a;
        };
        // First every root's key (lower-cased base subject), reading the
        // subjects nearly in order; then the owners, with the map's slots
        // fetched a few roots ahead. Each root's key depends on that root
        // alone, so a large group's are worked out on several threads, each
        // part of the roots into an arena of its own.
        std::vector<std::uint32_t> sources(n);
        for (std::uint32_t r = 0; r < n; ++r) sources[r] = source_of(roots[r].container);
        std::vector<std::string_view> keys(n);
        std::vector<std::uint64_t> key_hash(n, 0);
        const std::size_t parts = n >= kParallelKeys ? kKeyThreads : 1;
        std::vector<std::string> arenas(parts);
        auto make_keys = [&](std::size_t part) {
            const auto begin = static_cast<std::uint32_t>(n * part / parts);
            const auto end = static_cast<std::uint32_t>(n * (part + 1) / parts);
            std::string& arena = arenas[part];
            std::vector<std::size_t> key_start(end - begin + 1, 0);
            // The inputs, then their subjects, are fetched a few roots ahead.
            constexpr std::uint32_t kAheadInputs = 16;
            constexpr std::uint32_t kAheadSubjects = 8;
            for (std::uint32_t r = begin; r < end; ++r) {
                if (table_ == nullptr && r + kAheadInputs < end && sources[r + kAheadInputs] != kNone) {
                    __builtin_prefetch(&inputs_[sources[r + kAheadInputs]]);
                }
                if (table_ == nullptr && r + kAheadSubjects < end && sources[r + kAheadSubjects] != kNone) {
                    __builtin_prefetch(inputs_[sources[r + kAheadSubjects]].subject.data());
                }
                const std::size_t start = arena.size();
                key_start[r - begin] = start;
                const std::uint32_t source = sources[r];
                if (source != kNone) {
                    const std::string_view subject = text::trim(subject_of(source));
                    const std::string_view base = header::base_subject(subject);
                    prefixed[r] = base.size() < subject.size();
                    append_lower(base, arena);
                    if (arena.size() > start) key_hash[r] = hash_bytes(std::string_view(arena).substr(start));
                }
            }
            key_start[end - begin] = arena.size();
            for (std::uint32_t r = begin; r < end; ++r) {
                const std::size_t at = key_start[r - begin];
                keys[r] = std::string_view(arena).substr(at, key_start[r - begin + 1] - at);
            }
        };
        parallel::run_parts(parts, make_keys);
        // Subject owners: the first root with a key owns it, unless a later
        // root without reply prefix replaces an owner that has one.
        KeyMap owners(n);
        constexpr std::uint32_t kAheadSlots = 16;
        for (std::uint32_t r = 0; r < n; ++r) {
            if (r + kAheadSlots < n && !keys[r + kAheadSlots].empty()) owners.prefetch(key_hash[r + kAheadSlots]);
            if (keys[r].empty()) continue;
            bool fresh = false;
            const std::size_t slot = owners.find_or_add(key_hash[r], r, keys, fresh);
            key_slot[r] = slot;
            if (fresh) continue;
            std::uint32_t& owner = owners.owner(slot);
            if (article_[roots[owner].container] == kNone || !prefixed[owner]) continue;
            if (!prefixed[r]) owner = r;
        }

        std::vector<std::uint32_t> target(n, kNone);
        for (std::uint32_t k = 0; k < n; ++k) {
            const std::uint32_t a = article_[roots[k].container];
            if (a == kNone || key_slot[k] == kNoSlot || !prefixed[k]) continue;
            if (has_references(a)) continue;
            const std::uint32_t owner = owners.owner(key_slot[k]);
            if (owner != k) target[k] = owner;
        }
        // (target, root) for every move, in root order; sorting by target
        // keeps that order within each target.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> moves;
        std::vector<std::uint8_t> moved(n, 0);
        for (std::uint32_t k = 0; k < n; ++k) {
            const std::uint32_t t = target[k];
            if (t == kNone || target[t] != kNone) continue;
            moves.emplace_back(t, k);
            moved[k] = 1;
        }
        std::stable_sort(moves.begin(), moves.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        // Appending then one stable sort equals a stable sort after each
        // append. The longer list goes to the end of `child_`.
        std::vector<Item> kids;
        for (std::size_t m = 0; m < moves.size();) {
            const std::uint32_t t = moves[m].first;
            const std::uint32_t c = roots[t].container;
            kids.clear();
            for (std::uint32_t k = 0; k < node_count_[c]; ++k) {
                const std::uint32_t child = child_[node_first_[c] + k].container;
                kids.push_back(Item{node_date_of(child), child});
            }
            for (; m < moves.size() && moves[m].first == t; ++m) kids.push_back(roots[moves[m].second]);
            sort_by_date(kids);
            node_first_[c] = static_cast<std::uint32_t>(child_.size());
            node_count_[c] = static_cast<std::uint32_t>(kids.size());
            for (const Item& kid : kids) child_.push_back(child_entry(kid.container));
            if (article_[c] == kNone) node_date_[c] = kids.front().date;
            roots[t].date = node_date_of(c);
        }

        // Sorting (date, position) pairs is a stable sort by date.
        order_.reserve(n);
        for (std::uint32_t r = 0; r < n; ++r) {
            if (!moved[r]) order_.emplace_back(roots[r].date, r);
        }
        std::sort(order_.begin(), order_.end());
    }

    // Builds the ThreadNodes top-down: every node's children are allocated
    // once at their final size and filled in place, so no node is moved.
    // Reads only the runs of `child_`, which carry what each child needs.
    std::vector<ThreadNode> materialize() {
        auto index_of = [](std::uint32_t article) {
            std::optional<std::size_t> index;
            if (article != kNone) index = article;
            return index;
        };
        struct Pending {
            ThreadNode* node;
            std::uint32_t first;
            std::uint32_t count;
        };
        std::vector<ThreadNode> result(order_.size());
        std::vector<Pending> pending;
        for (std::size_t k = 0; k < order_.size(); ++k) {
            const Child root = child_entry(roots_[order_[k].second].container);
            result[k].article = index_of(root.article);
            if (root.count > 0) pending.push_back({&result[k], root.first, root.count});
        }
        while (!pending.empty()) {
            const Pending p = pending.back();
            pending.pop_back();
            const Child* kids = child_.data() + p.first;
            p.node->children.resize(p.count);
            for (std::uint32_t k = 0; k < p.count; ++k) {
                ThreadNode& child = p.node->children[k];
                child.article = index_of(kids[k].article);
                if (kids[k].count > 0) pending.push_back({&child, kids[k].first, kids[k].count});
            }
        }
        return result;
    }

    std::span<const ThreadInput> inputs_;
    const ThreadTable* table_ = nullptr;
    // Over a table: each container's Message-ID number, and each number's
    // first container.
    std::vector<std::uint32_t> number_;
    std::vector<std::uint32_t> container_of_;
    std::vector<Container> cs_;
    // Every link made, as the child's container; see Container.
    std::vector<std::uint32_t> links_;
    IdMap map_;
    std::vector<std::int64_t> dates_;
    // Hashes of upcoming inputs: the message_id when not empty, then the
    // last reference and the first when there are two or more.
    struct Hashes {
        std::array<std::uint64_t, 3> h;
        std::size_t own;  // where the references' hashes start
        std::size_t count;
    };
    std::array<Hashes, kAhead> hashes_{};
    // Per container, once the links are final: its article, and for one
    // that becomes a node its children (a run of `child_`); placeholders
    // that become nodes also keep their node date.
    std::vector<std::uint32_t> article_;
    std::vector<std::uint32_t> node_first_;
    std::vector<std::uint32_t> node_count_;
    std::vector<std::int64_t> node_date_;
    // One child node in its parent's run, with its own article and run, so
    // that building the nodes reads the runs alone.
    struct Child {
        std::uint32_t container;
        std::uint32_t article;
        std::uint32_t first;
        std::uint32_t count;
    };
    // A node's date: its article's, or for a placeholder the one stored when
    // its children were sorted.
    std::int64_t node_date_of(std::uint32_t c) const {
        return article_[c] != kNone ? dates_[article_[c]] : node_date_[c];
    }
    Child child_entry(std::uint32_t c) const { return Child{c, article_[c], node_first_[c], node_count_[c]}; }
    std::vector<Child> child_;
    // The preliminary roots, then the final order as (date, position).
    std::vector<Item> roots_;
    std::vector<std::pair<std::int64_t, std::uint32_t>> order_;
};

}  // namespace

std::vector<ThreadNode> build_threads(std::span<const ThreadInput> inputs) {
    if (inputs.empty()) return {};
    return Builder(inputs).run();
}

std::vector<ThreadNode> build_threads(const ThreadTable& table) {
    if (table.message_ids.empty()) return {};
    return Builder(table).run();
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
