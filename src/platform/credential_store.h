// The operating system's credential store: secrets kept for the user under a
// service name and an account name, outside every file of the program.
//
// On Linux the store is the Secret Service (gnome-keyring, KWallet) reached
// through libsecret over the session D-Bus. There is deliberately no
// fallback: without a session bus or a keyring nothing can be stored, and
// callers say so, rather than keep a secret in a plain file.
#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace rv {

// Why the credential store refused; text() is what the user is shown.
struct CredentialError {
    // The store answered with a failure of its own.
    struct PlatformFailure {
        std::string description;
        bool operator==(const PlatformFailure&) const = default;
    };
    // The store could not be reached at all (no session bus, no keyring).
    struct NoStorageAccess {
        std::string description;
        bool operator==(const NoStorageAccess&) const = default;
    };
    // No secret is stored for the service and account.
    struct NoEntry {
        bool operator==(const NoEntry&) const = default;
    };
    // The stored secret, or the one to store, is not UTF-8 text.
    struct BadEncoding {
        bool operator==(const BadEncoding&) const = default;
    };
    // An attribute exceeds what the store accepts.
    struct TooLong {
        std::string attribute;
        std::size_t limit = 0;
        bool operator==(const TooLong&) const = default;
    };
    // An attribute the store cannot take (for instance a NUL character).
    struct Invalid {
        std::string attribute;
        std::string reason;
        bool operator==(const Invalid&) const = default;
    };
    // More than one stored secret answers to the service and account.
    struct Ambiguous {
        std::size_t count = 0;
        std::string description;
        bool operator==(const Ambiguous&) const = default;
    };

    std::variant<PlatformFailure, NoStorageAccess, NoEntry, BadEncoding, TooLong, Invalid, Ambiguous> kind;

    std::string text() const;
    bool is_no_entry() const { return std::holds_alternative<NoEntry>(kind); }
    bool operator==(const CredentialError&) const = default;
};

// A credential store. Every operation may run on any thread.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // Whether an entry for (service, account) can be made at all: the
    // attributes are acceptable and the store can be reached.
    virtual std::expected<void, CredentialError> check_entry(std::string_view service, std::string_view account) = 0;

    // The secret of (service, account); NoEntry when there is none.
    virtual std::expected<std::string, CredentialError> get(std::string_view service, std::string_view account) = 0;

    // Creates the entry or replaces its secret.
    virtual std::expected<void, CredentialError> set(std::string_view service, std::string_view account,
                                                     std::string_view secret) = 0;

    // Deletes the entry; NoEntry when there was none.
    virtual std::expected<void, CredentialError> remove(std::string_view service, std::string_view account) = 0;
};

// The Secret Service through libsecret. Items carry the attributes
// "service" and "account" under the schema "ravlo.Password" and go into the
// default collection.
class SecretServiceStore final : public CredentialStore {
public:
    std::expected<void, CredentialError> check_entry(std::string_view service, std::string_view account) override;
    std::expected<std::string, CredentialError> get(std::string_view service, std::string_view account) override;
    std::expected<void, CredentialError> set(std::string_view service, std::string_view account,
                                             std::string_view secret) override;
    std::expected<void, CredentialError> remove(std::string_view service, std::string_view account) override;
};

// A store that keeps its secrets in memory, for tests. It can be switched to
// behave like a machine without a reachable store.
class MemoryCredentialStore final : public CredentialStore {
public:
    std::expected<void, CredentialError> check_entry(std::string_view service, std::string_view account) override;
    std::expected<std::string, CredentialError> get(std::string_view service, std::string_view account) override;
    std::expected<void, CredentialError> set(std::string_view service, std::string_view account,
                                             std::string_view secret) override;
    std::expected<void, CredentialError> remove(std::string_view service, std::string_view account) override;

    // While set, every operation fails with NoStorageAccess.
    void set_unreachable(bool unreachable);
    // How many entries are stored.
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    bool unreachable_ = false;
    std::map<std::pair<std::string, std::string>, std::string> entries_;
};

namespace credential_store {

// The attribute checks every backend applies: valid UTF-8 without NUL
// characters (attribute names "service" and "account").
std::expected<void, CredentialError> check_attributes(std::string_view service, std::string_view account);

// The system's store (a SecretServiceStore), one for the process.
CredentialStore& system();

}  // namespace credential_store
}  // namespace rv
