// The headless half of the windows that add a news server, set a server's
// password or passphrase and subscribe to a server's groups, and of the
// message-base submenu: their texts, the subscribe list's filter, and what
// the dialog host does with what each window reports. The drawing is in
// gui/new_server_dialog.h, gui/password_dialog.h, gui/subscribe_dialog.h
// and gui/menu_bar.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"

namespace rv {

// Overwrites a secret's bytes before the string lets its memory go.
void wipe_secret(std::string& secret);

namespace new_server_dialog {

inline constexpr std::string_view title = "Add a news server";

// "Mixmin (news.mixmin.net)": the first built-in server's button.
std::string plain_preset_label();
// The second built-in server's button: its name.
std::string tls_preset_label();

struct TlsChoice {
    std::string label;
    Tls value;
};
struct AuthChoice {
    std::string label;
    Auth value;
};
std::array<TlsChoice, 3> tls_choices();
// The third entry names the first built-in server's operator.
std::array<AuthChoice, 3> auth_choices();
// The label of the current choice.
std::string tls_label(Tls tls);
std::string auth_label(Auth auth);

// "Passphrase" or "Password"; empty for no login.
std::string_view secret_label(Auth auth);
// Under the form while the login is a passphrase.
std::string passphrase_note();

// Replaces the record, empties the secret and clears the error.
void use_preset(NewServerDialog& dialog, Server server);
// A blank record: no name or host, port 119, no encryption or login.
Server blank_server();

// What the window's buttons said in one frame.
struct Flags {
    bool import = false;
    bool add = false;
};

}  // namespace new_server_dialog

namespace password_dialog {

inline constexpr std::string_view passphrase_explanation =
    "Your personal posting passphrase (sent as both username and password).";
inline constexpr std::string_view stored_hint =
    "Stored in the OS keyring, never in ravlo.toml. Leave empty to remove it.";
// Characters of a passphrase that the first built-in server's service reads.
inline constexpr std::size_t counted_characters = 29;

// "Password — NAME" or "Passphrase — NAME" (made safe by the window).
std::string title(const PasswordDialog& dialog);
// The note for a passphrase longer than the service reads; none otherwise.
std::optional<std::string> length_note(const PasswordDialog& dialog);
// Writes the typed secret (an empty one deletes the entry). False with the
// store's error in the state when it refused.
bool save(PasswordDialog& dialog, CredentialStore& store);

}  // namespace password_dialog

namespace subscribe_dialog {

// "Subscribe — NAME" (made safe by the window).
std::string title(std::string_view server);
// The positions of the groups whose name holds the filter, any letter case.
std::vector<std::size_t> visible_groups(const std::vector<GroupSummary>& groups, std::string_view filter);
// "1 group", else "N groups".
std::string count_label(std::size_t count);
// The group's name, and "  (read-only)" when it takes no posts.
std::string row_label(const GroupSummary& group);
// Asks the server for its list once per opening while none has arrived.
void ask_once(SubscribeDialog& dialog, std::vector<CoreCommand>& commands);
// A tick changed: the list follows and one command says so.
void set_subscribed(SubscribeDialog& dialog, std::size_t index, bool subscribed,
                    std::vector<CoreCommand>& commands);

}  // namespace subscribe_dialog

namespace app {

// The message-base submenu changed a retention setting: the settings are
// saved and the core gets the new retention.
void message_base_changed(App& app);
// The submenu's purge buttons.
void purge_old_articles(App& app, bool compact);

}  // namespace app

namespace dialog_host {

// Import, close or add, in that order of precedence. Adding validates the
// settings with the server appended; on success the secret goes to the
// credential store, the settings are applied and the subscribe window opens.
void new_server_result(App& app, new_server_dialog::Flags flags, bool closed);
// A saved secret or the close button empties the slot.
void password_result(App& app, bool done, bool closed);
// Sends the collected commands in order, then closes on the close button.
void subscribe_result(App& app, std::vector<CoreCommand> commands, bool closed);

}  // namespace dialog_host
}  // namespace rv
