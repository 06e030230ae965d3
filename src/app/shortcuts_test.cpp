// The main window's keys on a real App: which presses count under which
// modifiers, and what each key does to the list, the windows and the checks.
#include "app/shortcuts.h"

#include <gtest/gtest.h>

#include <functional>

#include "app/article_list.h"
#include "app/fake_ui_host.h"
#include "base/testing.h"

namespace rv {
namespace {

// Each letter in mods holds one modifier down: c is Ctrl, s Shift, a Alt and w Super. Their order
// does not matter, so "ac" and "ca" give the same press.
KeyPress press(ShortcutKey key, std::string_view mods = "") {
    return {key, mods.find('c') != std::string_view::npos, mods.find('s') != std::string_view::npos,
            mods.find('a') != std::string_view::npos, mods.find('w') != std::string_view::npos};
}

FrameKeys keys(std::vector<KeyPress> presses, std::string typed = "") { return {std::move(presses), std::move(typed)}; }

// Goes through the modifier rules on keys that share a letter or an arrow, where a rule that is
// too loose would set off two actions with one press.
TEST(ShortcutKeys, ModifiersDecideWhichPressesCount) {
    using K = ShortcutKey;
    EXPECT_TRUE(app::main_keys(keys({press(K::N)})).n);
    EXPECT_FALSE(app::main_keys(keys({press(K::N, "s")})).n);
    // Super counts as a modifier for plain N, just as Shift does.
    EXPECT_FALSE(app::main_keys(keys({press(K::N, "w")})).n);
    // Ctrl+N lets Shift through, because its rule looks at Ctrl alone.
    EXPECT_TRUE(app::compose_keys(keys({press(K::N, "cs")})).new_post);
    EXPECT_FALSE(app::compose_keys(keys({press(K::N)})).new_post);
    // Down does not look at modifiers, so even all four held together do not stop it.
    EXPECT_TRUE(app::main_keys(keys({press(K::Down, "csaw")})).down);
    EXPECT_TRUE(app::main_keys(keys({press(K::F5, "s")})).f5);
    // Left is refused for Alt alone: Ctrl+Left still collapses, while Alt+Left belongs to going
    // back.
    EXPECT_TRUE(app::main_keys(keys({press(K::Left, "c")})).left);
    EXPECT_FALSE(app::main_keys(keys({press(K::Left, "a")})).left);
    EXPECT_TRUE(app::history_keys(keys({press(K::Left, "a")})).back);
    EXPECT_TRUE(app::history_keys(keys({press(K::Right, "ac")})).forward);
    EXPECT_FALSE(app::history_keys(keys({press(K::Right)})).forward);
    EXPECT_TRUE(app::main_keys(keys({press(K::J, "c")})).ctrl_j);
    EXPECT_FALSE(app::main_keys(keys({press(K::J)})).ctrl_j);
    EXPECT_TRUE(app::search_key(keys({press(K::F, "cs")})));
    // Search needs both Ctrl and Shift, so Ctrl+F by itself must not count.
    EXPECT_FALSE(app::search_key(keys({press(K::F, "c")})));
    EXPECT_TRUE(app::raw_message_key(keys({press(K::U, "c")})));
    EXPECT_TRUE(app::history_keys(keys({press(K::I, "c")})).toggle_interesting);
    EXPECT_EQ(app::main_keys(keys({}, "7")).digit, '7');
    // Two digits in one frame are not taken as a digit, not even the first of them.
    EXPECT_EQ(app::main_keys(keys({}, "77")).digit, std::nullopt);
    EXPECT_EQ(app::main_keys(keys({}, "x")).digit, std::nullopt);
}

// Runs handle_shortcuts on a real App with a fake window host, a temporary folder and credentials
// held in memory. The app is declared after those three, so it is destroyed before them.
class Shortcuts : public ::testing::Test {
protected:
    testing::TempDir dir;
    FakeUiHost host;
    MemoryCredentialStore credentials;
    std::unique_ptr<App> app;
    // A fixed time, so a test can compare last_check with it exactly to tell whether F5 was
    // answered.
    App::Clock::time_point now = App::Clock::time_point{} + std::chrono::hours(5);

    // Builds a new App each time it is called, which lets a test call it again to start over.
    void SetUp() override {
        app = App::create(host, Locations(LocationMode::CommandLine, dir.path() / "ravlo.toml", dir.path()), Config{},
                          credentials);
        // The setup guide is switched off here; a test that needs it turns it back on.
        app->show_setup_guide = false;
        Server news;
        news.name = "news";
        app->config.server.push_back(news);
    }

