// The article filters document ("filters.toml"): the user's filters, the bozo
// bin and the notable posters, with reading, writing and bozo-bin expiry.
//
// Compiling the document for one server and group and judging articles with
// it is in filters/compiled.h.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "config/error.h"

namespace rv {

struct CompiledFilters;

// ---------------------------------------------------------------- enumerations
// Written in the file as the lower-case spellings in filters.cpp, in this order.

enum class Match { All, Any };
enum class Field { Subject, From, MessageId, References, Lines, Bytes, Age, Number };
enum class Op { Contains, NotContains, Is, IsNot, Regex, Less, Greater };
enum class Action { Hide, MarkRead, Highlight, Interesting };
enum class BozoAction { Hide, MarkRead };

namespace filters {
// The spelling of a value in the file ("subject", "not-contains", "mark-read").
std::string_view spelling(Match value);
std::string_view spelling(Field value);
std::string_view spelling(Op value);
std::string_view spelling(Action value);
std::string_view spelling(BozoAction value);

// A field's label in messages: "Subject", "From", "Message-ID", "References",
// "Lines", "Bytes", "Age (days)", "Article number".
std::string_view label(Field field);

// True for the four number fields (lines, bytes, age, number).
bool is_number_field(Field field);
}  // namespace filters

// ---------------------------------------------------------------- records

struct Condition {
    Field field = Field::Subject;
    Op op = Op::Contains;
    std::string value;
    bool case_sensitive = false;

    bool operator==(const Condition&) const = default;
};

struct Filter {
    std::string name;
    bool enabled = true;
    std::optional<std::string> server;  // only this configured server (exact name)
    std::vector<std::string> groups;    // wildcard group patterns; empty: every group
    Match match = Match::All;
    std::vector<Condition> conditions{Condition{}};
    Action action = Action::Hide;
    bool whole_thread = false;

    // The template of a new filter: the values above (one empty subject
    // "contains" condition, so it does nothing until filled in).
    static Filter make_default() { return Filter{}; }

    // True when some condition's value is blank; such a filter is skipped.
    bool has_empty_condition() const;

    bool operator==(const Filter&) const = default;
};

struct Bozo {
    std::string name;     // display-name pattern; empty: any name
    std::string address;  // address pattern; empty: any address
    std::int64_t added = 0;  // Unix seconds; 0 never expires
    BozoAction action = BozoAction::MarkRead;
    bool whole_thread = false;

    bool operator==(const Bozo&) const = default;
};

struct Notable {
    std::string name;
    std::string address;
    std::int64_t added = 0;

    bool operator==(const Notable&) const = default;
};

// The error of loading or saving the filters file. Its text is the carried
// error's text alone; callers put it in their own sentences.
struct FiltersError {
    struct Io {
        std::error_code error;
    };
    struct Parse {
        TomlError error;
    };
    struct Serialize {
        std::string message;
    };

    std::variant<Io, Parse, Serialize> kind;

    std::string text() const;
};

inline constexpr std::string_view filters_header =
    "# Ravlo filters and bozo bin. Edit in Tools > Filters / Bozo bin, or by hand.";

struct Filters {
    std::uint32_t bozo_expire_days = 0;  // 0: bozo-bin entries never expire
    std::vector<Filter> filter;
    std::vector<Bozo> bozo;
    std::vector<Notable> notable;

    // Reads the file; a missing file gives an empty document.
    static std::expected<Filters, FiltersError> load(const std::filesystem::path& path);
    // TOML text to a document (errors are the Parse variant).
    static std::expected<Filters, FiltersError> parse(std::string_view text);
    // The document as TOML text without the header comment, or the Serialize
    // error when a text is not valid UTF-8.
    std::expected<std::string, FiltersError> to_toml() const;
    // Writes the whole file through a temporary file and a rename.
    std::expected<void, FiltersError> save(const std::filesystem::path& path) const;

    // Drops the bozo-bin entries expired at `now`; true when any went.
    bool expire_bozos(std::int64_t now);

    // The filters that apply to this server and group, compiled at `now`.
    CompiledFilters compile(std::string_view server, std::string_view group, std::int64_t now) const;

    // The position of the first bozo-bin entry (expired or not) / notable
    // poster matching this author, if any.
    std::optional<std::size_t> is_bozo(std::string_view name, std::string_view address) const;
    std::optional<std::size_t> is_notable(std::string_view name, std::string_view address) const;

    bool operator==(const Filters&) const = default;
};

namespace filters {
// Keeps, in order, the entries whose `added` is 0 or not before `cutoff`.
std::vector<Bozo> retain_unexpired_bozos(std::vector<Bozo> bozos, std::int64_t cutoff);
}  // namespace filters

}  // namespace rv
