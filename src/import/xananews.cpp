#include "import/xananews.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include "base/text.h"
#include "filters/legacy.h"

namespace rv {

std::string ImportError::text() const {
    struct Visitor {
        std::string operator()(const Read& e) const {
            return fmt::format("could not read {}: {}", e.path.string(), e.error);
        }
        std::string operator()(const Parse& e) const { return e.error.text(); }
        std::string operator()(const NotFound&) const {
            return fmt::format("no XanaNews settings found (expected HKEY_CURRENT_USER\\{})", xananews::key_path);
        }
        std::string operator()(const Registry& e) const {
            return fmt::format("could not read the registry: {}", e.error.text());
        }
    };
    return std::visit(Visitor{}, kind);
}

namespace xananews {

namespace {

// ---------------------------------------------------------------- files

// The whole file, or the text of why not. `regular_only` refuses anything
// but a plain file (a pipe or a device would block or never end).
std::expected<std::string, std::string> read_file(const std::filesystem::path& path, std::uintmax_t max_bytes,
                                                  bool regular_only) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int error = errno;
        ::close(fd);
        return std::unexpected(std::string(std::strerror(error)));
    }
    if (regular_only && !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::unexpected(std::string("not a regular file"));
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error = errno;
            ::close(fd);
            return std::unexpected(std::string(std::strerror(error)));
        }
        if (n == 0) break;
        if (bytes.size() + static_cast<std::size_t>(n) > max_bytes) {
            ::close(fd);
            return std::unexpected(std::string("file is too large"));
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

// ---------------------------------------------------------------- names

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool has_control(std::string_view s) {
    for (std::size_t pos = 0; pos < s.size();) {
        if (is_control(text::next_scalar(s, pos))) return true;
    }
    return false;
}

bool has_white_space(std::string_view s) {
    for (std::size_t pos = 0; pos < s.size();) {
        if (text::is_white_space(text::next_scalar(s, pos))) return true;
    }
    return false;
}

// A name as it can be shown in a note: control characters as U+FFFD.
std::string shown(std::string_view s) {
    std::string out;
    for (std::size_t pos = 0; pos < s.size();) {
        char32_t c = text::next_scalar(s, pos);
        text::append_utf8(out, is_control(c) ? text::replacement_char : c);
    }
    return out;
}

// ---------------------------------------------------------------- identities

// The display name and the address as one From value.
std::string make_from(std::string_view display, std::string_view address) {
    if (address.empty()) return std::string(display);
    if (display.empty()) return std::string(address);
    if (display.find_first_of("()<>[]:;@\\,.\"") == std::string_view::npos)
        return fmt::format("{} <{}>", display, address);
    std::string escaped;
    for (char c : display) {
        if (c == '\\') escaped += "\\\\";
        else if (c == '"') escaped += "\\\"";
        else escaped.push_back(c);
    }
    return fmt::format("\"{}\" <{}>", escaped, address);
}

// The file name part of an identity's signature file.
std::string signature_stem(std::string_view name) {
    std::string out;
    for (std::size_t pos = 0; pos < name.size();) {
        std::size_t start = pos;
        char32_t c = text::next_scalar(name, pos);
        if (c == '-' || text::is_alphanumeric(c)) out.append(name.substr(start, pos - start));
        else out.push_back('_');
    }
    return out.empty() ? std::string("signature") : out;
}

// A path that stays inside the settings folder: relative (no root, no
// drive letter) and without a ".." part, in either separator.
bool stays_inside(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.front() == '\\') return false;
    if (path.size() >= 2 && path[1] == ':' && ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z')))
        return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t sep = path.find_first_of("/\\", start);
        if (sep == std::string_view::npos) sep = path.size();
        if (path.substr(start, sep - start) == "..") return false;
        start = sep + 1;
    }
    return true;
}

std::string crlf_to_lf(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
        out.push_back(s[i]);
    }
    return out;
}

struct FlaggedIdentity {
    Identity identity;
    bool is_default = false;
};

void map_identities(const RegKey& root, ImportedSettings& out) {
    const RegKey* ids = root.child("identities");
    if (ids == nullptr || ids->subkeys.empty()) return;
    std::optional<std::string> default_name;
    if (const RegKey* globals = root.child("Globals")) default_name = globals->nonblank_string("Identity");

    std::vector<FlaggedIdentity> found;
    std::vector<std::string> used_stems;  // ASCII-folded, so no two files differ only in letter case
    for (const RegKey& key : ids->subkeys) {
        if (has_control(key.name)) {
            out.notes.push_back(
                fmt::format("Identity \"{}\" has control characters in its name; skipped", shown(key.name)));
            continue;
        }
        Identity id;
        id.name = key.name;
        std::string display(text::trim(key.nonblank_string("User Name").value_or("")));
        std::string address(text::trim(key.nonblank_string("EMail Address").value_or("")));
        id.from = make_from(display, address);
        if (address.empty())
            out.notes.push_back(
                fmt::format("Identity \"{}\" has no e-mail address; add one before posting", key.name));
        id.reply_to = key.nonblank_string("Reply Address");
        id.organization = key.nonblank_string("Organization");

        if (auto sig = key.nonblank_string("Signature")) {
            std::string stem = signature_stem(key.name);
            std::string unique = stem;
            for (int n = 2; std::ranges::find(used_stems, text::ascii_lower(unique)) != used_stems.end(); ++n)
                unique = fmt::format("{}-{}", stem, n);
            used_stems.push_back(text::ascii_lower(unique));
            std::filesystem::path path = "signatures/" + unique + ".txt";
            out.signatures.push_back(ImportedSignature{path, crlf_to_lf(*sig)});
            id.signature_file = path;
        } else if (auto file = key.nonblank_string("SigFile")) {
            // A path from elsewhere is only taken when it stays inside the
            // settings folder; the note names it either way.
            if (stays_inside(*file)) id.signature_file = std::filesystem::path(*file);
            out.notes.push_back(fmt::format("Identity \"{}\" uses the signature file {}; check that path works here",
                                            key.name, *file));
        }
        if (key.nonblank_string("XFace"))
            out.notes.push_back(fmt::format("Identity \"{}\" has an X-Face picture; not supported yet", key.name));

        bool is_default = default_name ? reg::same_name(key.name, *default_name) : key.int_value("Default").value_or(0) != 0;
        found.push_back(FlaggedIdentity{std::move(id), is_default});
    }
    std::ranges::stable_sort(found, [](const FlaggedIdentity& a, const FlaggedIdentity& b) {
        if (a.is_default != b.is_default) return a.is_default;
        return a.identity.name < b.identity.name;
    });
    for (auto& f : found) out.identities.push_back(std::move(f.identity));
}

// ---------------------------------------------------------------- accounts

std::uint16_t port_or(std::optional<std::int64_t> value, std::uint16_t fallback) {
    if (!value || *value < 0 || *value > 65535) return fallback;
    return static_cast<std::uint16_t>(*value);
}

void map_login(const RegKey& key, const std::string& account, Server& server, ImportedSettings& out) {
    auto user = key.string_value("Server Account Name");
    if (!user || user->empty()) return;
    auto password = key.string_value("Server Password");
    std::string no_password = fmt::format("{}: no password was saved in XanaNews; set it in Ravlo (Server menu)", account);
    if (!password) {
        server.auth = Auth::UserPass;
        server.username = *user;
        out.notes.push_back(no_password);
    } else if (*password == *user) {
        server.auth = Auth::Passphrase;
        out.passwords.push_back(ImportedPassword{account, *password});
    } else {
        server.auth = Auth::UserPass;
        server.username = *user;
        if (password->empty()) out.notes.push_back(no_password);
        else out.passwords.push_back(ImportedPassword{account, *password});
    }
    if (key.int_value("Always Authenticate").value_or(0) > 0) server.auth_when = AuthWhen::Always;
}

void map_account(const RegKey& root, const RegKey& key, const std::vector<std::string>& identity_names,
                 ImportedSettings& out) {
    std::string account = key.nonblank_string("Account Name").value_or(key.name);
    if (has_control(account)) {
        out.notes.push_back(fmt::format("Account \"{}\" has control characters in its name; skipped", shown(account)));
        return;
    }
    auto host = key.nonblank_string("Server Name");
    if (!host) {
        out.notes.push_back(fmt::format("Account \"{}\" has no server name; skipped", account));
        return;
    }
    Server server;
    server.name = account;
    server.host = std::string(text::trim(*host));
    server.tls = key.int_value("SSL Required").value_or(0) > 0 ? Tls::Implicit : Tls::None;
    server.port = server.tls == Tls::Implicit ? port_or(key.int_value("SSL Port"), 563)
                                              : port_or(key.int_value("NNTP Port"), 119);
    auto connections = key.int_value("Max Connections");
    server.connections = connections ? static_cast<std::uint8_t>(std::clamp<std::int64_t>(*connections, 1, 20)) : 4;
    server.identity = identity_ref(identity_names, key, fmt::format("Account \"{}\"", account), out.notes);
    server.compress = true;
    map_login(key, account, server, out);
    if (auto posting = key.nonblank_string("Posting Account Name"))
        out.notes.push_back(fmt::format("{}: XanaNews posted through account \"{}\"; Ravlo posts through the same server",
                                        account, *posting));

    if (const RegKey* groups = key.child("Subscribed Groups")) {
        for (const RegKey& g : groups->subkeys) {
            if (has_control(g.name) || has_white_space(g.name)) {
                out.notes.push_back(fmt::format("{}: the group name \"{}\" has white space or control characters; skipped",
                                                account, shown(g.name)));
                continue;
            }
            std::string context = fmt::format("{}: {}", account, g.name);
            GroupConfig config;
            config.subscribed = true;
            config.identity = identity_ref(identity_names, g, context, out.notes);
            auto override_sig = g.string_value("Signature Override");
            if (override_sig && *override_sig != "\x01" && !text::trim(*override_sig).empty())
                out.notes.push_back(fmt::format(
                    "{}: has its own signature in XanaNews; per-group signatures aren't supported yet", context));
            import_filters(root, g, account, g.name, out);
            server.group.insert_or_assign(g.name, std::move(config));
        }
    }
    import_filters(root, key, account, std::nullopt, out);
    out.servers.push_back(std::move(server));
}

void map_accounts(const RegKey& root, const std::vector<std::string>& identity_names, ImportedSettings& out) {
    const RegKey* accounts = root.child("accounts");
    if (accounts == nullptr) return;
    std::vector<std::pair<std::int64_t, const RegKey*>> order;
    for (const RegKey& k : accounts->subkeys)
        order.emplace_back(k.int_value("Sort Index").value_or(std::numeric_limits<std::int64_t>::max()), &k);
    std::ranges::stable_sort(order, {}, &std::pair<std::int64_t, const RegKey*>::first);
    for (auto& [index, key] : order) map_account(root, *key, identity_names, out);
}

}  // namespace

