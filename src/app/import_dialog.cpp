/*
 * Turns settings read from another newsreader into changes to this program, and keeps the window's
 * reading up to date. open(), read_registry() and read_file() hand their work to start_reading(),
 * whose answer reaches the dialog's read_result only while that reading's ticket is still held.
 * run_import() takes the reading out of the dialog, merges it into a copy of the settings through
 * ImportDialog::apply() and validates that copy. Only a valid copy goes on to be saved, to have
 * filters added and commands sent. The lines gathered on the way become the dialog's report.
 */
#include "app/import_dialog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "app/app.h"
#include "app/settings_changes.h"
#include "app/secrets.h"
#include "base/log.h"
#include "base/text.h"

namespace rv {
namespace fs = std::filesystem;

namespace {

// A relative path that stays inside the folder it is joined to.
bool stays_inside(const fs::path& relative) {
    // Joining an absolute path replaces the folder instead of extending it, so such a path is
    // refused along with an empty one.
    if (relative.empty() || relative.is_absolute() || relative.has_root_name()) return false;
    // Whole components are compared: a file called a..b passes, while signatures/../x is refused
    // although it would end up inside again.
    for (const auto& part : relative)
        if (part == "..") return false;
    return true;
}

// Writes the text and one LF to a file that must not exist yet; a file that
// appears meanwhile is never overwritten.
std::error_code write_new_file(const fs::path& path, const std::string& text) {
    // O_CREAT with O_EXCL makes the existence check and the creation one step, and fails with
    // EEXIST for a symbolic link too, even one that points nowhere.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return {errno, std::generic_category()};
    const std::string data = text + "\n";
    std::size_t done = 0;
    int error = 0;
    // write() may take only part of the data, so done counts what is written and the next call
    // starts there; a call interrupted by a signal is repeated.
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // close() can report a write error that came late, so it counts as a failure too, but an
    // earlier error is kept because it names the first cause.
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
        ::unlink(path.c_str());  // a half-written signature is no use
        return {error, std::generic_category()};
    }
    return {};
}

void write_signatures(const fs::path& config_dir, const ImportedSettings& imported,
                      std::vector<std::string>& lines) {
    for (const auto& sig : imported.signatures) {
        const fs::path full = config_dir / sig.path;
        if (!stays_inside(sig.path)) {
            lines.push_back(fmt::format("Could not write {}: {}", full.string(),
                                        "the path leaves the settings folder"));
            continue;
        }
        std::error_code ec;
        // symlink_status() does not follow links, so a dangling link counts as existing. When the
        // look-up fails for a reason other than a missing file, control falls through and the
        // steps below report the error.
        if (fs::symlink_status(full, ec).type() != fs::file_type::not_found && !ec) {
            lines.push_back(fmt::format("{}: already exists; kept yours", full.string()));
            continue;
        }
        fs::create_directories(full.parent_path(), ec);
        if (ec) {
            lines.push_back(fmt::format("Could not write {}: {}", full.string(), ec.message()));
            continue;
        }
        if (auto e = write_new_file(full, sig.text)) {
            // The file can appear between the check above and the creation; it then gets the same
            // line as a file found earlier.
            if (e == std::errc::file_exists) lines.push_back(fmt::format("{}: already exists; kept yours", full.string()));
            else lines.push_back(fmt::format("Could not write {}: {}", full.string(), e.message()));
            continue;
        }
        lines.push_back(fmt::format("Signature saved to {}", full.string()));
    }
}

// A password goes only to a server this import added, and never replaces a
// secret the credential store already holds.
void store_passwords(const Config& merged, std::size_t servers_before, const ImportedSettings& imported,
                     CredentialStore& credentials, std::vector<std::string>& lines) {
    // Holds the server names already dealt with, so of several passwords for one server the first
    // counts.
    std::set<std::string> done;
    for (const auto& pw : imported.passwords) {
        std::optional<std::size_t> index;
        for (std::size_t i = 0; i < merged.server.size(); ++i)
            if (merged.server[i].name == pw.server) {
                index = i;
                break;
            }
        if (!index || !done.insert(pw.server).second) continue;
        // Relies on merge_into() appending new servers after the old ones: with one server before,
        // index 0 was there already and index 1 was added.
        const bool added = *index >= servers_before;
        // Asked before the check of added, so a server the user already had gets a line when its
        // password is kept but none when it has no password.
        if (secrets::get_password(credentials, pw.server)) {
            lines.push_back(fmt::format("{}: kept your saved password", pw.server));
            continue;
        }
        if (!added) continue;
        if (auto ok = secrets::set_password(credentials, pw.server, pw.password); ok)
            lines.push_back(fmt::format("{}: password saved in the OS keyring", pw.server));
        else
            lines.push_back(fmt::format("{}: could not save the password ({}); set it from the Server menu", pw.server,
                                        ok.error()));
    }
}

bool same_groups(const std::vector<std::string>& a, const std::vector<std::string>& b) { return a == b; }

}  // namespace

ImportDialog::ReadResult ImportDialog::read_registry_now() {
    auto read = xananews::import_registry();
    if (read) return std::move(*read);
    return read.error().text();
}