    // A placeholder row (for a missing parent) with two replies first, then
    // a thread of two, then a single article; every article unread but the last.
    void load() {
        // The view is filled by hand and then handed over as a GroupLoaded event. Its server and
        // group are the same as those passed to open_group.
        auto view = std::make_unique<GroupView>();
        view->server = "news";
        view->group = "misc.test";
        std::vector<ArticleSummary> records;
        auto add = [&](std::string id, std::vector<std::string> refs, std::string subject, bool read) {
            ArticleSummary a;
            a.message_id = std::move(id);
            a.references = std::move(refs);
            a.subject = std::move(subject);
            // Numbered by the records already there, so the five articles get 1 to 5 and the dates
            // 1001 to 1005, both in the order they are added.
            a.artnum = static_cast<std::int64_t>(records.size()) + 1;
            a.date = 1000 + a.artnum;
            a.read = read;
            records.push_back(std::move(a));
        };
        // Both replies refer to <gone@x>, which has no record of its own. That is what makes the
        // placeholder row above them.
        add("<orphan@x>", {"<gone@x>"}, "Re: Lost", false);
        add("<orphan2@x>", {"<gone@x>"}, "Re: Lost", false);
        add("<root@x>", {}, "Root", false);
        add("<reply@x>", {"<root@x>"}, "Re: Root", false);
        add("<single@x>", {}, "Single", true);
        view->articles = ArticleList::from_summaries(records);
        // Threading works on the finished article list, so the list has to be set first.
        view->roots = thread_articles(view->articles);
        app::open_group(*app, "news", "misc.test");
        CoreEvent e{CoreEvent::GroupLoaded{std::move(view)}};
        app::apply_event(*app, e);
        // Fixes the folding and the sorting before the rows are built from them. With nothing
        // collapsed there are six rows: five articles and the placeholder.
        app->collapsed.clear();
        app->sort = SortSettings{true, true, SortColumn::Number};
        app::rebuild_rows(*app);
        // Tests begin with nothing selected, whatever opening and loading the group did to the
        // selection.
        app->selected.reset();
    }