// ---------------------------------------------------------------- filters

bool conditions_equal(const std::vector<Condition>& a, const std::vector<Condition>& b) {
    return a.size() == b.size() && std::ranges::equal(a, b, [](const Condition& x, const Condition& y) {
               return x.field == y.field && x.op == y.op && x.case_sensitive == y.case_sensitive && x.value == y.value;
           });
}

bool filters_equal(const Filter& filter, const std::vector<Filter>& list) {
    return std::ranges::any_of(list, [&](const Filter& f) {
        return f.name == filter.name && f.enabled == filter.enabled && f.server == filter.server &&
               f.groups == filter.groups && f.match == filter.match && conditions_equal(f.conditions, filter.conditions) &&
               f.action == filter.action && f.whole_thread == filter.whole_thread;
    });
}

void import_filters(const RegKey& root, const RegKey& key, const std::optional<std::string>& server,
                    const std::optional<std::string>& group, ImportedSettings& settings) {
    const RegKey* definitions = root.child("filters");
    for (std::string_view list_name : {"Display Filters", "Active Filters"}) {
        const RegKey* list = key.child(list_name);
        if (list == nullptr) continue;
        for (const RegValue& v : list->values) {
            std::optional<std::string> definition;
            if (definitions != nullptr) definition = definitions->string_value(v.name);
            if (!definition) {
                settings.notes.push_back(
                    fmt::format("Filter \"{}\" is in use but isn't defined in XanaNews; skipped", v.name));
                continue;
            }
            auto parsed = legacy::parse_registry_filter(v.name, *definition);
            if (auto* note = std::get_if<legacy::FilterNote>(&parsed)) {
                if (std::ranges::find(settings.notes, note->text) == settings.notes.end())
                    settings.notes.push_back(note->text);
                continue;
            }
            Filter f = std::get<Filter>(std::move(parsed));
            f.server = server;
            f.groups.clear();
            if (group) f.groups.push_back(*group);
            if (!filters_equal(f, settings.filters.filter)) settings.filters.filter.push_back(std::move(f));
        }
    }
}

