#include "filters/compiled.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <fmt/format.h>
#include <re2/filtered_re2.h>
#include <re2/re2.h>

#include "base/text.h"

namespace rv {

namespace filters {

namespace {

constexpr std::uint64_t ones = 0x0101010101010101ULL;
constexpr std::uint64_t highs = 0x8080808080808080ULL;

std::uint64_t load8(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

bool has_non_ascii(std::string_view text) {
    std::size_t i = 0;
    std::uint64_t acc = 0;
    for (; i + 8 <= text.size(); i += 8) acc |= load8(text.data() + i);
    if (acc & highs) return true;
    for (; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return true;
    return false;
}

// Lowers the ASCII letters of `text` into `out` (same size), eight bytes at a
// time (the last few through a padded word); bytes above 0x7F are copied as
// they are. Returns whether one was seen.
bool lower_ascii(std::string_view text, char* out) {
    auto lower8 = [](std::uint64_t w) {
        std::uint64_t low7 = w & ~highs;
        // High bit of each byte set when the byte is in 'A'..'Z' (and below 0x80).
        std::uint64_t ge_a = low7 + (0x80 - 'A') * ones;
        std::uint64_t gt_z = low7 + (0x80 - 'Z' - 1) * ones;
        std::uint64_t upper = ge_a & ~gt_z & ~w & highs;
        return w | upper >> 2;  // 0x80 >> 2 is 0x20, the case bit
    };
    std::uint64_t acc = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t w = load8(text.data() + i);
        acc |= w;
        w = lower8(w);
        std::memcpy(out + i, &w, 8);
    }
    if (i == text.size()) return (acc & highs) != 0;
    if (text.size() >= 8) {
        // The last eight bytes again, overlapping what is done: lowering twice
        // gives the same bytes.
        std::uint64_t w = load8(text.data() + text.size() - 8);
        acc |= w;
        w = lower8(w);
        std::memcpy(out + text.size() - 8, &w, 8);
        return (acc & highs) != 0;
    }
    for (; i < text.size(); ++i) {
        char c = text[i];
        acc |= static_cast<unsigned char>(c);
        out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    }
    return (acc & highs) != 0;
}

std::string anchor(std::string body, bool anchored) {
    if (!anchored) return body;
    return "^(?:" + body + ")$";
}

}  // namespace

struct PatternBuilder {
    static bool is_fast(const Pattern& p) { return p.fast_; }

    static std::expected<Pattern, std::string> build(const std::string& regex, bool case_sensitive) {
        RE2::Options options;
        options.set_log_errors(false);
        options.set_case_sensitive(case_sensitive);
        auto re = std::make_shared<const RE2>(regex, options);
        if (!re->ok()) return std::unexpected(re->error());
        Pattern p;
        p.re_ = std::move(re);
        p.case_sensitive_ = case_sensitive;
        return p;
    }

    // Keeps the literal pieces of a plain text for the direct search. Case-
    // insensitive pieces must be ASCII: other letters fold in ways only the
    // engine knows.
    static void set_pieces(Pattern& p, const std::vector<std::string_view>& pieces, bool anchored) {
        // Anchored, only a whole-text comparison with one piece is done directly.
        if (anchored && pieces.size() != 1) return;
        std::vector<std::string> out;
        bool folds = false;
        for (std::string_view piece : pieces) {
            if (pieces.size() > 1 && piece.find('\n') != std::string_view::npos) return;
            if (piece.empty() && !anchored) continue;
            std::string s(piece);
            if (!p.case_sensitive_) {
                for (char& c : s) {
                    if (static_cast<unsigned char>(c) >= 0x80) return;
                    c = text::ascii_lower(c);
                    if (c == 'k' || c == 's') folds = true;
                }
            }
            out.push_back(std::move(s));
        }
        if (!anchored) {
            std::array<std::uint64_t, 4> all{};
            for (const std::string& piece : out) {
                auto b = Pattern::bigrams(text::ascii_lower(piece));
                for (std::size_t i = 0; i < 4; ++i) all[i] |= b[i];
            }
            if (all != std::array<std::uint64_t, 4>{}) p.alternatives_.push_back(all);
        }
        p.pieces_ = std::move(out);
        p.fast_ = true;
        p.anchored_ = anchored;
        p.folds_beyond_ascii_ = folds;
    }

