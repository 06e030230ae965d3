/*
 * Holds the filter, bozo and notable rules in memory and converts them to and from TOML text.
 * Loading runs from file bytes through a UTF-8 check and parsing to one reader per record type;
 * saving builds the whole text first and then replaces the file. Both directions share the keyword
 * spellings and key names here, so a change to one side must be matched on the other. Failures
 * come back as a FiltersError holding an I/O, parse or serialize case. Expiry of old bozo entries
 * is a separate step that changes the list in memory and leaves saving to the caller.
 */
#include "filters/filters.h"

#include <array>

#include "base/text.h"
#include "config/file_util.h"
#include "config/toml_read.h"
#include "config/toml_write.h"

namespace rv {

namespace toml_read {
template <>
struct Keywords<Match> {
    static constexpr std::array<std::string_view, 2> names = {"all", "any"};
};
// These spellings are part of the file format: read_keyword rejects a string it cannot match
// exactly, so renaming one makes existing files that use it fail to load.
template <>
struct Keywords<Field> {
    static constexpr std::array<std::string_view, 8> names = {"subject", "from",  "message-id", "references",
                                                              "lines",   "bytes", "age",        "number"};
};
template <>
struct Keywords<Op> {
    static constexpr std::array<std::string_view, 7> names = {"contains", "not-contains", "is",     "is-not",
                                                              "regex",    "less",         "greater"};
};
template <>
struct Keywords<Action> {
    static constexpr std::array<std::string_view, 4> names = {"hide", "mark-read", "highlight", "interesting"};
};
// A narrower set than Action: a bozo entry with action "highlight" or "interesting" is refused as
// an unknown variant.
template <>
struct Keywords<BozoAction> {
    static constexpr std::array<std::string_view, 2> names = {"hide", "mark-read"};
};
}  // namespace toml_read

using namespace toml_read;

// ---------------------------------------------------------------- names

namespace filters {

std::string_view spelling(Match value) { return keyword(value); }
std::string_view spelling(Field value) { return keyword(value); }
std::string_view spelling(Op value) { return keyword(value); }
std::string_view spelling(Action value) { return keyword(value); }
std::string_view spelling(BozoAction value) { return keyword(value); }

// Indexes by the enumerator's numeric value, so the labels must stay in enumerator order, the same
// order as the names in Keywords<Field>. A new field needs an entry in both arrays, and their size
// of 8 must grow with it.
std::string_view label(Field field) {
    static constexpr std::array<std::string_view, 8> labels = {
        "Subject", "From", "Message-ID", "References", "Lines", "Bytes", "Age (days)", "Article number"};
    return labels[static_cast<std::size_t>(field)];
}

// Relies on enumerator order: Lines and everything after it (bytes, age, number) count as numeric.
// A text field added after Lines would be treated as a number.
bool is_number_field(Field field) { return static_cast<int>(field) >= static_cast<int>(Field::Lines); }

std::vector<Bozo> retain_unexpired_bozos(std::vector<Bozo> bozos, std::int64_t cutoff) {
    // An added time of 0 exempts an entry from expiry. The comparison is strict, so an entry added
    // exactly at the cutoff stays, and the survivors keep their order.
    std::erase_if(bozos, [&](const Bozo& b) { return b.added != 0 && b.added < cutoff; });
    return bozos;
}

}  // namespace filters

// A value made up of whitespace counts as empty because it is trimmed first. A filter without
// conditions gives false, so callers that care about that case must test for it themselves.
bool Filter::has_empty_condition() const {
    for (const Condition& c : conditions)
        if (text::trim(c.value).empty()) return true;
    return false;
}

// Drops bozo entries older than bozo_expire_days and returns whether the list shrank, which tells
// the caller that memory now differs from the saved file. With now = 1000000 and 10 days, the span
// is 864000 and the cutoff 136000: an entry added at 135999 goes, while those at 136000 or 0 stay.
bool Filters::expire_bozos(std::int64_t now) {
    // Zero turns expiry off; without this return the cutoff would equal now and nearly every dated
    // entry would be dropped.
    if (bozo_expire_days == 0) return false;
    // Days are at most 2^32 - 1, so the product fits; the difference saturates
    // rather than wrapping for a clock near the start of the 64-bit range.
    std::int64_t span = static_cast<std::int64_t>(bozo_expire_days) * 86400;
    std::int64_t cutoff = 0;
    // With the cutoff at the smallest 64-bit value no added time can lie below it, so nothing
    // expires.
    if (__builtin_sub_overflow(now, span, &cutoff)) cutoff = std::numeric_limits<std::int64_t>::min();
    std::size_t before = bozo.size();
    // The list is moved out and assigned back, so its old size has to be taken beforehand.
    bozo = filters::retain_unexpired_bozos(std::move(bozo), cutoff);
    return bozo.size() != before;
}

std::string FiltersError::text() const {
    if (const auto* e = std::get_if<Io>(&kind)) return e->error.message();
    if (const auto* e = std::get_if<Parse>(&kind)) return e->error.text();
    // Reached once Io and Parse are ruled out. A new alternative in kind needs its own branch
    // above, or std::get throws here.
    return std::get<Serialize>(kind).message;
}

// ---------------------------------------------------------------- reading

namespace {

// The position of a key in each of these arrays is the index its reader switches on. Reordering an
// array without its switch would store values in the wrong members, and a key appended without a
// new case would fall into default, which handles the present last key.
constexpr std::array<std::string_view, 4> filters_keys = {"bozo_expire_days", "filter", "bozo", "notable"};
constexpr std::array<std::string_view, 8> filter_keys = {"name",  "enabled",    "server", "groups",
                                                         "match", "conditions", "action", "whole_thread"};
constexpr std::array<std::string_view, 4> condition_keys = {"field", "op", "value", "case_sensitive"};
constexpr std::array<std::string_view, 5> bozo_keys = {"name", "address", "added", "action", "whole_thread"};
constexpr std::array<std::string_view, 3> notable_keys = {"name", "address", "added"};

// Enumerations are plain strings with exact spellings.
template <class E>
Read<E> read_keyword(const toml::node& value) {
    // Two different errors are possible: a non-string node is an invalid type, while a string with
    // an unknown spelling is reported along with the accepted names and its source position.
    const auto* s = value.as_string();
    if (!s) return std::unexpected(invalid_type(value, "a string"));
    if (auto e = match_keyword<E>(s->get())) return *e;
    return std::unexpected(unknown_variant(s->get(), Keywords<E>::names, value.source()));
}

Read<std::int64_t> read_i64(const toml::node& value) {
    if (const auto* i = value.as_integer()) return i->get();
    return std::unexpected(invalid_type(value, "i64"));
}

// Every record of this file is a table (standard or inline); unknown keys in
// it are passed over.
template <class T, std::size_t N, class Set>
Read<T> read_table_record(const toml::node& value, std::string_view expecting,
                          const std::array<std::string_view, N>& keys, Set&& set, T record = T{}) {
    // Arrays and scalars are refused here, with the expected struct named in the error, before
    // read_record sees them.
    if (!value.is_table()) return std::unexpected(invalid_type(value, expecting));
    return read_record<T>(value, expecting, keys, std::forward<Set>(set), std::move(record), true);
}

Read<Condition> read_condition(const toml::node& v) {
    return read_table_record<Condition>(v, "struct Condition", condition_keys,
                                        [](Condition& r, std::size_t i, const toml::node& n) -> Done {
                                            switch (i) {
                                                case 0: return assign(r.field, read_keyword<Field>(n));
                                                case 1: return assign(r.op, read_keyword<Op>(n));
                                                // The value is read as text whatever the field is,
                                                // so a limit on lines or bytes is written as a
                                                // quoted string too.
                                                case 2: return assign(r.value, read_text(n));
                                                default: return assign(r.case_sensitive, read_bool(n));
                                            }
                                        });
}

// Unlike the other records, which start from a value-initialised struct, a filter is filled in on
// top of Filter::make_default().
Read<Filter> read_filter(const toml::node& v) {
    return read_table_record<Filter>(
        v, "struct Filter", filter_keys,
        [](Filter& r, std::size_t i, const toml::node& n) -> Done {
            switch (i) {
                case 0: return assign(r.name, read_text(n));
                case 1: return assign(r.enabled, read_bool(n));
                case 2: return assign(r.server, read_text(n));
                case 3: return assign(r.groups, read_list<std::string>(n, read_text));
                case 4: return assign(r.match, read_keyword<Match>(n));
                case 5: return assign(r.conditions, read_list<Condition>(n, read_condition));
                case 6: return assign(r.action, read_keyword<Action>(n));
                default: return assign(r.whole_thread, read_bool(n));
            }
        },
        Filter::make_default());
}

Read<Bozo> read_bozo(const toml::node& v) {
    return read_table_record<Bozo>(v, "struct Bozo", bozo_keys, [](Bozo& r, std::size_t i, const toml::node& n) -> Done {
        switch (i) {
            case 0: return assign(r.name, read_text(n));
            case 1: return assign(r.address, read_text(n));
            case 2: return assign(r.added, read_i64(n));
            case 3: return assign(r.action, read_keyword<BozoAction>(n));
            default: return assign(r.whole_thread, read_bool(n));
        }
    });
}

Read<Notable> read_notable(const toml::node& v) {
    return read_table_record<Notable>(v, "struct Notable", notable_keys,
                                      [](Notable& r, std::size_t i, const toml::node& n) -> Done {
                                          switch (i) {
                                              case 0: return assign(r.name, read_text(n));
                                              case 1: return assign(r.address, read_text(n));
                                              default: return assign(r.added, read_i64(n));
                                          }
                                      });
}

Read<Filters> read_filters(const toml::node& v) {
    return read_table_record<Filters>(v, "struct Filters", filters_keys,
                                      [](Filters& r, std::size_t i, const toml::node& n) -> Done {
                                          switch (i) {
                                              // The 32-bit limit matters beyond parsing:
                                              // expire_bozos depends on it so that days times
                                              // 86400 fits in 64 bits.
                                              case 0: return assign(r.bozo_expire_days, read_uint<std::uint32_t>(n));
                                              case 1: return assign(r.filter, read_list<Filter>(n, read_filter));
                                              case 2: return assign(r.bozo, read_list<Bozo>(n, read_bozo));
                                              default: return assign(r.notable, read_list<Notable>(n, read_notable));
                                          }
                                      });
}

FiltersError parse_error(TomlError e) { return FiltersError{FiltersError::Parse{std::move(e)}}; }
FiltersError io_error(std::error_code ec) { return FiltersError{FiltersError::Io{ec}}; }

}  // namespace

// Errors arise in two stages. A syntax error from parse_document is wrapped as it is, while an
// error from the record readers first goes through frame_error, which needs the original text.
std::expected<Filters, FiltersError> Filters::parse(std::string_view text) {
    auto doc = parse_document(text);
    if (!doc) return std::unexpected(parse_error(std::move(doc.error())));
    auto filters = read_filters(*doc);
    if (!filters) return std::unexpected(parse_error(frame_error(text, std::move(filters.error()))));
    return std::move(*filters);
}

std::expected<Filters, FiltersError> Filters::load(const std::filesystem::path& path) {
    std::string text;
    std::error_code ec = file_util::read_file(path, text);
    // A missing file is not an error and gives default Filters. This test must come before the
    // general one below, which would turn it into an I/O error.
    if (ec == std::errc::no_such_file_or_directory) return Filters{};
    if (ec) return std::unexpected(io_error(ec));
    // Bad encoding is reported as an Io error, not a Parse error, and the text never reaches the
    // parser.
    if (!text::is_valid_utf8(text)) return std::unexpected(io_error(std::make_error_code(std::errc::illegal_byte_sequence)));
    return parse(text);
}

// ---------------------------------------------------------------- writing

std::expected<std::string, FiltersError> Filters::to_toml() const {
    toml_write::Writer w;
    // Collects losses from the strings built by hand for the conditions; the writer tracks those
    // of its own calls, so both flags are checked at the end.
    bool lossy = false;
    // Must be written before the first table header, since in TOML a key after a header belongs to
    // that table.
    w.integer("bozo_expire_days", bozo_expire_days);
    for (const Filter& f : filter) {
        w.table({"filter"}, true);
        w.text("name", f.name);
        w.boolean("enabled", f.enabled);
        // Tests presence, not content: a server set to an empty string is still written, which
        // keeps it distinct from an unset one.
        if (f.server) w.text("server", *f.server);
        if (!f.groups.empty()) w.texts("groups", f.groups);
        w.text("match", filters::spelling(f.match));
        // Conditions as inline tables, one per line, so every key of the
        // filter keeps its place.
        std::string list = "[";
        for (const Condition& c : f.conditions) {
            list += "\n    { field = ";
            list += toml_write::string(filters::spelling(c.field), lossy);
            list += ", op = ";
            list += toml_write::string(filters::spelling(c.op), lossy);
            list += ", value = ";
            list += toml_write::string(c.value, lossy);
            if (c.case_sensitive) list += ", case_sensitive = true";
            list += " },";
        }
        // No conditions gives "[]". One gives "[", an indented line such as { field = "subject",
        // op = "contains", value = "x" }, and a closing "]" on its own line; TOML allows the
        // trailing comma in an array.
        list += f.conditions.empty() ? "]" : "\n]";
        w.line("conditions", list);
        w.text("action", filters::spelling(f.action));
        w.boolean("whole_thread", f.whole_thread);
    }
    for (const Bozo& b : bozo) {
        w.table({"bozo"}, true);
        if (!b.name.empty()) w.text("name", b.name);
        if (!b.address.empty()) w.text("address", b.address);
        // Written even when 0, the value that exempts an entry from expiry.
        w.integer("added", b.added);
        w.text("action", filters::spelling(b.action));
        w.boolean("whole_thread", b.whole_thread);
    }
    for (const Notable& n : notable) {
        w.table({"notable"}, true);
        if (!n.name.empty()) w.text("name", n.name);
        if (!n.address.empty()) w.text("address", n.address);
        w.integer("added", n.added);
    }
    // Text that is not valid UTF-8 cannot be TOML; writing it altered would
    // change the user's rules without a word.
    if (lossy || w.lossy())
        return std::unexpected(FiltersError{FiltersError::Serialize{"a text is not valid UTF-8"}});
    return w.take();
}

// The body is built before the disk is touched, so text that cannot be serialized leaves an
// existing file as it was.
std::expected<void, FiltersError> Filters::save(const std::filesystem::path& path) const {
    auto body = to_toml();
    if (!body) return std::unexpected(std::move(body.error()));
    // The header goes through the parser again on the next load, so it must be valid TOML, and it
    // must not open a table or bozo_expire_days would land inside it.
    std::string text(filters_header);
    text += "\n\n";
    text += *body;
    if (std::error_code ec = file_util::write_file_replacing(path, text)) return std::unexpected(io_error(ec));
    return {};
}

}  // namespace rv
