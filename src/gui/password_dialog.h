// The window that sets or removes a server's password or passphrase in the
// credential store.
#pragma once

#include <optional>
#include <string>

#include "app/app.h"
#include "app/server_dialogs.h"

namespace rv {

namespace password_dialog {

// The body; "Save" writes the credential store and sets `done` on success.
void show(PasswordDialog& dialog, CredentialStore& store, bool& done);

}  // namespace password_dialog

namespace gui {

void show_password_window(App& app, UiHost& host);

}  // namespace gui
}  // namespace rv
