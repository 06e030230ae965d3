/*
 * Implements two credential stores, one on libsecret and one on a map in memory, with the error
 * texts and attribute checks they share. Each operation checks its attributes before it touches
 * storage and hands failures back as CredentialError values. The libsecret store holds no state:
 * its get, set and remove build a fresh attribute table, make blocking libsecret calls with it and
 * the common schema, and translate a GError through from_gerror. The memory store guards its map
 * and its reachability switch with one mutex.
 */
#include "platform/credential_store.h"

#include <fmt/format.h>

#include <libsecret/secret.h>

#include "base/text.h"

namespace rv {

// std::visit picks the overload for the alternative held. There is no catch-all, so a new
// alternative in kind does not compile until it gets a text here. An Ambiguous with count 2 and
// description "A", "B" reads: Entry is matched by 2 credentials: "A", "B".
std::string CredentialError::text() const {
    struct Visitor {
        std::string operator()(const PlatformFailure& e) const {
            return fmt::format("Platform secure storage failure: {}", e.description);
        }
        std::string operator()(const NoStorageAccess& e) const {
            return fmt::format("Couldn't access platform secure storage: {}", e.description);
        }
        std::string operator()(const NoEntry&) const { return "No matching entry found in secure storage"; }
        std::string operator()(const BadEncoding&) const { return "Data is not UTF-8 encoded"; }
        std::string operator()(const TooLong& e) const {
            return fmt::format("Attribute '{}' is longer than platform limit of {} chars", e.attribute, e.limit);
        }
        std::string operator()(const Invalid& e) const {
            return fmt::format("Attribute {} is invalid: {}", e.attribute, e.reason);
        }
        std::string operator()(const Ambiguous& e) const {
            return fmt::format("Entry is matched by {} credentials: {}", e.count, e.description);
        }
    };
    return std::visit(Visitor{}, kind);
}

namespace credential_store {

namespace {

// name serves only to label the error; value is what gets checked. The NUL test is separate
// because a NUL is itself valid UTF-8 and passes the first test.
std::expected<void, CredentialError> check_attribute(std::string_view name, std::string_view value) {
    if (!text::is_valid_utf8(value)) {
        return std::unexpected(CredentialError{CredentialError::Invalid{std::string(name), "not UTF-8 text"}});
    }
    // D-Bus strings end at the first NUL, so such a name would silently
    // address another entry.
    if (value.find('\0') != std::string_view::npos) {
        return std::unexpected(
            CredentialError{CredentialError::Invalid{std::string(name), "contains a NUL character"}});
    }
    return {};
}

}  // namespace

// The service goes first, so when both are bad the error names only the service.
std::expected<void, CredentialError> check_attributes(std::string_view service, std::string_view account) {
    if (auto ok = check_attribute("service", service); !ok) return ok;
    return check_attribute("account", account);
}

// Built on the first call; C++ makes that initialisation happen once even when several threads
// arrive together.
CredentialStore& system() {
    static SecretServiceStore store;
    return store;
}

}  // namespace credential_store

// ---- Secret Service ---------------------------------------------------------

namespace {

// With SECRET_SCHEMA_NONE libsecret matches the schema name as well as the attributes, so items
// stored under another schema are not found. Changing the name or an attribute key would therefore
// leave existing entries unreachable. The entry with the null name ends the attribute list.
const SecretSchema* schema() {
    static const SecretSchema s = {
        "ravlo.Password",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &s;
}

// Owns a GError.
struct ErrorBox {
    GError* error = nullptr;
    ~ErrorBox() {
        if (error) g_error_free(error);
    }
    // GLib wants the pointer to be null when a call starts, so one box can serve several calls
    // only as long as none of them has failed.
    GError** out() { return &error; }
};

// The attributes of one entry; the strings live as long as the table.
class Attributes {
public:
    // The table is made without destroy functions and only borrows its strings. The values point
    // into service_ and account_, which also supply the terminating NUL that a string_view lacks.
    // A copy would share the table pointer and release it twice, hence the deleted copy
    // operations. Values must have passed check_attributes, since libsecret reads them as C
    // strings.
    Attributes(std::string_view service, std::string_view account) : service_(service), account_(account) {
        table_ = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(table_, const_cast<char*>("service"), service_.data());
        g_hash_table_insert(table_, const_cast<char*>("account"), account_.data());
    }
    ~Attributes() { g_hash_table_unref(table_); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    GHashTable* get() const { return table_; }

private:
    std::string service_;
    std::string account_;
    GHashTable* table_;
};

// Failures of the bus itself mean the store cannot be reached; everything
// else is the store's own failure.
CredentialError from_gerror(const GError* error) {
    std::string description = error && error->message ? error->message : "unknown error";
    if (error) {
        // Every code of the GIO domain counts as unreachable, whereas the D-Bus domain is split by
        // code below.
        if (error->domain == G_IO_ERROR) return {CredentialError::NoStorageAccess{std::move(description)}};
        if (error->domain == G_DBUS_ERROR) {
            // These codes mean that nobody answered or the service could not be started. Others,
            // such as access denied, come from a peer that did answer, so they fall through to
            // PlatformFailure, as do errors from libsecret's own domain.
            switch (error->code) {
            case G_DBUS_ERROR_SERVICE_UNKNOWN:
            case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
            case G_DBUS_ERROR_NO_REPLY:
            case G_DBUS_ERROR_DISCONNECTED:
            case G_DBUS_ERROR_NO_SERVER:
            case G_DBUS_ERROR_TIMEOUT:
            case G_DBUS_ERROR_TIMED_OUT:
            case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
            case G_DBUS_ERROR_SPAWN_FAILED:
            case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
            case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
                return {CredentialError::NoStorageAccess{std::move(description)}};
            default:
                break;
            }
        }
    }
    return {CredentialError::PlatformFailure{std::move(description)}};
}

}  // namespace

std::expected<void, CredentialError> SecretServiceStore::check_entry(std::string_view service,
                                                                     std::string_view account) {
    if (auto ok = credential_store::check_attributes(service, account); !ok) return ok;
    ErrorBox err;
    // Getting the service proxy is the whole test. The flags ask for neither a session nor the
    // collections, and no item is looked up, so success does not say that an entry exists. Any
    // failure here is reported as NoStorageAccess, without the sorting from_gerror does.
    SecretService* svc = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, err.out());
    if (!svc) {
        std::string description = err.error && err.error->message ? err.error->message : "no session bus";
        return std::unexpected(CredentialError{CredentialError::NoStorageAccess{std::move(description)}});
    }
    g_object_unref(svc);
    return {};
}

std::expected<std::string, CredentialError> SecretServiceStore::get(std::string_view service,
                                                                    std::string_view account) {
    if (auto ok = credential_store::check_attributes(service, account); !ok) return std::unexpected(ok.error());
    Attributes attrs(service, account);
    ErrorBox err;
    // SECRET_SEARCH_ALL is what makes duplicates visible; without it at most one item would come
    // back and the Ambiguous case could not arise. Unlocking may make the keyring prompt the user,
    // so the call can block for as long as that takes.
    GList* items = secret_password_searchv_sync(
        schema(), attrs.get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
        nullptr, err.out());
    // A null list is also how an empty result looks, so failure has to be read from the error and
    // not from items.
    if (err.error) {
        if (items) g_list_free_full(items, g_object_unref);
        return std::unexpected(from_gerror(err.error));
    }
    // Frees the list and its items on every return below.
    struct ListGuard {
        GList* list;
        ~ListGuard() {
            if (list) g_list_free_full(list, g_object_unref);
        }
    } guard{items};

    const guint count = g_list_length(items);
    if (count == 0) return std::unexpected(CredentialError{CredentialError::NoEntry{}});
    // Nothing tells which of several matches is meant, so none is chosen. The labels are joined
    // for the message: items labelled A and B give "A", "B".
    if (count > 1) {
        std::string labels;
        for (GList* l = items; l; l = l->next) {
            gchar* label = secret_retrievable_get_label(SECRET_RETRIEVABLE(l->data));
            if (!labels.empty()) labels += ", ";
            labels += fmt::format("\"{}\"", label ? label : "");
            g_free(label);
        }
        return std::unexpected(CredentialError{CredentialError::Ambiguous{count, labels}});
    }

    // err can be reused because it is still null at this point. A null value without an error
    // means that the item carries no secret, which is told apart from a failed call.
    SecretValue* value = secret_retrievable_retrieve_secret_sync(SECRET_RETRIEVABLE(items->data), nullptr, err.out());
    if (!value) {
        if (err.error) return std::unexpected(from_gerror(err.error));
        return std::unexpected(CredentialError{CredentialError::PlatformFailure{"the item holds no secret"}});
    }
    gsize length = 0;
    const gchar* data = secret_value_get(value, &length);
    // Copied with its explicit length, so NUL bytes inside the secret survive, and copied before
    // the unref because data belongs to value.
    std::string secret(data ? data : "", data ? length : 0);
    secret_value_unref(value);
    // set() refuses such bytes, but an item may have been written by something else.
    if (!text::is_valid_utf8(secret)) return std::unexpected(CredentialError{CredentialError::BadEncoding{}});
    return secret;
}

std::expected<void, CredentialError> SecretServiceStore::set(std::string_view service, std::string_view account,
                                                             std::string_view secret) {
    if (auto ok = credential_store::check_attributes(service, account); !ok) return ok;
    if (!text::is_valid_utf8(secret)) return std::unexpected(CredentialError{CredentialError::BadEncoding{}});
    Attributes attrs(service, account);
    // Binary storage keeps the exact bytes (a C string would end at a NUL).
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    // The label is what keyring tools display and what get() lists when entries are ambiguous; it
    // plays no part in matching.
    const std::string label = fmt::format("Ravlo password for {}", account);
    ErrorBox err;
    // libsecret replaces an item that has the same attributes, so storing again updates the entry.
    const gboolean ok = secret_password_storev_binary_sync(schema(), attrs.get(), SECRET_COLLECTION_DEFAULT,
                                                           label.c_str(), value, nullptr, err.out());
    // Released before the result is looked at, so that success and failure both pass through it.
    secret_value_unref(value);
    if (!ok) return std::unexpected(from_gerror(err.error));
    return {};
}

std::expected<void, CredentialError> SecretServiceStore::remove(std::string_view service, std::string_view account) {
    if (auto ok = credential_store::check_attributes(service, account); !ok) return ok;
    Attributes attrs(service, account);
    ErrorBox err;
    // FALSE stands for both a failure and no match, so the error is tested first and only a clean
    // FALSE becomes NoEntry. libsecret deletes all unlocked items that match, so this can also
    // clear up an ambiguous entry.
    const gboolean removed = secret_password_clearv_sync(schema(), attrs.get(), nullptr, err.out());
    if (err.error) return std::unexpected(from_gerror(err.error));
    if (!removed) return std::unexpected(CredentialError{CredentialError::NoEntry{}});
    return {};
}

// ---- In memory --------------------------------------------------------------

namespace {

CredentialError unreachable_error() { return {CredentialError::NoStorageAccess{"the test store is switched off"}}; }

}  // namespace

// Attributes are checked before the switch, in the same order as in SecretServiceStore: a bad name
// gives Invalid even while the store is unreachable.
std::expected<void, CredentialError> MemoryCredentialStore::check_entry(std::string_view service,
                                                                        std::string_view account) {
    if (auto ok = credential_store::check_attributes(service, account); !ok) return ok;
    std::lock_guard lock(mutex_);
    if (unreachable_) return std::unexpected(unreachable_error());
    return {};
}

std::expected<std::string, CredentialError> MemoryCredentialStore::get(std::string_view service,
                                                                       std::string_view account) {
    if (auto ok = credential_store::check_attributes(service, account); !ok) return std::unexpected(ok.error());
    std::lock_guard lock(mutex_);
    if (unreachable_) return std::unexpected(unreachable_error());
    // Keyed by the pair and not by a joined string, so ("a", "bc") and ("ab", "c") stay different
    // entries.
    auto it = entries_.find({std::string(service), std::string(account)});
    if (it == entries_.end()) return std::unexpected(CredentialError{CredentialError::NoEntry{}});
    // The copy is made while the lock is still held, so a concurrent set() cannot change the
    // string midway.
    return it->second;
}

std::expected<void, CredentialError> MemoryCredentialStore::set(std::string_view service, std::string_view account,
                                                                std::string_view secret) {
    if (auto ok = credential_store::check_attributes(service, account); !ok) return ok;
    if (!text::is_valid_utf8(secret)) return std::unexpected(CredentialError{CredentialError::BadEncoding{}});
    std::lock_guard lock(mutex_);
    if (unreachable_) return std::unexpected(unreachable_error());
    // Creates the entry or overwrites its secret; overwriting leaves size() unchanged.
    entries_[{std::string(service), std::string(account)}] = std::string(secret);
    return {};
}

std::expected<void, CredentialError> MemoryCredentialStore::remove(std::string_view service,
                                                                   std::string_view account) {
    if (auto ok = credential_store::check_attributes(service, account); !ok) return ok;
    std::lock_guard lock(mutex_);
    if (unreachable_) return std::unexpected(unreachable_error());
    // Keys are unique, so erase returns 1 or 0, and 0 means there was nothing to delete.
    if (entries_.erase({std::string(service), std::string(account)}) == 0) {
        return std::unexpected(CredentialError{CredentialError::NoEntry{}});
    }
    return {};
}

// Only flips the switch: the entries stay and can be read again once it is turned off.
void MemoryCredentialStore::set_unreachable(bool unreachable) {
    std::lock_guard lock(mutex_);
    unreachable_ = unreachable;
}

// Ignores the switch, so a test can count entries while the store is unreachable.
std::size_t MemoryCredentialStore::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace rv
