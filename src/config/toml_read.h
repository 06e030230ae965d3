// Readers that turn parsed TOML values into settings values, with the error
// texts users see ("unknown field `x`, expected ...", "invalid type: ...").
//
// Every reader takes one TOML node and gives the value or a ReadError; the
// first error ends a read. frame_error() turns a ReadError into the report
// shown to the user, with the position and the offending line.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <toml++/toml.h>

#include "config/config.h"
#include "config/error.h"

namespace rv::toml_read {

// A date-time reaches the record readers as a table with this one key.
inline constexpr std::string_view datetime_key = "$__toml_private_datetime";

struct ReadError {
    std::string message;
    std::optional<toml::source_region> where;
    std::vector<std::string> keys;  // outermost first
};

template <class T>
using Read = std::expected<T, ReadError>;
using Done = Read<void>;

// ---------------------------------------------------------------- error texts

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string expected_list(std::span<const std::string_view> names);

// What a value is, as error texts name it: "string \"x\"", "integer `5`",
// "floating point `1.5`", "boolean `true`", "sequence", "map".
std::string describe(const toml::node& value);

ReadError invalid_type(const toml::node& value, std::string_view expected);
ReadError unknown_field(std::string_view key, std::span<const std::string_view> keys,
                        const toml::source_region& where);
ReadError unknown_variant(std::string_view text, std::span<const std::string_view> names,
                          const toml::source_region& where);

// The report for a read error in `source`: position, the offending line with
// a mark under the fault (secrets on that line masked), then the message.
TomlError frame_error(std::string_view source, ReadError error);

// The byte ranges of the values of password-like keys in settings text; a
// triple-quoted value spans its lines.
std::vector<std::pair<std::size_t, std::size_t>> secret_ranges(std::string_view text);

// Hides the values of password-like keys on one line of settings text.
std::string mask_secrets(std::string_view line);

// Parses a TOML document; syntax errors come back framed.
std::expected<toml::table, TomlError> parse_document(std::string_view text);

// ---------------------------------------------------------------- value readers

Read<std::string> read_text(const toml::node& value);
Read<std::filesystem::path> read_path(const toml::node& value);
Read<bool> read_bool(const toml::node& value);
Read<float> read_f32(const toml::node& value);
Read<TextTable> read_text_table(const toml::node& value);

template <class U>
constexpr std::string_view uint_name() {
    if constexpr (sizeof(U) == 1) return "u8";
    else if constexpr (sizeof(U) == 2) return "u16";
    else return "u32";
}

Read<std::int64_t> read_integer_in(const toml::node& value, std::int64_t max, std::string_view name);

template <class U>
Read<U> read_uint(const toml::node& value) {
    auto r = read_integer_in(value, std::numeric_limits<U>::max(), uint_name<U>());
    if (!r) return std::unexpected(std::move(r.error()));
    return static_cast<U>(*r);
}

// The array's elements in order, each read with `element`; anything else is
// "invalid type: ..., expected a sequence".
template <class T, class F>
Read<std::vector<T>> read_list(const toml::node& value, F&& element) {
    const toml::array* array = value.as_array();
    if (!array) return std::unexpected(invalid_type(value, "a sequence"));
    std::vector<T> out;
    out.reserve(array->size());
    for (const toml::node& item : *array) {
        auto r = element(item);
        if (!r) return std::unexpected(std::move(r.error()));
        out.push_back(std::move(*r));
    }
    return out;
}

// Reads the value of one table entry; a failure gains the entry's key in its
// key path and, when it has none yet, the value's position.
template <class F>
auto read_entry_value(std::string_view key, const toml::node& value, F&& reader) -> decltype(reader(value)) {
    auto r = reader(value);
    if (!r) {
        r.error().keys.insert(r.error().keys.begin(), std::string(key));
        if (!r.error().where) r.error().where = value.source();
    }
    return r;
}

// A table's entries in the order they stand in the file (toml++ sorts them).
std::vector<std::pair<const toml::key*, const toml::node*>> entries_in_file_order(const toml::table& table);

// ---------------------------------------------------------------- enumerations

template <class E>
struct Keywords;  // static constexpr std::array<std::string_view, N> names; in value order

template <>
struct Keywords<Theme> {
    static constexpr std::array<std::string_view, 3> names = {"light", "dark", "automatic"};
};
template <>
struct Keywords<Layout> {
    static constexpr std::array<std::string_view, 2> names = {"three-pane", "wide"};
};
template <>
struct Keywords<ColorMode> {
    static constexpr std::array<std::string_view, 2> names = {"dark", "light"};
};
template <>
struct Keywords<Tls> {
    static constexpr std::array<std::string_view, 3> names = {"none", "implicit", "starttls"};
};
template <>
struct Keywords<Auth> {
    static constexpr std::array<std::string_view, 3> names = {"none", "user-pass", "passphrase"};
};
template <>
struct Keywords<AuthWhen> {
    static constexpr std::array<std::string_view, 2> names = {"on-demand", "always"};
};

// The keyword match: exactly one of the keywords, else none.
template <class E>
std::optional<E> match_keyword(std::string_view text) {
    const auto& names = Keywords<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == text) return static_cast<E>(i);
    return std::nullopt;
}

