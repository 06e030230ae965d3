// The Identities window in a real window: the application's dialog host
// on a private Xvfb display, driven with xdotool, checked by what it
// reports, the settings file and the signature files it writes, and
// screenshots.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "base/testing.h"
#include "config/config.h"
#include "gui/demo_window.h"
#include "gui/gui_harness.h"

namespace rv::guitest {
namespace {

namespace fs = std::filesystem;
using rv::testing::read_file;

// Works the identities demo through clicks and keystrokes, then checks the result from two sides:
// the status values the demo reports, and the settings and signature files under the data
// directory. Tests that need existing entries save ravlo.toml before calling start(), because the
// demo shows what that file held at launch. Input and reaction are not in step, so a test waits
// for a status value to change before it sends input that depends on it or reads what was saved.
class IdentitiesWindowTest : public DemoWindowTest {
protected:
    void start(std::vector<std::string> args = {}) {
        launch(RV_IDENTITIES_DEMO, "Ravlo identities demo", std::move(args), "add");
    }

    // Puts `text` in place of what the field holds.
    void replace_text(const std::string& field_key, int step, const std::string& text) {
        // The step counts grid rows down from field_key, so 0 is the field itself.
        click(field_key, step, "field_step");
        // Selecting everything first makes the typed text overwrite the old value; without it the
        // two would be joined. A failed ASSERT here leaves only this helper, and the calling test
        // goes on to its next check.
        ASSERT_TRUE(display->key("ctrl+a"));
        ASSERT_TRUE(display->type(text));
    }

    Image shot(const std::string& name) {
        // The frame that reported its state may still be on its way to the screen.
        EXPECT_TRUE(settle());
        // The qualified name is needed: a plain shot() would call this override again without end.
        return DemoWindowTest::shot(name);
    }

