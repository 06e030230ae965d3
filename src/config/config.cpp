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

// One entry of a settings record: its key and how its value is read into
// the record.
template <class T>
struct Field {
    std::string_view key;
    Done (*read)(T& record, const toml::node& value);
};

// The row of the record's field `name`, under the key of the same name, its
// value read by `reader` (an expression of the node `n`). Key and field can't
// part ways.
#define RV_FIELD(Record, name, reader) \
    Field<Record> { #name, [](Record& r, const toml::node& n) -> Done { return assign(r.name, reader); } }

// A record read by its rows, the keys in the order the rows give them.
template <class T, std::size_t N>
Read<T> read_fields(const toml::node& v, std::string_view expecting, const std::array<Field<T>, N>& fields) {
    std::array<std::string_view, N> keys;
    for (std::size_t i = 0; i < N; ++i) keys[i] = fields[i].key;
    return read_record<T>(v, expecting, keys,
                          [&](T& r, std::size_t i, const toml::node& n) { return fields[i].read(r, n); });
}

// ---------------------------------------------------------------- readers

Read<FontSpec> read_font(const toml::node& v) {
    static constexpr auto fields = std::to_array<Field<FontSpec>>({
        RV_FIELD(FontSpec, family, read_text(n)),
        RV_FIELD(FontSpec, size, read_f32(n)),
    });
    return read_fields(v, "struct FontSpec", fields);
}

Read<UiConfig> read_ui(const toml::node& v) {
    static constexpr auto fields = std::to_array<Field<UiConfig>>({
        RV_FIELD(UiConfig, theme, read_enum<Theme>(n)),
        RV_FIELD(UiConfig, layout, read_enum<Layout>(n)),
        RV_FIELD(UiConfig, font_interface, read_font(n)),
        RV_FIELD(UiConfig, font_groups, read_font(n)),
        RV_FIELD(UiConfig, font_articles, read_font(n)),
        RV_FIELD(UiConfig, font_message, read_font(n)),
        RV_FIELD(UiConfig, font_compose, read_font(n)),
        RV_FIELD(UiConfig, wrap_column, read_uint<std::uint16_t>(n)),
        RV_FIELD(UiConfig, quote_wrap_column, read_uint<std::uint16_t>(n)),
        RV_FIELD(UiConfig, date_format, read_text(n)),
        RV_FIELD(UiConfig, time_format, read_text(n)),
        RV_FIELD(UiConfig, reopen_last_group, read_bool(n)),
        RV_FIELD(UiConfig, collapse_threads, read_bool(n)),
        RV_FIELD(UiConfig, sort, read_text(n)),
        RV_FIELD(UiConfig, sort_ascending, read_bool(n)),
        RV_FIELD(UiConfig, threaded, read_bool(n)),
        RV_FIELD(UiConfig, show_filtered, read_bool(n)),
        RV_FIELD(UiConfig, show_images, read_bool(n)),
        RV_FIELD(UiConfig, skip_quotes, read_bool(n)),
        RV_FIELD(UiConfig, save_folder, read_path(n)),
    });
    return read_fields(v, "struct UiConfig", fields);
}

Read<SpellConfig> read_spell(const toml::node& v) {
    static constexpr auto fields = std::to_array<Field<SpellConfig>>({
        RV_FIELD(SpellConfig, enabled, read_bool(n)),
        RV_FIELD(SpellConfig, as_you_type, read_bool(n)),
        RV_FIELD(SpellConfig, languages, read_list<std::string>(n, read_text)),
        RV_FIELD(SpellConfig, dictionary_dirs, read_list<std::filesystem::path>(n, read_path)),
        RV_FIELD(SpellConfig, check_subject, read_bool(n)),
        RV_FIELD(SpellConfig, check_before_send, read_bool(n)),
        RV_FIELD(SpellConfig, skip_all_caps, read_bool(n)),
    });
    return read_fields(v, "struct SpellConfig", fields);
}

Read<StorageConfig> read_storage(const toml::node& v) {
    static constexpr auto fields = std::to_array<Field<StorageConfig>>({
        RV_FIELD(StorageConfig, purge_after_days, read_uint<std::uint32_t>(n)),
        RV_FIELD(StorageConfig, keep_flagged, read_bool(n)),
        RV_FIELD(StorageConfig, initial_fetch_days, read_uint<std::uint32_t>(n)),
    });
    return read_fields(v, "struct StorageConfig", fields);
}

Read<SyncConfig> read_sync(const toml::node& v) {
    static constexpr auto fields = std::to_array<Field<SyncConfig>>({
        RV_FIELD(SyncConfig, auto_check, read_bool(n)),
        RV_FIELD(SyncConfig, check_every_minutes, read_uint<std::uint32_t>(n)),
    });
    return read_fields(v, "struct SyncConfig", fields);
}

Read<ColorChoice> read_choice(const toml::node& v) {
    static constexpr auto fields = std::to_array<Field<ColorChoice>>({
        RV_FIELD(ColorChoice, base, read_text(n)),
        RV_FIELD(ColorChoice, overrides, read_text(n)),
        RV_FIELD(ColorChoice, base_edits, read_text_table(n)),
        RV_FIELD(ColorChoice, override_edits, read_text_table(n)),
    });
    return read_fields(v, "struct ColorChoice", fields);
}

Read<BaseTheme> read_base_theme(const toml::node& v) {
    static constexpr auto fields = std::to_array<Field<BaseTheme>>({
        RV_FIELD(BaseTheme, name, read_text(n)),
        RV_FIELD(BaseTheme, mode, read_color_mode(n)),
        RV_FIELD(BaseTheme, colors, read_text_table(n)),
    });
    return read_fields(v, "struct BaseTheme", fields);
}

Read<OverrideTheme> read_override_theme(const toml::node& v) {
    static constexpr auto fields = std::to_array<Field<OverrideTheme>>({
        RV_FIELD(OverrideTheme, name, read_text(n)),
        RV_FIELD(OverrideTheme, items, read_text_table(n)),
    });
    return read_fields(v, "struct OverrideTheme", fields);
}

Read<ColorsConfig> read_colors(const toml::node& v) {
    static constexpr auto fields = std::to_array<Field<ColorsConfig>>({
        RV_FIELD(ColorsConfig, dark, read_choice(n)),
        RV_FIELD(ColorsConfig, light, read_choice(n)),
        RV_FIELD(ColorsConfig, base_theme, read_list<BaseTheme>(n, read_base_theme)),
        RV_FIELD(ColorsConfig, override_theme, read_list<OverrideTheme>(n, read_override_theme)),
    });
    return read_fields(v, "struct ColorsConfig", fields);
}

Read<Identity> read_identity(const toml::node& v) {
    static constexpr auto fields = std::to_array<Field<Identity>>({
        RV_FIELD(Identity, name, read_text(n)),
        RV_FIELD(Identity, from, read_text(n)),
        RV_FIELD(Identity, reply_to, read_text(n)),
        RV_FIELD(Identity, organization, read_text(n)),
        RV_FIELD(Identity, signature_file, read_path(n)),
        RV_FIELD(Identity, spell_language, read_text(n)),
    });
    return read_fields(v, "struct Identity", fields);
}

Read<GroupConfig> read_group_config(const toml::node& v) {
    static constexpr auto fields = std::to_array<Field<GroupConfig>>({
        RV_FIELD(GroupConfig, subscribed, read_bool(n)),
        RV_FIELD(GroupConfig, identity, read_text(n)),
        RV_FIELD(GroupConfig, purge_after_days, read_uint<std::uint32_t>(n)),
        RV_FIELD(GroupConfig, spell_language, read_text(n)),
    });
    return read_fields(v, "struct GroupConfig", fields);
}

// A server's groups: group name to GroupConfig, ordered by name.
Read<std::map<std::string, GroupConfig>> read_groups(const toml::node& v) {
    const toml::table* table = v.as_table();
    if (!table) return std::unexpected(invalid_type(v, "a map"));
    std::map<std::string, GroupConfig> out;
    for (auto [key, node] : entries_in_file_order(*table)) {
        auto r = read_entry_value(key->str(), *node, read_group_config);
        if (!r) return std::unexpected(std::move(r.error()));
        out.insert_or_assign(std::string(key->str()), std::move(*r));
    }
    return out;
}

Read<Server> read_server(const toml::node& v) {
    static constexpr auto fields = std::to_array<Field<Server>>({
        RV_FIELD(Server, name, read_text(n)),
        RV_FIELD(Server, host, read_text(n)),
        RV_FIELD(Server, port, read_uint<std::uint16_t>(n)),
        RV_FIELD(Server, tls, read_enum<Tls>(n)),
        RV_FIELD(Server, auth, read_enum<Auth>(n)),
        RV_FIELD(Server, auth_when, read_enum<AuthWhen>(n)),
        RV_FIELD(Server, username, read_text(n)),
        RV_FIELD(Server, connections, read_uint<std::uint8_t>(n)),
        RV_FIELD(Server, identity, read_text(n)),
        RV_FIELD(Server, max_post_bytes, read_uint<std::uint32_t>(n)),
        RV_FIELD(Server, compress, read_bool(n)),
        RV_FIELD(Server, group, read_groups(n)),
    });
    return read_fields(v, "struct Server", fields);
}

Read<Config> read_config(const toml::node& v) {
    static constexpr auto fields = std::to_array<Field<Config>>({
        RV_FIELD(Config, ui, read_ui(n)),
        RV_FIELD(Config, spell, read_spell(n)),
        RV_FIELD(Config, storage, read_storage(n)),
        RV_FIELD(Config, sync, read_sync(n)),
        RV_FIELD(Config, colors, read_colors(n)),
        RV_FIELD(Config, identity, read_list<Identity>(n, read_identity)),
        RV_FIELD(Config, server, read_list<Server>(n, read_server)),
    });
    return read_fields(v, "struct Config", fields);
}

#undef RV_FIELD

// ---------------------------------------------------------------- writers

using toml_write::Writer;

void write_font(Writer& w, std::string_view name, const FontSpec& f) {
    w.table({"ui", name});
    if (f.family) w.text("family", *f.family);
    if (f.size) w.f32("size", *f.size);
}

void write_ui(Writer& w, const UiConfig& ui) {
    w.table({"ui"});
    w.text("theme", keyword(ui.theme));
    w.text("layout", keyword(ui.layout));
    w.integer("wrap_column", ui.wrap_column);
    w.integer("quote_wrap_column", ui.quote_wrap_column);
    if (ui.date_format) w.text("date_format", *ui.date_format);
    if (ui.time_format) w.text("time_format", *ui.time_format);
    w.boolean("reopen_last_group", ui.reopen_last_group);
    w.boolean("collapse_threads", ui.collapse_threads);
    w.text("sort", ui.sort);
    w.boolean("sort_ascending", ui.sort_ascending);
    w.boolean("threaded", ui.threaded);
    w.boolean("show_filtered", ui.show_filtered);
    w.boolean("show_images", ui.show_images);
    w.boolean("skip_quotes", ui.skip_quotes);
    if (ui.save_folder) w.path("save_folder", *ui.save_folder);
    write_font(w, "font_interface", ui.font_interface);
    write_font(w, "font_groups", ui.font_groups);
    write_font(w, "font_articles", ui.font_articles);
    write_font(w, "font_message", ui.font_message);
    write_font(w, "font_compose", ui.font_compose);
}

void write_spell(Writer& w, const SpellConfig& s) {
    w.table({"spell"});
    w.boolean("enabled", s.enabled);
    w.boolean("as_you_type", s.as_you_type);
    w.texts("languages", s.languages);
    w.paths("dictionary_dirs", s.dictionary_dirs);
    w.boolean("check_subject", s.check_subject);
    w.boolean("check_before_send", s.check_before_send);
    w.boolean("skip_all_caps", s.skip_all_caps);
}

void write_storage(Writer& w, const StorageConfig& s) {
    w.table({"storage"});
    w.integer("purge_after_days", s.purge_after_days);
    w.boolean("keep_flagged", s.keep_flagged);
    w.integer("initial_fetch_days", s.initial_fetch_days);
}

void write_sync(Writer& w, const SyncConfig& s) {
    w.table({"sync"});
    w.boolean("auto_check", s.auto_check);
    w.integer("check_every_minutes", s.check_every_minutes);
}

void write_text_table(Writer& w, const std::vector<std::string>& path, const TextTable& table) {
    w.table(path);
    for (const auto& [k, v] : table) w.text(k, v);
}

void write_choice(Writer& w, std::string_view mode, const ColorChoice& c) {
    w.table({"colors", mode});
    if (!c.base.empty()) w.text("base", c.base);
    if (!c.overrides.empty()) w.text("overrides", c.overrides);
    if (!c.base_edits.empty()) write_text_table(w, {"colors", std::string(mode), "base_edits"}, c.base_edits);
    if (!c.override_edits.empty())
        write_text_table(w, {"colors", std::string(mode), "override_edits"}, c.override_edits);
}

void write_colors(Writer& w, const ColorsConfig& c) {
    w.table({"colors"});
    write_choice(w, "dark", c.dark);
    write_choice(w, "light", c.light);
    for (const auto& t : c.base_theme) {
        w.table({"colors", "base_theme"}, true);
        w.text("name", t.name);
        w.text("mode", keyword(t.mode));
        write_text_table(w, {"colors", "base_theme", "colors"}, t.colors);
    }
    for (const auto& t : c.override_theme) {
        w.table({"colors", "override_theme"}, true);
        w.text("name", t.name);
        write_text_table(w, {"colors", "override_theme", "items"}, t.items);
    }
}

void write_identity(Writer& w, const Identity& id) {
    w.table({"identity"}, true);
    w.text("name", id.name);
    w.text("from", id.from);
    if (id.reply_to) w.text("reply_to", *id.reply_to);
    if (id.organization) w.text("organization", *id.organization);
    if (id.signature_file) w.path("signature_file", *id.signature_file);
    if (id.spell_language) w.text("spell_language", *id.spell_language);
}

void write_server(Writer& w, const Server& s) {
    w.table({"server"}, true);
    w.text("name", s.name);
    w.text("host", s.host);
    w.integer("port", s.port);
    w.text("tls", keyword(s.tls));
    w.text("auth", keyword(s.auth));
    w.text("auth_when", keyword(s.auth_when));
    if (s.username) w.text("username", *s.username);
    w.integer("connections", s.connections);
    if (s.identity) w.text("identity", *s.identity);
    if (s.max_post_bytes) w.integer("max_post_bytes", *s.max_post_bytes);
    if (!s.compress) w.boolean("compress", false);
    for (const auto& [name, g] : s.group) {
        w.table(std::vector<std::string>{"server", "group", name});
        w.boolean("subscribed", g.subscribed);
        if (g.identity) w.text("identity", *g.identity);
        if (g.purge_after_days) w.integer("purge_after_days", *g.purge_after_days);
        if (g.spell_language) w.text("spell_language", *g.spell_language);
    }
}

Writer write_config(const Config& c) {
    Writer w;
    write_ui(w, c.ui);
    write_spell(w, c.spell);
    write_storage(w, c.storage);
    write_sync(w, c.sync);
    write_colors(w, c.colors);
    for (const auto& id : c.identity) write_identity(w, id);
    for (const auto& s : c.server) write_server(w, s);
    return w;
}

bool blank(std::string_view s) { return text::trim(s).empty(); }

std::string quote_dq(std::string_view s) { return "\"" + std::string(s) + "\""; }

}  // namespace

