/*
 * Runs each settings change against a real App in TestApp's temporary directory and checks the
 * three places it can reach: the state in memory, the file on disk and the running core. Write
 * failures are provoked by putting a directory where the file should go. What the core does shows
 * up later, so those tests run frames until the expected state appears. The servers point at a
 * local port where nothing listens, so the groups and articles the tests need are put into the
 * store before the app starts.
 */
#include "app/settings_changes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/dialog_host.h"
#include "app/test_app.h"
#include "core/retention.h"

namespace rv {
namespace {

using testing::read_file;
using testing::TestApp;
using testing::write_file;

// Host and port are fixed and the name alone varies, so two servers with the same name are a plain
// duplicate.
Server unreachable(std::string name) {
    Server s;
    s.name = std::move(name);
    s.host = "127.0.0.1";
    s.port = 9;  // nothing listens: header checks fail at once
    return s;
}

Identity identity(std::string name, std::string from) {
    Identity i;
    i.name = std::move(name);
    i.from = std::move(from);
    return i;
}

TEST(SaveConfig, WritesValidSettingsAndRefusesInvalidOnes) {
    TestApp t;
    auto& app = t.start();
    auto file = t.dir.path() / "ravlo.toml";
    app.config.identity.push_back(identity("Home", "Ann <ann@example.invalid>"));
    app::save_config(app);
    // Loading the file back and comparing whole configurations also catches a setting that is
    // written but not read again.
    auto loaded = Config::load(file);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->config, app.config);
    EXPECT_TRUE(app.notices.empty());

    // An identity still being set up has no name yet: the file keeps the last valid settings.
    auto before = read_file(file);
    app.config.identity.push_back(identity("", ""));
    app::save_config(app);
    EXPECT_EQ(read_file(file), before);
    // Comparing the whole list shows that the refusal gave exactly one notice.
    EXPECT_EQ(app.notices, (std::vector<std::string>{
                               "Could not save the configuration: invalid configuration: an [[identity]] has no name"}));
    EXPECT_EQ(app.config.identity.size(), 2u);  // the change stays in memory

    // A write that fails keeps the change in memory too.
    app.config.identity.pop_back();
    // The nameless identity is gone, so the settings are valid again and the next failure can come
    // from the write alone.
    app.config.ui.wrap_column = 60;
    std::filesystem::remove(file);
    // A directory of the same name makes the write fail without any change of permissions.
    std::filesystem::create_directory(file);
    app::save_config(app);
    ASSERT_EQ(app.notices.size(), 2u);
    EXPECT_TRUE(app.notices[1].starts_with("Could not save the configuration: ")) << app.notices[1];
    EXPECT_EQ(app.config.ui.wrap_column, 60);
}

TEST(ApplyConfig, SavesAndRestartsOnlyValidSettings) {
    TestApp t;
    auto& app = t.start();
    auto file = t.dir.path() / "ravlo.toml";

    // Invalid: nothing saved, the core keeps running as it was (a restart would forget the running batches).
    app.running_batches.insert("Daily");
    app.config.server.push_back(unreachable("news"));
    app.config.server.push_back(unreachable("news"));
    EXPECT_EQ(app::apply_config(app), "invalid configuration: duplicate server 'news'");
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(app.running_batches.contains("Daily"));
    // A refused change is not rolled back: both servers are still in memory.
    EXPECT_EQ(app.config.server.size(), 2u);

    // Unsavable: the same.
    app.config.server.pop_back();
    std::filesystem::create_directory(file);
    auto error = app::apply_config(app);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("ravlo.toml"), std::string::npos) << *error;
    EXPECT_TRUE(app.running_batches.contains("Daily"));
    // The directory has to go, or the valid save below would fail as well.
    std::filesystem::remove(file);

    // Valid: saved, and a new core runs with the new server.
    EXPECT_EQ(app::apply_config(app), std::nullopt);
    auto loaded = Config::load(file);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->config.server.size(), 1u);
    ASSERT_TRUE(app.core);
    // The set was filled before the first attempt and emptied only now, which shows that just the
    // successful call restarted the core.
    EXPECT_TRUE(app.running_batches.empty());
    // The new core knows the server: its subscriptions are reported.
    app::send_command(app, CoreCommand::SetSubscribed{"news", "misc.test", true});
    EXPECT_TRUE(t.frames_until([&] { return app.group_lists.contains("news"); }));
}

