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

// ---------------------------------------------------------------- keys in declaration order

constexpr std::array<std::string_view, 7> config_keys = {"ui",     "spell",    "storage", "sync",
                                                         "colors", "identity", "server"};
constexpr std::array<std::string_view, 20> ui_keys = {
    "theme",         "layout",           "font_interface",    "font_groups",     "font_articles",
    "font_message",  "font_compose",     "wrap_column",       "quote_wrap_column", "date_format",
    "time_format",   "reopen_last_group", "collapse_threads", "sort",            "sort_ascending",
    "threaded",      "show_filtered",    "show_images",       "skip_quotes",     "save_folder"};
constexpr std::array<std::string_view, 2> font_keys = {"family", "size"};
constexpr std::array<std::string_view, 7> spell_keys = {"enabled",       "as_you_type",       "languages",
                                                        "dictionary_dirs", "check_subject", "check_before_send",
                                                        "skip_all_caps"};
constexpr std::array<std::string_view, 3> storage_keys = {"purge_after_days", "keep_flagged",
                                                          "initial_fetch_days"};
constexpr std::array<std::string_view, 2> sync_keys = {"auto_check", "check_every_minutes"};
constexpr std::array<std::string_view, 4> colors_keys = {"dark", "light", "base_theme", "override_theme"};
constexpr std::array<std::string_view, 4> choice_keys = {"base", "overrides", "base_edits", "override_edits"};
constexpr std::array<std::string_view, 3> base_theme_keys = {"name", "mode", "colors"};
constexpr std::array<std::string_view, 2> override_theme_keys = {"name", "items"};
constexpr std::array<std::string_view, 6> identity_keys = {"name",           "from",          "reply_to",
                                                           "organization", "signature_file", "spell_language"};
constexpr std::array<std::string_view, 12> server_keys = {
    "name",        "host",     "port",           "tls",      "auth",  "auth_when",
    "username",    "connections", "identity",    "max_post_bytes", "compress", "group"};
constexpr std::array<std::string_view, 4> group_keys = {"subscribed", "identity", "purge_after_days",
                                                        "spell_language"};

// ---------------------------------------------------------------- readers

Read<FontSpec> read_font(const toml::node& v) {
    return read_record<FontSpec>(v, "struct FontSpec", font_keys, [](FontSpec& r, std::size_t i, const toml::node& n) -> Done {
        switch (i) {
            case 0: return assign(r.family, read_text(n));
            default: return assign(r.size, read_f32(n));
        }
    });
}

Read<UiConfig> read_ui(const toml::node& v) {
    return read_record<UiConfig>(v, "struct UiConfig", ui_keys, [](UiConfig& r, std::size_t i, const toml::node& n) -> Done {
        switch (i) {
            case 0: return assign(r.theme, read_enum<Theme>(n));
            case 1: return assign(r.layout, read_enum<Layout>(n));
            case 2: return assign(r.font_interface, read_font(n));
            case 3: return assign(r.font_groups, read_font(n));
            case 4: return assign(r.font_articles, read_font(n));
            case 5: return assign(r.font_message, read_font(n));
            case 6: return assign(r.font_compose, read_font(n));
            case 7: return assign(r.wrap_column, read_uint<std::uint16_t>(n));
            case 8: return assign(r.quote_wrap_column, read_uint<std::uint16_t>(n));
            case 9: return assign(r.date_format, read_text(n));
            case 10: return assign(r.time_format, read_text(n));
            case 11: return assign(r.reopen_last_group, read_bool(n));
            case 12: return assign(r.collapse_threads, read_bool(n));
            case 13: return assign(r.sort, read_text(n));
            case 14: return assign(r.sort_ascending, read_bool(n));
            case 15: return assign(r.threaded, read_bool(n));
            case 16: return assign(r.show_filtered, read_bool(n));
            case 17: return assign(r.show_images, read_bool(n));
            case 18: return assign(r.skip_quotes, read_bool(n));
            default: return assign(r.save_folder, read_path(n));
        }
    });
}

Read<SpellConfig> read_spell(const toml::node& v) {
    return read_record<SpellConfig>(v, "struct SpellConfig", spell_keys, [](SpellConfig& r, std::size_t i, const toml::node& n) -> Done {
        switch (i) {
            case 0: return assign(r.enabled, read_bool(n));
            case 1: return assign(r.as_you_type, read_bool(n));
            case 2: return assign(r.languages, read_list<std::string>(n, read_text));
            case 3: return assign(r.dictionary_dirs, read_list<std::filesystem::path>(n, read_path));
            case 4: return assign(r.check_subject, read_bool(n));
            case 5: return assign(r.check_before_send, read_bool(n));
            default: return assign(r.skip_all_caps, read_bool(n));
        }
    });
}

Read<StorageConfig> read_storage(const toml::node& v) {
    return read_record<StorageConfig>(v, "struct StorageConfig", storage_keys, [](StorageConfig& r, std::size_t i, const toml::node& n) -> Done {
        switch (i) {
            case 0: return assign(r.purge_after_days, read_uint<std::uint32_t>(n));
            case 1: return assign(r.keep_flagged, read_bool(n));
            default: return assign(r.initial_fetch_days, read_uint<std::uint32_t>(n));
        }
    });
}