std::optional<std::string> identity_ref(const std::vector<std::string>& identity_names, const RegKey& key,
                                        std::string_view context, std::vector<std::string>& notes) {
    auto name = key.nonblank_string("Identity");
    if (!name) return std::nullopt;
    if (std::ranges::find(identity_names, *name) != identity_names.end()) return name;
    notes.push_back(fmt::format("{} used identity \"{}\", which doesn't exist; using the default", context, *name));
    return std::nullopt;
}

// ---------------------------------------------------------------- the mapping

ImportedSettings map_settings(const RegKey& root) {
    ImportedSettings out;
    if (auto dir = root.nonblank_string("Messagebase Directory")) out.messagebase_dir = std::filesystem::path(*dir);
    map_identities(root, out);
    std::vector<std::string> identity_names;
    for (const auto& id : out.identities) identity_names.push_back(id.name);
    map_accounts(root, identity_names, out);
    if (out.servers.empty()) out.notes.push_back("No news server accounts were found");
    if (const RegKey* globals = root.child("Globals")) import_filters(root, *globals, std::nullopt, std::nullopt, out);

    // Definitions that nothing names come over switched off.
    // The names are looked up in a set and each value read where it stands
    // (a key's value names are unique), so a key of many definitions costs
    // each one once.
    if (const RegKey* definitions = root.child("filters")) {
        std::unordered_set<std::string> named;
        for (const Filter& f : out.filters.filter) named.insert(f.name);
        for (const RegValue& v : definitions->values) {
            if (named.contains(v.name)) continue;
            auto text = reg::string_of(v.data);
            if (!text) continue;
            auto parsed = legacy::parse_registry_filter(v.name, *text);
            if (auto* f = std::get_if<Filter>(&parsed)) {
                f->enabled = false;
                f->server.reset();
                f->groups.clear();
                out.filters.filter.push_back(std::move(*f));
                named.insert(v.name);
            }
        }
    }
    return out;
}

