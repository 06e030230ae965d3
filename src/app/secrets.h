// Server passwords and passphrases in the operating system's credential
// store, never in the settings file: one entry per server, under the service
// "ravlo" and the server's configured name as the account.
//
// Logs under "ravlo::secrets::imp"; a log line names the account and the
// store's error, never a secret.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/credential_store.h"

namespace rv::secrets {

inline constexpr std::string_view service = "ravlo";

// The entry of one account in one store.
struct Entry {
    CredentialStore* store = nullptr;
    std::string account;
};

// The entry for ("ravlo", account), or none when the store refuses to make
// it (an unacceptable account name, no reachable store); that refusal is
// logged at WARN as "keyring unavailable: {}".
std::optional<Entry> entry(CredentialStore& store, std::string_view account);

// The stored password, or none: no store, no entry, or a failure (which is
// logged at WARN). Never fails to the caller; safe on any thread.
std::optional<std::string> get_password(CredentialStore& store, std::string_view account);

// Stores the password, or deletes the entry for the empty text (deleting an
// entry that is not there succeeds). On failure gives the text for the user:
// "the OS keyring is not available" when there is no entry, else the
// store's error text.
std::expected<void, std::string> set_password(CredentialStore& store, std::string_view account,
                                              std::string_view password);

// The same on the system's credential store.
std::optional<Entry> entry(std::string_view account);
std::optional<std::string> get_password(std::string_view account);
std::expected<void, std::string> set_password(std::string_view account, std::string_view password);

}  // namespace rv::secrets