TEST(SaveFiltersIfDue, ABurstOfEditsIsWrittenOnceAfterTheLast) {
    TestApp t;
    auto& app = t.start();
    auto file = t.dir.path() / "filters.toml";
    // Three edits 0.2 seconds apart, each moving the deadline.
    for (double at : {10.0, 10.2, 10.4}) {
        t.host.next_frame(at);
        app.update(t.host);
        // The size is read before the entry is added, so the addresses are n0@x, n1@x and n2@x.
        app.filters.notable.push_back(Notable{"", "n" + std::to_string(app.filters.notable.size()) + "@x", 1});
        dialog_host::schedule_filters_save(app, at);
    }
    // With the deadline moved by each edit, 11.0 lies 0.6 seconds after the last one at 10.4. The
    // first two edits alone would have been due at 10.6 and 10.8, so an old deadline still in
    // force would write the file here.
    for (double at : {10.6, 10.8, 10.99}) {
        t.host.next_frame(at);
        app.update(t.host);
        EXPECT_FALSE(std::filesystem::exists(file)) << at;
        ASSERT_TRUE(t.host.repaint_after);
        // The redraw is asked for when the save is due, for example 0.4 seconds ahead at 10.6.
        // Without it an idle window might draw no frame at the deadline, and the save would wait
        // for the next input.
        EXPECT_NEAR(*t.host.repaint_after, 11.0 - at, 1e-9);
    }
    // Exactly at the deadline counts as due.
    t.host.next_frame(11.0);
    app.update(t.host);
    EXPECT_FALSE(app.filters_save_due);
    auto loaded = Filters::load(file);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->notable.size(), 3u);
    // Nothing is pending afterwards: no further write, no redraw asked for it.
    std::filesystem::remove(file);
    t.host.next_frame(12.0);
    app.update(t.host);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(t.host.repaint_after);
}

TEST(SaveFiltersIfDue, AFailedWriteIsANoticeAndTheCoreStillGetsTheFilters) {
    TestApp t;
    t.config.server.push_back(unreachable("news"));
    // The article is stored before any filter names its sender, so the mark expected at the end
    // has to come from the filters sent later.
    t.fill_store([](Store& store) {
        auto id = store.set_subscribed("news", "misc.test", true);
        ASSERT_TRUE(id);
        ArticleSummary a;
        a.artnum = 1;
        a.message_id = "<a@x>";
        // The same address as the notable entry added below.
        a.from_addr = "x@y.example";
        a.date = testing::unix_now();
        ASSERT_TRUE(store.insert_articles(*id, {a}, 1));
    });
    auto& app = t.start();
    std::filesystem::create_directory(t.dir.path() / "filters.toml");
    app.filters.notable.push_back(Notable{"", "x@y.example", 1});
    // Minus infinity is due at any time, so the call with 0 writes at once.
    app.filters_save_due = -std::numeric_limits<double>::infinity();
    app::save_filters_if_due(app, 0);
    // The list must not be empty before front() is read.
    ASSERT_FALSE(app.notices.empty());
    EXPECT_TRUE(app.notices.front().starts_with("Saving filters.toml: ")) << app.notices.front();
    // The core filters the stored articles by them.
    EXPECT_TRUE(t.stored_until("news", "misc.test", "<a@x>", [](const ArticleSummary& a) { return a.notable; }));
}

TEST(ParseRetentionDays, Texts) {
    struct Case {
        std::string text;
        std::optional<double> days;
    };
    // The unit after the number is ignored, whatever it says, and a no-break space ends the word
    // like an ordinary one. "forever" counts only as the whole text: in "forever and ever" the
    // first word is then tried as a number and fails.
    for (const auto& c : std::vector<Case>{
             {"forever", 0},
             {"  FOREVER ", 0},
             {"ForEver", 0},
             {"14", 14},
             {" 30 days", 30},
             {"2.5", 2.5},
             {"1e2 days", 100},
             {"+7", 7},
             {"7\u00a0days", 7},
             {"days", std::nullopt},
             {"", std::nullopt},
             {"   ", std::nullopt},
             {"forever and ever", std::nullopt},
             {"12abc", std::nullopt},
             {"inf", std::nullopt},
             {"nan", std::nullopt},
         })
        EXPECT_EQ(app::parse_retention_days(c.text), c.days) << c.text;
}