// ---------------------------------------------------------------- text conversion

std::expected<Config, TomlError> Config::from_toml(std::string_view text) {
    auto doc = parse_document(text);
    if (!doc) return std::unexpected(std::move(doc.error()));
    auto config = read_config(*doc);
    if (!config) return std::unexpected(frame_error(text, std::move(config.error())));
    return std::move(*config);
}

std::string Config::to_toml() const { return write_config(*this).take(); }

std::expected<Config, ConfigError> Config::parse(std::string_view text, const std::filesystem::path& path) {
    auto config = from_toml(text);
    if (!config) return std::unexpected(ConfigError(ConfigError::Parse{path, std::move(config.error())}));
    return std::move(*config);
}

// ---------------------------------------------------------------- the file

std::expected<Config::Loaded, ConfigError> Config::load(const std::filesystem::path& path) {
    Config config;
    std::string text;
    std::error_code ec = file_util::read_file(path, text);
    if (ec == std::errc::no_such_file_or_directory) {
        log::get("rv_config")->info("no config file; using defaults path={}", log::escape_for_log(path.string()));
    } else if (ec) {
        return std::unexpected(ConfigError(ConfigError::Io{path, ec}));
    } else if (!text::is_valid_utf8(text)) {
        return std::unexpected(
            ConfigError(ConfigError::Io{path, std::make_error_code(std::errc::illegal_byte_sequence)}));
    } else {
        auto parsed = parse(text, path);
        if (!parsed) return std::unexpected(std::move(parsed.error()));
        config = std::move(*parsed);
    }
    auto warnings = config.validate();
    if (!warnings) return std::unexpected(std::move(warnings.error()));
    return Loaded{std::move(config), std::move(*warnings)};
}

