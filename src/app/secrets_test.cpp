/*
 * Checks how passwords are stored, read and deleted, and which failures are logged or returned.
 * MemoryCredentialStore serves the working, unreachable and bad-account cases, and FailingStore
 * the case where the store takes the account but the operation itself fails. LogCapture is set up
 * before the calls whose log lines are compared, so a test can also demand silence.
 */
#include "app/secrets.h"
#include "base/testing.h"

#include <gtest/gtest.h>

#include <spdlog/sinks/ringbuffer_sink.h>

#include "base/log.h"

namespace rv {
namespace {

// A store whose reads fail with an error of the store.
class FailingStore : public CredentialStore {
public:
    // Succeeds so that the calls get past secrets::entry and reach the failing get, set or remove.
    std::expected<void, CredentialError> check_entry(std::string_view, std::string_view) override { return {}; }
    std::expected<std::string, CredentialError> get(std::string_view, std::string_view) override {
        return std::unexpected(CredentialError{CredentialError::PlatformFailure{"item is locked"}});
    }
    std::expected<void, CredentialError> set(std::string_view, std::string_view, std::string_view) override {
        return std::unexpected(CredentialError{CredentialError::PlatformFailure{"item is locked"}});
    }
    std::expected<void, CredentialError> remove(std::string_view, std::string_view) override {
        return std::unexpected(CredentialError{CredentialError::PlatformFailure{"item is locked"}});
    }
};

TEST(Secrets, StoresUnderTheServiceRavloAndTheServerName) {
    MemoryCredentialStore store;
    ASSERT_TRUE(secrets::set_password(store, "news", "hunter2"));
    // Read straight from the store, which pins down the service and account used; a round trip
    // through secrets alone would not notice a wrong key.
    EXPECT_EQ(store.get("ravlo", "news").value(), "hunter2");
    EXPECT_EQ(secrets::get_password(store, "news"), "hunter2");
    // Characters outside the Basic Multilingual Plane come back unchanged.
    ASSERT_TRUE(secrets::set_password(store, "news", "p\xf0\x9f\x94\x91w"));
    EXPECT_EQ(secrets::get_password(store, "news"), "p\xf0\x9f\x94\x91w");
    auto e = secrets::entry(store, "news");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->account, "news");
}

TEST(Secrets, EmptyPasswordDeletesAndMissingEntriesAreSilent) {
    MemoryCredentialStore store;
    testing::LogCapture log("ravlo::secrets::imp");
    ASSERT_TRUE(secrets::set_password(store, "news", "pw"));
    ASSERT_TRUE(secrets::set_password(store, "news", ""));
    // The entry itself must be gone, not merely hold an empty text, which a read alone could not
    // show.
    EXPECT_EQ(store.size(), 0u);
    EXPECT_EQ(secrets::get_password(store, "news"), std::nullopt);
    // Deleting what is not there succeeds; reading it is no failure.
    EXPECT_TRUE(secrets::set_password(store, "never", ""));
    EXPECT_EQ(secrets::get_password(store, "never"), std::nullopt);
    EXPECT_TRUE(log.lines().empty());
}

TEST(Secrets, NoReachableStoreMeansNoPasswordsAndSaysSo) {
    MemoryCredentialStore store;
    ASSERT_TRUE(secrets::set_password(store, "news", "secret-pw"));
    // Switched off only after a password was stored, so the empty read below comes from the
    // unreachable store and not from a missing entry.
    store.set_unreachable(true);
    testing::LogCapture log("ravlo::secrets::imp");
    EXPECT_EQ(secrets::set_password(store, "news", "x").error(), "the OS keyring is not available");
    EXPECT_EQ(secrets::get_password(store, "news"), std::nullopt);
    EXPECT_FALSE(secrets::entry(store, "news"));
    const auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    // Each of the three calls above logs its refusal in entry; the first line is enough to fix the
    // wording.
    EXPECT_EQ(lines[0], "warning keyring unavailable: Couldn't access platform secure storage: "
                        "the test store is switched off");
}

TEST(Secrets, StoreFailuresAreLoggedOnReadAndReturnedOnWrite) {
    FailingStore store;
    testing::LogCapture log("ravlo::secrets::imp");
    EXPECT_EQ(secrets::get_password(store, "news"), std::nullopt);
    EXPECT_EQ(secrets::set_password(store, "news", "secret-pw").error(),
              "Platform secure storage failure: item is locked");
    // The empty text takes the remove path. A platform failure there is returned, unlike a missing
    // entry, which counts as success.
    EXPECT_EQ(secrets::set_password(store, "news", "").error(), "Platform secure storage failure: item is locked");
    const auto lines = log.lines();
    // Three calls but one line: only the read logs, as both writes have returned their error to
    // the caller.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "warning reading the password for news from the keyring failed: "
              "Platform secure storage failure: item is locked");
}

TEST(Secrets, AnAccountTheStoreCannotTakeHasNoEntry) {
    MemoryCredentialStore store;
    testing::LogCapture log("ravlo::secrets::imp");
    // The explicit length 3 keeps the NUL inside the account name; built from the literal alone,
    // the string would end after the "a".
    EXPECT_EQ(secrets::set_password(store, std::string("a\0b", 3), "pw").error(), "the OS keyring is not available");
    EXPECT_EQ(store.size(), 0u);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "warning keyring unavailable: Attribute account is invalid: contains a NUL character");
}

}  // namespace
}  // namespace rv
