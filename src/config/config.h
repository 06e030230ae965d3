// The settings records and the settings file ("ravlo.toml").
//
// Every record is a plain value with a default for every key. The file is
// read whole (any fault ends the read with one error) and written whole
// through a temporary file, so it is never left half written.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "config/error.h"

namespace rv {

// ---------------------------------------------------------------- enumerations

enum class Theme { Light, Dark, Automatic };
enum class Layout { ThreePane, Wide };
enum class ColorMode { Dark, Light };
enum class Tls { None, Implicit, Starttls };
enum class Auth { None, UserPass, Passphrase };
enum class AuthWhen { OnDemand, Always };

// ---------------------------------------------------------------- window settings

struct FontSpec {
    std::optional<std::string> family;  // "monospace" names the built-in fixed-width family
    std::optional<float> size;

    bool operator==(const FontSpec&) const = default;
};

struct UiConfig {
    // The sort columns the article list understands, in its own order; any
    // other `sort` text means "date", descending.
    static constexpr std::array<std::string_view, 7> sort_names = {
        "flags", "subject", "from", "date", "started", "lines", "number"};

    Theme theme = Theme::Automatic;
    Layout layout = Layout::ThreePane;
    FontSpec font_interface;
    FontSpec font_groups;
    FontSpec font_articles;
    FontSpec font_message{"monospace", 13.0f};
    FontSpec font_compose{"monospace", 13.0f};
    std::uint16_t wrap_column = 72;
    std::uint16_t quote_wrap_column = 72;
    std::optional<std::string> date_format;
    std::optional<std::string> time_format;
    bool reopen_last_group = false;
    bool collapse_threads = false;
    std::string sort = "date";
    bool sort_ascending = false;
    bool threaded = true;
    bool show_filtered = false;
    bool show_images = true;
    bool skip_quotes = false;
    std::optional<std::filesystem::path> save_folder;

    bool operator==(const UiConfig&) const = default;
};

// ---------------------------------------------------------------- spelling, storage, checks

struct SpellConfig {
    bool enabled = true;
    bool as_you_type = true;
    std::vector<std::string> languages;
    std::vector<std::filesystem::path> dictionary_dirs;
    bool check_subject = true;
    bool check_before_send = false;
    bool skip_all_caps = true;

    bool operator==(const SpellConfig&) const = default;
};

struct StorageConfig {
    std::uint32_t purge_after_days = 14;  // 0 keeps articles without limit
    bool keep_flagged = true;
    std::uint32_t initial_fetch_days = 14;

    bool operator==(const StorageConfig&) const = default;
};

struct SyncConfig {
    bool auto_check = false;
    std::uint32_t check_every_minutes = 15;  // 0 is taken as 1

    bool operator==(const SyncConfig&) const = default;
};

// ---------------------------------------------------------------- colours

// Text key to text value, ordered by key byte by byte.
using TextTable = std::map<std::string, std::string>;

struct ColorChoice {
    std::string base;
    std::string overrides;
    TextTable base_edits;
    TextTable override_edits;

    bool operator==(const ColorChoice&) const = default;
};

struct BaseTheme {
    std::string name;
    ColorMode mode = ColorMode::Dark;
    TextTable colors;

    bool operator==(const BaseTheme&) const = default;
};

struct OverrideTheme {
    std::string name;
    TextTable items;

    bool operator==(const OverrideTheme&) const = default;
};

struct ColorsConfig {
    ColorChoice dark;
    ColorChoice light;
    std::vector<BaseTheme> base_theme;
    std::vector<OverrideTheme> override_theme;

    bool operator==(const ColorsConfig&) const = default;
};

// ---------------------------------------------------------------- identities and servers

struct Identity {
    std::string name;
    std::string from;
    std::optional<std::string> reply_to;
    std::optional<std::string> organization;
    std::optional<std::filesystem::path> signature_file;  // relative to the settings folder
    std::optional<std::string> spell_language;