    // The literals one of which must occur for the expression to match, as
    // RE2's prefilter finds them; none when it finds no such set.
    static void set_atoms(Pattern& p, const std::string& regex) {
        re2::FilteredRE2 prefilter(3);
        RE2::Options options;
        options.set_log_errors(false);
        options.set_case_sensitive(p.case_sensitive_);
        int id = 0;
        if (prefilter.Add(regex, options, &id) != RE2::NoError) return;
        std::vector<std::string> atoms;
        prefilter.Compile(&atoms);
        // With one expression, the prefilter's formula over its atoms is
        // monotone and has no always-true leaf once there are atoms, so it
        // fails when no atom occurs. The atoms are lowered by Unicode rules;
        // direct() says for which texts lowering ASCII letters is the same.
        std::vector<int> none, potential;
        prefilter.AllPotentials(none, &potential);
        if (atoms.empty() || !potential.empty()) return;
        for (const std::string& atom : atoms) {
            if (atom.empty()) return;
            auto b = Pattern::bigrams(atom);
            if (b == std::array<std::uint64_t, 4>{}) {
                p.alternatives_.clear();
                p.atoms_ = atoms;
                p.ascii_atoms_ = std::none_of(p.atoms_.begin(), p.atoms_.end(),
                                              [](const std::string& a) { return has_non_ascii(a); });
                set_atom_table(p, prefilter);
                return;
            }
            p.alternatives_.push_back(b);
        }
        p.atoms_ = std::move(atoms);
        p.ascii_atoms_ = std::none_of(p.atoms_.begin(), p.atoms_.end(),
                                      [](const std::string& a) { return has_non_ascii(a); });
        set_atom_table(p, prefilter);
    }

