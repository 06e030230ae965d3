// The dialog host with fake windows in ImGui frames without a window: the
// order in which open windows are drawn, empty and unbuilt slots skipped,
// results carried out before the next window, and the frame's one input time.
#include "gui/dialog_host.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/dialog_host.h"
#include "app/fake_ui_host.h"
#include "base/testing.h"
#include "gui/headless_imgui.h"
#include "gui/list_editor.h"
#include "gui/style.h"
#include "gui/widgets.h"

namespace rv::gui {
namespace {

// Runs show_dialogs in a headless ImGui frame on a real App with a fake host, credentials in
// memory and a temporary folder. A test opens dialogs in app, replaces entries of recording()
// where it needs a result, calls frame() and then checks drawn and the application's state.
class DialogHostFrames : public ::testing::Test {
protected:
    // The settings file is placed in the temporary folder, so whatever a dialog saves can be read
    // back from there and no user file is touched.
    void SetUp() override {
        app = App::create(host, Locations(LocationMode::CommandLine, dir.path() / "ravlo.toml", dir.path()), Config{},
                          credentials);
        // The guide opens by this flag and not by a slot. Clearing it lets a test start without
        // the guide among the drawn names.
        app->show_setup_guide = false;
    }

    // The set is passed explicitly, since the default argument would run the real windows.
    void frame(const DialogWindows& windows) {
        imgui.frame([&] { show_dialogs(*app, host, windows); });
    }

    // Every window recorded by name; each reports nothing.
    DialogWindows recording() {
        DialogWindows w;
        // Makes a window that only records its name. The name is captured as a pointer, which
        // stays valid after recording() returns because each one is a string literal.
        auto self = [this](const char* name) { return [this, name](App&, UiHost&) { drawn.push_back(name); }; };
        w.filters = [this](UiHost&, FiltersDialog&, Filters&, std::span<const std::string>) {
            drawn.push_back("filters");
            return WindowResult{};
        };
        w.bozo_bin = [this](UiHost&, PeopleDialog&, Filters&, std::int64_t) {
            drawn.push_back("bozo");
            return WindowResult{};
        };
        w.setup_guide = self("setup");
        w.batches = [this](UiHost&, BatchesDialog&, Batches&, const SubscribedGroups&, const std::set<std::string>&) {
            drawn.push_back("batches");
            return BatchesOutcome{};
        };
        w.search = [this](UiHost&, SearchDialog&, const GroupScope&) {
            drawn.push_back("search");
            return SearchAction{};
        };
        w.notable_posters = [this](UiHost&, PeopleDialog&, Filters&, std::int64_t) {
            drawn.push_back("notable");
            return WindowResult{};
        };
        w.dictionaries = self("dictionaries");
        w.cancel_post = self("cancel");
        w.identities = [this](UiHost&, IdentitiesDialog&, Config&, const std::filesystem::path&,
                              std::span<const std::string>) {
            drawn.push_back("identities");
            return WindowResult{};
        };
        w.raw_message = self("raw");
        w.colors = [this](UiHost&, ColorsDialog&, ColorsConfig&) {
            drawn.push_back("colors");
            return WindowResult{};
        };
        w.fonts = self("fonts");
        w.go_to_article = self("goto");
        w.subscribe = self("subscribe");
        w.password = self("password");
        w.new_server = self("new_server");
        w.folder_move = [this](UiHost&, MoveDialog&, const Locations&) {
            drawn.push_back("move");
            return MoveAction::None;
        };
        w.import = self("import");
        w.about = self("about");
        return w;
    }

    // Most dialogs open by filling their slot, but the setup guide, batches and about open by a
    // flag, so both kinds of row are covered.
    void open_all() {
        Dialogs& d = app->dialogs;
        d.filters = FiltersDialog{};
        d.bozo_bin = PeopleDialog{};
        app->show_setup_guide = true;
        d.batches.open = true;
        d.search = SearchDialog{};
        d.notable_posters = PeopleDialog{};
        d.cancel_post = CancelPostDialog{};
        d.identities = IdentitiesDialog{};
        d.raw_message = RawMessageDialog{};
        d.colors = ColorsDialog(ColorsConfig{}, true);
        // This slot takes bare text. The row asks only whether the optional holds a value, so
        // assigning one is enough to open the window.
        d.go_to_article = "";
        d.subscribe = SubscribeDialog{};
        d.password = PasswordDialog{};
        d.new_server = NewServerDialog{};
        d.folder_move = MoveDialog{};
        d.import = ImportDialog{};
        d.about = true;
    }