// ---------------------------------------------------------------- the bozo bin

std::vector<std::filesystem::path> bozo_dirs(const ImportedSettings& settings) {
    std::vector<std::filesystem::path> dirs;
    if (settings.messagebase_dir) dirs.push_back(*settings.messagebase_dir);
    if (const char* local = std::getenv("LOCALAPPDATA"); local != nullptr && local[0] != '\0')
        dirs.push_back(std::filesystem::path(local) / "Woozle" / "XanaNews");
    return dirs;
}

std::optional<std::filesystem::path> load_bozo_bin(ImportedSettings& settings,
                                                   const std::vector<std::filesystem::path>& folders,
                                                   std::int64_t now) {
    for (const auto& folder : folders) {
        std::filesystem::path candidate = folder / "bozos.txt";
        std::error_code ec;
        auto status = std::filesystem::status(candidate, ec);
        if (ec || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) continue;
        auto bytes = read_file(candidate, max_bozo_bytes, true);
        if (!bytes) return std::nullopt;
        auto list = legacy::parse_bozo_list(reg::decode_text(*bytes), now);
        for (auto& b : list.bozos) settings.filters.bozo.push_back(std::move(b));
        for (auto& n : list.notes) settings.notes.push_back(std::move(n));
        return candidate;
    }
    return std::nullopt;
}

