/*
 * Reads, validates, writes and queries the program's settings. Each record has a constexpr table
 * of rows that join a key to its reader and writer; read_fields and write_fields walk these
 * tables, nested from Config down to servers, groups and themes. Loading goes from bytes through a
 * UTF-8 check and the TOML reader to validate, and returns the settings with their warnings.
 * Saving uses the same rows backwards but does not validate. The lookups at the end work out which
 * identity and spelling language apply to a group.
 */
#include "config/config.h"

#include <unordered_set>

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "config/file_util.h"
#include "config/toml_read.h"
#include "config/toml_write.h"

namespace rv {

using namespace toml_read;

namespace {

// ---------------------------------------------------------------- records

using toml_write::Writer;
using TablePath = std::vector<std::string>;

// One entry of a settings record: its key, how its value is read into the
// record and how it is written out. Reading and writing share the row, so a
// key always names the same field both ways.
template <class T>
struct Field {
    // A view of the string literal that RV_ROW makes from the field name, so it stays valid for
    // the whole run. Renaming the C++ field therefore also renames the key in users' files.
    std::string_view key;
    // A plain function pointer: the lambdas in RV_ROW capture nothing and convert to it, which
    // lets the tables be constexpr.
    Done (*read)(T& record, const toml::node& value);
    // Writes the field under `key`, in the table at `at`.
    void (*write)(Writer& w, const TablePath& at, std::string_view key, const T& record);
    // The field is written as tables of its own: TOML puts those after every
    // plain value of the table they are in.
    bool own_tables = false;
};

// The row of the record's field `name`, under the key of the same name, its
// value read by `reader` (an expression of the node `n`) and written by the
// statement after it (of the writer `w`, the table path `at`, the key `k` and
// the value `v`). Key and field can't part ways.
#define RV_ROW(Record, name, own_tables, reader, ...)                                                 \
    Field<Record> {                                                                                   \
        #name, [](Record& r, const toml::node& n) -> Done { return assign(r.name, reader); },         \
            [](Writer& w, [[maybe_unused]] const TablePath& at, std::string_view k, const Record& r) { \
                [[maybe_unused]] const auto& v = r.name;                                              \
                __VA_ARGS__;                                                                          \
            },                                                                                        \
            own_tables                                                                                \
    }
// The writing statement is the variadic part, so it may hold commas, as in a structured binding.
// The reader is a single macro argument, so its commas must stand inside parentheses.
#define RV_FIELD(Record, name, reader, ...) RV_ROW(Record, name, false, reader, __VA_ARGS__)
// For fields whose writer opens a table header. Using RV_FIELD for one would let later plain
// values of the record land in the wrong table.
#define RV_TABLES(Record, name, reader, ...) RV_ROW(Record, name, true, reader, __VA_ARGS__)

// A record read by its rows, the keys in the order the rows give them.
template <class T, std::size_t N>
Read<T> read_fields(const toml::node& v, std::string_view expecting, const std::array<Field<T>, N>& fields) {
    // Filled in row order, so the index that read_record hands to the callback is also the index
    // of the row.
    std::array<std::string_view, N> keys;
    for (std::size_t i = 0; i < N; ++i) keys[i] = fields[i].key;
    return read_record<T>(v, expecting, keys,
                          [&](T& r, std::size_t i, const toml::node& n) { return fields[i].read(r, n); });
}

// A record written by its rows in their order, its plain values first.
template <class T, std::size_t N>
void write_fields(Writer& w, const TablePath& at, const T& record, const std::array<Field<T>, N>& fields) {
    // Two passes, because a plain value belongs to the last header above it. In UiConfig the fonts
    // come before wrap_column; written in row order, wrap_column would end up inside
    // [ui.font_compose].
    for (bool tables : {false, true})
        for (const Field<T>& f : fields)
            if (f.own_tables == tables) f.write(w, at, f.key, record);
}

// The record as the table at `at` ("[a.b]"), or as the next element of the
// array of tables there ("[[a.b]]").
template <class T, std::size_t N>
void write_table(Writer& w, const TablePath& at, const T& record, const std::array<Field<T>, N>& fields,
                 bool array_element = false) {
    // The header must come before the fields, which are written into the table opened last.
    w.table(at, array_element);
    write_fields(w, at, record, fields);
}

// Returns an extended copy, so one `at` can serve all the sibling tables. Each element is one
// whole key: a group name such as comp.misc stays a single element in spite of its dot.
TablePath under(const TablePath& at, std::string_view key) {
    TablePath path = at;
    path.emplace_back(key);
    return path;
}

// Opens the table even when it has no entries; callers that want an empty one left out must test
// for that themselves.
void write_text_table(Writer& w, const TablePath& at, const TextTable& table) {
    w.table(at);
    for (const auto& [k, v] : table) w.text(k, v);
}

// ---------------------------------------------------------------- rows

constexpr auto font_fields = std::to_array<Field<FontSpec>>({
    RV_FIELD(FontSpec, family, read_text(n), if (v) w.text(k, *v)),
    RV_FIELD(FontSpec, size, read_f32(n), if (v) w.f32(k, *v)),
});

Read<FontSpec> read_font(const toml::node& v) { return read_fields(v, "struct FontSpec", font_fields); }

// Optional fields are written only when set, since TOML has no null: leaving the key out is how an
// unset value survives a save. The font tables get their header even when the font has neither
// family nor size.
constexpr auto ui_fields = std::to_array<Field<UiConfig>>({
    RV_FIELD(UiConfig, theme, read_enum<Theme>(n), w.text(k, keyword(v))),
    RV_FIELD(UiConfig, layout, read_enum<Layout>(n), w.text(k, keyword(v))),
    RV_TABLES(UiConfig, font_interface, read_font(n), write_table(w, under(at, k), v, font_fields)),
    RV_TABLES(UiConfig, font_groups, read_font(n), write_table(w, under(at, k), v, font_fields)),
    RV_TABLES(UiConfig, font_articles, read_font(n), write_table(w, under(at, k), v, font_fields)),
    RV_TABLES(UiConfig, font_message, read_font(n), write_table(w, under(at, k), v, font_fields)),
    RV_TABLES(UiConfig, font_compose, read_font(n), write_table(w, under(at, k), v, font_fields)),
    RV_FIELD(UiConfig, wrap_column, read_uint<std::uint16_t>(n), w.integer(k, v)),
    RV_FIELD(UiConfig, quote_wrap_column, read_uint<std::uint16_t>(n), w.integer(k, v)),
    RV_FIELD(UiConfig, date_format, read_text(n), if (v) w.text(k, *v)),
    RV_FIELD(UiConfig, time_format, read_text(n), if (v) w.text(k, *v)),
    RV_FIELD(UiConfig, reopen_last_group, read_bool(n), w.boolean(k, v)),
    RV_FIELD(UiConfig, collapse_threads, read_bool(n), w.boolean(k, v)),
    RV_FIELD(UiConfig, sort, read_text(n), w.text(k, v)),
    RV_FIELD(UiConfig, sort_ascending, read_bool(n), w.boolean(k, v)),
    RV_FIELD(UiConfig, threaded, read_bool(n), w.boolean(k, v)),
    RV_FIELD(UiConfig, show_filtered, read_bool(n), w.boolean(k, v)),
    RV_FIELD(UiConfig, show_images, read_bool(n), w.boolean(k, v)),
    RV_FIELD(UiConfig, skip_quotes, read_bool(n), w.boolean(k, v)),
    RV_FIELD(UiConfig, save_folder, read_path(n), if (v) w.path(k, *v)),
});

Read<UiConfig> read_ui(const toml::node& v) { return read_fields(v, "struct UiConfig", ui_fields); }

// The order of languages matters and is kept in the file: spell_language_for falls back to the
// first one.
constexpr auto spell_fields = std::to_array<Field<SpellConfig>>({
    RV_FIELD(SpellConfig, enabled, read_bool(n), w.boolean(k, v)),
    RV_FIELD(SpellConfig, as_you_type, read_bool(n), w.boolean(k, v)),
    RV_FIELD(SpellConfig, languages, read_list<std::string>(n, read_text), w.texts(k, v)),
    RV_FIELD(SpellConfig, dictionary_dirs, read_list<std::filesystem::path>(n, read_path), w.paths(k, v)),
    RV_FIELD(SpellConfig, check_subject, read_bool(n), w.boolean(k, v)),
    RV_FIELD(SpellConfig, check_before_send, read_bool(n), w.boolean(k, v)),
    RV_FIELD(SpellConfig, skip_all_caps, read_bool(n), w.boolean(k, v)),
});

Read<SpellConfig> read_spell(const toml::node& v) { return read_fields(v, "struct SpellConfig", spell_fields); }

// purge_after_days is a plain number here, while the field of that name in GroupConfig is optional
// and may be missing from the file.
constexpr auto storage_fields = std::to_array<Field<StorageConfig>>({
    RV_FIELD(StorageConfig, purge_after_days, read_uint<std::uint32_t>(n), w.integer(k, v)),
    RV_FIELD(StorageConfig, keep_flagged, read_bool(n), w.boolean(k, v)),
    RV_FIELD(StorageConfig, initial_fetch_days, read_uint<std::uint32_t>(n), w.integer(k, v)),
});

Read<StorageConfig> read_storage(const toml::node& v) {
    return read_fields(v, "struct StorageConfig", storage_fields);
}

constexpr auto sync_fields = std::to_array<Field<SyncConfig>>({
    RV_FIELD(SyncConfig, auto_check, read_bool(n), w.boolean(k, v)),
    RV_FIELD(SyncConfig, check_every_minutes, read_uint<std::uint32_t>(n), w.integer(k, v)),
});

Read<SyncConfig> read_sync(const toml::node& v) { return read_fields(v, "struct SyncConfig", sync_fields); }

// Empty strings and empty edit tables are left out, so the file doesn't distinguish an empty value
// from one that was not given.
constexpr auto choice_fields = std::to_array<Field<ColorChoice>>({
    RV_FIELD(ColorChoice, base, read_text(n), if (!v.empty()) w.text(k, v)),
    RV_FIELD(ColorChoice, overrides, read_text(n), if (!v.empty()) w.text(k, v)),
    RV_TABLES(ColorChoice, base_edits, read_text_table(n), if (!v.empty()) write_text_table(w, under(at, k), v)),
    RV_TABLES(ColorChoice, override_edits, read_text_table(n),
              if (!v.empty()) write_text_table(w, under(at, k), v)),
});

Read<ColorChoice> read_choice(const toml::node& v) { return read_fields(v, "struct ColorChoice", choice_fields); }

// mode is read by a function of its own but written through keyword, so each word keyword gives
// for a mode must be one that read_color_mode accepts. The colors table is written even when
// empty.
constexpr auto base_theme_fields = std::to_array<Field<BaseTheme>>({
    RV_FIELD(BaseTheme, name, read_text(n), w.text(k, v)),
    RV_FIELD(BaseTheme, mode, read_color_mode(n), w.text(k, keyword(v))),
    RV_TABLES(BaseTheme, colors, read_text_table(n), write_text_table(w, under(at, k), v)),
});

Read<BaseTheme> read_base_theme(const toml::node& v) {
    return read_fields(v, "struct BaseTheme", base_theme_fields);
}

constexpr auto override_theme_fields = std::to_array<Field<OverrideTheme>>({
    RV_FIELD(OverrideTheme, name, read_text(n), w.text(k, v)),
    RV_TABLES(OverrideTheme, items, read_text_table(n), write_text_table(w, under(at, k), v)),
});

Read<OverrideTheme> read_override_theme(const toml::node& v) {
    return read_fields(v, "struct OverrideTheme", override_theme_fields);
}

// Each theme becomes one [[colors.base_theme]] or [[colors.override_theme]] element. Its own table
// follows at once, because TOML attaches such a subtable to the latest element of the array.
constexpr auto colors_fields = std::to_array<Field<ColorsConfig>>({
    RV_TABLES(ColorsConfig, dark, read_choice(n), write_table(w, under(at, k), v, choice_fields)),
    RV_TABLES(ColorsConfig, light, read_choice(n), write_table(w, under(at, k), v, choice_fields)),
    RV_TABLES(ColorsConfig, base_theme, read_list<BaseTheme>(n, read_base_theme),
              for (const auto& t : v) write_table(w, under(at, k), t, base_theme_fields, true)),
    RV_TABLES(ColorsConfig, override_theme, read_list<OverrideTheme>(n, read_override_theme),
              for (const auto& t : v) write_table(w, under(at, k), t, override_theme_fields, true)),
});

Read<ColorsConfig> read_colors(const toml::node& v) { return read_fields(v, "struct ColorsConfig", colors_fields); }

// name and from are written even when empty; the optional fields only when set. Servers and groups
// refer to an identity by its name, so a rename must be carried over to them or validate will
// refuse the settings.
constexpr auto identity_fields = std::to_array<Field<Identity>>({
    RV_FIELD(Identity, name, read_text(n), w.text(k, v)),
    RV_FIELD(Identity, from, read_text(n), w.text(k, v)),
    RV_FIELD(Identity, reply_to, read_text(n), if (v) w.text(k, *v)),
    RV_FIELD(Identity, organization, read_text(n), if (v) w.text(k, *v)),
    RV_FIELD(Identity, signature_file, read_path(n), if (v) w.path(k, *v)),
    RV_FIELD(Identity, spell_language, read_text(n), if (v) w.text(k, *v)),
});

Read<Identity> read_identity(const toml::node& v) { return read_fields(v, "struct Identity", identity_fields); }

// An unset identity or spell_language makes the lookups below go on to wider settings, so unset
// must not be written as an empty string.
constexpr auto group_fields = std::to_array<Field<GroupConfig>>({
    RV_FIELD(GroupConfig, subscribed, read_bool(n), w.boolean(k, v)),
    RV_FIELD(GroupConfig, identity, read_text(n), if (v) w.text(k, *v)),
    RV_FIELD(GroupConfig, purge_after_days, read_uint<std::uint32_t>(n), if (v) w.integer(k, *v)),
    RV_FIELD(GroupConfig, spell_language, read_text(n), if (v) w.text(k, *v)),
});

Read<GroupConfig> read_group_config(const toml::node& v) {
    return read_fields(v, "struct GroupConfig", group_fields);
}

// A server's groups: group name to GroupConfig, ordered by name.
Read<std::map<std::string, GroupConfig>> read_groups(const toml::node& v) {
    const toml::table* table = v.as_table();
    if (!table) return std::unexpected(invalid_type(v, "a map"));
    std::map<std::string, GroupConfig> out;
    // toml++ keeps a table's entries sorted by key. Going through them in file order makes the
    // first faulty group in the file the one that is reported.
    for (auto [key, node] : entries_in_file_order(*table)) {
        auto r = read_entry_value(key->str(), *node, read_group_config);
        // One faulty group fails the whole map, and with it the whole document, instead of being
        // dropped quietly.
        if (!r) return std::unexpected(std::move(r.error()));
        out.insert_or_assign(std::string(key->str()), std::move(*r));
    }
    return out;
}

// The integer types set the first limits: port 70000 or 256 connections already fail while
// reading, whereas 0 fits the type and is left for validate to refuse. The groups of a server are
// written as [server.group.<name>] before the next [[server]] starts, which keeps them with their
// own server.
constexpr auto server_fields = std::to_array<Field<Server>>({
    RV_FIELD(Server, name, read_text(n), w.text(k, v)),
    RV_FIELD(Server, host, read_text(n), w.text(k, v)),
    RV_FIELD(Server, port, read_uint<std::uint16_t>(n), w.integer(k, v)),
    RV_FIELD(Server, tls, read_enum<Tls>(n), w.text(k, keyword(v))),
    RV_FIELD(Server, auth, read_enum<Auth>(n), w.text(k, keyword(v))),
    RV_FIELD(Server, auth_when, read_enum<AuthWhen>(n), w.text(k, keyword(v))),
    RV_FIELD(Server, username, read_text(n), if (v) w.text(k, *v)),
    RV_FIELD(Server, connections, read_uint<std::uint8_t>(n), w.integer(k, v)),
    RV_FIELD(Server, identity, read_text(n), if (v) w.text(k, *v)),
    RV_FIELD(Server, max_post_bytes, read_uint<std::uint32_t>(n), if (v) w.integer(k, *v)),
    // Written only when off: on is the default.
    RV_FIELD(Server, compress, read_bool(n), if (!v) w.boolean(k, false)),
    RV_TABLES(Server, group, read_groups(n),
              for (const auto& [name, g] : v) write_table(w, under(under(at, k), name), g, group_fields)),
});

Read<Server> read_server(const toml::node& v) { return read_fields(v, "struct Server", server_fields); }

// Every row here has tables of its own, so the first pass of write_fields writes nothing at the
// top level. A plain top-level setting added later would be written ahead of all the tables.
constexpr auto config_fields = std::to_array<Field<Config>>({
    RV_TABLES(Config, ui, read_ui(n), write_table(w, under(at, k), v, ui_fields)),
    RV_TABLES(Config, spell, read_spell(n), write_table(w, under(at, k), v, spell_fields)),
    RV_TABLES(Config, storage, read_storage(n), write_table(w, under(at, k), v, storage_fields)),
    RV_TABLES(Config, sync, read_sync(n), write_table(w, under(at, k), v, sync_fields)),
    RV_TABLES(Config, colors, read_colors(n), write_table(w, under(at, k), v, colors_fields)),
    RV_TABLES(Config, identity, read_list<Identity>(n, read_identity),
              for (const auto& id : v) write_table(w, under(at, k), id, identity_fields, true)),
    RV_TABLES(Config, server, read_list<Server>(n, read_server),
              for (const auto& s : v) write_table(w, under(at, k), s, server_fields, true)),
});

// The readers and row tables stand leaf first because each table names the readers and tables of
// its nested records, which must be declared before it.
Read<Config> read_config(const toml::node& v) { return read_fields(v, "struct Config", config_fields); }

#undef RV_TABLES
#undef RV_FIELD
#undef RV_ROW

// The root has no header, so this calls write_fields with an empty path instead of write_table. It
// returns the Writer so that save can ask about lossy values before it takes the text.
Writer write_config(const Config& c) {
    Writer w;
    write_fields(w, {}, c, config_fields);
    return w;
}

// Trims by the Unicode White_Space set, so a name made only of no-break spaces is blank too, while
// one holding a zero-width space (U+200B) is not.
bool blank(std::string_view s) { return text::trim(s).empty(); }

std::string quote_dq(std::string_view s) { return "\"" + std::string(s) + "\""; }

}  // namespace

// ---------------------------------------------------------------- text conversion

std::expected<Config, TomlError> Config::from_toml(std::string_view text) {
    // Broken TOML syntax fails here; a wrong type or an unknown word fails in read_config and is
    // then framed with the text to show its place. Rules between records, such as unique names,
    // are not checked until validate.
    auto doc = parse_document(text);
    if (!doc) return std::unexpected(std::move(doc.error()));
    auto config = read_config(*doc);
    if (!config) return std::unexpected(frame_error(text, std::move(config.error())));
    return std::move(*config);
}

// Neither adds the header comment nor reports values that are not UTF-8; save does both.
std::string Config::to_toml() const { return write_config(*this).take(); }

// The path is only put into the error; no file is opened here.
std::expected<Config, ConfigError> Config::parse(std::string_view text, const std::filesystem::path& path) {
    auto config = from_toml(text);
    if (!config) return std::unexpected(ConfigError(ConfigError::Parse{path, std::move(config.error())}));
    return std::move(*config);
}

// ---------------------------------------------------------------- the file

std::expected<Config::Loaded, ConfigError> Config::load(const std::filesystem::path& path) {
    // Starts at the defaults and keeps them when there is no file, so a first start works without
    // one.
    Config config;
    std::string text;
    std::error_code ec = file_util::read_file(path, text);
    if (ec == std::errc::no_such_file_or_directory) {
        // The path is escaped because a file name may hold line breaks or control characters.
        log::get("rv_config")->info("no config file; using defaults path={}", log::escape_for_log(path.string()));
    } else if (ec) {
        return std::unexpected(ConfigError(ConfigError::Io{path, ec}));
    } else if (!text::is_valid_utf8(text)) {
        // Bad encoding is reported as an input error with a system error code, not as a parse
        // error, since the TOML reader has not seen the text.
        return std::unexpected(
            ConfigError(ConfigError::Io{path, std::make_error_code(std::errc::illegal_byte_sequence)}));
    } else {
        auto parsed = parse(text, path);
        if (!parsed) return std::unexpected(std::move(parsed.error()));
        config = std::move(*parsed);
    }
    // Runs on defaults as well as on a file that was read. An error discards the settings, while
    // warnings go back to the caller beside them.
    auto warnings = config.validate();
    if (!warnings) return std::unexpected(std::move(warnings.error()));
    return Loaded{std::move(config), std::move(*warnings)};
}

std::expected<void, ConfigError> Config::save(const std::filesystem::path& path) const {
    // The text is complete in memory before the file is touched, so a refused value leaves the old
    // settings in place. validate is not called: a caller can save settings that load will then
    // refuse.
    Writer w = write_config(*this);
    // A value that is not valid UTF-8 cannot be written as TOML text; saving it
    // altered would silently change the settings.
    if (w.lossy())
        return std::unexpected(
            ConfigError(ConfigError::Io{path, std::make_error_code(std::errc::illegal_byte_sequence), true}));
    std::string text(config_header);
    text += "\n\n";
    text += w.out();
    // The third member of Io is set for both failures in save and left out in load, which tells
    // the two kinds apart.
    if (std::error_code ec = file_util::write_file_replacing(path, text))
        return std::unexpected(ConfigError(ConfigError::Io{path, ec, true}));
    return {};
}

// ---------------------------------------------------------------- validation and lookups

std::string ConfigWarning::text() const {
    if (const auto* w = std::get_if<UsernameIgnored>(&kind))
        return "server '" + w->server + "': `username` is only used with auth = \"user-pass\" and will be ignored";
    // Relies on kind having no alternatives beyond these two: with a third one, std::get would
    // throw here until it got a branch of its own.
    const auto& w = std::get<ImplicitTlsOnPlainPort>(kind);
    return fmt::format("server '{}': tls = \"implicit\" on port {}, which is normally plain NNTP", w.server, w.port);
}

// Stops at the first error but collects all the warnings on the way. The sets hold views of names
// inside this Config, which stays unchanged while they are in use.
std::expected<std::vector<ConfigWarning>, ConfigError> Config::validate() const {
    auto fail = [](std::string message) {
        return std::unexpected(ConfigError(ConfigError::Invalid{std::move(message)}));
    };
    // Names seen so far, so that long lists stay linear.
    std::unordered_set<std::string_view> identities;
    for (const Identity& id : identity) {
        if (blank(id.name)) return fail("an [[identity]] has no name");
        // insert reports false when the name is already there. Names are compared byte by byte, so
        // "Work" and "work" are two identities.
        if (!identities.insert(id.name).second) return fail("duplicate identity '" + id.name + "'");
    }
    // Needs the complete set, so the loop over identities must stay ahead of the one over servers.
    auto known_identity = [&](const std::string& name) { return identities.contains(name); };
    std::vector<ConfigWarning> warnings;
    std::unordered_set<std::string_view> servers;
    for (const Server& s : server) {
        if (blank(s.name)) return fail("a [[server]] has no name");
        if (!servers.insert(s.name).second) return fail("duplicate server '" + s.name + "'");
        // Built only after the name has passed its checks, so the messages below can point to
        // exactly one server.
        const std::string prefix = "server '" + s.name + "'";
        if (blank(s.host)) return fail(prefix + " has no host");
        if (s.port == 0) return fail(prefix + " has port 0");
        if (s.connections == 0) return fail(prefix + " needs at least 1 connection");
        if (s.auth == Auth::UserPass) {
            // A username that is present but empty counts as missing.
            if (!s.username || s.username->empty())
                return fail(prefix + " uses auth = " + quote_dq("user-pass") + " but has no username");
        } else if (s.username) {
            // Only a warning: the setting has no effect with this kind of login, and the username
            // stays in the settings.
            warnings.push_back(ConfigWarning::UsernameIgnored{s.name});
        }
        // Port 119 is the standard port for plain NNTP and 563 the one for NNTP over TLS. A server
        // may still be set up differently, so this does not fail.
        if (s.tls == Tls::Implicit && s.port == 119)
            warnings.push_back(ConfigWarning::ImplicitTlsOnPlainPort{s.name, s.port});
        // A server without an identity is fine, but a name that matches none would make
        // identity_for return null.
        if (s.identity && !known_identity(*s.identity))
            return fail(prefix + ": server refers to unknown identity '" + *s.identity + "'");
        // The groups are ordered by name, so of several bad references the alphabetically first
        // group is reported, wherever it stands in the file.
        for (const auto& [group_name, g] : s.group)
            if (g.identity && !known_identity(*g.identity))
                return fail(prefix + ": group '" + group_name + "' refers to unknown identity '" + *g.identity + "'");
    }
    return warnings;
}

// Compares names exactly and returns a pointer into the server vector, or null. The pointer is
// invalid once that vector is reallocated or the Config goes away.
const Server* Config::find_server(std::string_view name) const {
    for (const auto& s : server)
        if (s.name == name) return &s;
    return nullptr;
}

// The group's choice beats the server's. With server identity "work" and group identity "anon" the
// result is "anon"; a group without one, or not listed at all, gets "work".
const Identity* Config::identity_for(std::string_view server_name, std::string_view group_name) const {
    std::optional<std::string> wanted;
    if (const Server* s = find_server(server_name)) {
        // The map is searched by std::string, so the view has to be copied for the lookup.
        auto g = s->group.find(std::string(group_name));
        if (g != s->group.end() && g->second.identity) wanted = g->second.identity;
        else if (s->identity) wanted = s->identity;
    }
    // Nothing was chosen, or the server is unknown: the first identity is the default, so the
    // order of the list matters. Null here means there are no identities at all.
    if (!wanted) return identity.empty() ? nullptr : &identity.front();
    for (const auto& id : identity)
        if (id.name == *wanted) return &id;
    // A name was chosen but doesn't exist. Null is returned rather than the default, so that
    // nobody gets an identity they did not pick.
    return nullptr;
}

// Goes from narrow to wide: the group, then the identity that applies to it, then the first
// general language, and finally no value. The server has no language of its own and counts only
// through its identity.
std::optional<std::string> Config::spell_language_for(std::string_view server_name,
                                                      std::string_view group_name) const {
    if (const Server* s = find_server(server_name)) {
        auto g = s->group.find(std::string(group_name));
        if (g != s->group.end() && g->second.spell_language) return g->second.spell_language;
    }
    // For an unknown server identity_for gives the first identity, so that identity's language
    // still comes ahead of the general list.
    if (const Identity* id = identity_for(server_name, group_name); id && id->spell_language)
        return id->spell_language;
    if (!spell.languages.empty()) return spell.languages.front();
    return std::nullopt;
}

// ---------------------------------------------------------------- presets

Server Server::preset_plain() {
    Server s;
    s.name = "Mixmin";
    s.host = "news.mixmin.net";
    s.port = 119;
    s.tls = Tls::None;
    s.auth = Auth::Passphrase;
    s.auth_when = AuthWhen::OnDemand;
    s.connections = 3;
    // 20480 bytes are 20 KiB.
    s.max_post_bytes = 20480;
    return s;
}

// This one fails validate until a username is filled in, because it uses UserPass and sets none.
// The other preset passes as it is: its kind of login does not require a username.
Server Server::preset_tls() {
    Server s;
    s.name = "eternal-september";
    s.host = "news.eternal-september.org";
    s.port = 563;
    s.tls = Tls::Implicit;
    s.auth = Auth::UserPass;
    s.auth_when = AuthWhen::Always;
    s.connections = 3;
    return s;
}

// Builds new values on each call, so a caller can edit them freely. The plain server comes first.
std::array<Server, 2> Server::presets() { return {preset_plain(), preset_tls()}; }

}  // namespace rv