    bool operator==(const Identity&) const = default;

    // A name that is not blank and a From whose address holds an at sign.
    // (Defined by the application package, beside the From helpers.)
    bool is_usable() const;
};

struct GroupConfig {
    bool subscribed = true;
    std::optional<std::string> identity;
    std::optional<std::uint32_t> purge_after_days;
    std::optional<std::string> spell_language;

    bool operator==(const GroupConfig&) const = default;
};

// No server record holds a password: secrets live in the credential store,
// looked up by the server's name.
struct Server {
    std::string name;
    std::string host;
    std::uint16_t port = 119;
    Tls tls = Tls::None;
    Auth auth = Auth::None;
    AuthWhen auth_when = AuthWhen::OnDemand;
    std::optional<std::string> username;
    std::uint8_t connections = 3;
    std::optional<std::string> identity;
    std::optional<std::uint32_t> max_post_bytes;
    bool compress = true;
    std::map<std::string, GroupConfig> group;  // ordered by group name, byte by byte

    bool operator==(const Server&) const = default;

    // The built-in presets of two public news servers.
    static Server preset_plain();
    static Server preset_tls();
    static std::array<Server, 2> presets();
};

// ---------------------------------------------------------------- validation

struct ConfigWarning {
    struct UsernameIgnored {
        std::string server;
        bool operator==(const UsernameIgnored&) const = default;
    };
    struct ImplicitTlsOnPlainPort {
        std::string server;
        std::uint16_t port = 0;
        bool operator==(const ImplicitTlsOnPlainPort&) const = default;
    };

    std::variant<UsernameIgnored, ImplicitTlsOnPlainPort> kind;

    template <class V>
        requires std::is_constructible_v<std::variant<UsernameIgnored, ImplicitTlsOnPlainPort>, V&&>
    ConfigWarning(V&& v) : kind(std::forward<V>(v)) {}

    bool operator==(const ConfigWarning&) const = default;
    std::string text() const;
};

// ---------------------------------------------------------------- the settings file

struct Config {
    UiConfig ui;
    SpellConfig spell;
    StorageConfig storage;
    SyncConfig sync;
    ColorsConfig colors;
    std::vector<Identity> identity;  // the first one is the default identity
    std::vector<Server> server;

    bool operator==(const Config&) const = default;

    struct Loaded;

    // Reads, parses and validates the settings file. A missing file gives the
    // default Config (and one info log event).
    static std::expected<Loaded, ConfigError> load(const std::filesystem::path& path);

    // Writes the whole file through "<name>.toml.tmp" beside it, flushed to
    // disk, then renamed over the file. Missing folders are created.
    std::expected<void, ConfigError> save(const std::filesystem::path& path) const;

    // The text of a settings file as a Config; failures carry the path.
    static std::expected<Config, ConfigError> parse(std::string_view text,
                                                    const std::filesystem::path& path);

    // Settings text to Config and back; to_toml writes no header comment.
    static std::expected<Config, TomlError> from_toml(std::string_view text);
    std::string to_toml() const;

    // The first fault as ConfigError::Invalid, else the warnings in the order found.
    std::expected<std::vector<ConfigWarning>, ConfigError> validate() const;

    // The first server of that exact name, or nullptr.
    // (Named find_server because `server` is the list of servers.)
    const Server* find_server(std::string_view name) const;

    // The identity to post with in a group of a server, or nullptr.
    const Identity* identity_for(std::string_view server_name, std::string_view group_name) const;

    // The spelling language for a group of a server, if any.
    std::optional<std::string> spell_language_for(std::string_view server_name,
                                                  std::string_view group_name) const;
};

struct Config::Loaded {
    Config config;
    std::vector<ConfigWarning> warnings;
};

// The comment line at the top of every written settings file.
inline constexpr std::string_view config_header =
    "# Ravlo configuration. See PLAN.md \u00a7" "5 for the format.";

}  // namespace rv
