// What a condition reads of an article: the text of a text field and the
// number of a number field. Internal to the filters package; shared by the
// plain tests and the batch evaluator.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "filters/compiled.h"

namespace rv::filters {

// The "from" text: the display name and address as in "{} <{}>", or the one
// of them that is not empty.
inline std::string_view from_text(const FilterInput& a, std::string& buffer) {
    if (a.from_addr.empty()) return a.from_name;
    if (a.from_name.empty()) return a.from_addr;
    buffer.assign(a.from_name);
    buffer += " <";
    buffer += a.from_addr;
    buffer += '>';
    return buffer;
}

// The references joined with single spaces.
inline std::string_view references_text(const FilterInput& a, std::string& buffer) {
    buffer.clear();
    for (std::size_t i = 0; i < a.references.size(); ++i) {
        if (i) buffer += ' ';
        buffer += a.references[i];
    }
    return buffer;
}

// The tested text of a text field.
inline std::string_view text_of(Field field, const FilterInput& a, std::string& buffer) {
    switch (field) {
        case Field::Subject: return a.subject;
        case Field::From: return from_text(a, buffer);
        case Field::MessageId: return a.message_id;
        default: return references_text(a, buffer);
    }
}

// The number a number field tests; nothing for the age of an article
// without a date, which no condition holds for.
inline std::optional<std::int64_t> number_of(Field field, const FilterInput& a, std::int64_t now) {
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

inline bool compare(std::int64_t x, Op op, std::int64_t value) {
    switch (op) {
        case Op::NotContains:
        case Op::IsNot: return x != value;
        case Op::Less: return x < value;
        case Op::Greater: return x > value;
        default: return x == value;
    }
}

inline void set_action(FilterVerdict& v, Action action) {
    switch (action) {
        case Action::Hide: v.hide = true; break;
        case Action::MarkRead: v.mark_read = true; break;
        case Action::Highlight: v.highlight = true; break;
        case Action::Interesting: v.interesting = true; break;
    }
}

}  // namespace rv::filters
