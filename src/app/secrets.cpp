/*
 * Reads, writes and deletes passwords through a CredentialStore. Each access first goes through
 * entry, which asks the store whether it takes the account. A failed read gives no password, while
 * a failed write hands a text back to the caller. The overloads without a store argument pass the
 * system's store to the same functions.
 */
#include "app/secrets.h"

#include "base/log.h"

namespace rv::secrets {

namespace {

std::shared_ptr<spdlog::logger> logger() { return log::get("ravlo::secrets::imp"); }

}  // namespace

std::optional<Entry> entry(CredentialStore& store, std::string_view account) {
    if (auto ok = store.check_entry(service, account); !ok) {
        logger()->warn("keyring unavailable: {}", log::escape_for_log(ok.error().text()));
        return std::nullopt;
    }
    // The entry borrows the store and must not outlive it; the account is copied, so the caller's
    // view may go.
    return Entry{&store, std::string(account)};
}

std::optional<std::string> get_password(CredentialStore& store, std::string_view account) {
    auto e = entry(store, account);
    if (!e) return std::nullopt;
    auto secret = e->store->get(service, e->account);
    if (secret) return std::move(*secret);
    // A missing entry is normal for a server without a saved password, so only other errors are
    // logged.
    if (!secret.error().is_no_entry()) {
        logger()->warn("reading the password for {} from the keyring failed: {}", log::escape_for_log(account),
                       log::escape_for_log(secret.error().text()));
    }
    return std::nullopt;
}

std::expected<void, std::string> set_password(CredentialStore& store, std::string_view account,
                                              std::string_view password) {
    auto e = entry(store, account);
    // The store's own reason has gone to the log in entry; the caller gets this fixed text.
    if (!e) return std::unexpected(std::string("the OS keyring is not available"));
    if (!password.empty()) {
        if (auto ok = e->store->set(service, e->account, password); !ok) return std::unexpected(ok.error().text());
        return {};
    }
    // An empty password is never stored: it means "forget it".
    if (auto ok = e->store->remove(service, e->account); !ok && !ok.error().is_no_entry()) {
        return std::unexpected(ok.error().text());
    }
    return {};
}

std::optional<Entry> entry(std::string_view account) { return entry(credential_store::system(), account); }

std::optional<std::string> get_password(std::string_view account) {
    return get_password(credential_store::system(), account);
}

std::expected<void, std::string> set_password(std::string_view account, std::string_view password) {
    return set_password(credential_store::system(), account, password);
}

}  // namespace rv::secrets
