// The setup guide's facts and what its buttons open.
#include <gtest/gtest.h>

#include "app/setup_guide.h"
#include "app/test_app.h"

namespace rv {
namespace {

using testing::TestApp;

// Zero and one have sentences of their own; 12 goes through the plural format.
TEST(SetupGuideLogic, GroupsText) {
    EXPECT_EQ(setup_guide::groups_text(0), "Not subscribed to any groups yet.");
    EXPECT_EQ(setup_guide::groups_text(1), "Subscribed to 1 group.");
    EXPECT_EQ(setup_guide::groups_text(12), "Subscribed to 12 groups.");
}

// Passes false for XanaNews directly, so the result does not depend on the machine's registry.
TEST(SetupGuideLogic, FreshStartHasNothingDoneAndAFixedLocation) {
    TestApp t;
    App& app = t.start();
    EXPECT_TRUE(app.show_setup_guide);
    const auto s = setup_guide::status(app, false);
    EXPECT_TRUE(s.server_names.empty());
    EXPECT_FALSE(s.identity_from);
    EXPECT_EQ(s.subscribed_groups, 0u);
    EXPECT_FALSE(s.portable);
    EXPECT_FALSE(s.location_can_change);  // settings file from the command line

    // Nothing to choose groups from yet.
    setup_guide::carry_out(app, SetupGuideAction::ChooseGroups);
    EXPECT_FALSE(app.dialogs.subscribe);
    setup_guide::carry_out(app, SetupGuideAction::AddServer);
    EXPECT_TRUE(app.dialogs.new_server);
    // Opening a window leaves the guide showing; Close is the action that clears the flag.
    EXPECT_TRUE(app.show_setup_guide);
    setup_guide::carry_out(app, SetupGuideAction::Close);
    EXPECT_FALSE(app.show_setup_guide);
}

TEST(SetupGuideLogic, FactsFollowTheSettings) {
    TestApp t;
    for (const char* name : {"one", "two"}) {
        Server s;
        s.name = name;
        // The loopback address keeps a connection attempt on this machine.
        s.host = "127.0.0.1";
        s.port = 9;
        t.config.server.push_back(s);
    }
    // Has no From and stands first in the list, so finding the From of the second identity proves
    // that unusable ones are passed over.
    Identity blank;
    blank.name = "Blank";
    Identity me;
    me.name = "Me";
    me.from = "Me <me@example.invalid>";
    t.config.identity = {blank, me};
    App& app = t.start();
    // Two groups and one group add up to the 3 expected below; the contents of the summaries play
    // no part, as the lists' sizes are what is summed.
    app.group_lists["one"] = {GroupSummary{}, GroupSummary{}};
    app.group_lists["two"] = {GroupSummary{}};
    const auto s = setup_guide::status(app, true);
    EXPECT_EQ(s.server_names, (std::vector<std::string>{"one", "two"}));
    EXPECT_TRUE(s.xananews_installed);
    EXPECT_EQ(s.identity_from, "Me <me@example.invalid>");
    EXPECT_EQ(s.subscribed_groups, 3u);
}

TEST(SetupGuideLogic, XanaNewsCountsAsInstalledOnlyWhenItsKeyIsThere) {
    testing::TempDir wine;
    testing::Env env;
    // Points the registry lookup at the temporary folder, so the user.reg files written below
    // decide the answer and a real Wine prefix of the user does not.
    env.set("WINEPREFIX", wine.path().string());
    TestApp t;
    App& app = t.start();
    // No registry at all, then one without the key, then one of a program
    // of the same maker: nothing to bring over.
    EXPECT_FALSE(setup_guide::status(app).xananews_installed);
    const auto user_reg = wine.path() / "user.reg";
    // Four backslashes in the literal are two in the file, since registry files double the
    // separators in key names.
    testing::write_file(user_reg, "WINE REGISTRY Version 2\n\n[Software\\\\Wine] 1\n");
    EXPECT_FALSE(setup_guide::status(app).xananews_installed);
    // The key's name starts with XanaNews but goes on, so a lookup that compares just the
    // beginning would fail here.
    testing::write_file(user_reg, "WINE REGISTRY Version 2\n\n[Software\\\\Woozle\\\\XanaNewsOld] 1\n\"a\"=\"b\"\n");
    EXPECT_FALSE(setup_guide::status(app).xananews_installed);
    // The key appears while the guide is open: the next frame's facts see it.
    testing::write_file(user_reg,
                        "WINE REGISTRY Version 2\n\n[Software\\\\Woozle\\\\XanaNews] 1\n\"Version\"=\"1.19\"\n");
    // The App is the same one as before, so a lookup remembered from an earlier call would still
    // say false.
    EXPECT_TRUE(setup_guide::status(app).xananews_installed);
}

TEST(SetupGuideLogic, IdentityButtonPromptsOrOpensTheList) {
    TestApp t;
    App& app = t.start();
    // No identity at all: one named "Me" is added and the window explains why.
    setup_guide::carry_out(app, SetupGuideAction::Identity);
    ASSERT_TRUE(app.dialogs.identities);
    ASSERT_EQ(app.config.identity.size(), 1u);
    EXPECT_EQ(app.config.identity[0].name, "Me");
    EXPECT_EQ(app.dialogs.identities->prompt, std::optional<std::string>(setup_guide::identity_needed));

    // A From makes the added identity usable, which sends the second press down the other branch.
    // The window is reset first, so the one found afterwards must come from that press.
    app.config.identity[0].from = "Me <me@example.invalid>";
    app.dialogs.identities.reset();
    setup_guide::carry_out(app, SetupGuideAction::Identity);
    ASSERT_TRUE(app.dialogs.identities);
    EXPECT_FALSE(app.dialogs.identities->prompt);
    // Still one identity: opening the list does not add another.
    EXPECT_EQ(app.config.identity.size(), 1u);
}

TEST(SetupGuideLogic, ChooseGroupsUsesTheOpenGroupsServerElseTheFirst) {
    TestApp t;
    for (const char* name : {"one", "two"}) {
        Server s;
        s.name = name;
        s.host = "127.0.0.1";
        s.port = 9;
        t.config.server.push_back(s);
    }
    App& app = t.start();
    setup_guide::carry_out(app, SetupGuideAction::ChooseGroups);
    ASSERT_TRUE(app.dialogs.subscribe);
    // No group is open yet, so the first server in the settings is taken.
    EXPECT_EQ(app.dialogs.subscribe->server, "one");
    // The open group lies on the second server, so the result differs from the fallback. The
    // subscribe window is still open from the first press and is expected to change over to "two".
    app.current_group = std::make_pair(std::string("two"), std::string("misc.test"));
    setup_guide::carry_out(app, SetupGuideAction::ChooseGroups);
    EXPECT_EQ(app.dialogs.subscribe->server, "two");
}

}  // namespace
}  // namespace rv