ImportDialog::ReadResult ImportDialog::read_file_now(const fs::path& path) {
    auto read = xananews::import_reg_file(path);
    if (read) return std::move(*read);
    return read.error().text();
}

bool ImportDialog::can_read_file() const { return !text::trim(path).empty(); }

const ImportedSettings* ImportDialog::reading() const { return std::get_if<ImportedSettings>(&read_result); }

bool ImportDialog::can_import() const {
    const auto* r = reading();
    return r != nullptr && !r->servers.empty();
}

std::vector<std::string> ImportDialog::apply(Config& settings, const fs::path& config_dir,
                                             const ImportedSettings& imported, CredentialStore& credentials) {
    // Must be counted before the merge, since store_passwords() tells added servers from old ones
    // by their index.
    const std::size_t servers_before = settings.server.size();
    std::vector<std::string> lines = xananews::merge_into(settings, imported);
    write_signatures(config_dir, imported, lines);
    store_passwords(settings, servers_before, imported, credentials, lines);
    for (const auto& note : imported.notes) lines.push_back(fmt::format("Note: {}", note));
    return lines;
}

namespace import_dialog {

namespace {

// Runs `work` (giving a read result, or none for "leave it not read") off
// the main thread and hands its answer to the window that asked, unless a
// later reading or closing the window has dropped the ticket meanwhile.
template <class Work>
void start_reading(App& app, std::string progress, Work work) {
    if (!app.dialogs.import) return;
    ImportDialog& dialog = *app.dialogs.import;
    // The dialog keeps the only lasting strong reference; the callback gets a weak one, so
    // replacing the ticket or destroying the dialog is enough to cancel the answer.
    auto ticket = std::make_shared<const int>(0);
    dialog.ticket = ticket;
    dialog.progress = std::move(progress);
    app.background.submit(std::move(work), [&app, weak = std::weak_ptr<const int>(ticket)](
                                               std::optional<ImportDialog::ReadResult> result) {
        const auto held = weak.lock();
        // The comparison also makes sure that the ticket belongs to the dialog now open, since
        // lock() only tells that someone still holds it.
        if (!held || !app.dialogs.import || app.dialogs.import->ticket != held) return;
        ImportDialog& d = *app.dialogs.import;
        d.ticket.reset();
        d.progress.reset();
        if (result) d.read_result = std::move(*result);
    });
}

}  // namespace

std::string reading_file_text(const fs::path& path) { return fmt::format("Reading {}\u2026", path.string()); }

void open(App& app) {
    app.dialogs.import = ImportDialog{};
    start_reading(app, std::string(reading_registry_text), []() -> std::optional<ImportDialog::ReadResult> {
        // A missing key is no error when the window opens by itself; read_registry() skips this
        // check and so shows the error text.
        if (!xananews::is_installed()) return std::nullopt;
        return ImportDialog::read_registry_now();
    });
}

void read_registry(App& app) {
    start_reading(app, std::string(reading_registry_text),
                  []() -> std::optional<ImportDialog::ReadResult> { return ImportDialog::read_registry_now(); });
}

void read_file(App& app) {
    if (!app.dialogs.import) return;
    const std::string cleaned = clean_path(app.dialogs.import->path);
    // can_read_file() only trims, so a box holding nothing but quotation marks gets this far and
    // is stopped here.
    if (cleaned.empty()) return;
    const fs::path path(cleaned);
    start_reading(app, reading_file_text(path), [path]() -> std::optional<ImportDialog::ReadResult> {
        return ImportDialog::read_file_now(path);
    });
}

std::string clean_path(std::string_view typed) {
    // White space goes first, then any number of quotation marks; blanks inside the marks stay, as
    // they may belong to the path.
    std::string_view p = text::trim(typed);
    while (!p.empty() && p.front() == '"') p.remove_prefix(1);
    while (!p.empty() && p.back() == '"') p.remove_suffix(1);
    return std::string(p);
}

std::optional<std::string> add_imported_filters(Filters& document, const Filters& imported) {
    std::size_t n = 0, m = 0;
    for (const auto& f : imported.filter) {
        // Conditions are not compared, so a filter the user has changed under the same name,
        // server and groups is kept. The search also covers filters appended by this loop, which
        // drops duplicates inside the import.
        const bool present = std::any_of(document.filter.begin(), document.filter.end(), [&](const Filter& d) {
            return d.name == f.name && d.server == f.server && same_groups(d.groups, f.groups);
        });
        if (present) continue;
        document.filter.push_back(f);
        ++n;
    }
    for (const auto& b : imported.bozo) {
        const bool present = std::any_of(document.bozo.begin(), document.bozo.end(), [&](const Bozo& d) {
            return text::iequals_ascii(d.name, b.name) && text::iequals_ascii(d.address, b.address);
        });
        if (present) continue;
        document.bozo.push_back(b);
        ++m;
    }
    if (n + m == 0) return std::nullopt;
    return fmt::format("{} filter(s) and {} bozo bin entr{} added (Tools > Filters / Bozo bin)", n, m,
                       m == 1 ? "y" : "ies");
}

const Server* matching_server(const Config& settings, const Server& imported) {
    // The first match in settings order wins, whether by name or by host. The pointer leads into
    // settings.server and holds only until that vector changes.
    for (const auto& s : settings.server)
        if (text::iequals_ascii(s.name, imported.name) || text::iequals_ascii(s.host, imported.host)) return &s;
    return nullptr;
}

Filters filters_for(const Config& settings, const ImportedSettings& imported) {
    Filters copy = imported.filters;
    for (auto& f : copy.filter) {
        if (!f.server) continue;
        for (const auto& s : imported.servers) {
            if (s.name != *f.server) continue;
            if (const Server* target = matching_server(settings, s)) f.server = target->name;
            // Stops after the first hit, so a filter already pointed at its new server is not
            // looked up again under that name.
            break;
        }
    }
    return copy;
}

std::vector<CoreCommand> commands_after(const Config& settings, const ImportedSettings& imported, bool mark_read) {
    std::vector<CoreCommand> commands;
    if (mark_read) {
        for (const auto& s : imported.servers) {
            const Server* target = matching_server(settings, s);
            if (target == nullptr) continue;
            std::vector<std::string> groups;
            for (const auto& [name, group] : s.group) groups.push_back(name);
            commands.push_back(CoreCommand{CoreCommand::MarkExistingRead{target->name, std::move(groups)}});
        }
    }
    // Queued last so that the marking is asked for before new headers are fetched.
    commands.push_back(CoreCommand{CoreCommand::FetchAllHeaders{}});
    return commands;
}

void run_import(App& app, ImportDialog& dialog) {
    // Leaves the dialog unread whatever it held, so one reading cannot be imported twice; a failed
    // reading's text is cleared as well.
    auto taken = std::exchange(dialog.read_result, ImportDialog::NotRead{});
    auto* reading = std::get_if<ImportedSettings>(&taken);
    if (reading == nullptr) return;
    const bool mark_read = dialog.mark_read;

    Config copy = app.config;
    std::vector<std::string> lines = ImportDialog::apply(copy, app.locations.config_dir, *reading, *app.credentials);
    // On failure the copy is dropped: app.config keeps its value, no filter is added and no
    // command is sent.
    if (auto valid = copy.validate(); !valid) {
        lines.push_back(
            fmt::format("Not saved: the result isn't a valid configuration ({})", valid.error().text()));
        dialog.report = std::move(lines);
        return;
    }
    // Set before the steps below, because filters_for() and commands_after() look for the merged
    // servers in app.config.
    app.config = std::move(copy);
    // A failed save adds its line, and the filters and commands still follow.
    if (auto error = app::apply_config(app)) lines.push_back(fmt::format("Could not save the configuration: {}", *error));
    else lines.push_back(fmt::format("Saved {}", app.locations.config_file.string()));

    if (auto line = add_imported_filters(app.filters, filters_for(app.config, *reading))) {
        lines.push_back(std::move(*line));
        app::save_filters_now(app);
    }
    for (auto& command : commands_after(app.config, *reading, mark_read)) app::send_command(app, std::move(command));
    log::get("ravlo::app")->info("imported XanaNews settings: {} server(s)", reading->servers.size());
    dialog.report = std::move(lines);
}

// A server Secure at tls.example, port 563, with implicit TLS, a password login found in the
// import and one group gives "Secure: tls.example:563, TLS, username + password (saved), 1 group".
std::string server_line(const Server& server, const ImportedSettings& imported) {
    std::string_view tls = server.tls == Tls::Implicit ? ", TLS" : server.tls == Tls::Starttls ? ", STARTTLS" : "";
    std::string_view login = server.auth == Auth::UserPass     ? "username + password"
                             : server.auth == Auth::Passphrase ? "passphrase"
                                                               : "no login";
    const bool saved = std::any_of(imported.passwords.begin(), imported.passwords.end(),
                                   [&](const ImportedPassword& p) { return p.server == server.name; });
    const std::string groups =
        server.group.size() == 1 ? std::string("1 group") : fmt::format("{} groups", server.group.size());
    return fmt::format("{}: {}:{}{}, {}{}, {}", server.name, server.host, server.port, tls, login,
                       saved ? " (saved)" : "", groups);
}

std::string group_names(const Server& server) {
    std::string out;
    for (const auto& [name, group] : server.group) {
        if (!out.empty()) out += ", ";
        out += name;
    }
    return out;
}

std::string identity_line(const Identity& identity, bool first) {
    return fmt::format("{}: {}{}{}", identity.name, identity.from, identity.signature_file ? ", with signature" : "",
                       first ? " (default)" : "");
}

std::string filters_line(const Filters& filters) {
    std::string names;
    for (const auto& f : filters.filter) {
        if (!names.empty()) names += ", ";
        names += f.name;
    }
    return fmt::format("{} filter(s): {}", filters.filter.size(), names);
}

std::string bozo_line(const Filters& filters) {
    return fmt::format("{} author(s) in the bozo bin", filters.bozo.size());
}

}  // namespace import_dialog
}  // namespace rv