// The writer: the keyword of a value.
template <class E>
std::string_view keyword(E value) {
    return Keywords<E>::names[static_cast<std::size_t>(value)];
}

// An enumeration from a string, or from a table of exactly one entry whose key
// is the keyword and whose value is an empty table or array.
struct EnumTableForm {
    std::string keyword;
    toml::source_region where;  // of the key
    const toml::node* unit = nullptr;  // the entry's value
};
// The table form's entry, or the error for a value of another shape.
Read<EnumTableForm> enum_table_form(const toml::node& value);
// The entry's value must be an empty table or array.
Done check_unit_value(const toml::node& unit);

template <class E>
Read<E> read_enum(const toml::node& value) {
    if (const auto* s = value.as_string()) {
        if (auto e = match_keyword<E>(s->get())) return *e;
        return std::unexpected(unknown_variant(s->get(), Keywords<E>::names, value.source()));
    }
    auto form = enum_table_form(value);
    if (!form) return std::unexpected(std::move(form.error()));
    auto e = match_keyword<E>(form->keyword);
    if (!e) return std::unexpected(unknown_variant(form->keyword, Keywords<E>::names, form->where));
    if (auto ok = check_unit_value(*form->unit); !ok) return std::unexpected(std::move(ok.error()));
    return *e;
}

inline Read<ColorMode> read_color_mode(const toml::node& value) { return read_enum<ColorMode>(value); }

// ---------------------------------------------------------------- records

// Reads a record from a table (key by key, in file order), from an array (by
// position) or fails for any other value. `set(record, index, node)` reads
// the value of key `index` into the record. Unknown keys are refused, or
// passed over when `skip_unknown` is set.
template <class T, std::size_t N, class Set>
Read<T> read_record(const toml::node& value, std::string_view expecting,
                    const std::array<std::string_view, N>& keys, Set&& set, T record = T{},
                    bool skip_unknown = false) {
    auto index_of = [&](std::string_view k) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < N; ++i)
            if (keys[i] == k) return i;
        return std::nullopt;
    };
    if (const toml::table* table = value.as_table()) {
        std::array<bool, N> seen{};
        for (auto [key, node] : entries_in_file_order(*table)) {
            auto index = index_of(key->str());
            if (!index) {
                if (skip_unknown) continue;
                return std::unexpected(unknown_field(key->str(), keys, key->source()));
            }
            if (seen[*index]) {
                ReadError e{"duplicate field `" + std::string(key->str()) + "`", key->source(), {}};
                return std::unexpected(std::move(e));
            }
            seen[*index] = true;
            auto r = read_entry_value(key->str(), *node,
                                      [&](const toml::node& n) { return set(record, *index, n); });
            if (!r) return std::unexpected(std::move(r.error()));
        }
        return record;
    }
    if (const toml::array* array = value.as_array()) {
        std::size_t count = std::min(array->size(), N);
        for (std::size_t i = 0; i < count; ++i) {
            auto r = set(record, i, *array->get(i));
            if (!r) {
                if (!r.error().where) r.error().where = array->get(i)->source();
                return std::unexpected(std::move(r.error()));
            }
        }
        return record;
    }
    if (value.is_date() || value.is_time() || value.is_date_time()) {
        if (skip_unknown) return record;
        return std::unexpected(unknown_field(datetime_key, keys, value.source()));
    }
    return std::unexpected(invalid_type(value, expecting));
}

// Stores a read value into a field: the setter's usual step.
template <class T, class R>
Done assign(T& field, R&& result) {
    if (!result) return std::unexpected(std::move(result.error()));
    field = std::move(*result);
    return {};
}

}  // namespace rv::toml_read