    // Gives the empty string when nothing is selected, so a check can expect "" for a key that
    // must not move the selection. With a selection, group_view must be loaded.
    std::string selected_id() const {
        return app->selected ? std::string(app->group_view->articles.message_id(*app->selected)) : "";
    }
    std::size_t index_of(std::string_view id) const {
        const auto& a = app->group_view->articles;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a.message_id(i) == id) return i;
        // A missing id marks the test as failed but does not stop it, and 0 is returned so that
        // the caller still has an index.
        ADD_FAILURE() << id;
        return 0;
    }
    void run(const FrameKeys& k, bool focus = false) { app::handle_shortcuts(*app, k, focus, now); }
};

// Walks the six rows from load and checks the selection after every frame. Up from <orphan@x> in
// row 1 looks at row 0, finds the placeholder with nothing above it and leaves the selection
// alone. Down on <single@x> in the last row selects that article again.
TEST_F(Shortcuts, DownAndUpSkipMissingArticlesAndStopAtTheEnds) {
    using K = ShortcutKey;
    load();
    ASSERT_EQ(app->rows.size(), 6u);
    // The steps below rely on the placeholder being the first row, so this is checked before they
    // start.
    ASSERT_FALSE(app->rows[0].article);
    struct Step {
        ShortcutKey key;
        std::string selected;
    };
    // Two presses in one frame move one row.
    for (const Step& s : std::vector<Step>{{K::Down, "<orphan@x>"},
                                           {K::Up, "<orphan@x>"},
                                           {K::Down, "<orphan2@x>"},
                                           {K::Down, "<root@x>"},
                                           {K::Down, "<reply@x>"},
                                           {K::Down, "<single@x>"},
                                           {K::Down, "<single@x>"},
                                           {K::Up, "<reply@x>"}}) {
        // Puts the key in twice, the second time with Shift. Both presses match, as the arrows
        // accept modifiers, yet the selection moves by one row.
        run(keys({press(s.key), press(s.key, "s")}));
        EXPECT_EQ(selected_id(), s.selected);
    }
    // From nothing selected Up starts at the first row and goes up from there:
    // the placeholder has nothing above it.
    app->selected.reset();
    // Takes out rows 1 and 2, the two replies, so the placeholder is followed directly by the
    // root. Up then starts at row 0, finds no article there and returns with nothing selected.
    app->rows.erase(app->rows.begin() + 1, app->rows.begin() + 3);
    run(keys({press(K::Up)}));
    EXPECT_EQ(selected_id(), "");
}

// A table of single frames: a setup puts the App in a state, the keys are answered once, and the
// check looks at the outcome. Cases that expect nothing to happen stand beside those that expect
// the action, so the condition is tested from both sides.
TEST_F(Shortcuts, EachKeyDoesItsActionUnderItsCondition) {
    using K = ShortcutKey;
    // The functions reach the App through the fixture when they are called, not when the table is
    // built, so they see the new App made for their case.
    struct Case {
        const char* name;
        std::function<void()> setup;
        FrameKeys keys;
        bool focus;
        std::function<bool()> check;
    };
    // Returns a copy of the prompt's text. An empty optional means no prompt, while "" means a
    // prompt that is open and still blank.
    auto prompt = [&]() -> std::optional<std::string> { return app->dialogs.go_to_article; };
    const std::vector<Case> cases = {
        {"Ctrl+J without a group opens an empty prompt", [] {}, keys({press(K::J, "c")}), false,
         [&] { return prompt() == ""; }},
        {"a digit without a group does nothing", [] {}, keys({}, "7"), false, [&] { return !prompt(); }},
        {"a digit with a group opens the prompt with it", [&] { load(); }, keys({}, "7"), false,
         [&] { return prompt() == "7"; }},
        {"Ctrl+J and a digit together give an empty prompt", [&] { load(); }, keys({press(K::J, "c")}, "7"), false,
         [&] { return prompt() == ""; }},
        {"while the prompt is open Ctrl+J and F5 do nothing",
         [&] { app->dialogs.go_to_article = "12"; }, keys({press(K::J, "c"), press(K::F5)}), false,
         [&] { return prompt() == "12" && app->last_check != now; }},
        {"a digit typed into a focused field does nothing", [&] { load(); }, keys({}, "7"), true,
         [&] { return !prompt(); }},
        {"F5 checks all groups now", [] {}, keys({press(K::F5)}), false, [&] { return app->last_check == now; }},
        {"Ctrl+Shift+F opens the search window", [] {}, keys({press(K::F, "cs")}), false,
         [&] { return app->dialogs.search.has_value(); }},
        {"Ctrl+F alone does not", [] {}, keys({press(K::F, "c")}), false,
         [&] { return !app->dialogs.search.has_value(); }},
        {"Ctrl+Shift+F on an open search window puts the focus back",
         [&] {
             // Opens the window with its focus flag off, so finding the flag on afterwards can be
             // put down to the key.
             app->dialogs.search.emplace();
             app->dialogs.search->focus_words = false;
         },
         keys({press(K::F, "cs")}), false, [&] { return app->dialogs.search && app->dialogs.search->focus_words; }},
        {"Ctrl+I toggles the selected article's flag",
         [&] {
             load();
             app::select_article(*app, index_of("<root@x>"));
         },
         keys({press(K::I, "c")}), false, [&] { return app->group_view->articles.flagged(index_of("<root@x>")); }},
        {"Ctrl+U opens the raw message of the open article",
         [&] {
             // The open article is set directly without loading a group, since Ctrl+U asks for
             // nothing else.
             Article a;
             a.subject = "Hello";
             a.raw = "Subject: Hello\r\n\r\nbody\r\n";
             app->open_article = OpenArticle{"<a@x>", a};
         },
         keys({press(K::U, "c")}), false,
         [&] { return app->dialogs.raw_message && app->dialogs.raw_message->subject == "Hello"; }},
        {"Ctrl+U without an open article does nothing", [] {}, keys({press(K::U, "c")}), false,
         [&] { return !app->dialogs.raw_message; }},
        {"N goes to the first unread", [&] { load(); }, keys({press(K::N)}), false,
         [&] { return selected_id() == "<orphan@x>"; }},
        {"Shift+N does nothing", [&] { load(); }, keys({press(K::N, "s")}), false,
         [&] { return selected_id().empty(); }},
        {"Space without an open article goes to the next unread", [&] { load(); }, keys({press(K::Space)}), false,
         [&] { return selected_id() == "<orphan@x>" && !app->article_scroll_request; }},
        {"Space inside a long article scrolls it",
         [&] {
             load();
             // This article is not in the loaded list and nothing is selected. An empty selection
             // afterwards therefore shows that Space scrolled and did not move on.
             app->open_article = OpenArticle{"<a@x>", Article{}};
             app->article_end_visible = false;
         },
         keys({press(K::Space)}), false,
         [&] { return app->article_scroll_request == 0.9f && selected_id().empty(); }},
        {"Space at the end of the article goes to the next unread",
         [&] {
             load();
             app->open_article = OpenArticle{"<a@x>", Article{}};
             // The same state as the case before except for this flag, which alone turns Space
             // from scrolling into going to the next unread.
             app->article_end_visible = true;
         },
         keys({press(K::Space)}), false, [&] { return selected_id() == "<orphan@x>"; }},
        {"Ctrl+Left collapses the selected thread and selects its top",
         [&] {
             load();
             // Selects the reply and not the root, so the check can see the selection move up to
             // the top of the thread.
             app::select_article(*app, index_of("<reply@x>"));
         },
         keys({press(K::Left, "c")}), false,
         [&] { return app->collapsed.contains("<root@x>") && selected_id() == "<root@x>"; }},
        {"Alt+Left goes back and does not collapse",
         [&] {
             load();
             // An open thread is selected, so a Left that ignored Alt would collapse it and fail
             // the check.
             app::select_article(*app, index_of("<reply@x>"));
         },
         keys({press(K::Left, "a")}), false, [&] { return app->collapsed.empty(); }},
        {"Left wins over Right in one frame",
         [&] {
             load();
             // Right comes first among the presses, which shows that their order within the frame
             // does not decide; the order in handle_shortcuts does.
             app::select_article(*app, index_of("<reply@x>"));
         },
         keys({press(K::Right), press(K::Left)}), false, [&] { return app->collapsed.contains("<root@x>"); }},
        {"Right expands the collapsed thread",
         [&] {
             load();
             app::select_article(*app, index_of("<reply@x>"));
             // Collapsing moves the selection from the reply to the root. Expanding then leaves it
             // there, which is why the check expects <root@x>.
             app::collapse_thread_of_selection(*app, true);
         },
         keys({press(K::Right)}), false, [&] { return app->collapsed.empty() && selected_id() == "<root@x>"; }},
        {"keys do nothing while a field has the focus", [&] { load(); },
         keys({press(K::Down), press(K::F5), press(K::F, "cs")}), true,
         [&] { return selected_id().empty() && app->last_check != now && !app->dialogs.search; }},
    };
    for (const Case& c : cases) {
        // Gives every case a fresh App, so a prompt, window or selection left by one case cannot
        // decide the next. It has to run before the setup, which changes that App.
        SetUp();
        c.setup();
        run(c.keys, c.focus);
        // The name is printed on failure, as the line number is the same for all cases.
        EXPECT_TRUE(c.check()) << c.name;
    }
}

// Plays three frames. With the setup guide showing, the identity check stays pending and no window
// opens. Once the guide is closed, the next frame does the check and opens the prompt. The third
// frame finds nothing pending any more.
TEST_F(Shortcuts, TheIdentityPromptComesOnceAfterTheFirstRunWindows) {
    app->show_setup_guide = true;
    app->begin_frame(host);
    EXPECT_FALSE(app->dialogs.identities);
    EXPECT_TRUE(app->identity_check_pending);

    app->show_setup_guide = false;
    app->begin_frame(host);
    EXPECT_FALSE(app->identity_check_pending);
    // Stops the test here if there is no window, since the next line looks inside it.
    ASSERT_TRUE(app->dialogs.identities);
    EXPECT_EQ(app->dialogs.identities->prompt, std::string(identity_prompt_text));

    // Closed by the user, it does not come back in this run.
    app->dialogs.identities.reset();
    // The App still has no identity at this point, so it is the cleared pending flag, not a usable
    // identity, that keeps the window shut.
    app->begin_frame(host);
    EXPECT_FALSE(app->dialogs.identities);
}

// The counterpart of the test above: the check is done and cleared in the first frame, but it
// finds a usable identity and opens nothing.
TEST_F(Shortcuts, AUsableIdentityNeedsNoPrompt) {
    Identity me;
    me.name = "Ann";
    me.from = "Ann <ann@example.invalid>";
    app->config.identity.push_back(me);
    // Makes sure the identity really counts as usable; otherwise the missing prompt would be
    // tested on the wrong ground.
    ASSERT_TRUE(me.is_usable());
    app->begin_frame(host);
    EXPECT_FALSE(app->identity_check_pending);
    EXPECT_FALSE(app->dialogs.identities);
}

}  // namespace
}  // namespace rv