    // Reads the file afresh on each call, so it can be polled. A failed load is recorded as a test
    // failure, even inside a wait_until, and gives a default Config instead of ending the test.
    Config saved() const {
        auto loaded = Config::load(data.path() / "ravlo.toml");
        EXPECT_TRUE(loaded);
        return loaded ? loaded->config : Config{};
    }
};

TEST_F(IdentitiesWindowTest, AddAnIdentityWithASignatureAndClose) {
    start();
    EXPECT_EQ(get("names"), "");
    shot("identities_empty");

    click("add");
    ASSERT_TRUE(wait_status("names", "Me")) << get("names") << " add at " << get("add");
    EXPECT_EQ(get("selected"), "0");

    replace_text("name_field", 0, "Home");
    ASSERT_TRUE(wait_status("names", "Home"));
    ASSERT_TRUE(display->key("Tab"));
    ASSERT_TRUE(display->type("Smith, Ann"));
    ASSERT_TRUE(display->key("Tab"));
    ASSERT_TRUE(display->type("ann@example.invalid"));
    // The comma in the name is what brings the quotes: in an address header a bare comma would
    // split Smith and Ann into two addresses.
    ASSERT_TRUE(wait_status("froms", "\"Smith, Ann\" <ann@example.invalid>")) << get("froms");
    // Reply-To, Organization, then the signature box.
    ASSERT_TRUE(display->key("Tab"));
    // The blanks around the address are deliberate: the saved reply_to further down must come back
    // without them.
    ASSERT_TRUE(display->type("  reply@example.invalid "));
    ASSERT_TRUE(display->key("Tab"));
    // This second Tab passes Organization without typing, which is why it is expected to be saved
    // as unset and not as an empty string.
    ASSERT_TRUE(display->key("Tab"));
    ASSERT_TRUE(display->type("Ann"));
    ASSERT_TRUE(display->key("Return"));
    ASSERT_TRUE(display->type("at home"));
    // The status shows the signature's line break as a slash, so "Ann", Return, "at home" reads
    // Ann/at home. The file ends with a newline although no second Return was typed.
    ASSERT_TRUE(wait_status("signature_line", "Ann/at home")) << get("signature_line");
    EXPECT_EQ(get("signature_files"), "signatures/Home.txt");
    // Written as it is typed, not only at the close.
    EXPECT_EQ(read_file(data.path() / "signatures" / "Home.txt"), "Ann\nat home\n");
    shot("identities_filled");

    click("close");
    ASSERT_TRUE(wait_status("open", "0"));
    const Config config = saved();
    ASSERT_EQ(config.identity.size(), 1u);
    EXPECT_EQ(config.identity[0].name, "Home");
    EXPECT_EQ(config.identity[0].from, "\"Smith, Ann\" <ann@example.invalid>");
    EXPECT_EQ(config.identity[0].reply_to, "reply@example.invalid");
    EXPECT_EQ(config.identity[0].organization, std::nullopt);
    EXPECT_EQ(config.identity[0].signature_file, fs::path("signatures/Home.txt"));
    // Read a second time to show that closing leaves the signature as it was.
    EXPECT_EQ(read_file(data.path() / "signatures" / "Home.txt"), "Ann\nat home\n");
    EXPECT_EQ(get("notices"), "0");
}

TEST_F(IdentitiesWindowTest, RenameThroughAnotherNameThenDeleteWithServersPointingAtIt) {
    Config config;
    for (auto [name, from] : {std::pair{"Home", "Ann <ann@home.invalid>"}, {"Work", "Ann <ann@work.invalid>"}}) {
        Identity i;
        i.name = name;
        i.from = from;
        config.identity.push_back(i);
    }
    for (auto [name, identity] : {std::pair{"a", "Home"}, {"b", "Work"}}) {
        Server s;
        s.name = name;
        s.host = "news.example.invalid";
        s.identity = identity;
        config.server.push_back(s);
    }
    // Server a points at Home while its group misc.test points at Work, so a rename or delete must
    // treat the two references separately.
    config.server[0].group["misc.test"].identity = "Work";
    ASSERT_TRUE(config.save(data.path() / "ravlo.toml"));
    start();
    ASSERT_EQ(get("names"), "Home|Work");
    EXPECT_EQ(get("servers"), "a=Home,misc.test=Work|b=Work");

    click("row0", 1);
    ASSERT_TRUE(wait_status("selected", "1"));
    // Through Home, a duplicate: shown, not saved.
    replace_text("name_field", 0, "Home");
    ASSERT_TRUE(wait_status("names", "Home|Home"));
    // For the moment a and misc.test both read Home, though they belong to different identities.
    // Matching references by name alone would now drag a along with the next rename.
    EXPECT_EQ(get("servers"), "a=Home,misc.test=Home|b=Home");
    shot("identities_duplicate");
    EXPECT_NE(saved().identity[1].name, "Home");
    // No ctrl+a this time: the 2 lands after the Home already in the field.
    ASSERT_TRUE(display->type("2"));
    ASSERT_TRUE(wait_status("names", "Home|Home2"));
    // Only Work's references followed.
    EXPECT_EQ(get("servers"), "a=Home,misc.test=Home2|b=Home2");
    ASSERT_TRUE(wait_until([&] { return saved().server[1].identity == "Home2"; }, 10));

    click("row0", 0);
    ASSERT_TRUE(wait_status("selected", "0"));
    click("delete");
    ASSERT_TRUE(wait_status("confirm", "1"));
    // Asking for confirmation must not remove anything yet.
    EXPECT_EQ(get("names"), "Home|Home2");
    shot("identities_confirm");
    click("confirm_delete");
    ASSERT_TRUE(wait_status("names", "Home2")) << get("names");
    EXPECT_EQ(get("confirm"), "0");
    // The deleted identity's reference is cleared, shown as "-", and not handed to the remaining
    // identity.
    EXPECT_EQ(get("servers"), "a=-,misc.test=Home2|b=Home2");

    // A signature for the one left.
    click("name_field");
    // Five Tabs from Name: your name, address, Reply-To, Organization, signature.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(display->key("Tab"));
    // Typing goes to the box the last Tab reached (the host holds it until
    // the focus has moved); letting two frames pass first changes nothing.
    ASSERT_TRUE(settle());
    ASSERT_TRUE(display->type("At work"));
    ASSERT_TRUE(wait_status("signature_line", "At work"));
    EXPECT_EQ(get("signature_files"), "signatures/Home2.txt");
    shot("identities_after_delete");

    click("close");
    ASSERT_TRUE(wait_status("open", "0"));
    const Config after = saved();
    ASSERT_EQ(after.identity.size(), 1u);
    EXPECT_EQ(after.identity[0].name, "Home2");
    EXPECT_EQ(after.identity[0].signature_file, fs::path("signatures/Home2.txt"));
    EXPECT_EQ(after.server[0].identity, std::nullopt);
    EXPECT_EQ(after.server[0].group.at("misc.test").identity, "Home2");
    EXPECT_EQ(after.server[1].identity, "Home2");
    EXPECT_EQ(read_file(data.path() / "signatures" / "Home2.txt"), "At work\n");
}

TEST_F(IdentitiesWindowTest, ThePromptShowsUntilAnIdentityCanPost) {
    start({"--prompt"});
    ASSERT_EQ(get("names"), "Me");
    const Image asking = shot("identities_prompt");
    // The prompt's line sits in the window above the list.
    const Point w = point("window");
    // Reported points count from the application window's corner, so its position on the display
    // is added to get screenshot pixels.
    const Rect prompt{geometry.x + w.x + 8, geometry.y + w.y + 24, 300, 16};

    // Name, your name, then the address: Me can post and the prompt goes.
    click("name_field");
    ASSERT_TRUE(display->key("Tab"));
    ASSERT_TRUE(display->key("Tab"));
    ASSERT_TRUE(display->type("me@example.invalid"));
    ASSERT_TRUE(wait_status("froms", "me@example.invalid"));
    const Image done = shot("identities_prompt_done");
    // Compares the same strip before and after: over 100 of its 300 x 16 = 4800 pixels must
    // differ.
    EXPECT_GT(asking.count_different(prompt, done, prompt), 100);

    click("close");
    ASSERT_TRUE(wait_status("open", "0"));
    const Config config = saved();
    ASSERT_EQ(config.identity.size(), 1u);
    // With no personal name entered, the address stands bare, without angle brackets.
    EXPECT_EQ(config.identity[0].from, "me@example.invalid");
}

TEST_F(IdentitiesWindowTest, SpellingAndMakeThisTheDefault) {
    Config config;
    for (auto [name, from] : {std::pair{"A", "a@example.invalid"}, {"B", "b@example.invalid"}}) {
        Identity i;
        i.name = name;
        i.from = from;
        config.identity.push_back(i);
    }
    ASSERT_TRUE(config.save(data.path() / "ravlo.toml"));
    start();
    ASSERT_EQ(get("names"), "A|B");
    const std::string dictionaries = get("dictionaries");
    // The choices come from the demo's report, so this test needs at least one dictionary to be
    // available.
    ASSERT_FALSE(dictionaries.empty());
    // With a single dictionary there is no '|'; find gives npos and substr keeps the whole string.
    const std::string first_dictionary = dictionaries.substr(0, dictionaries.find('|'));

    click("row0", 1);
    ASSERT_TRUE(wait_status("selected", "1"));
    // The Spelling list, the sixth row of the grid: the entry after "Default".
    click("name_field", 5, "field_step");
    // The entry's position is reported only once the list is open, so clicking has to wait for it.
    ASSERT_TRUE(wait_until([&] { return status().contains("spelling_entry0"); }, 10));
    click("spelling_entry0", 1);
    // One value per identity in list order, "-" meaning unset: A is untouched and B has the
    // language.
    ASSERT_TRUE(wait_status("spelling", "-|" + first_dictionary)) << get("spelling");
    ASSERT_TRUE(wait_until([&] { return saved().identity[1].spell_language == first_dictionary; }, 10));
    shot("identities_spelling");

    click("make_default");
    ASSERT_TRUE(wait_status("names", "B|A")) << get("names") << " at " << get("make_default");
    // The selection follows B from row 1 to row 0, and its language moves with it, so the spelling
    // steps below still act on B.
    EXPECT_EQ(get("selected"), "0");
    EXPECT_EQ(get("spelling"), first_dictionary + "|-");
    ASSERT_TRUE(wait_until([&] { return saved().identity[0].name == "B"; }, 10));
    shot("identities_made_default");

    // Back to "Default": the language is unset.
    click("name_field", 5, "field_step");
    ASSERT_TRUE(wait_until([&] { return status().contains("spelling_entry0"); }, 10));
    click("spelling_entry0", 0);
    ASSERT_TRUE(wait_status("spelling", "-|-")) << get("spelling");
}

TEST_F(IdentitiesWindowTest, AWaitingPostIsAnnouncedOnceAnIdentityCanPost) {
    start({"--prompt", "--waiting"});
    ASSERT_EQ(get("names"), "Me");
    const Image asking = shot("identities_waiting");
    const Point w = point("window");
    const Rect prompt{geometry.x + w.x + 8, geometry.y + w.y + 24, 300, 16};
    click("name_field");
    ASSERT_TRUE(display->key("Tab"));
    ASSERT_TRUE(display->key("Tab"));
    ASSERT_TRUE(display->type("me@example.invalid"));
    ASSERT_TRUE(wait_status("froms", "me@example.invalid"));
    const Image ready = shot("identities_all_set");
    // Another line in the prompt's place.
    EXPECT_GT(asking.count_different(prompt, ready, prompt), 100);
}

TEST_F(IdentitiesWindowTest, ClosingRemovesAnIdentityThatNeverGotAnAddress) {
    start();
    click("add");
    ASSERT_TRUE(wait_status("names", "Me"));
    click("add");
    ASSERT_TRUE(wait_status("names", "Me|Identity 2"));
    EXPECT_EQ(get("selected"), "1");
    click("close");
    ASSERT_TRUE(wait_status("open", "0"));
    // Neither identity had an address, so both go, and the status can still be read after the
    // window has closed.
    EXPECT_EQ(get("names"), "");
}

}  // namespace
}  // namespace rv::guitest