    // The prefilter's whole formula (say "re:" or "aw:", and "fix") as a
    // table over the sets of found atoms, asked of the prefilter itself for
    // every set, so a text holding only some of the atoms it needs does not
    // go to the engine.
    static void set_atom_table(Pattern& p, const re2::FilteredRE2& prefilter) {
        constexpr std::size_t most = 10;
        const std::size_t n = p.atoms_.size();
        if (n > most) return;
        std::vector<std::uint64_t> table(((std::size_t{1} << n) + 63) / 64, 0);
        std::vector<int> found, potential;
        for (std::size_t set = 0; set < (std::size_t{1} << n); ++set) {
            found.clear();
            for (std::size_t i = 0; i < n; ++i)
                if (set >> i & 1) found.push_back(static_cast<int>(i));
            potential.clear();
            prefilter.AllPotentials(found, &potential);
            if (!potential.empty()) table[set >> 6] |= std::uint64_t{1} << (set & 63);
        }
        p.atom_table_ = std::move(table);
    }
};

std::expected<Pattern, std::string> compile_pattern(std::string_view wildcard, bool anchored, bool case_sensitive) {
    std::string regex;
    std::vector<std::string_view> pieces;
    bool plain = true;  // no "?", so the text is literal pieces joined by "*"
    std::size_t run = 0;
    for (std::size_t i = 0; i <= wildcard.size(); ++i) {
        if (i < wildcard.size() && wildcard[i] != '*' && wildcard[i] != '?') continue;
        std::string_view literal = wildcard.substr(run, i - run);
        regex += RE2::QuoteMeta(re2::StringPiece(literal.data(), literal.size()));
        pieces.push_back(literal);
        if (i < wildcard.size()) {
            regex += wildcard[i] == '*' ? ".*" : ".";
            if (wildcard[i] == '?') plain = false;
        }
        run = i + 1;
    }
    regex = anchor(std::move(regex), anchored);
    auto p = PatternBuilder::build(regex, case_sensitive);
    if (!p) return p;
    if (plain) PatternBuilder::set_pieces(*p, pieces, anchored);
    // Texts with letters beyond ASCII that case does not count for, and "?",
    // go to the engine, after its own prefilter.
    if (!PatternBuilder::is_fast(*p)) PatternBuilder::set_atoms(*p, regex);
    return p;
}

std::expected<Pattern, std::string> compile_literal(std::string_view text, bool anchored, bool case_sensitive) {
    std::string regex = anchor(RE2::QuoteMeta(re2::StringPiece(text.data(), text.size())), anchored);
    auto p = PatternBuilder::build(regex, case_sensitive);
    if (!p) return p;
    PatternBuilder::set_pieces(*p, {text}, anchored);
    if (!PatternBuilder::is_fast(*p)) PatternBuilder::set_atoms(*p, regex);
    return p;
}

std::expected<Pattern, std::string> compile_regex(std::string_view regex, bool case_sensitive) {
    std::string r(regex);
    auto p = PatternBuilder::build(r, case_sensitive);
    if (p) PatternBuilder::set_atoms(*p, r);
    return p;
}

std::array<std::uint64_t, 4> Pattern::bigrams(std::string_view lowered) {
    std::uint64_t w[4] = {};
    const auto* b = reinterpret_cast<const unsigned char*>(lowered.data());
    for (std::size_t i = 0; i + 1 < lowered.size(); ++i) {
        unsigned h = (b[i] * 131u + b[i + 1]) & 255u;
        w[h >> 6] |= std::uint64_t{1} << (h & 63);
    }
    return {w[0], w[1], w[2], w[3]};
}

Pattern::Prepared Pattern::prepare(std::string_view text, std::string& lowered_buffer, bool lower) {
    Prepared t;
    t.text = text;
    if (lower) {
        lowered_buffer.resize(text.size());
        t.non_ascii = lower_ascii(text, lowered_buffer.data());
        t.lowered = lowered_buffer;
    } else {
        t.non_ascii = has_non_ascii(text);
    }
    if (t.non_ascii) {
        t.valid_utf8 = text::is_valid_utf8(text);
        t.ascii_folds = text.find("\xE2\x84\xAA") != std::string_view::npos ||
                        text.find("\xC5\xBF") != std::string_view::npos ||
                        text.find("\xC4\xB0") != std::string_view::npos;
    }
    return t;
}

bool Pattern::fast_search(std::string_view text) const {
    if (anchored_) return text == pieces_[0];
    if (pieces_.empty()) return true;
    if (pieces_.size() == 1) return text.find(pieces_[0]) != std::string_view::npos;
    // "*" does not cross a line break: the pieces must follow each other
    // within one line, and the leftmost place of each is the best.
    std::size_t line_start = 0;
    for (;;) {
        std::size_t line_end = text.find('\n', line_start);
        std::string_view line = text.substr(line_start, line_end == std::string_view::npos ? std::string_view::npos
                                                                                            : line_end - line_start);
        std::size_t at = 0;
        bool all = true;
        for (const std::string& piece : pieces_) {
            std::size_t hit = line.find(piece, at);
            if (hit == std::string_view::npos) {
                all = false;
                break;
            }
            at = hit + piece.size();
        }
        if (all) return true;
        if (line_end == std::string_view::npos) return false;
        line_start = line_end + 1;
    }
}

// Whether the shortcuts give the engine's answer for this text. Between
// pieces the engine steps over whole UTF-8 characters only, and U+212A and
// U+017F fold to k and s. The prefilter's atoms are lowered by Unicode rules,
// under which only U+212A and U+0130 become ASCII letters (U+017F, in the
// fold of s, stays itself): an ASCII atom occurs in such a lowered text just
// where it occurs in the text with ASCII letters lowered, when neither of
// those nor U+017F is in it.
bool Pattern::direct(const Prepared& t) const {
    if (!t.non_ascii) return true;
    if (!fast_) return !atoms_.empty() && ascii_atoms_ && t.valid_utf8 && !t.ascii_folds;
    return (pieces_.size() <= 1 || t.valid_utf8) && (case_sensitive_ || !folds_beyond_ascii_ || !t.ascii_folds);
}

bool Pattern::search(const Prepared& t) const {
    if (direct(t)) {
        if (t.bigrams && !alternatives_.empty() && !may_occur(*t.bigrams)) return false;
        if (fast_) return fast_search(case_sensitive_ ? t.text : t.lowered);
        if (!atoms_.empty()) {
            // With a bigram set, an atom whose pairs are missing is not searched.
            const bool per_atom = t.bigrams && alternatives_.size() == atoms_.size();
            std::size_t found = 0;
            for (std::size_t i = 0; i < atoms_.size(); ++i) {
                if (per_atom && !covers(alternatives_[i], *t.bigrams)) continue;
                if (t.lowered.find(atoms_[i]) == std::string_view::npos) continue;
                if (atom_table_.empty()) {
                    found = 1;
                    break;
                }
                found |= std::size_t{1} << i;
            }
            if (atom_table_.empty() ? found == 0 : !(atom_table_[found >> 6] >> (found & 63) & 1)) return false;
        }
    }
    return re_->Match(re2::StringPiece(t.text.data(), t.text.size()), 0, t.text.size(), RE2::UNANCHORED, nullptr, 0);
}

bool Pattern::search(std::string_view text) const {
    std::string lowered;
    return search(prepare(text, lowered, wants_lowered()));
}

}  // namespace filters

// ---------------------------------------------------------------- tested texts

namespace {

enum Slot { SubjectSlot, FromSlot, MessageIdSlot, ReferencesSlot, NameSlot, AddressSlot, SlotCount };

// The texts of one article, formed and lowered once for all the patterns
// that test them.
class ArticleTexts {
public:
    void reset(const FilterInput& article) {
        article_ = &article;
        for (auto& s : slots_) s.ready = false;
    }