    testing::TempDir dir;
    FakeUiHost host;
    MemoryCredentialStore credentials;
    // Declared after the folder, host and credentials, and so destroyed before them: the
    // application is created with references to these and must not outlive them.
    std::unique_ptr<App> app;
    guitest::HeadlessImGui imgui;
    std::vector<std::string> drawn;
};

// Comparing the whole list catches a window that is missing, drawn twice or out of place.
TEST_F(DialogHostFrames, OpenWindowsAreDrawnInTheFixedOrder) {
    open_all();
    frame(recording());
    // Dictionaries and Fonts hold no state in the application yet: skipped.
    EXPECT_EQ(drawn, (std::vector<std::string>{"filters", "bozo", "setup", "batches", "search", "notable", "cancel",
                                               "identities", "raw", "colors", "goto", "subscribe", "password",
                                               "new_server", "move", "import", "about"}));
}

TEST_F(DialogHostFrames, ClosedSlotsAndUnbuiltWindowsAreSkipped) {
    open_all();
    // These three lines close one dialog of each kind: an optional slot, a flag inside the
    // dialog's state and a flag on the application. With the two unbuilt windows below, 17 names
    // shrink to 12.
    app->dialogs.search.reset();
    app->dialogs.batches.open = false;
    app->show_setup_guide = false;
    auto w = recording();
    // The slot stays filled while its window is emptied, so only the row's built test can skip it.
    // Calling the empty function would throw.
    w.filters = nullptr;
    w.about = nullptr;
    frame(w);
    EXPECT_EQ(drawn, (std::vector<std::string>{"bozo", "notable", "cancel", "identities", "raw", "colors", "goto",
                                               "subscribe", "password", "new_server", "move", "import"}));
    drawn.clear();
    // With nothing built, nothing is drawn and nothing breaks.
    frame(DialogWindows{});
    EXPECT_TRUE(drawn.empty());
}

TEST_F(DialogHostFrames, AWindowOpenedByAnEarlierOneIsDrawnInTheSameFrame) {
    auto w = recording();
    // The filters window opens the About window and closes itself.
    w.filters = [this](UiHost&, FiltersDialog&, Filters&, std::span<const std::string>) {
        drawn.push_back("filters");
        app->dialogs.about = true;
        // The host empties the filters slot when it carries out this result, before it reaches the
        // About row.
        return WindowResult{.closed = true};
    };
    // The About window opens the filters window again: drawn from the next frame on.
    w.about = [this](App& a, UiHost&) {
        drawn.push_back("about");
        a.dialogs.about = false;
        a.dialogs.filters = FiltersDialog{};
    };
    app->dialogs.filters = FiltersDialog{};
    // The filters row runs and its slot is cleared, then the About row finds its flag set and
    // fills the slot again. The filters row has passed by then, so the name is recorded once and
    // the slot is still held after the frame.
    frame(w);
    EXPECT_EQ(drawn, (std::vector<std::string>{"filters", "about"}));
    EXPECT_TRUE(app->dialogs.filters);
    drawn.clear();
    // The second frame starts with filters open and about closed, as the first did, so it records
    // the same two names.
    frame(w);
    EXPECT_EQ(drawn, (std::vector<std::string>{"filters", "about"}));
}

TEST_F(DialogHostFrames, FilterChangesUseTheFramesInputTimeAndAskForARepaintAtTheDeadline) {
    auto w = recording();
    std::vector<std::string> servers_seen;
    w.filters = [&](UiHost&, FiltersDialog&, Filters&, std::span<const std::string> servers) {
        // Copied because the span points at names the host keeps only while the row runs.
        servers_seen.assign(servers.begin(), servers.end());
        return WindowResult{.changed = true};
    };
    // A value no real clock gives, so the check below also fails if the window was never called.
    std::int64_t bozo_now = -1;
    w.bozo_bin = [&](UiHost&, PeopleDialog&, Filters&, std::int64_t now) {
        bozo_now = now;
        return WindowResult{.changed = true};
    };
    Server a, b;
    // The names run against the alphabet, so a sorted list would differ from the configured order
    // that is expected below.
    a.name = "b-server";
    b.name = "a-server";
    app->config.server = {a, b};
    app->dialogs.filters = FiltersDialog{};
    app->dialogs.bozo_bin = PeopleDialog{};
    host.next_frame(20.0);
    frame(w);
    EXPECT_EQ(servers_seen, (std::vector<std::string>{"b-server", "a-server"}));
    // A bound far above 20.0 proves that the window got Unix time and not the frame's input time.
    EXPECT_GT(bozo_now, 1'600'000'000);
    ASSERT_TRUE(app->filters_save_due);
    // Both windows report a change at input time 20.0, so the second leaves the same deadline as
    // the first, 20.0 + 0.6. The repaint is counted from the same time, 20.6 - 20.0, and compared
    // with a tolerance because that subtraction is not exact in binary.
    EXPECT_DOUBLE_EQ(*app->filters_save_due, 20.6);
    ASSERT_TRUE(host.repaint_after);
    EXPECT_NEAR(*host.repaint_after, 0.6, 1e-9);
}

TEST_F(DialogHostFrames, ResultsOfTypedWindowsAreCarriedOut) {
    auto w = recording();
    w.search = [](UiHost&, SearchDialog&, const GroupScope& scope) {
        // No group is chosen in a fresh application, so the search has no scope to offer.
        EXPECT_FALSE(scope);
        return SearchAction{SearchAction::Close{}};
    };
    w.colors = [](UiHost&, ColorsDialog&, ColorsConfig& colors) {
        // The window edits the application's own colours through the reference. The host only has
        // to save them and clear the slot, and here one result asks for both.
        colors.light.base = "Paper";
        return WindowResult{.changed = true, .closed = true};
    };
    w.batches = [](UiHost&, BatchesDialog&, Batches&, const SubscribedGroups&, const std::set<std::string>&) {
        return BatchesOutcome{.changed = false, .run = std::nullopt, .closed = true};
    };
    w.folder_move = [](UiHost&, MoveDialog&, const Locations&) { return MoveAction::Close; };
    w.identities = [](UiHost&, IdentitiesDialog&, Config& config, const std::filesystem::path&,
                      std::span<const std::string>) {
        // An identity with a name and nothing else. It is not usable, and closing the dialog drops
        // it, which is why the list is expected to be empty at the end.
        Identity half;
        half.name = "Half";
        config.identity.push_back(half);
        return WindowResult{.closed = true};
    };
    app->dialogs.search = SearchDialog{};
    app->dialogs.colors = ColorsDialog(ColorsConfig{}, true);
    app->dialogs.batches.open = true;
    app->dialogs.folder_move = MoveDialog{};
    app->dialogs.identities = IdentitiesDialog{};
    frame(w);
    EXPECT_FALSE(app->dialogs.search);
    EXPECT_FALSE(app->dialogs.colors);
    EXPECT_FALSE(app->dialogs.batches.open);
    EXPECT_FALSE(app->dialogs.folder_move);
    EXPECT_FALSE(app->dialogs.identities);
    EXPECT_TRUE(app->config.identity.empty());
    // The colour change must have reached the file named in SetUp, not just the configuration in
    // memory.
    EXPECT_NE(testing::read_file(dir.path() / "ravlo.toml").find("Paper"), std::string::npos);
}

TEST_F(DialogHostFrames, EscapeClosesTheRawMessageAndKeepsThePost) {
    app->dialogs.raw_message = RawMessageDialog{"s", "raw"};
    app->dialogs.cancel_post = CancelPostDialog{};
    app->dialogs.about = true;
    frame(recording());
    // A frame without the key leaves the window open, so it is Escape that closes it below and not
    // the mere drawing.
    EXPECT_TRUE(app->dialogs.raw_message);
    // The key event is taken in by the next frame. The recorded windows ignore keys, so the
    // closing comes from the host's rows alone.
    imgui.key(static_cast<ImGuiKey>(ImGuiKey_Escape), true);
    frame(recording());
    imgui.key(static_cast<ImGuiKey>(ImGuiKey_Escape), false);
    EXPECT_FALSE(app->dialogs.raw_message);
    EXPECT_FALSE(app->dialogs.cancel_post);
    // No other window closes on Escape.
    EXPECT_TRUE(app->dialogs.about);
}

// The label and the question treat a name differently: the label replaces a blank name by a
// placeholder, while the question quotes the stored bytes.
TEST(ListEditorTexts, BlankNamesAreListedAsNoNameAndAskedAboutAsStored) {
    struct Case {
        std::string name, label, question;
    };
    const Case cases[] = {
        {"Home", "Home", "Delete \"Home\"?"},
        {"", "(no name)", "Delete \"\"?"},
        {"   ", "(no name)", "Delete \"   \"?"},
        {"\xC2\xA0\t", "(no name)", "Delete \"\xC2\xA0\t\"?"},  // no-break space
        {" x ", " x ", "Delete \" x \"?"},
        {"100% ##id", "100% ##id", "Delete \"100% ##id\"?"},
    };
    // Spaces count only when nothing else is there, so " x " keeps its own. Percent signs and
    // hashes come through both functions unchanged, although ImGui gives them a meaning in format
    // strings and labels.
    for (const auto& c : cases) {
        EXPECT_EQ(list_label(c.name), c.label);
        EXPECT_EQ(delete_question(c.name), c.question);
    }
}

// ImGui stops showing a label at a double hash, which would cut a title short. Runs of two or more
// hashes are removed whole and single ones stay: "a###b#" loses three and keeps the last.
TEST(Widgets, SafeTitlesDropRunsOfHashes) {
    EXPECT_EQ(safe_title("Re: C# and F#"), "Re: C# and F#");
    EXPECT_EQ(safe_title("a##b"), "ab");
    EXPECT_EQ(safe_title("a###b#"), "ab#");
    EXPECT_EQ(safe_title("####"), "");
    EXPECT_EQ(safe_title("100%"), "100%");
}

TEST(Widgets, NumberFieldTakesTypedValuesWithinItsLimits) {
    guitest::HeadlessImGui imgui;
    // Kept outside the frame closure, because what the field remembers has to last from one frame
    // to the next.
    WidgetMemory memory;
    double value = 30;
    bool changed = false;
    ImVec2 centre;
    const NumberFieldOptions options{.min = 1, .max = 1440, .speed = 0.2f, .width = 100, .format = std::nullopt};
    auto frame = [&] {
        imgui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::Begin("n");
            changed = number_field(memory, "minutes", value, options);
            // Read directly after the field, while it is still the last item. The clicks below aim
            // at the centre found in the frame before.
            centre = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2,
                            (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2);
            ImGui::End();
        });
    };
    frame();
    EXPECT_FALSE(changed);
    // A double click turns the box into a text box.
    for (bool down : {true, false, true, false}) {
        // Each press and each release gets its own frame, so ImGui sees two separate clicks.
        imgui.mouse(centre, down);
        frame();
    }
    // Takes the pointer off the field, so that it is no longer hovered while the text is typed.
    imgui.mouse(ImVec2(-1, -1), false);
    frame();
    // Text and Enter go into separate frames, and changed is overwritten by each. The value
    // returned belongs to the frame of the Enter press; the release is only queued here and is
    // handled by whichever frame comes next.
    auto type_and_enter = [&](std::string_view text) {
        imgui.type(text);
        frame();
        imgui.key(ImGuiKey_Enter, true);
        frame();
        imgui.key(ImGuiKey_Enter, false);
        return changed;
    };
    // The box's text starts selected, so typing replaces it; too much is limited.
    EXPECT_TRUE(type_and_enter("2000"));
    // 2000 lies above the maximum of 1440 and is cut to it, and the edit still counts as a change
    // from 30.
    EXPECT_EQ(value, 1440);
    // Back to dragging; a second double click and text that is no number keep the value.
    for (bool down : {true, false, true, false}) {
        imgui.mouse(centre, down);
        frame();
    }
    imgui.mouse(ImVec2(-1, -1), false);
    frame();
    EXPECT_FALSE(type_and_enter("soon"));
    EXPECT_EQ(value, 1440);
}

TEST(Widgets, TextColoursFollowTheInstalledLook) {
    guitest::HeadlessImGui imgui;
    for (const Visuals& look : {Visuals::standard_dark(), Visuals::standard_light()}) {
        // The colour functions take no look as argument and read the installed style, so the look
        // has to be applied before they are called.
        apply_visuals(look, ImGui::GetStyle());
        const ImVec4 warning = warning_text_color();
        const ImVec4 expected = to_imvec4(look.warn_fg_color);
        EXPECT_FLOAT_EQ(warning.x, expected.x);
        EXPECT_FLOAT_EQ(warning.y, expected.y);
        EXPECT_FLOAT_EQ(warning.z, expected.z);
        // Strong text stands further from the background than body text, weak text nearer.
        const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
        // Sums the absolute differences of the three colour channels. That works for both looks,
        // where stronger text is lighter on a dark background and darker on a light one.
        auto distance = [&](ImVec4 c) { return std::abs(c.x - bg.x) + std::abs(c.y - bg.y) + std::abs(c.z - bg.z); };
        const float body = distance(ImGui::GetStyle().Colors[ImGuiCol_Text]);
        EXPECT_GT(distance(strong_text_color()), body);
        EXPECT_LT(distance(weak_text_color()), body);
    }
}

TEST(Widgets, SpinnerAndDeadlinesAskForFrames) {
    guitest::HeadlessImGui imgui;
    FakeUiHost host;
    host.next_frame(100.0);
    imgui.frame([&] {
        ImGui::Begin("s");
        spinner(host);
        ImGui::End();
    });
    // One spinner drawn once asks for one repaint, which is what keeps it turning without input.
    EXPECT_EQ(host.repaints, 1);
    // The deadline is absolute and the host takes a delay, so 100.25 at input time 100.0 becomes
    // 0.25.
    repaint_at(host, 100.25);
    EXPECT_NEAR(*host.repaint_after, 0.25, 1e-9);
    // A deadline already passed asks for the next frame at once.
    repaint_at(host, 99.0);
    // 99.0 - 100.0 would be -1, which is limited to zero. The limit is exact, so no tolerance is
    // needed.
    EXPECT_EQ(*host.repaint_after, 0.0);
}

TEST(Widgets, ListEditorDrawsAnEmptyAndAFilledListWithoutChanges) {
    guitest::HeadlessImGui imgui;
    std::vector<std::string> items;
    // Stale on purpose: entry 3 is selected and a deletion is waiting to be confirmed, though the
    // list is empty. Drawing must neither index the list nor report a change.
    ListEditorState state{.selected = 3, .confirm_delete = true};
    bool editor_drawn = false;
    bool empty_drawn = false;
    ListEditorModel model;
    // The callbacks read items by reference, so refilling the vector later is enough to show the
    // same model a longer list.
    model.size = [&] { return items.size(); };
    model.name = [&](std::size_t i) { return items[i]; };
    model.add = [&] {
        items.push_back("new");
        return true;
    };
    model.remove = [&](std::size_t i) { items.erase(items.begin() + static_cast<std::ptrdiff_t>(i)); };
    model.empty_editor = [&] { empty_drawn = true; };
    // Returning false reports that the entry was not edited, so a changed result could only come
    // from the list editor itself.
    model.editor = [&](std::size_t) {
        editor_drawn = true;
        return false;
    };
    ListEditorParams params;
    params.title = "Things";
    params.footer_note = "Kept.";
    WindowResult r;
    imgui.frame([&] { r = list_editor(state, params, model); });
    // A default result means neither changed nor closed, so drawing alone has no effect on the
    // caller.
    EXPECT_EQ(r, WindowResult{});
    EXPECT_TRUE(empty_drawn);
    EXPECT_FALSE(editor_drawn);

    // Two entries make 1 the last valid index, so the selection of 3 set at the start no longer
    // fits.
    items = {"a", "b"};
    imgui.frame([&] { r = list_editor(state, params, model); });
    EXPECT_EQ(r, WindowResult{});
    // The selection is limited to the last entry and written back.
    EXPECT_EQ(state.selected, 1u);
    EXPECT_TRUE(editor_drawn);
}

}  // namespace
}  // namespace rv::gui
