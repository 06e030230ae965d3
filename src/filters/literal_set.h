// The literals that the tests of one text slot look for, found in one pass
// over the text (the batch evaluator's innermost step, evaluate.cpp).
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "filters/ascii_scan.h"

namespace rv::filters {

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
    bool any_holds(char c) const {
        return std::any_of(literals_.begin(), literals_.end(),
                           [c](const Literal& l) { return l.text.find(c) != std::string::npos; });
    }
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
            const unsigned first = byte(l.text[0]), second = byte(l.text[1]);
            pairs_[key(first, second)] |= bit(i);
            // A capital of Latin-1 stands lowered in a lowered text of Latin-1.
            if (lowered_ && first == 0xC3 && scan::latin1_capital(second)) pairs_[key(first, second + 0x20)] |= bit(i);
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
        found = pairs_from(text, lowered, paired_, text.size());
        for (std::uint64_t rest = singles_; rest; rest &= rest - 1) {
            const Literal& l = literals_[static_cast<std::size_t>(std::countr_zero(rest))];
            if ((l.case_sensitive ? text : lowered).find(l.text[0]) != std::string_view::npos) found |= rest & -rest;
        }
        return found;
    }

    // Whether find() needs the lowered text for literals that begin within
    // the first bytes of a text (any literal whose case does not count).
    bool lowers() const { return lowered_; }

    // The bits of the literals found in a text (`lowered` when lowers())
    // that ends with a text whose literals were `found_after`, behind
    // `head` bytes: those found there, and those that begin in the head.
    std::uint64_t find_behind(std::string_view text, std::string_view lowered, std::uint64_t found_after,
                              std::size_t head) const {
        std::uint64_t found = found_after;
        if (one_pass_) {
            found |= pairs_from(text, lowered, paired_ & ~found, head);
            for (std::uint64_t rest = singles_ & ~found; rest; rest &= rest - 1) {
                const Literal& l = literals_[static_cast<std::size_t>(std::countr_zero(rest))];
                if ((l.case_sensitive ? text : lowered).substr(0, head).find(l.text[0]) != npos) found |= rest & -rest;
            }
            return found;
        }
        for (std::size_t k = 0; k < literals_.size(); ++k) {
            if (found & bit(k)) continue;
            const Literal& l = literals_[k];
            const std::string_view t = l.case_sensitive ? text : lowered;
            for (std::size_t i = 0; i < head && i + l.text.size() <= t.size(); ++i)
                if (std::memcmp(t.data() + i, l.text.data(), l.text.size()) == 0) {
                    found |= bit(k);
                    break;
                }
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
        // anchor byte is sought eight bytes at a time, then the literal
        // compared without case where it stands.
        bool found_by_anchor(std::string_view t) const {
            const std::size_t n = t.size(), m = text.size();
            if (m > n) return false;
            const char* d = t.data();
#if defined(__SSE2__)
            if (n >= 16) {
                const __m128i wanted = _mm_set1_epi8(text[anchor]);
                for (std::size_t i = 0;; i += 16) {
                    const bool last = i + 16 >= n;
                    if (last) i = n - 16;  // the last sixteen bytes overlap those before
                    auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(scan::load16(d + i), wanted)));
                    for (; hits; hits &= hits - 1) {
                        const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(hits));
                        if (at >= anchor && at - anchor + m <= n && lowered_at(d, at - anchor, n)) return true;
                    }
                    if (last) return false;
                }
            }
#endif
            if (n < 8) {
                for (std::size_t start = 0; start + m <= n; ++start)
                    if (d[start + anchor] == text[anchor] && lowered_at(d, start, n)) return true;
                return false;
            }
            const std::uint64_t wanted = scan::ones * static_cast<unsigned char>(text[anchor]);
            for (std::size_t i = 0;; i += 8) {
                const bool last = i + 8 >= n;
                if (last) i = n - 8;  // the last word overlaps the one before
                const std::uint64_t x = load8(d + i) ^ wanted;
                // The high bit of every byte that is zero, so the anchor byte
                // in the text (and maybe a few bytes after one, which the
                // comparison turns down).
                for (std::uint64_t hits = (x - scan::ones) & ~x & scan::highs; hits; hits &= hits - 1) {
                    const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(hits)) / 8;
                    if (at >= anchor && at - anchor + m <= n && lowered_at(d, at - anchor, n)) return true;
                }
                if (last) return false;
            }
        }

        // Whether the literal stands at place i of a text of n bytes, with
        // the text's ASCII letters lowered.
        bool lowered_at(const char* t, std::size_t i, std::size_t n) const {
            std::size_t j = 0;
            if (i + 8 <= n) {
                if ((scan::lower8(load8(t + i)) & head_mask) != head) return false;
                j = 8;
            }
            for (; j < text.size(); ++j) {
                const auto c = static_cast<unsigned char>(t[i + j]);
                if (static_cast<char>(static_cast<unsigned>(c - 'A') < 26u ? c + 32 : c) != text[j]) return false;
            }
            return true;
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

    // The literals of `left`, of two bytes or more, that begin before place
    // `to` of the text, found through the table of their first two bytes.
    std::uint64_t pairs_from(std::string_view text, std::string_view lowered, std::uint64_t left, std::size_t to) const {
        const std::string_view scanned = lowered_ ? lowered : text;
        const auto* s = reinterpret_cast<const unsigned char*>(scanned.data());
        const std::size_t n = scanned.size();
        const std::size_t end = std::min(to, n ? n - 1 : 0);
        std::uint64_t found = 0;
        for (std::size_t i = 0; left && i < end; ++i) {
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
        return found;
    }

    static std::size_t key(unsigned a, unsigned b) { return (a << 5 ^ b) & 1023u; }

    // The literal's byte best sought by itself: no letter, and rather one
    // that is rare in headers than a space, a dot, a dash or a digit.
    static std::size_t anchor_of(const Literal& l) {
        // Bytes beyond ASCII may be lowered (letters of Latin-1): the literal
        // is then sought in the lowered text.
        if (scan::has_non_ascii(l.text)) return npos;
        std::size_t any = npos;
        for (std::size_t i = 0; i < l.text.size(); ++i) {
            char c = l.text[i];
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
            if (std::string_view(" .-0123456789").find(c) == npos) return i;
            if (any == npos) any = i;
        }
        return any;
    }
    static std::uint64_t load8(const char* p) { return scan::load8(p); }


    std::vector<Literal> literals_;
    std::array<std::uint64_t, 1024> pairs_{};  // literals of two bytes or more, by their first two
    std::uint64_t paired_ = 0;                // the literals in pairs_
    std::uint64_t singles_ = 0;               // literals of one byte
    bool lowered_ = false;  // the one pass reads the lowered text
    bool one_pass_ = false;
    bool wants_lowered_ = false;
};

}  // namespace rv::filters