    // What the patterns of a slot read: the lowered text, a bigram set (worth
    // it for slots tested by several plain patterns; made from the lowered
    // text).
    void want_lowered(Slot slot) { lower_[slot] = true; }
    void use_bigrams(Slot slot) { use_bigrams_[slot] = lower_[slot] = true; }

    bool search(Slot slot, const filters::Pattern& pattern) {
        TextSlot& s = slots_[slot];
        if (!s.ready) prepare(slot);
        // The bigram test of an ASCII text, here rather than behind a call.
        if (s.prepared.bigrams && !s.prepared.non_ascii && pattern.wants_bigrams() && !pattern.may_occur(s.bigrams))
            return false;
        return pattern.search(s.prepared);
    }

    const FilterInput& article() const { return *article_; }

private:
    struct TextSlot {
        std::string_view text;
        std::string own;
        std::string lowered;
        filters::Pattern::Prepared prepared;
        bool ready = false;
        std::array<std::uint64_t, 4> bigrams{};
    };

    // Forms the text of a slot and prepares it once for all its patterns.
    void prepare(Slot slot) {
        form(slot);
        TextSlot& s = slots_[slot];
        s.prepared = filters::Pattern::prepare(s.text, s.lowered, lower_[slot]);
        if (use_bigrams_[slot]) {
            s.bigrams = filters::Pattern::bigrams(s.prepared.lowered);
            s.prepared.bigrams = &s.bigrams;
        }
    }