std::expected<void, ConfigError> Config::save(const std::filesystem::path& path) const {
    Writer w = write_config(*this);
    // A value that is not valid UTF-8 cannot be written as TOML text; saving it
    // altered would silently change the settings.
    if (w.lossy())
        return std::unexpected(
            ConfigError(ConfigError::Io{path, std::make_error_code(std::errc::illegal_byte_sequence), true}));
    std::string text(config_header);
    text += "\n\n";
    text += w.out();
    if (std::error_code ec = file_util::write_file_replacing(path, text))
        return std::unexpected(ConfigError(ConfigError::Io{path, ec, true}));
    return {};
}

// ---------------------------------------------------------------- validation and lookups

std::string ConfigWarning::text() const {
    if (const auto* w = std::get_if<UsernameIgnored>(&kind))
        return "server '" + w->server + "': `username` is only used with auth = \"user-pass\" and will be ignored";
    const auto& w = std::get<ImplicitTlsOnPlainPort>(kind);
    return fmt::format("server '{}': tls = \"implicit\" on port {}, which is normally plain NNTP", w.server, w.port);
}

std::expected<std::vector<ConfigWarning>, ConfigError> Config::validate() const {
    auto fail = [](std::string message) {
        return std::unexpected(ConfigError(ConfigError::Invalid{std::move(message)}));
    };
    // Names seen so far, so that long lists stay linear.
    std::unordered_set<std::string_view> identities;
    for (const Identity& id : identity) {
        if (blank(id.name)) return fail("an [[identity]] has no name");
        if (!identities.insert(id.name).second) return fail("duplicate identity '" + id.name + "'");
    }
    auto known_identity = [&](const std::string& name) { return identities.contains(name); };
    std::vector<ConfigWarning> warnings;
    std::unordered_set<std::string_view> servers;
    for (const Server& s : server) {
        if (blank(s.name)) return fail("a [[server]] has no name");
        if (!servers.insert(s.name).second) return fail("duplicate server '" + s.name + "'");
        const std::string prefix = "server '" + s.name + "'";
        if (blank(s.host)) return fail(prefix + " has no host");
        if (s.port == 0) return fail(prefix + " has port 0");
        if (s.connections == 0) return fail(prefix + " needs at least 1 connection");
        if (s.auth == Auth::UserPass) {
            if (!s.username || s.username->empty())
                return fail(prefix + " uses auth = " + quote_dq("user-pass") + " but has no username");
        } else if (s.username) {
            warnings.push_back(ConfigWarning::UsernameIgnored{s.name});
        }
        if (s.tls == Tls::Implicit && s.port == 119)
            warnings.push_back(ConfigWarning::ImplicitTlsOnPlainPort{s.name, s.port});
        if (s.identity && !known_identity(*s.identity))
            return fail(prefix + ": server refers to unknown identity '" + *s.identity + "'");
        for (const auto& [group_name, g] : s.group)
            if (g.identity && !known_identity(*g.identity))
                return fail(prefix + ": group '" + group_name + "' refers to unknown identity '" + *g.identity + "'");
    }
    return warnings;
}

const Server* Config::find_server(std::string_view name) const {
    for (const auto& s : server)
        if (s.name == name) return &s;
    return nullptr;
}

const Identity* Config::identity_for(std::string_view server_name, std::string_view group_name) const {
    std::optional<std::string> wanted;
    if (const Server* s = find_server(server_name)) {
        auto g = s->group.find(std::string(group_name));
        if (g != s->group.end() && g->second.identity) wanted = g->second.identity;
        else if (s->identity) wanted = s->identity;
    }
    if (!wanted) return identity.empty() ? nullptr : &identity.front();
    for (const auto& id : identity)
        if (id.name == *wanted) return &id;
    return nullptr;
}

std::optional<std::string> Config::spell_language_for(std::string_view server_name,
                                                      std::string_view group_name) const {
    if (const Server* s = find_server(server_name)) {
        auto g = s->group.find(std::string(group_name));
        if (g != s->group.end() && g->second.spell_language) return g->second.spell_language;
    }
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
    s.max_post_bytes = 20480;
    return s;
}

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

std::array<Server, 2> Server::presets() { return {preset_plain(), preset_tls()}; }

}  // namespace rv
