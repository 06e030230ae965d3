#include "filters/pattern.h"

#include <algorithm>
#include <string>

#include <re2/filtered_re2.h>
#include <re2/re2.h>

#include "base/text.h"
#include "filters/ascii_scan.h"

namespace rv::filters {

namespace {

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
                                      [](const std::string& a) { return scan::has_non_ascii(a); });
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
        t.non_ascii = scan::lower_ascii(text, lowered_buffer.data());
        t.lowered = lowered_buffer;
    } else {
        t.non_ascii = scan::has_non_ascii(text);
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
    scan::lower_ascii(t.text, lowered_buffer.data());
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

}  // namespace rv::filters
