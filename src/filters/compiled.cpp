#include "filters/compiled.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <unordered_map>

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

// A quick hash of a short text, eight bytes at a time.
std::uint64_t hash_text(std::string_view s) {
    constexpr std::uint64_t k = 0x9E3779B97F4A7C15ULL;
    std::uint64_t h = s.size() * k;
    auto mix = [&](std::uint64_t w) {
        h = (h ^ w) * k;
        h ^= h >> 29;
    };
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) mix(load8(s.data() + i));
    if (i < s.size()) {
        std::uint64_t w = 0;
        std::memcpy(&w, s.data() + i, s.size() - i);
        mix(w);
    }
    return h ^ (h >> 32);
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
        p.pieces_ = std::move(out);
        p.fast_ = true;
        p.anchored_ = anchored;
        p.folds_beyond_ascii_ = folds;
    }

    // Keeps the runs between the stars of an unanchored wildcard text with
    // "?" for the direct match on ASCII texts. Case-insensitive, the text
    // must be ASCII (the Kelvin sign and the long s match k and s); one with
    // a line break goes to the engine.
    static void set_glob(Pattern& p, std::string_view wildcard) {
        if (wildcard.find('\n') != std::string_view::npos) return;
        std::vector<std::string> runs;
        std::string run;
        for (char c : wildcard) {
            if (c == '*') {
                if (!run.empty()) runs.push_back(std::move(run));
                run.clear();
                continue;
            }
            if (!p.case_sensitive_) {
                if (static_cast<unsigned char>(c) >= 0x80) return;
                c = text::ascii_lower(c);
            }
            run += c;
        }
        if (!run.empty()) runs.push_back(std::move(run));
        p.glob_ = std::move(runs);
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
        if (std::any_of(atoms.begin(), atoms.end(), [](const std::string& a) { return a.empty(); })) return;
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
    else if (!anchored) PatternBuilder::set_glob(*p, wildcard);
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

void Pattern::lower(Prepared& t, std::string& lowered_buffer) {
    lowered_buffer.resize(t.text.size());
    lower_ascii(t.text, lowered_buffer.data());
    t.lowered = lowered_buffer;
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

// Leftmost place of each run within one line, in order: "*" and "?" do not
// cross a line break, and on an ASCII text "?" is one byte.
bool Pattern::glob_search(std::string_view text) const {
    auto fits = [](const std::string& run, const char* at) {
        for (std::size_t j = 0; j < run.size(); ++j)
            if (run[j] != '?' && run[j] != at[j]) return false;
        return true;
    };
    std::size_t line_start = 0;
    for (;;) {
        std::size_t line_end = std::min(text.find('\n', line_start), text.size());
        std::size_t at = line_start;
        bool all = true;
        for (const std::string& run : glob_) {
            while (at + run.size() <= line_end && !fits(run, text.data() + at)) ++at;
            if (at + run.size() > line_end) {
                all = false;
                break;
            }
            at += run.size();
        }
        if (all) return true;
        if (line_end == text.size()) return false;
        line_start = line_end + 1;
    }
}

bool Pattern::engine_search(const Prepared& t) const {
    return re_->Match(re2::StringPiece(t.text.data(), t.text.size()), 0, t.text.size(), RE2::UNANCHORED, nullptr, 0);
}

bool Pattern::search(const Prepared& t) const {
    if (!glob_.empty() && !t.non_ascii) return glob_search(case_sensitive_ ? t.text : t.lowered);
    if (direct(t)) {
        if (fast_) return fast_search(case_sensitive_ ? t.text : t.lowered);
        if (!atoms_.empty()) {
            std::size_t found = 0;
            for (std::size_t i = 0; i < atoms_.size(); ++i) {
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
    return engine_search(t);
}

bool Pattern::search(std::string_view text) const {
    std::string lowered;
    return search(prepare(text, lowered, wants_lowered()));
}

// What the batch evaluator reads of a pattern to answer it from the literals
// found in a text.
struct PatternParts {
    static bool fast(const Pattern& p) { return p.fast_; }
    static bool anchored(const Pattern& p) { return p.anchored_; }
    static bool case_sensitive(const Pattern& p) { return p.case_sensitive_; }
    static const std::vector<std::string>& pieces(const Pattern& p) { return p.pieces_; }
    static const std::vector<std::string>& glob(const Pattern& p) { return p.glob_; }
    static const std::vector<std::string>& atoms(const Pattern& p) { return p.atoms_; }
    // Whether the engine may pass a text holding this set of atoms (a bit per
    // atom); without a table any one atom does.
    static bool atoms_pass(const Pattern& p, std::size_t set) {
        return p.atom_table_.empty() ? set != 0 : (p.atom_table_[set >> 6] >> (set & 63) & 1);
    }
    static bool has_atom_table(const Pattern& p) { return !p.atom_table_.empty(); }
    static bool direct(const Pattern& p, const Pattern::Prepared& t) { return p.direct(t); }
    static bool fast_search(const Pattern& p, const Pattern::Prepared& t) {
        return p.fast_search(p.case_sensitive_ ? t.text : t.lowered);
    }
    static bool glob_search(const Pattern& p, const Pattern::Prepared& t) {
        return p.glob_search(p.case_sensitive_ ? t.text : t.lowered);
    }
    static bool engine_search(const Pattern& p, const Pattern::Prepared& t) { return p.engine_search(t); }
};

}  // namespace filters

// ---------------------------------------------------------------- tested texts

namespace {

enum Slot { SubjectSlot, FromSlot, MessageIdSlot, ReferencesSlot, NameSlot, AddressSlot, SlotCount };

// The literals that the tests of one slot look for. Many are found in one
// pass over the text, where a table of the byte pairs they begin with gives
// the only places worth comparing; a few are each searched on their own,
// which the C library does faster than any pass of ours.
class LiteralSet {
public:
    static constexpr std::size_t most = 64;

    // The bit of a literal (lowered when case does not count), or 0 when the
    // set is full. Literals have at least one byte.
    std::uint64_t add(std::string_view literal, bool case_sensitive) {
        for (std::size_t i = 0; i < literals_.size(); ++i)
            if (literals_[i].text == literal && literals_[i].case_sensitive == case_sensitive) return bit(i);
        if (literals_.size() == most) return 0;
        literals_.push_back({std::string(literal), case_sensitive});
        return bit(literals_.size() - 1);
    }

    bool empty() const { return literals_.empty(); }
    // Whether find() reads the lowered text (known once built).
    bool wants_lowered() const { return wants_lowered_; }

    // Fills the table once all literals are in. With a literal whose case
    // does not count, the lowered text is scanned, and literals whose case
    // counts are then compared with the text itself at the places found.
    void build() {
        lowered_ = std::any_of(literals_.begin(), literals_.end(), [](const Literal& l) { return !l.case_sensitive; });
        one_pass_ = literals_.size() > each_at_most;
        wants_lowered_ = one_pass_ && lowered_;
        for (std::size_t i = 0; i < literals_.size(); ++i) {
            Literal& l = literals_[i];
            l.anchor = anchor_of(l);
            if (!one_pass_ && !l.case_sensitive && l.anchor == npos) wants_lowered_ = true;
            // Read as load8() reads the text, so the comparison needs no byte order.
            char head[8] = {}, mask[8] = {};
            const std::size_t size = std::min<std::size_t>(l.text.size(), 8);
            std::memcpy(head, l.text.data(), size);
            std::memset(mask, 0xFF, size);
            l.head = load8(head);
            l.head_mask = load8(mask);
            if (l.text.size() == 1) {
                singles_ |= bit(i);
                continue;
            }
            auto byte = [&](char c) { return static_cast<unsigned char>(lowered_ ? text::ascii_lower(c) : c); };
            pairs_[key(byte(l.text[0]), byte(l.text[1]))] |= bit(i);
            paired_ |= bit(i);
        }
    }

    // The bits of the literals found in a text (`lowered` when wants_lowered()).
    std::uint64_t find(std::string_view text, std::string_view lowered) const {
        std::uint64_t found = 0;
        if (!one_pass_) {
            for (std::size_t k = 0; k < literals_.size(); ++k) {
                const Literal& l = literals_[k];
                bool hit = l.case_sensitive      ? text.find(l.text) != npos
                           : l.anchor == npos ? lowered.find(l.text) != npos
                                              : l.found_by_anchor(text);
                if (hit) found |= bit(k);
            }
            return found;
        }
        const std::string_view scanned = lowered_ ? lowered : text;
        const auto* s = reinterpret_cast<const unsigned char*>(scanned.data());
        const std::size_t n = scanned.size();
        std::uint64_t left = paired_;
        for (std::size_t i = 0; i + 1 < n; ++i) {
            std::uint64_t candidates = pairs_[key(s[i], s[i + 1])] & left;
            while (candidates) {
                std::size_t k = static_cast<std::size_t>(std::countr_zero(candidates));
                candidates &= candidates - 1;
                const Literal& l = literals_[k];
                if (l.occurs_at((l.case_sensitive ? text : lowered).data(), i, n)) {
                    found |= bit(k);
                    left &= ~bit(k);
                }
            }
        }
        for (std::uint64_t rest = singles_; rest; rest &= rest - 1) {
            const Literal& l = literals_[static_cast<std::size_t>(std::countr_zero(rest))];
            if ((l.case_sensitive ? text : lowered).find(l.text[0]) != std::string_view::npos) found |= rest & -rest;
        }
        return found;
    }

private:
    // Up to this many literals are searched one by one.
    static constexpr std::size_t each_at_most = 3;

    static constexpr std::size_t npos = std::string_view::npos;

    struct Literal {
        std::string text;
        bool case_sensitive = false;
        // The first eight bytes (fewer when shorter) as a word, and the mask of those bytes.
        std::uint64_t head = 0;
        std::uint64_t head_mask = 0;
        // A byte that is no ASCII letter, so case does not change it, or npos.
        std::size_t anchor = npos;

        // Whether the literal, whose case does not count, is in the text: the
        // anchor byte is sought, then the rest compared without case.
        bool found_by_anchor(std::string_view t) const {
            const std::size_t n = t.size();
            for (std::size_t from = anchor; from < n;) {
                const void* hit = std::memchr(t.data() + from, text[anchor], n - from);
                if (!hit) return false;
                const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - t.data());
                const std::size_t start = at - anchor;
                if (start + text.size() <= n) {
                    std::size_t i = 0;
                    while (i < text.size() && text::ascii_lower(t[start + i]) == text[i]) ++i;
                    if (i == text.size()) return true;
                }
                from = at + 1;
            }
            return false;
        }

        // Whether the literal stands at place i of a text of n bytes.
        bool occurs_at(const char* t, std::size_t i, std::size_t n) const {
            if (i + text.size() > n) return false;
            if (i + 8 <= n) {
                if ((load8(t + i) & head_mask) != head) return false;
                return text.size() <= 8 || std::memcmp(t + i + 8, text.data() + 8, text.size() - 8) == 0;
            }
            return std::memcmp(t + i, text.data(), text.size()) == 0;
        }
    };
    static std::uint64_t bit(std::size_t i) { return std::uint64_t{1} << i; }
    static std::size_t key(unsigned a, unsigned b) { return (a * 131u + b) & 255u; }

    // The literal's byte best sought by itself: no letter, and rather one
    // that is rare in headers than a space, a dot, a dash or a digit.
    static std::size_t anchor_of(const Literal& l) {
        std::size_t any = npos;
        for (std::size_t i = 0; i < l.text.size(); ++i) {
            char c = l.text[i];
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
            if (std::string_view(" .-0123456789").find(c) == npos) return i;
            if (any == npos) any = i;
        }
        return any;
    }
    static std::uint64_t load8(const char* p) { return filters::load8(p); }

    std::vector<Literal> literals_;
    std::array<std::uint64_t, 256> pairs_{};  // literals of two bytes or more, by their first two
    std::uint64_t paired_ = 0;                // the literals in pairs_
    std::uint64_t singles_ = 0;               // literals of one byte
    bool lowered_ = false;  // the one pass reads the lowered text
    bool one_pass_ = false;
    bool wants_lowered_ = false;
};

// The texts of one article, formed, lowered and scanned for literals at most
// once for all the tests that read them.
class ArticleTexts {
public:
    struct TextSlot {
        std::string_view text;
        std::string own;
        std::string lowered;
        filters::Pattern::Prepared prepared;
        std::uint64_t found = 0;  // the bits of the slot's literals found in it
    };

    // What the tests of a slot gave for one text, a bit per test, and the
    // verdict bits of the rules that read nothing else.
    struct Answers {
        std::uint64_t known = 0;
        std::uint64_t held = 0;
        std::uint32_t effects = 0;
        bool effects_known = false;
    };

    void reset(const FilterInput& article) {
        article_ = &article;
        ready_ = 0;
        lowered_ = 0;
        answered_ = 0;
        hashed_ = 0;
    }

    void want_lowered(Slot slot) { lower_[slot] = true; }

    // Keeps the answers of the tests of the subject and author slots for
    // texts seen lately in a batch of `articles`: authors and thread
    // subjects come back again and again, and a test's answer depends on the
    // text alone. Message-IDs and references are each article's own.
    void keep_answers(std::size_t articles) {
        std::size_t size = 16;
        while (size < articles && size < 4096) size *= 2;
        for (Slot slot : {SubjectSlot, FromSlot, NameSlot, AddressSlot}) answers_[slot].assign(size, Entry{});
    }
    static bool keeps_answers(Slot slot) { return slot != MessageIdSlot && slot != ReferencesSlot; }

    // The answers kept for this article's text of a slot that keeps them
    // (the "from" text by the name and address it is made of).
    Answers& answers(Slot slot) {
        if (!(answered_ >> slot & 1)) {
            std::string_view first = article_->subject, second;
            std::uint64_t h = 0;
            switch (slot) {
                case FromSlot:
                    first = article_->from_name;
                    second = article_->from_addr;
                    h = hash(NameSlot, first) ^ (hash(AddressSlot, second) * 0x9E3779B97F4A7C15ULL);
                    break;
                case NameSlot: first = article_->from_name; break;
                case AddressSlot: first = article_->from_addr; break;
                default: break;
            }
            if (slot != FromSlot) h = hash(slot, first);
            std::vector<Entry>& table = answers_[slot];
            Entry& e = table[h & (table.size() - 1)];
            if (e.hash != h || e.first != first || e.second != second) e = Entry{h, first, second, {}};
            current_[slot] = &e.answers;
            answered_ |= 1u << slot;
        }
        return *current_[slot];
    }

    // The literals to find in each slot's text (an array of SlotCount built sets).
    void find_literals(const LiteralSet* sets) { literals_ = sets; }

    // A slot's text prepared, its literals found; lowered only when finding
    // them needed it.
    const TextSlot& get(Slot slot) {
        if (!(ready_ >> slot & 1)) prepare(slot);
        return slots_[slot];
    }

    // The same, lowered when the slot's patterns want it.
    const TextSlot& get_lowered(Slot slot) {
        TextSlot& s = slots_[slot];
        if (!(ready_ >> slot & 1)) prepare(slot);
        if (lower_[slot] && !(lowered_ >> slot & 1)) {
            filters::Pattern::lower(s.prepared, s.lowered);
            lowered_ |= 1u << slot;
        }
        return s;
    }

    bool search(Slot slot, const filters::Pattern& pattern) { return pattern.search(get_lowered(slot).prepared); }

    const FilterInput& article() const { return *article_; }

private:
    void prepare(Slot slot) {
        form(slot);
        TextSlot& s = slots_[slot];
        const bool lower = literals_ && literals_[slot].wants_lowered();
        s.prepared = filters::Pattern::prepare(s.text, s.lowered, lower);
        if (lower) lowered_ |= 1u << slot;
        if (literals_ && !literals_[slot].empty()) s.found = literals_[slot].find(s.text, s.prepared.lowered);
        ready_ |= 1u << slot;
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
    }

    struct Entry {
        std::uint64_t hash = 0;
        std::string_view first, second;
        Answers answers;
    };

    // The hash of a field's text, once per article.
    std::uint64_t hash(Slot slot, std::string_view text) {
        if (!(hashed_ >> slot & 1)) {
            hashes_[slot] = filters::hash_text(text);
            hashed_ |= 1u << slot;
        }
        return hashes_[slot];
    }

    const FilterInput* article_ = nullptr;
    TextSlot slots_[SlotCount];
    unsigned ready_ = 0;    // bit per prepared slot
    unsigned lowered_ = 0;  // bit per slot whose lowered text is made
    std::vector<Entry> answers_[SlotCount];  // direct-mapped by hash
    Answers* current_[SlotCount] = {};
    unsigned answered_ = 0;  // bit per slot whose answers are looked up
    std::uint64_t hashes_[SlotCount] = {};
    unsigned hashed_ = 0;  // bit per slot whose text is hashed
    bool lower_[SlotCount] = {};
    const LiteralSet* literals_ = nullptr;
};

Slot slot_of(Field field) {
    switch (field) {
        case Field::Subject: return SubjectSlot;
        case Field::From: return FromSlot;
        case Field::MessageId: return MessageIdSlot;
        default: return ReferencesSlot;
    }
}

// The number a number field tests; nothing for the age of an article
// without a date, which no condition holds for.
std::optional<std::int64_t> number_of(Field field, const FilterInput& a, std::int64_t now) {
    switch (field) {
        case Field::Lines: return a.lines;
        case Field::Bytes: return a.bytes;
        case Field::Number: return a.artnum;
        case Field::Age: {
            if (a.date == 0) return std::nullopt;
            // Whole days, truncated toward zero, for any dates.
            std::int64_t seconds = 0;
            if (!__builtin_sub_overflow(now, a.date, &seconds)) return seconds / 86400;
            return static_cast<std::int64_t>((static_cast<__int128>(now) - a.date) / 86400);
        }
        default: return std::nullopt;
    }
}

bool compare(std::int64_t x, Op op, std::int64_t value) {
    switch (op) {
        case Op::NotContains:
        case Op::IsNot: return x != value;
        case Op::Less: return x < value;
        case Op::Greater: return x > value;
        default: return x == value;
    }
}

bool holds(const ConditionTest& test, ArticleTexts& texts, std::int64_t now) {
    if (const auto* t = std::get_if<ConditionTest::Text>(&test.kind))
        return texts.search(slot_of(t->field), t->pattern) != t->negate;
    if (const auto* n = std::get_if<ConditionTest::Number>(&test.kind)) {
        auto x = number_of(n->field, texts.article(), now);
        return x && compare(*x, n->op, n->value);
    }
    return false;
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
    static std::uint64_t hash(std::string_view id) { return filters::hash_text(id); }

    std::vector<Entry> marks_;
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::vector<std::uint64_t> filter_;
    std::uint64_t filter_mask_ = 0;
};

// Verdict bits as the evaluator keeps them; what whole-thread matches pass on
// to replies sits above them, shifted by thread_shift.
enum : std::uint32_t {
    hide_bit = 1,
    mark_read_bit = 2,
    highlight_bit = 4,
    interesting_bit = 8,
    bozo_bit = 16,
    notable_bit = 32,
};
constexpr unsigned thread_shift = 8;

std::uint32_t bit_of(Action action) {
    switch (action) {
        case Action::Hide: return hide_bit;
        case Action::MarkRead: return mark_read_bit;
        case Action::Highlight: return highlight_bit;
        case Action::Interesting: return interesting_bit;
    }
    return 0;
}

FilterVerdict verdict_of(std::uint32_t bits) {
    return FilterVerdict{(bits & hide_bit) != 0,     (bits & mark_read_bit) != 0, (bits & highlight_bit) != 0,
                         (bits & interesting_bit) != 0, (bits & bozo_bit) != 0,    (bits & notable_bit) != 0};
}

// The filters, bozo-bin entries and notable posters of a batch as one flat
// list of rules, each a run of steps (its conditions, or an author's name
// and address patterns) and the verdict bits it sets. Every effect only adds
// bits, so rules run cheapest first, a rule whose bits an article already
// has is passed over, and the steps of a rule run cheapest first too.
class Plan {
public:
    Plan(const CompiledFilters& compiled, ArticleTexts& texts) : now_(compiled.now) {
        for (const CompiledFilter& f : compiled.filters) {
            Rule rule;
            rule.all = f.all;
            rule.effect = bit_of(f.action) | (f.whole_thread ? bit_of(f.action) << thread_shift : 0);
            for (const ConditionTest& c : f.conditions) rule.steps.push_back(step_of(c));
            add(std::move(rule));
        }
        for (const AuthorMatcher& b : compiled.bozos) {
            std::uint32_t bits = bozo_bit | (b.action == BozoAction::Hide ? hide_bit : mark_read_bit);
            add(author_rule(b, bits | (b.whole_thread ? bits << thread_shift : 0)));
        }
        for (const AuthorMatcher& n : compiled.notables) add(author_rule(n, notable_bit));
        for (auto* rules : {&by_subject_, &by_author_, &by_article_}) {
            std::stable_sort(rules->begin(), rules->end(), [](const Rule& a, const Rule& b) { return a.cost < b.cost; });
            for (Rule& rule : *rules) {
                std::stable_sort(rule.steps.begin(), rule.steps.end(),
                                 [](const Step& a, const Step& b) { return a.cost < b.cost; });
                for (const Step& step : rule.steps)
                    if (step.kind == Step::Kind::Text && step.pattern->wants_lowered()) texts.want_lowered(step.slot);
            }
        }
        for (LiteralSet& set : literals_) set.build();
        texts.find_literals(literals_);
    }

    // The verdict bits of one article. Rules that read only the subject, or
    // only the author, run once per text kept in the answers.
    std::uint32_t judge(ArticleTexts& texts) const {
        std::uint32_t bits = 0;
        if (!by_subject_.empty()) bits |= kept_effects(SubjectSlot, by_subject_, texts);
        if (!by_author_.empty()) bits |= kept_effects(FromSlot, by_author_, texts);
        return run(by_article_, texts, bits);
    }

private:
    struct Step {
        enum class Kind : std::uint8_t { Never, Number, Text };
        // How a text step is answered from the literals found in its text,
        // when the pattern's shortcuts hold for the text; else the pattern
        // searches itself.
        enum class Mode : std::uint8_t {
            Literal,  // one literal: found or not
            Pieces,   // the literal pieces must all be found, then in order within a line
            Glob,     // the longer literal runs must all be found, then the runs match
            Atoms,    // an atom must be found, the set found must pass, then the engine
            Search,
        };
        Kind kind = Kind::Never;
        Mode mode = Mode::Search;
        Slot slot = SubjectSlot;
        bool negate = false;
        Field field = Field::Subject;  // Number
        Op op = Op::Is;                // Number
        std::int64_t value = 0;        // Number
        const filters::Pattern* pattern = nullptr;
        std::uint64_t answer = 0;             // the test's bit in the slot's kept answers; 0: not kept
        std::uint64_t need = 0;               // literal bits, as the mode says
        std::vector<std::uint64_t> atom_bits;  // Atoms with a table: the literal bit of each atom
        int cost = 0;
    };
    struct Rule {
        bool all = true;
        std::uint32_t effect = 0;
        std::vector<Step> steps;
        int cost = 0;
    };

    void add(Rule rule) {
        bool subject = true, author = true;
        for (const Step& step : rule.steps) {
            rule.cost += step.cost;
            const bool text = step.kind == Step::Kind::Text;
            subject &= text && step.slot == SubjectSlot;
            author &= text && (step.slot == FromSlot || step.slot == NameSlot || step.slot == AddressSlot);
        }
        (subject ? by_subject_ : author ? by_author_ : by_article_).push_back(std::move(rule));
    }

    // Runs rules over an article that already has `bits`; a rule whose bits
    // it has is passed over.
    std::uint32_t run(const std::vector<Rule>& rules, ArticleTexts& texts, std::uint32_t bits) const {
        for (const Rule& rule : rules) {
            if ((bits & rule.effect) == rule.effect) continue;
            bool match = rule.all;
            for (const Step& step : rule.steps) {
                if (holds(step, texts) != rule.all) {
                    match = !rule.all;
                    break;
                }
            }
            if (match) bits |= rule.effect;
        }
        return bits;
    }

    std::uint32_t kept_effects(Slot slot, const std::vector<Rule>& rules, ArticleTexts& texts) const {
        ArticleTexts::Answers& kept = texts.answers(slot);
        if (!kept.effects_known) {
            kept.effects = run(rules, texts, 0);
            kept.effects_known = true;
        }
        return kept.effects;
    }

    Rule author_rule(const AuthorMatcher& m, std::uint32_t effect) {
        Rule rule;
        rule.effect = effect;
        if (m.name) rule.steps.push_back(text_step(NameSlot, *m.name, false));
        if (m.address) rule.steps.push_back(text_step(AddressSlot, *m.address, false));
        return rule;
    }

    Step step_of(const ConditionTest& c) {
        if (const auto* t = std::get_if<ConditionTest::Text>(&c.kind))
            return text_step(slot_of(t->field), t->pattern, t->negate);
        Step step;
        if (const auto* n = std::get_if<ConditionTest::Number>(&c.kind)) {
            step.kind = Step::Kind::Number;
            step.field = n->field;
            step.op = n->op;
            step.value = n->value;
            step.cost = 1;
        }
        return step;
    }

    Step text_step(Slot slot, const filters::Pattern& p, bool negate) {
        using P = filters::PatternParts;
        Step step;
        step.kind = Step::Kind::Text;
        step.slot = slot;
        step.negate = negate;
        step.pattern = &p;
        if (ArticleTexts::keeps_answers(slot) && answers_[slot] < 64) step.answer = std::uint64_t{1} << answers_[slot]++;
        LiteralSet& set = literals_[slot];
        const bool cs = P::case_sensitive(p);
        // Every bit of `need`, or nothing when the slot's set is full.
        auto all_of = [&](const std::vector<std::string>& literals, bool case_sensitive) -> std::optional<std::uint64_t> {
            std::uint64_t need = 0;
            for (const std::string& l : literals) {
                std::uint64_t bit = set.add(l, case_sensitive);
                if (!bit) return std::nullopt;
                need |= bit;
            }
            return need;
        };
        if (P::fast(p) && !P::anchored(p) && P::pieces(p).size() == 1) {
            if (auto need = all_of(P::pieces(p), cs)) {
                step.mode = Step::Mode::Literal;
                step.need = *need;
            }
        } else if (P::fast(p)) {
            auto need = P::anchored(p) ? std::optional<std::uint64_t>(0) : all_of(P::pieces(p), cs);
            if (need) {
                step.mode = Step::Mode::Pieces;
                step.need = *need;
            }
        } else if (!P::glob(p).empty()) {
            // The runs of two characters or more between the "?"s of each run.
            std::vector<std::string> literals;
            for (const std::string& run : P::glob(p)) {
                std::size_t at = 0;
                while (at < run.size()) {
                    std::size_t end = std::min(run.find('?', at), run.size());
                    if (end - at >= 2) literals.push_back(run.substr(at, end - at));
                    at = end + 1;
                }
            }
            if (auto need = all_of(literals, cs)) {
                step.mode = Step::Mode::Glob;
                step.need = *need;
            }
        } else if (!P::atoms(p).empty()) {
            // Atoms are sought in the lowered text whether or not case counts.
            std::vector<std::uint64_t> bits;
            for (const std::string& atom : P::atoms(p)) bits.push_back(set.add(atom, false));
            if (std::find(bits.begin(), bits.end(), 0) == bits.end()) {
                step.mode = Step::Mode::Atoms;
                for (std::uint64_t b : bits) step.need |= b;
                if (P::has_atom_table(p)) step.atom_bits = std::move(bits);
            }
        }
        static constexpr int mode_cost[] = {2, 3, 4, 8, 12};
        static constexpr int slot_cost[SlotCount] = {1, 2, 1, 3, 1, 1};
        step.cost = mode_cost[static_cast<int>(step.mode)] + slot_cost[slot];
        return step;
    }

    bool holds(const Step& step, ArticleTexts& texts) const {
        switch (step.kind) {
            case Step::Kind::Number: {
                auto x = number_of(step.field, texts.article(), now_);
                return x && compare(*x, step.op, step.value);
            }
            case Step::Kind::Text: {
                if (!step.answer) return text_holds(step, texts) != step.negate;
                ArticleTexts::Answers& kept = texts.answers(step.slot);
                if (!(kept.known & step.answer)) {
                    kept.known |= step.answer;
                    if (text_holds(step, texts)) kept.held |= step.answer;
                }
                return ((kept.held & step.answer) != 0) != step.negate;
            }
            default: return false;
        }
    }

    static bool text_holds(const Step& step, ArticleTexts& texts) {
        using P = filters::PatternParts;
        const ArticleTexts::TextSlot& slot = texts.get(step.slot);
        const filters::Pattern& p = *step.pattern;
        const filters::Pattern::Prepared& t = slot.prepared;
        // The lowered text is made only once the literals found leave the
        // answer open.
        auto lowered = [&]() -> const filters::Pattern::Prepared& { return texts.get_lowered(step.slot).prepared; };
        switch (step.mode) {
            case Step::Mode::Literal:
                if (P::direct(p, t)) return (slot.found & step.need) != 0;
                break;
            case Step::Mode::Pieces:
                if (P::direct(p, t)) return (slot.found & step.need) == step.need && P::fast_search(p, lowered());
                break;
            case Step::Mode::Glob:
                if (!t.non_ascii) return (slot.found & step.need) == step.need && P::glob_search(p, lowered());
                break;
            case Step::Mode::Atoms:
                if (P::direct(p, t)) {
                    if (!(slot.found & step.need)) return false;
                    std::size_t set = 1;
                    if (!step.atom_bits.empty()) {
                        set = 0;
                        for (std::size_t i = 0; i < step.atom_bits.size(); ++i)
                            if (slot.found & step.atom_bits[i]) set |= std::size_t{1} << i;
                    }
                    return P::atoms_pass(p, set) && P::engine_search(p, t);
                }
                break;
            case Step::Mode::Search: break;
        }
        return p.search(lowered());
    }

    std::int64_t now_;
    // Rules that read only the subject, only the author (its name, address or
    // both as "from"), and the rest.
    std::vector<Rule> by_subject_, by_author_, by_article_;
    LiteralSet literals_[SlotCount];
    unsigned answers_[SlotCount] = {};  // tests given a bit in each slot's kept answers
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
    texts.keep_answers(articles.size());
    const Plan plan(*this, texts);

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
        texts.reset(a);
        const std::uint32_t bits = plan.judge(texts);
        verdicts[i] = verdict_of(bits);
        if (bits >> thread_shift) marks.add(a.message_id, verdict_of(bits >> thread_shift));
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

std::vector<FilterVerdict> filters::evaluate_one_at_a_time(const CompiledFilters& compiled,
                                                           std::span<const FilterInput> articles) {
    std::vector<FilterVerdict> verdicts(articles.size());
    std::unordered_map<std::string_view, FilterVerdict> marks;
    for (std::size_t i = 0; i < articles.size(); ++i) {
        const FilterInput& a = articles[i];
        FilterVerdict& v = verdicts[i];
        FilterVerdict thread;
        bool whole_thread = false;
        auto holds = [&](const ConditionTest& c) { return c.matches(a, compiled.now); };
        for (const CompiledFilter& f : compiled.filters) {
            bool match = f.all ? std::all_of(f.conditions.begin(), f.conditions.end(), holds)
                               : std::any_of(f.conditions.begin(), f.conditions.end(), holds);
            if (!match) continue;
            set_action(v, f.action);
            if (f.whole_thread) {
                set_action(thread, f.action);
                whole_thread = true;
            }
        }
        for (const AuthorMatcher& b : compiled.bozos) {
            if (!b.matches(a.from_name, a.from_addr)) continue;
            Action action = b.action == BozoAction::Hide ? Action::Hide : Action::MarkRead;
            v.bozo = true;
            set_action(v, action);
            if (b.whole_thread) {
                set_action(thread, action);
                thread.bozo = true;
                whole_thread = true;
            }
        }
        for (const AuthorMatcher& n : compiled.notables) {
            if (n.matches(a.from_name, a.from_addr)) {
                v.notable = true;
                break;
            }
        }
        if (!whole_thread) continue;
        FilterVerdict& m = marks[a.message_id];
        m.hide |= thread.hide;
        m.mark_read |= thread.mark_read;
        m.highlight |= thread.highlight;
        m.interesting |= thread.interesting;
        m.bozo |= thread.bozo;
    }
    if (marks.empty()) return verdicts;
    for (std::size_t i = 0; i < articles.size(); ++i) {
        FilterVerdict& v = verdicts[i];
        for (const std::string& ref : articles[i].references) {
            auto m = marks.find(ref);
            if (m == marks.end()) continue;
            v.hide |= m->second.hide;
            v.mark_read |= m->second.mark_read;
            v.highlight |= m->second.highlight;
            v.interesting |= m->second.interesting;
            v.bozo |= m->second.bozo;
        }
    }
    return verdicts;
}

}  // namespace rv
