/*
 * Holds what the dialogs for adding a server, entering a password and subscribing to groups
 * decide, apart from drawing them. The dialog namespaces make labels and change the dialog's own
 * state; the dialog_host functions then apply an outcome to the App and close the dialog.
 * Subscription changes are gathered as commands, which subscribe_result sends to the core. Adding
 * a server runs through validation, storing the secret and applying the configuration, and ends in
 * the new server's subscribe list. Secrets typed into a dialog are overwritten with wipe_secret
 * once they are done with.
 */
#include "app/server_dialogs.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "app/secrets.h"
#include "app/settings_changes.h"
#include "base/text.h"

namespace rv {

void wipe_secret(std::string& secret) {
    // explicit_bzero is not dropped as a dead store the way memset may be.
    if (!secret.empty()) explicit_bzero(secret.data(), secret.size());
    // Clearing comes last: it sets the size to zero, and an overwrite after it would cover no
    // bytes.
    secret.clear();
}

namespace new_server_dialog {

std::string plain_preset_label() {
    const Server s = Server::preset_plain();
    return fmt::format("{} ({})", s.name, s.host);
}

std::string tls_preset_label() { return Server::preset_tls().name; }

std::array<TlsChoice, 3> tls_choices() {
    return {{{"None", Tls::None}, {"TLS (port 563)", Tls::Implicit}, {"STARTTLS", Tls::Starttls}}};
}

std::array<AuthChoice, 3> auth_choices() {
    return {{{"None (read-only)", Auth::None},
             {"Username + password", Auth::UserPass},
             {fmt::format("Passphrase ({})", Server::preset_plain().name), Auth::Passphrase}}};
}

// Searches the same table that offers the choices, so a label can't differ from its choice. A
// value missing from the table gives an empty text.
std::string tls_label(Tls tls) {
    for (auto& c : tls_choices())
        if (c.value == tls) return c.label;
    return {};
}

std::string auth_label(Auth auth) {
    for (auto& c : auth_choices())
        if (c.value == auth) return c.label;
    return {};
}

std::string_view secret_label(Auth auth) {
    switch (auth) {
    case Auth::Passphrase: return "Passphrase";
    case Auth::UserPass: return "Password";
    case Auth::None: break;
    }
    return {};
}

std::string passphrase_note() {
    return fmt::format("{}: reading needs no login. The passphrase is only needed to post.",
                       Server::preset_plain().name);
}

// A secret typed for the previous server is wiped along with the old error, so it can't be stored
// under the new server's name.
void use_preset(NewServerDialog& dialog, Server server) {
    dialog.server = std::move(server);
    wipe_secret(dialog.secret);
    dialog.error.reset();
}

Server blank_server() { return Server{}; }

}  // namespace new_server_dialog

namespace password_dialog {

std::string title(const PasswordDialog& dialog) {
    return fmt::format("{} \u2014 {}", dialog.passphrase ? "Passphrase" : "Password", dialog.server);
}

std::optional<std::string> length_note(const PasswordDialog& dialog) {
    // The note begins one past the limit: a passphrase of exactly counted_characters gets none.
    if (!dialog.passphrase || text::char_count(dialog.secret) <= counted_characters) return std::nullopt;
    return fmt::format("Only the first {} characters count on {}'s server.", counted_characters,
                       Server::preset_plain().name);
}

// An empty secret deletes the stored entry, by the rule of secrets::set_password. On failure the
// dialog keeps its secret beside the error, so saving can be tried again; the secret is not wiped
// here but in password_result.
bool save(PasswordDialog& dialog, CredentialStore& store) {
    auto stored = secrets::set_password(store, dialog.server, dialog.secret);
    if (!stored) {
        dialog.error = stored.error();
        return false;
    }
    return true;
}

}  // namespace password_dialog

namespace subscribe_dialog {

std::string title(std::string_view server) { return fmt::format("Subscribe \u2014 {}", server); }

namespace {

bool is_ascii(std::string_view s) {
    // Where char is signed, a byte such as 0xC3 is negative and would pass the test without the
    // cast.
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// `needle` is lower-case already; an ASCII name lower-cases byte by byte,
// which spares a copy of every name in every frame.
bool ascii_contains(std::string_view name, std::string_view needle) {
    if (needle.size() > name.size()) return false;
    // The predicate gets the name's character first and the needle's second, so only the name's
    // side is lowered.
    const auto it = std::search(name.begin(), name.end(), needle.begin(), needle.end(),
                                [](char a, char b) { return text::ascii_lower(a) == b; });
    return it != name.end();
}

}  // namespace

// Gives positions in groups, in their order, instead of copies. They are the kind of index that
// set_subscribed takes, and they hold only while the list stays unchanged.
std::vector<std::size_t> visible_groups(const std::vector<GroupSummary>& groups, std::string_view filter) {
    std::vector<std::size_t> visible;
    visible.reserve(groups.size());
    if (filter.empty()) {
        for (std::size_t i = 0; i < groups.size(); ++i) visible.push_back(i);
        return visible;
    }
    // Lowered once for all names: the filter "Comp" becomes "comp" and finds "comp.lang" as well
    // as "COMP.misc".
    const std::string needle = text::to_lower(filter);
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const std::string& name = groups[i].name;
        const bool hit = is_ascii(name) ? ascii_contains(name, needle)
                                        : text::to_lower(name).find(needle) != std::string::npos;
        if (hit) visible.push_back(i);
    }
    return visible;
}

std::string count_label(std::size_t count) {
    return count == 1 ? std::string("1 group") : fmt::format("{} groups", count);
}

std::string row_label(const GroupSummary& group) {
    return group.posting == GroupPosting::No ? group.name + "  (read-only)" : group.name;
}

// Asks for the group list at most once while refreshed stays set, so a server that answers with no
// groups is not asked again on each call.
void ask_once(SubscribeDialog& dialog, std::vector<CoreCommand>& commands) {
    if (!dialog.groups.empty() || dialog.refreshed) return;
    dialog.refreshed = true;
    commands.push_back(CoreCommand::GetGroupList{dialog.server});
}

void set_subscribed(SubscribeDialog& dialog, std::size_t index, bool subscribed,
                    std::vector<CoreCommand>& commands) {
    if (index >= dialog.groups.size()) return;
    GroupSummary& group = dialog.groups[index];
    // The row changes at once, without waiting for the core to carry out the command.
    group.subscribed = subscribed;
    commands.push_back(CoreCommand::SetSubscribed{dialog.server, group.name, subscribed});
}

}  // namespace subscribe_dialog

namespace app {

void message_base_changed(App& app) {
    // The new values are used even when the file could not be written.
    save_config(app);
    send_retention(app);
}

void purge_old_articles(App& app, bool compact) { send_command(app, CoreCommand::PurgeOldArticles{compact}); }

}  // namespace app

namespace dialog_host {

namespace {

void drop_new_server(App& app) {
    // Wiped before the reset, since destroying a string frees its memory without overwriting it.
    if (app.dialogs.new_server) wipe_secret(app.dialogs.new_server->secret);
    app.dialogs.new_server.reset();
}

}  // namespace

// Handles one outcome per call: import wins over closing, and closing over adding. With no flag
// set the dialog stays as it is.
void new_server_result(App& app, new_server_dialog::Flags flags, bool closed) {
    auto& slot = app.dialogs.new_server;
    if (!slot) return;
    if (flags.import) {
        drop_new_server(app);
        import_dialog::open(app);
        return;
    }
    if (closed) {
        drop_new_server(app);
        return;
    }
    if (!flags.add) return;

    // Taken out of the slot, so the dialog is closed from here on unless failed validation puts
    // the form back.
    NewServerDialog form = std::move(*slot);
    slot.reset();
    // A username typed before another login method was chosen must not end up in the
    // configuration.
    if (form.server.auth != Auth::UserPass) form.server.username.reset();
    // The new server is tried on a copy, so a list that fails validation never reaches app.config.
    Config copy = app.config;
    copy.server.push_back(form.server);
    if (auto valid = copy.validate(); !valid) {
        form.error = valid.error().text();
        // The form goes back with its secret and fields intact, so the user can correct the entry
        // the error names.
        slot = std::move(form);
        return;
    }
    const std::string name = form.server.name;
    // An empty secret is skipped because set_password would take it as a request to delete the
    // entry of that name. A store failure only adds a notice; the server is still added.
    if (!form.secret.empty() && app.credentials) {
        if (auto stored = secrets::set_password(*app.credentials, name, form.secret); !stored)
            app::add_notice(app, fmt::format("Could not store the password: {}", stored.error()));
    }
    wipe_secret(form.secret);
    // Must come before apply_config, which is given only the App. If applying reports a failure,
    // the server stays in app.config and a notice tells the user.
    app.config = std::move(copy);
    if (auto failed = app::apply_config(app))
        app::add_notice(app, fmt::format("Could not save the configuration: {}", *failed));
    app::open_subscribe_list(app, name);
}

void password_result(App& app, bool done, bool closed) {
    auto& slot = app.dialogs.password;
    // Both flags end the dialog in the same way. With neither set it stays open, which keeps an
    // error from save in its state.
    if (!slot || !(done || closed)) return;
    wipe_secret(slot->secret);
    slot.reset();
}

void subscribe_result(App& app, std::vector<CoreCommand> commands, bool closed) {
    // Sent before the dialog is dropped, so a change made in the same call that closes it still
    // goes to the core.
    for (auto& command : commands) app::send_command(app, std::move(command));
    if (closed) app.dialogs.subscribe.reset();
}

}  // namespace dialog_host
}  // namespace rv
