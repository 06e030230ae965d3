/*
 * Exercises the dialogs' logic with no window drawn. The NewServerResult and PasswordResult tests
 * start an App through TestApp, put a dialog state into its slot in app.dialogs, report one
 * frame's buttons to dialog_host and then inspect the slot, the settings, the credential store or
 * the notices. The text, filter and password helpers are called directly on dialog states, without
 * an App. Subscribe commands are collected in a vector and unpacked from their variant, so no core
 * has to answer them.
 */
#include "app/server_dialogs.h"

#include <gtest/gtest.h>

#include <variant>

#include "app/test_app.h"

namespace rv {
namespace {

using testing::read_file;
using testing::TestApp;

// Fields not set here keep Server's defaults, so a test case differs from a valid form just in the
// name or host it passes.
Server unreachable(std::string name, std::string host) {
    Server s;
    s.name = std::move(name);
    s.host = std::move(host);
    s.port = 9;  // nothing listens
    return s;
}

// check_entry succeeds while reading, writing and removing fail, so code that checks an entry
// first still meets the refusal at the write itself. The tests look for the text "item is locked"
// to see that the store's own reason reaches the user.
class RefusingStore : public CredentialStore {
public:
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

new_server_dialog::Flags add() { return {.import = false, .add = true}; }

TEST(NewServerResult, InvalidFormsStayOpenWithTheErrorAndChangeNothing) {
    struct Case {
        const char* what;
        Server server;
    };
    Server user_pass = unreachable("Second", "news.example.org");
    user_pass.auth = Auth::UserPass;
    user_pass.username = "";  // edited to empty: not the same as none
    std::vector<Case> cases = {
        {"empty name", unreachable("", "news.example.org")},
        {"empty host", unreachable("Second", "")},
        {"duplicate name", unreachable("First", "news.example.org")},
        {"user-pass without user name", user_pass},
    };
    // Each case gets its own TestApp, so nothing an earlier case stored or added can hide a
    // change. The server "First" is there for the duplicate name to collide with.
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestApp t;
        t.config.server.push_back(unreachable("First", "127.0.0.1"));
        App& app = t.start();
        const Config before = app.config;
        app.dialogs.new_server = NewServerDialog{c.server, "typed secret", std::nullopt};
        dialog_host::new_server_result(app, add(), false);
        // ASSERT rather than EXPECT, because the next lines dereference the optional.
        ASSERT_TRUE(app.dialogs.new_server);
        // An error that is set but empty would show the user nothing, so both are checked.
        EXPECT_TRUE(app.dialogs.new_server->error && !app.dialogs.new_server->error->empty());
        EXPECT_EQ(app.dialogs.new_server->server, c.server);
        // The typed secret has to survive a refusal, or the user would have to type it again after
        // correcting another field.
        EXPECT_EQ(app.dialogs.new_server->secret, "typed secret");
        EXPECT_EQ(app.config, before);
        // Validation comes before the store. In the other order a refused form would leave an
        // entry behind, and in the duplicate case it would be under the name of the existing
        // server.
        EXPECT_FALSE(t.credentials.get("ravlo", c.server.name));
        EXPECT_FALSE(app.dialogs.subscribe);
    }
}

TEST(NewServerResult, AddingStoresTheSecretSavesTheSettingsAndOpensSubscribe) {
    TestApp t;
    App& app = t.start();
    NewServerDialog form;
    form.server = unreachable("Local", "127.0.0.1");
    form.server.auth = Auth::Passphrase;
    // A user name typed before the login was switched to a passphrase. It must be dropped on
    // adding, not saved unseen.
    form.server.username = "left over from user-pass";
    form.secret = "open sesame";
    app.dialogs.new_server = form;
    dialog_host::new_server_result(app, add(), false);

    EXPECT_FALSE(app.dialogs.new_server);
    ASSERT_EQ(app.config.server.size(), 1u);
    EXPECT_EQ(app.config.server[0].name, "Local");
    EXPECT_FALSE(app.config.server[0].username);  // only user-pass keeps one
    // The store's key is the pair of "ravlo" and the server's name, so the entry is found again by
    // the name just added.
    EXPECT_EQ(t.credentials.get("ravlo", "Local").value(), "open sesame");
    const std::string file = read_file(t.locations().config_file);
    // Finding the name proves that the file was written; without that, the search for the secret
    // below would pass on an empty file as well.
    EXPECT_NE(file.find("Local"), std::string::npos);
    EXPECT_EQ(file.find("open sesame"), std::string::npos);
    ASSERT_TRUE(app.dialogs.subscribe);
    EXPECT_EQ(app.dialogs.subscribe->server, "Local");
    // A refused secret would have become a notice, so an empty list also shows that the store took
    // it.
    EXPECT_TRUE(app.notices.empty());
}

TEST(NewServerResult, AnEmptySecretLeavesTheStoredOneAndARefusalIsANotice) {
    TestApp t;
    // Stored in advance under the name the form will use. An empty secret means "leave it" here,
    // while in the password window it deletes the entry.
    ASSERT_TRUE(t.credentials.set("ravlo", "Local", "kept"));
    App& app = t.start();
    app.dialogs.new_server = NewServerDialog{unreachable("Local", "127.0.0.1"), "", std::nullopt};
    dialog_host::new_server_result(app, add(), false);
    EXPECT_EQ(t.credentials.get("ravlo", "Local").value(), "kept");

    RefusingStore refusing;
    app.credentials = &refusing;
    // Needs a new name: "Local" is in the settings by now, and a duplicate would be refused before
    // the store is reached.
    app.dialogs.new_server = NewServerDialog{unreachable("Other", "127.0.0.2"), "secret", std::nullopt};
    dialog_host::new_server_result(app, add(), false);
    ASSERT_EQ(app.config.server.size(), 2u);  // added all the same
    ASSERT_EQ(app.notices.size(), 1u);
    EXPECT_TRUE(app.notices[0].starts_with("Could not store the password: ")) << app.notices[0];
    // The typed secret is the word "secret", which the notice's fixed text does not contain, so a
    // match would mean that the secret was quoted.
    EXPECT_EQ(app.notices[0].find("secret"), std::string::npos);
    // The app holds a plain pointer to the store. `refusing` is declared after `t` and so is
    // destroyed before it; without this line the app would be torn down with a dangling pointer.
    app.credentials = &t.credentials;
}

TEST(NewServerResult, CloseAndImportDropTheForm) {
    TestApp t;
    App& app = t.start();
    app.dialogs.new_server = NewServerDialog{unreachable("Local", "127.0.0.1"), "x", std::nullopt};
    dialog_host::new_server_result(app, {}, false);
    EXPECT_TRUE(app.dialogs.new_server);  // nothing pressed
    dialog_host::new_server_result(app, {}, true);
    EXPECT_FALSE(app.dialogs.new_server);
    app.dialogs.new_server = NewServerDialog{};
    dialog_host::new_server_result(app, {.import = true, .add = false}, false);
    EXPECT_FALSE(app.dialogs.new_server);
    EXPECT_TRUE(app.dialogs.import);
    EXPECT_TRUE(app.config.server.empty());
}

TEST(NewServerDialog, PresetsAndTexts) {
    // Secret and error start out filled, so that clearing them can be seen.
    NewServerDialog d{Server::preset_plain(), "secret", "old error"};
    new_server_dialog::use_preset(d, Server::preset_tls());
    EXPECT_EQ(d.server, Server::preset_tls());
    EXPECT_TRUE(d.secret.empty());
    EXPECT_FALSE(d.error);
    EXPECT_EQ(new_server_dialog::plain_preset_label(), "Mixmin (news.mixmin.net)");
    EXPECT_EQ(new_server_dialog::auth_label(Auth::Passphrase), "Passphrase (Mixmin)");
    EXPECT_EQ(new_server_dialog::tls_label(Tls::Implicit), "TLS (port 563)");
    EXPECT_EQ(new_server_dialog::blank_server().port, 119);
    EXPECT_EQ(new_server_dialog::passphrase_note(),
              "Mixmin: reading needs no login. The passphrase is only needed to post.");
}

TEST(PasswordDialog, SavesReplacesAndDeletesInTheStore) {
    MemoryCredentialStore store;
    // One state is saved three times under the same key: written, overwritten, then deleted by the
    // empty secret. The secret is set anew before each save, so the test does not depend on what
    // save leaves in it.
    PasswordDialog d{"news", "first", std::nullopt, false};
    ASSERT_TRUE(password_dialog::save(d, store));
    d.secret = "second";
    ASSERT_TRUE(password_dialog::save(d, store));
    EXPECT_EQ(store.get("ravlo", "news").value(), "second");
    d.secret.clear();
    ASSERT_TRUE(password_dialog::save(d, store));
    EXPECT_FALSE(store.get("ravlo", "news"));

    RefusingStore refusing;
    d.secret = "third";
    EXPECT_FALSE(password_dialog::save(d, refusing));
    ASSERT_TRUE(d.error);
    EXPECT_NE(d.error->find("item is locked"), std::string::npos);
}

TEST(PasswordDialog, TitleAndLengthNoteCountCharacters) {
    PasswordDialog d{"news", std::string(29, 'a'), std::nullopt, true};
    EXPECT_EQ(password_dialog::title(d), "Passphrase \u2014 news");
    EXPECT_FALSE(password_dialog::length_note(d));
    d.secret = std::string(27, 'a') + "\u00e9\u00e9";  // 29 characters, 31 bytes
    EXPECT_FALSE(password_dialog::length_note(d));
    // The 30th character is the first that the service ignores.
    d.secret += "\u00e9";
    EXPECT_EQ(password_dialog::length_note(d), "Only the first 29 characters count on Mixmin's server.");
    // The same 30 characters as an ordinary password: the limit belongs to passphrases alone.
    d.passphrase = false;
    EXPECT_FALSE(password_dialog::length_note(d));
    EXPECT_EQ(password_dialog::title(d), "Password \u2014 news");
}

TEST(PasswordResult, ClosesOnSaveOrCloseOnly) {
    TestApp t;
    App& app = t.start();
    app.dialogs.password = PasswordDialog{"news", "typed", std::nullopt, false};
    dialog_host::password_result(app, false, false);
    EXPECT_TRUE(app.dialogs.password);
    // Closing discards what was typed. The slot empties and nothing reaches the store, since
    // writing takes a separate call to password_dialog::save.
    dialog_host::password_result(app, false, true);
    EXPECT_FALSE(app.dialogs.password);
    EXPECT_FALSE(t.credentials.get("ravlo", "news"));
}

std::vector<GroupSummary> groups(std::initializer_list<const char*> names) {
    std::vector<GroupSummary> list;
    for (const char* n : names) {
        GroupSummary g;
        g.name = n;
        list.push_back(g);
    }
    return list;
}

TEST(SubscribeDialog, FilterIgnoresLetterCaseAndKeepsOrder) {
    const auto list = groups({"comp.lang.c", "alt.test", "comp.LANG.python", "de.sprache.\u00c4rger", "misc"});
    struct Case {
        const char* filter;
        std::vector<std::size_t> visible;
    };
    for (const Case& c : std::vector<Case>{{"", {0, 1, 2, 3, 4}},
                                           {"LANG", {0, 2}},
                                           {"\u00e4rger", {3}},
                                           {"\u00c4RGER", {3}},
                                           {"nothing", {}},
                                           {"misc.longer", {}}}) {
        SCOPED_TRACE(c.filter);
        EXPECT_EQ(subscribe_dialog::visible_groups(list, c.filter), c.visible);
    }
    EXPECT_EQ(subscribe_dialog::count_label(0), "0 groups");
    EXPECT_EQ(subscribe_dialog::count_label(1), "1 group");
    EXPECT_EQ(subscribe_dialog::count_label(2), "2 groups");
}

TEST(SubscribeDialog, RowsTicksAndAskingOnce) {
    GroupSummary readonly;
    readonly.name = "news.announce";
    readonly.posting = GroupPosting::No;
    EXPECT_EQ(subscribe_dialog::row_label(readonly), "news.announce  (read-only)");
    GroupSummary moderated;
    moderated.name = "comp.mod";
    // A moderated group still takes posts, so its row has no suffix.
    moderated.posting = GroupPosting::Moderated;
    EXPECT_EQ(subscribe_dialog::row_label(moderated), "comp.mod");

    SubscribeDialog d{"srv", "", {}, false};
    std::vector<CoreCommand> commands;
    subscribe_dialog::ask_once(d, commands);
    // The second call stands for the next frame: the list has not arrived yet, but the state
    // remembers that it was asked for.
    subscribe_dialog::ask_once(d, commands);
    ASSERT_EQ(commands.size(), 1u);
    auto* ask = std::get_if<CoreCommand::GetGroupList>(&commands[0].value);
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->server, "srv");