    void form(Slot slot) {
        const FilterInput& a = *article_;
        TextSlot& s = slots_[slot];
        switch (slot) {
            case SubjectSlot: s.text = a.subject; break;
            case MessageIdSlot: s.text = a.message_id; break;
            case NameSlot: s.text = a.from_name; break;
            case AddressSlot: s.text = a.from_addr; break;
            case FromSlot:
                if (a.from_addr.empty()) {
                    s.text = a.from_name;
                } else if (a.from_name.empty()) {
                    s.text = a.from_addr;
                } else {
                    s.own.assign(a.from_name);
                    s.own += " <";
                    s.own += a.from_addr;
                    s.own += '>';
                    s.text = s.own;
                }
                break;
            case ReferencesSlot:
                s.own.clear();
                for (std::size_t i = 0; i < a.references.size(); ++i) {
                    if (i) s.own += ' ';
                    s.own += a.references[i];
                }
                s.text = s.own;
                break;
            default: break;
        }
        s.ready = true;
    }

    const FilterInput* article_ = nullptr;
    TextSlot slots_[SlotCount];
    bool lower_[SlotCount] = {};
    bool use_bigrams_[SlotCount] = {};
};

Slot slot_of(Field field) {
    switch (field) {
        case Field::Subject: return SubjectSlot;
        case Field::From: return FromSlot;
        case Field::MessageId: return MessageIdSlot;
        default: return ReferencesSlot;
    }
}

bool number_holds(const ConditionTest::Number& n, const FilterInput& a, std::int64_t now) {
    __int128 x = 0;
    switch (n.field) {
        case Field::Lines: x = a.lines; break;
        case Field::Bytes: x = a.bytes; break;
        case Field::Number: x = a.artnum; break;
        case Field::Age:
            if (a.date == 0) return false;
            // Whole days, truncated toward zero; no 64-bit overflow for any dates.
            x = (static_cast<__int128>(now) - a.date) / 86400;
            break;
        default: return false;
    }
    switch (n.op) {
        case Op::NotContains:
        case Op::IsNot: return x != n.value;
        case Op::Less: return x < n.value;
        case Op::Greater: return x > n.value;
        default: return x == n.value;
    }
}

bool holds(const ConditionTest& test, ArticleTexts& texts, std::int64_t now) {
    if (const auto* t = std::get_if<ConditionTest::Text>(&test.kind))
        return texts.search(slot_of(t->field), t->pattern) != t->negate;
    if (const auto* n = std::get_if<ConditionTest::Number>(&test.kind)) return number_holds(*n, texts.article(), now);
    return false;
}

bool author_matches(const AuthorMatcher& m, ArticleTexts& texts) {
    if (m.name && !texts.search(NameSlot, *m.name)) return false;
    if (m.address && !texts.search(AddressSlot, *m.address)) return false;
    return true;
}

// A signed 64-bit decimal number: an optional "+" or "-", then digits only.
std::optional<std::int64_t> read_number(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    std::uint64_t magnitude = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) return std::nullopt;
        magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
    }
    constexpr std::uint64_t max = std::numeric_limits<std::int64_t>::max();
    if (negative) {
        if (magnitude > max + 1) return std::nullopt;
        return static_cast<std::int64_t>(0 - magnitude);
    }
    if (magnitude > max) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

// A condition as a test, or the text of why it cannot be one.
std::expected<ConditionTest, std::string> compile_condition(const Condition& c) {
    using Test = ConditionTest;
    if (filters::is_number_field(c.field)) {
        auto n = read_number(text::trim(c.value));
        if (!n) return std::unexpected(fmt::format("{}: \"{}\" isn't a number", filters::label(c.field), c.value));
        return Test{Test::Number{c.field, c.op, *n}};
    }
    switch (c.op) {
        case Op::Contains:
        case Op::NotContains: {
            auto p = filters::compile_pattern(c.value, false, c.case_sensitive);
            if (!p) return Test{Test::Never{}};
            return Test{Test::Text{c.field, std::move(*p), c.op == Op::NotContains}};
        }
        case Op::Is:
        case Op::IsNot: {
            auto p = filters::compile_literal(text::trim(c.value), true, c.case_sensitive);
            if (!p) return Test{Test::Never{}};
            return Test{Test::Text{c.field, std::move(*p), c.op == Op::IsNot}};
        }
        case Op::Regex: {
            auto p = filters::compile_regex(c.value, c.case_sensitive);
            if (!p) return std::unexpected(fmt::format("regex \"{}\": {}", c.value, p.error()));
            return Test{Test::Text{c.field, std::move(*p), false}};
        }
        default: return std::unexpected(fmt::format("{}: not a number", filters::label(c.field)));
    }
}

bool group_applies(const Filter& f, std::string_view group) {
    if (f.groups.empty()) return true;
    for (const std::string& g : f.groups) {
        auto p = filters::compile_pattern(text::trim(g), true, false);
        if (p && p->search(group)) return true;
    }
    return false;
}

void set_action(FilterVerdict& v, Action action) {
    switch (action) {
        case Action::Hide: v.hide = true; break;
        case Action::MarkRead: v.mark_read = true; break;
        case Action::Highlight: v.highlight = true; break;
        case Action::Interesting: v.interesting = true; break;
    }
}

// The thread marks of a batch: what whole-thread matches ask for the replies
// below an article (hide, mark_read, highlight, interesting and bozo of a
// FilterVerdict), by the article's Message-ID. Marks of one Message-ID add up.
// Looked up once per reference of every article, so the table is flat: the
// full hash sits beside each slot and the Message-ID is compared only when
// the hashes are equal.
class MarkTable {
public:
    void add(std::string_view id, const FilterVerdict& flags) { marks_.push_back({id, flags}); }
    bool empty() const { return marks_.empty(); }

