// Text patterns of the filters: wildcard texts, literals and regular
// expressions, each an RE2 expression with shortcuts that give the engine's
// answer without running it on most header texts.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace rv {

namespace filters {

// A compiled text pattern.
//
// Every pattern is an RE2 expression. Shortcuts give the engine's answer
// without running it: a plain wildcard text (no "?") is kept as literal pieces
// found with a direct search; a wildcard text with "?" is matched directly
// on ASCII texts; and an expression keeps the literal texts one of which must
// occur for it to match (RE2's own prefilter atoms). They work on the text
// with ASCII letters lowered; texts whose other characters could change the
// answer go to the engine.
class Pattern {
public:
    // A text prepared once for testing against many patterns.
    struct Prepared {
        std::string_view text;
        std::string_view lowered;  // `text` with ASCII letters lowered, when wants_lowered()
        bool non_ascii = false;    // `text` holds a byte above 0x7F; then also:
        bool valid_utf8 = true;    // `text` is well-formed UTF-8
        // `text` holds U+212A, U+017F or U+0130, which case rules tie to k, s, i
        bool ascii_folds = false;
    };
    static Prepared prepare(std::string_view text, std::string& lowered_buffer, bool lower);
    // Fills in the lowered text of a text prepared without it.
    static void lower(Prepared& text, std::string& lowered_buffer);

    // True when the pattern is found in the text (anywhere, or as the whole
    // text when anchored).
    bool search(const Prepared& text) const;
    bool search(std::string_view text) const;

    // True when search() may read the lowered text.
    bool wants_lowered() const {
        return ((fast_ || !glob_.empty()) && !case_sensitive_) || !atoms_.empty();
    }

private:
    friend struct PatternBuilder;
    friend struct PatternParts;
    bool fast_search(std::string_view text) const;
    bool glob_search(std::string_view text) const;
    bool direct(const Prepared& t) const;
    bool engine_search(const Prepared& t) const;

    std::shared_ptr<const re2::RE2> re_;
    // Literal pieces joined by "*", when the pattern is a plain wildcard text
    // (lowered when case does not count).
    std::vector<std::string> pieces_;
    bool fast_ = false;
    bool anchored_ = false;
    bool case_sensitive_ = false;
    bool folds_beyond_ascii_ = false;  // a piece holds k or s
    // For an unanchored wildcard text with "?" and without line breaks: the
    // non-empty runs between its stars, "?" standing for any one character
    // (lowered when case does not count). Used on ASCII texts only.
    std::vector<std::string> glob_;
    // For an expression: lowered literals, one of which must occur.
    std::vector<std::string> atoms_;
    bool ascii_atoms_ = false;  // every atom is ASCII
    // The engine's own prefilter verdict for each set of found atoms (bit
    // per set, the set as a bit mask over atoms_), when there are few atoms;
    // empty: any one atom found lets the text through.
    std::vector<std::uint64_t> atom_table_;
};

// A wildcard text ("*" any run of characters within a line, "?" one
// character, the rest literal) as a pattern; anchored patterns must cover the
// whole text. The error is the engine's.
std::expected<Pattern, std::string> compile_pattern(std::string_view wildcard, bool anchored, bool case_sensitive);

// Every character of `text` literal.
std::expected<Pattern, std::string> compile_literal(std::string_view text, bool anchored, bool case_sensitive);

// A regular expression as the user typed it, searched anywhere.
std::expected<Pattern, std::string> compile_regex(std::string_view regex, bool case_sensitive);

}  // namespace filters

}  // namespace rv