TEST(SetGroupRetention, AddsTheGroupsEntrySavesAndTheCorePurgesByIt) {
    TestApp t;
    // With 0 as the default, the purge below can remove the article only through the group's own
    // entry.
    t.config.storage.purge_after_days = 0;  // keep forever unless a group says otherwise
    t.config.server.push_back(unreachable("news"));
    // Ten days in seconds, twice the five days that the group gets below.
    auto old = testing::unix_now() - 10 * 86400;
    t.fill_store([&](Store& store) {
        auto id = store.set_subscribed("news", "misc.test", true);
        ASSERT_TRUE(id);
        ArticleSummary a;
        a.artnum = 1;
        a.message_id = "<old@x>";
        a.subject = "Old";
        a.date = old;
        ASSERT_TRUE(store.insert_articles(*id, {a}, 1));
    });
    auto& app = t.start();
    // Waits for the core's first report, so that it is running and knows the group before the
    // retention changes.
    ASSERT_TRUE(t.frames_until([&] { return app.group_lists.contains("news"); }));

    app::set_group_retention(app, "nowhere", "misc.test", 1);  // no such server
    EXPECT_FALSE(std::filesystem::exists(t.dir.path() / "ravlo.toml"));

    app::set_group_retention(app, "news", "misc.test", 5);
    GroupConfig expected;
    expected.purge_after_days = 5;
    EXPECT_EQ(app.config.server[0].group.at("misc.test"), expected);
    // The entry is checked in memory and in the file, as each is set by its own step.
    auto loaded = Config::load(t.dir.path() / "ravlo.toml");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->config.server[0].group.at("misc.test"), expected);

    // The new retention was sent before this command, so the purge already works with the five
    // days.
    app::send_command(app, CoreCommand::PurgeOldArticles{false});
    std::optional<std::string> status;
    ASSERT_TRUE(t.frames_until([&] { return app.status_texts["news"] == "Removed 1 old article"; }))
        << app.status_texts["news"];
    EXPECT_TRUE(t.stored("news", "misc.test").empty());

    // Back to the server-wide default.
    app::set_group_retention(app, "news", "misc.test", std::nullopt);
    // Only the days are cleared. The group's entry stays, otherwise at() would throw.
    EXPECT_FALSE(app.config.server[0].group.at("misc.test").purge_after_days);
}

TEST(NewServerForm, StartsFromThePresetUnlessItsHostIsTaken) {
    TestApp t;
    auto& app = t.start();
    auto form = app::new_server_form(app);
    EXPECT_EQ(form.server, Server::preset_plain());
    EXPECT_EQ(form.secret, "");
    EXPECT_FALSE(form.error);

    auto taken = unreachable("mine");
    taken.host = Server::preset_plain().host;
    // Upper case shows that hosts are compared without regard to letter case. The cast to unsigned
    // char is needed because toupper is undefined for negative values.
    for (auto& c : taken.host) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    app.config.server.push_back(taken);
    form = app::new_server_form(app);
    // With the host taken, the form starts from a default record, not from a second copy of the
    // preset.
    EXPECT_EQ(form.server, Server{});
    EXPECT_EQ(form.server.port, 119);
    EXPECT_EQ(form.server.connections, 3);
    EXPECT_TRUE(form.server.compress);
}

TEST(OpenSubscribeList, OpensTheWindowAndTheStoredListArrives) {
    TestApp t;
    t.config.server.push_back(unreachable("news"));
    t.fill_store([](Store& store) {
        // Nothing listens at the server, so the two groups expected below can come only from this
        // stored list.
        ASSERT_TRUE(store.upsert_group_list("news", {GroupListEntry{"alt.test", 0, 0, GroupPosting::Yes},
                                                      GroupListEntry{"misc.test", 0, 0, GroupPosting::Yes}}));
    });
    auto& app = t.start();
    // Every field that the call must reset starts with another value: a different server, an old
    // filter and the refreshed flag set.
    app.dialogs.subscribe = SubscribeDialog{"other", "old filter", {}, true};
    app::open_subscribe_list(app, "news");
    ASSERT_TRUE(app.dialogs.subscribe);
    EXPECT_EQ(app.dialogs.subscribe->server, "news");
    EXPECT_EQ(app.dialogs.subscribe->filter, "");
    // The flag has to be false again, so that the window may still ask the server for its list if
    // the stored one is empty.
    EXPECT_FALSE(app.dialogs.subscribe->refreshed);
    ASSERT_TRUE(t.frames_until([&] { return app.dialogs.subscribe->groups.size() == 2; }));
    EXPECT_EQ(app.dialogs.subscribe->groups[0].name, "alt.test");
}

}  // namespace
}  // namespace rv