    // Builds the table once all marks are in, merging marks of one Message-ID.
    void index() {
        std::size_t size = 16;
        while (size < marks_.size() * 2) size *= 2;
        mask_ = size - 1;
        slots_.assign(size, Slot{});
        // A bit per slot-sized bucket, eight per mark, answers most lookups of
        // unmarked Message-IDs from a small, cache-resident array.
        filter_mask_ = size * 4 - 1;
        filter_.assign((filter_mask_ + 1) / 64, 0);
        std::size_t kept = 0;
        for (std::size_t i = 0; i < marks_.size(); ++i) {
            std::uint64_t h = hash(marks_[i].id);
            std::uint64_t f = (h >> 32) & filter_mask_;
            filter_[f >> 6] |= std::uint64_t{1} << (f & 63);
            std::uint32_t tag = static_cast<std::uint32_t>(h >> 32);
            for (std::size_t at = h & mask_;; at = (at + 1) & mask_) {
                Slot& slot = slots_[at];
                if (slot.mark == 0) {
                    marks_[kept] = marks_[i];
                    slot = Slot{tag, static_cast<std::uint32_t>(++kept)};
                    break;
                }
                Entry& e = marks_[slot.mark - 1];
                if (slot.tag == tag && e.id == marks_[i].id) {
                    const FilterVerdict& m = marks_[i].flags;
                    e.flags.hide |= m.hide;
                    e.flags.mark_read |= m.mark_read;
                    e.flags.highlight |= m.highlight;
                    e.flags.interesting |= m.interesting;
                    e.flags.bozo |= m.bozo;
                    break;
                }
            }
        }
        marks_.resize(kept);
    }

    const FilterVerdict* find(std::string_view id) const {
        std::uint64_t h = hash(id);
        std::uint64_t f = (h >> 32) & filter_mask_;
        if (!(filter_[f >> 6] & (std::uint64_t{1} << (f & 63)))) return nullptr;
        std::uint32_t tag = static_cast<std::uint32_t>(h >> 32);
        for (std::size_t at = h & mask_;; at = (at + 1) & mask_) {
            const Slot& slot = slots_[at];
            if (slot.mark == 0) return nullptr;
            if (slot.tag == tag && marks_[slot.mark - 1].id == id) return &marks_[slot.mark - 1].flags;
        }
    }

private:
    struct Entry {
        std::string_view id;
        FilterVerdict flags;
    };
    struct Slot {
        std::uint32_t tag = 0;   // the hash's upper half
        std::uint32_t mark = 0;  // index + 1 into marks_; 0 for a free slot
    };
    static std::uint64_t hash(std::string_view id) { return std::hash<std::string_view>{}(id); }

