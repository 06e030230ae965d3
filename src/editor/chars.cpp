/*
 * Unicode property lookups that decide where the cursor may stop, what counts as part of a word
 * and where a row may wrap. The header's inline tests settle common characters first and call the
 * slow variants for the rest.
 */
#include "editor/chars.h"

#include <unicode/uchar.h>

#include "base/text.h"

namespace rv::editor::chars {

bool joins_previous_slow(char32_t prev, char32_t c) {
    // Whatever follows a zero-width joiner stays with it, which keeps joined emoji in one piece.
    if (prev == 0x200D) return true;
    const auto gcb = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK);
    return gcb == U_GCB_EXTEND || gcb == U_GCB_SPACING_MARK || gcb == U_GCB_ZWJ;
}

bool is_word_char(char32_t c) {
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    }
    if (text::is_alphanumeric(c)) return true;
    const auto cat = u_charType(static_cast<UChar32>(c));
    return cat == U_NON_SPACING_MARK || cat == U_COMBINING_SPACING_MARK || cat == U_ENCLOSING_MARK ||
           cat == U_CONNECTOR_PUNCTUATION;
}

bool is_break_space_slow(char32_t c) {
    // U+00A0, U+2007 and U+202F are the no-break spaces.
    if (c == 0xA0 || c == 0x2007 || c == 0x202F) return false;
    // These three are line breaks, not spaces to wrap after.
    return text::is_white_space(c) && c != 0x85 && c != 0x2028 && c != 0x2029;
}

bool breaks_around_slow(char32_t c) {
    const auto lb = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_LINE_BREAK);
    return lb == U_LB_IDEOGRAPHIC || lb == U_LB_H2 || lb == U_LB_H3 || lb == U_LB_CONDITIONAL_JAPANESE_STARTER;
}

}  // namespace rv::editor::chars