Read<SyncConfig> read_sync(const toml::node& v) {
    return read_record<SyncConfig>(v, "struct SyncConfig", sync_keys, [](SyncConfig& r, std::size_t i, const toml::node& n) -> Done {
        switch (i) {
            case 0: return assign(r.auto_check, read_bool(n));
            default: return assign(r.check_every_minutes, read_uint<std::uint32_t>(n));
        }
    });
}

Read<ColorChoice> read_choice(const toml::node& v) {
    return read_record<ColorChoice>(v, "struct ColorChoice", choice_keys, [](ColorChoice& r, std::size_t i, const toml::node& n) -> Done {
        switch (i) {
            case 0: return assign(r.base, read_text(n));
            case 1: return assign(r.overrides, read_text(n));
            case 2: return assign(r.base_edits, read_text_table(n));
            default: return assign(r.override_edits, read_text_table(n));
        }
    });
}

Read<BaseTheme> read_base_theme(const toml::node& v) {
    return read_record<BaseTheme>(v, "struct BaseTheme", base_theme_keys, [](BaseTheme& r, std::size_t i, const toml::node& n) -> Done {
        switch (i) {
            case 0: return assign(r.name, read_text(n));
            case 1: return assign(r.mode, read_color_mode(n));
            default: return assign(r.colors, read_text_table(n));
        }
    });
}

Read<OverrideTheme> read_override_theme(const toml::node& v) {
    return read_record<OverrideTheme>(v, "struct OverrideTheme", override_theme_keys, [](OverrideTheme& r, std::size_t i, const toml::node& n) -> Done {
        switch (i) {
            case 0: return assign(r.name, read_text(n));
            default: return assign(r.items, read_text_table(n));
        }
    });
}

Read<ColorsConfig> read_colors(const toml::node& v) {
    return read_record<ColorsConfig>(v, "struct ColorsConfig", colors_keys, [](ColorsConfig& r, std::size_t i, const toml::node& n) -> Done {
        switch (i) {
            case 0: return assign(r.dark, read_choice(n));
            case 1: return assign(r.light, read_choice(n));
            case 2: return assign(r.base_theme, read_list<BaseTheme>(n, read_base_theme));
            default: return assign(r.override_theme, read_list<OverrideTheme>(n, read_override_theme));
        }
    });
}

Read<Identity> read_identity(const toml::node& v) {
    return read_record<Identity>(v, "struct Identity", identity_keys, [](Identity& r, std::size_t i, const toml::node& n) -> Done {
        switch (i) {
            case 0: return assign(r.name, read_text(n));
            case 1: return assign(r.from, read_text(n));
            case 2: return assign(r.reply_to, read_text(n));
            case 3: return assign(r.organization, read_text(n));
            case 4: return assign(r.signature_file, read_path(n));
            default: return assign(r.spell_language, read_text(n));
        }
    });
}

Read<GroupConfig> read_group_config(const toml::node& v) {
    return read_record<GroupConfig>(v, "struct GroupConfig", group_keys, [](GroupConfig& r, std::size_t i, const toml::node& n) -> Done {
        switch (i) {
            case 0: return assign(r.subscribed, read_bool(n));
            case 1: return assign(r.identity, read_text(n));
            case 2: return assign(r.purge_after_days, read_uint<std::uint32_t>(n));
            default: return assign(r.spell_language, read_text(n));
        }
    });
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
    return read_record<Server>(v, "struct Server", server_keys, [](Server& r, std::size_t i, const toml::node& n) -> Done {
        switch (i) {
            case 0: return assign(r.name, read_text(n));
            case 1: return assign(r.host, read_text(n));
            case 2: return assign(r.port, read_uint<std::uint16_t>(n));
            case 3: return assign(r.tls, read_enum<Tls>(n));
            case 4: return assign(r.auth, read_enum<Auth>(n));
            case 5: return assign(r.auth_when, read_enum<AuthWhen>(n));
            case 6: return assign(r.username, read_text(n));
            case 7: return assign(r.connections, read_uint<std::uint8_t>(n));
            case 8: return assign(r.identity, read_text(n));
            case 9: return assign(r.max_post_bytes, read_uint<std::uint32_t>(n));
            case 10: return assign(r.compress, read_bool(n));
            default: return assign(r.group, read_groups(n));
        }
    });
}

Read<Config> read_config(const toml::node& v) {
    return read_record<Config>(v, "struct Config", config_keys, [](Config& r, std::size_t i, const toml::node& n) -> Done {
        switch (i) {
            case 0: return assign(r.ui, read_ui(n));
            case 1: return assign(r.spell, read_spell(n));
            case 2: return assign(r.storage, read_storage(n));
            case 3: return assign(r.sync, read_sync(n));
            case 4: return assign(r.colors, read_colors(n));
            case 5: return assign(r.identity, read_list<Identity>(n, read_identity));
            default: return assign(r.server, read_list<Server>(n, read_server));
        }
    });
}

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