    std::vector<Entry> marks_;
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::vector<std::uint64_t> filter_;
    std::uint64_t filter_mask_ = 0;
};

}  // namespace

// ---------------------------------------------------------------- conditions and authors

bool ConditionTest::matches(const FilterInput& article, std::int64_t now) const {
    ArticleTexts texts;
    if (const auto* t = std::get_if<Text>(&kind))
        if (t->pattern.wants_lowered()) texts.want_lowered(slot_of(t->field));
    texts.reset(article);
    return holds(*this, texts, now);
}

std::optional<AuthorMatcher> AuthorMatcher::make(std::string_view name, std::string_view address) {
    AuthorMatcher m;
    auto pattern = [](std::string_view s) -> std::optional<filters::Pattern> {
        s = text::trim(s);
        if (s.empty()) return std::nullopt;
        auto p = filters::compile_pattern(s, false, false);
        if (!p) return std::nullopt;
        return std::move(*p);
    };
    m.name = pattern(name);
    m.address = pattern(address);
    if (!m.name && !m.address) return std::nullopt;
    return m;
}

std::optional<AuthorMatcher> AuthorMatcher::make(const Bozo& bozo) {
    auto m = make(bozo.name, bozo.address);
    if (m) {
        m->action = bozo.action;
        m->whole_thread = bozo.whole_thread;
    }
    return m;
}

bool AuthorMatcher::matches(std::string_view display_name, std::string_view addr) const {
    if (name && !name->search(display_name)) return false;
    if (address && !address->search(addr)) return false;
    return true;
}

std::optional<std::size_t> Filters::is_bozo(std::string_view name, std::string_view address) const {
    for (std::size_t i = 0; i < bozo.size(); ++i) {
        auto m = AuthorMatcher::make(bozo[i]);
        if (m && m->matches(name, address)) return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> Filters::is_notable(std::string_view name, std::string_view address) const {
    for (std::size_t i = 0; i < notable.size(); ++i) {
        auto m = AuthorMatcher::make(notable[i].name, notable[i].address);
        if (m && m->matches(name, address)) return i;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- compiling

CompiledFilters Filters::compile(std::string_view server, std::string_view group, std::int64_t now) const {
    CompiledFilters out;
    out.now = now;
    for (const Filter& f : filter) {
        if (!f.enabled) continue;
        if (f.server && *f.server != server) continue;
        if (!group_applies(f, group)) continue;
        if (f.conditions.empty() || f.has_empty_condition()) continue;
        CompiledFilter cf;
        cf.all = f.match == Match::All;
        cf.whole_thread = f.whole_thread;
        cf.action = f.action;
        bool failed = false;
        for (const Condition& c : f.conditions) {
            auto test = compile_condition(c);
            if (!test) {
                out.errors.push_back(fmt::format("Filter \"{}\": {}", f.name, test.error()));
                failed = true;
                continue;
            }
            cf.conditions.push_back(std::move(*test));
        }
        if (!failed) out.filters.push_back(std::move(cf));
    }

    std::vector<Bozo> live = bozo;
    if (bozo_expire_days != 0) {
        std::int64_t cutoff = 0;
        if (__builtin_sub_overflow(now, static_cast<std::int64_t>(bozo_expire_days) * 86400, &cutoff))
            cutoff = std::numeric_limits<std::int64_t>::min();
        live = filters::retain_unexpired_bozos(std::move(live), cutoff);
    }
    for (const Bozo& b : live)
        if (auto m = AuthorMatcher::make(b)) out.bozos.push_back(std::move(*m));
    for (const Notable& n : notable)
        if (auto m = AuthorMatcher::make(n.name, n.address)) out.notables.push_back(std::move(*m));
    return out;
}

// ---------------------------------------------------------------- evaluating

std::vector<FilterVerdict> CompiledFilters::evaluate(std::span<const FilterInput> articles) const {
    std::vector<FilterVerdict> verdicts(articles.size());
    if (filters.empty() && bozos.empty() && notables.empty()) return verdicts;

    MarkTable marks;
    ArticleTexts texts;
    {
        // A bigram set costs about as much as two direct searches; slots with
        // more plain patterns than that get one.
        std::size_t plain[SlotCount] = {};
        auto note = [&](Slot slot, const filters::Pattern& p) {
            plain[slot] += p.wants_bigrams();
            if (p.wants_lowered()) texts.want_lowered(slot);
        };
        for (const CompiledFilter& f : filters)
            for (const ConditionTest& c : f.conditions)
                if (const auto* t = std::get_if<ConditionTest::Text>(&c.kind)) note(slot_of(t->field), t->pattern);
        for (const auto* list : {&bozos, &notables}) {
            for (const AuthorMatcher& m : *list) {
                if (m.name) note(NameSlot, *m.name);
                if (m.address) note(AddressSlot, *m.address);
            }
        }
        for (int s = 0; s < SlotCount; ++s)
            if (plain[s] > 2) texts.use_bigrams(static_cast<Slot>(s));
    }

    // The texts of an article are stored apart from the list; asking for
    // those a few articles ahead hides most of the wait for them.
    constexpr std::size_t ahead = 4;
    auto fetch = [](std::string_view text) { __builtin_prefetch(text.data()); };
    for (std::size_t i = 0; i < articles.size(); ++i) {
        if (i + ahead < articles.size()) {
            const FilterInput& next = articles[i + ahead];
            fetch(next.subject);
            fetch(next.from_name);
            fetch(next.from_addr);
            fetch(next.message_id);
            if (!next.references.empty()) __builtin_prefetch(next.references.data());
        }
        const FilterInput& a = articles[i];
        FilterVerdict& v = verdicts[i];
        texts.reset(a);
        FilterVerdict thread;  // hide, mark_read, highlight, interesting; bozo for the bin
        bool whole_thread = false;

        for (const CompiledFilter& f : filters) {
            bool match;
            if (f.all)
                match = std::all_of(f.conditions.begin(), f.conditions.end(),
                                    [&](const ConditionTest& c) { return holds(c, texts, now); });
            else
                match = std::any_of(f.conditions.begin(), f.conditions.end(),
                                    [&](const ConditionTest& c) { return holds(c, texts, now); });
            if (!match) continue;
            set_action(v, f.action);
            if (f.whole_thread) {
                set_action(thread, f.action);
                whole_thread = true;
            }
        }
        for (const AuthorMatcher& b : bozos) {
            if (!author_matches(b, texts)) continue;
            v.bozo = true;
            bool& flag = b.action == BozoAction::Hide ? v.hide : v.mark_read;
            flag = true;
            if (b.whole_thread) {
                (b.action == BozoAction::Hide ? thread.hide : thread.mark_read) = true;
                thread.bozo = true;
                whole_thread = true;
            }
        }
        for (const AuthorMatcher& n : notables) {
            if (author_matches(n, texts)) {
                v.notable = true;
                break;
            }
        }
        if (whole_thread) marks.add(a.message_id, thread);
    }

    if (marks.empty()) return verdicts;
    marks.index();
    for (std::size_t i = 0; i < articles.size(); ++i) {
        FilterVerdict& v = verdicts[i];
        for (const std::string& ref : articles[i].references) {
            const FilterVerdict* m = marks.find(ref);
            if (!m) continue;
            v.hide |= m->hide;
            v.mark_read |= m->mark_read;
            v.highlight |= m->highlight;
            v.interesting |= m->interesting;
            v.bozo |= m->bozo;
        }
    }
    return verdicts;
}

}  // namespace rv