void read_bozo_bin(ImportedSettings& settings, const std::vector<std::filesystem::path>& folders) {
    std::int64_t now = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::time(nullptr)));
    if (auto path = load_bozo_bin(settings, folders, now)) {
        std::error_code ec;
        auto full = std::filesystem::absolute(*path, ec);
        settings.notes.push_back(fmt::format("Bozo bin read from {}", (ec ? *path : full).string()));
    } else {
        settings.notes.push_back(
            "No bozos.txt found, so no bozo bin was imported (with a .reg export, put a copy of XanaNews' "
            "bozos.txt beside it)");
    }
}

// ---------------------------------------------------------------- the two sources

bool is_installed() { return registry::open_current_user(key_path).has_value(); }

std::expected<ImportedSettings, ImportError> import_registry() {
    auto tree = reg::read_key_tree(key_path);
    if (!tree) {
        if (tree.error().not_found) return std::unexpected(ImportError::NotFound{});
        return std::unexpected(ImportError::Registry{tree.error()});
    }
    ImportedSettings settings = map_settings(*tree);
    read_bozo_bin(settings, bozo_dirs(settings));
    return settings;
}

std::expected<ImportedSettings, ImportError> import_reg_file(const std::filesystem::path& path) {
    auto bytes = read_file(path, max_export_bytes, false);
    if (!bytes) return std::unexpected(ImportError::Read{path, bytes.error()});
    auto root = reg::parse(reg::decode_text(*bytes));
    if (!root) return std::unexpected(ImportError::Parse{root.error()});
    const RegKey* key = root->find_path(fmt::format("HKEY_CURRENT_USER\\{}", key_path));
    if (key == nullptr) return std::unexpected(ImportError::NotFound{});
    ImportedSettings settings = map_settings(*key);
    std::vector<std::filesystem::path> folders{path.parent_path()};
    for (auto& d : bozo_dirs(settings)) folders.push_back(std::move(d));
    read_bozo_bin(settings, folders);
    return settings;
}

// ---------------------------------------------------------------- merging

std::vector<std::string> merge_into(Config& settings, const ImportedSettings& imported) {
    std::vector<std::string> lines;
    for (const Server& s : imported.servers) {
        auto match = std::ranges::find_if(settings.server, [&](const Server& existing) {
            return text::iequals_ascii(existing.name, s.name) || text::iequals_ascii(existing.host, s.host);
        });
        if (match == settings.server.end()) {
            lines.push_back(fmt::format("{}: added ({}, {} groups)", s.name, s.host, s.group.size()));
            settings.server.push_back(s);
            continue;
        }
        std::size_t added = 0;
        for (const auto& [name, group] : s.group) {
            if (match->group.try_emplace(name, group).second) ++added;
        }
        lines.push_back(fmt::format("{}: already set up as \"{}\"; added {} groups", s.name, match->name, added));
    }

    bool had_identities = !settings.identity.empty();
    for (const Identity& id : imported.identities) {
        if (std::ranges::any_of(settings.identity, [&](const Identity& e) { return e.name == id.name; })) {
            lines.push_back(fmt::format("Identity \"{}\": already exists; kept yours", id.name));
        } else {
            settings.identity.push_back(id);
            lines.push_back(fmt::format("Identity \"{}\": added", id.name));
        }
    }
    if (!imported.identities.empty() && had_identities)
        lines.push_back(
            fmt::format("Your existing default identity \"{}\" stays the default", settings.identity.front().name));
    return lines;
}

}  // namespace xananews
}  // namespace rv
