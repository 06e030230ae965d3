// What the batch evaluator reads of a pattern to answer it from the literals
// found in a text. Internal to the filters package.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "filters/pattern.h"

namespace rv::filters {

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
    // Whether direct() may say no for some text: it reads the text's flags.
    static bool direct_reads_flags(const Pattern& p) {
        if (!p.fast_) return true;
        return p.pieces_.size() > 1 || (!p.case_sensitive_ && p.folds_beyond_ascii_);
    }
    static bool direct(const Pattern& p, const Pattern::Prepared& t) { return p.direct(t); }
    static bool fast_search(const Pattern& p, const Pattern::Prepared& t) {
        return p.fast_search(p.case_sensitive_ ? t.text : t.lowered);
    }
    static bool glob_search(const Pattern& p, const Pattern::Prepared& t) {
        return p.glob_search(p.case_sensitive_ ? t.text : t.lowered);
    }
    static bool engine_search(const Pattern& p, const Pattern::Prepared& t) { return p.engine_search(t); }
};

}  // namespace rv::filters