    commands.clear();
    // A fresh state forgets the earlier request, so the silence that follows is due to the list
    // being there.
    d = SubscribeDialog{"srv", "", groups({"a", "b"}), false};
    subscribe_dialog::ask_once(d, commands);  // a list is there: no need
    EXPECT_TRUE(commands.empty());
    // Ticking and unticking must give two commands in this order, not cancel out; the loop below
    // expects true for the first and false for the second.
    subscribe_dialog::set_subscribed(d, 1, true, commands);
    subscribe_dialog::set_subscribed(d, 1, false, commands);
    ASSERT_EQ(commands.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        auto* set = std::get_if<CoreCommand::SetSubscribed>(&commands[i].value);
        ASSERT_TRUE(set);
        EXPECT_EQ(set->server, "srv");
        EXPECT_EQ(set->group, "b");
        EXPECT_EQ(set->subscribed, i == 0);
    }
    EXPECT_FALSE(d.groups[1].subscribed);
}

TEST(MessageBaseMenu, AChangeSavesTheSettings) {
    TestApp t;
    App& app = t.start();
    // message_base_changed takes no value: the setting is changed in memory first, and the call
    // saves what it finds there.
    app.config.storage.keep_flagged = false;
    app::message_base_changed(app);
    EXPECT_NE(read_file(t.locations().config_file).find("keep_flagged = false"), std::string::npos);
}

TEST(WipeSecret, EmptiesTheText) {
    std::string s = "hunter2";
    wipe_secret(s);
    // Just the emptiness is checked, as the overwritten bytes can no longer be read through the
    // string.
    EXPECT_TRUE(s.empty());
}

}  // namespace
}  // namespace rv
