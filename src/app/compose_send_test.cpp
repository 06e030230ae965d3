// The application's side of the compose windows: the size limit, the send
// path, closing, the draft autosave and the core's answers.
#include "app/compose_send.h"

#include <gtest/gtest.h>

#include "app/test_app.h"

namespace rv {
namespace {

namespace fs = std::filesystem;
using testing::TestApp;

// Gives every test an application with one server and one identity, both added before start. No
// test waits for the core: its answers are fed in through event.
class ComposeSend : public ::testing::Test {
protected:
    TestApp t;
    App* app = nullptr;

    void SetUp() override {
        t.add_unreachable_server();
        t.add_identity("Ann", "Ann <ann@example.invalid>");
        app = &t.start();
    }

    // The returned reference points into the window vector, and a further open may move the
    // windows, so it must be used before that. The body is set after create, which makes the
    // window differ from its starting state and so get a draft.
    ComposeWindow& open(std::string body) {
        auto w = ComposeWindow::create("news", 0, {"misc.test"}, "Hello", {}, "", "");
        w.body = std::move(body);
        app->compose_windows.push_back(std::move(w));
        return app->compose_windows.back();
    }

    // Hands the event straight to apply_event, as if the core had just reported it.
    void event(CoreEvent::Value value) {
        CoreEvent e{std::move(value)};
        app::apply_event(*app, e);
    }

    fs::path drafts() const { return drafts::drafts_dir(app->locations); }
};

TEST_F(ComposeSend, SizeLimitFromTheServerOrAPresetOnTheSameHost) {
    Config config;
    Server own;
    own.name = "own";
    own.host = "news.example.invalid";
    own.max_post_bytes = 1000;
    Server mixed;
    mixed.name = "My Mixmin";
    // Differs from a built-in preset's host only in letter case, so the preset's limit must be
    // found.
    mixed.host = "NEWS.Mixmin.NET";
    Server other;
    other.name = "other";
    other.host = "news.eternal-september.org";
    config.server = {own, mixed, other};
    EXPECT_EQ(app::post_size_limit(config, "own"), 1000u);
    // Compared with the preset itself, so a changed preset limit doesn't break the test.
    EXPECT_EQ(app::post_size_limit(config, "My Mixmin"), Server::preset_plain().max_post_bytes);
    // This server sets no limit and gets none from the presets either.
    EXPECT_EQ(app::post_size_limit(config, "other"), std::nullopt);
    EXPECT_EQ(app::post_size_limit(config, "OWN"), std::nullopt);  // names match byte for byte
    EXPECT_EQ(app::post_size_limit(config, "missing"), std::nullopt);
}

TEST_F(ComposeSend, ARefusedCheckShowsItsTextAndTheDraftIsSavedFirst) {
    auto& w = open("\n");
    // A subject of spaces only must count as empty.
    w.subject = "  ";
    w.body = "Mine\n";
    app::send_post(*app, t.host, w, 0);
    EXPECT_EQ(w.send_state, SendState{SendState::Failed{"The subject is empty."}});
    ASSERT_TRUE(w.draft_path);
    // The file must parse back to the window's current content, so the autosave ran even though
    // the check then refused the post.
    EXPECT_EQ(drafts::parse_draft(*w.draft_path)->second, w.to_draft());

    // A new try runs the checks from the start.
    w.subject = "Hello";
    // A lone comma separates nothing, so it holds no group name and counts as empty.
    w.newsgroups = ",";
    app::send_post(*app, t.host, w, 0);
    EXPECT_EQ(w.send_state, SendState{SendState::Failed{"Which newsgroup? Newsgroups is empty."}});
}

TEST_F(ComposeSend, TooLargeForTheServer) {
    app->config.server[0].max_post_bytes = 2048;
    // The body alone exceeds 2048 bytes, so the result doesn't depend on how much the headers add.
    // The limit is shown as 2048 / 1024 = 2 KB.
    auto& w = open(std::string(3000, 'x') + "\n");
    app::send_post(*app, t.host, w, 0);
    auto* failed = w.send_state.failed();
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->message.starts_with("This post is ")) << failed->message;
    EXPECT_TRUE(failed->message.ends_with(" KB; news accepts up to 2 KB. Trim some quoted text.")) << failed->message;

    // With a tiny body only the 4000-byte attachment breaks the limit, and the message must blame
    // the attachments instead of quoted text.
    w.body = "Mine\n";
    w.attachments.push_back(Attachment{"big.bin", "application/octet-stream", std::string(4000, 'y'), {}, 0});
    app::send_post(*app, t.host, w, 0);
    ASSERT_TRUE(w.send_state.failed());
    EXPECT_TRUE(w.send_state.failed()->message.ends_with("The attachments are too big for this server."));
}

TEST_F(ComposeSend, PostedRemovesTheWindowAndItsDraft) {
    auto& w = open("My text\n");
    app::send_post(*app, t.host, w, 0);
    auto* sending = w.send_state.as_sending();
    ASSERT_TRUE(sending);
    EXPECT_TRUE(sending->message_id.starts_with("<"));
    // Copied, as is the draft path below, because the matching answer destroys the window that
    // holds them.
    const std::string id = sending->message_id;
    ASSERT_TRUE(w.draft_path);
    const fs::path draft = *w.draft_path;
    EXPECT_TRUE(fs::exists(draft));

    // An answer about another post changes nothing.
    event(CoreEvent::Posted{"news", "<other@x>"});
    ASSERT_EQ(app->compose_windows.size(), 1u);
    // From here on w and sending refer to a removed window and must not be used.
    event(CoreEvent::Posted{"news", id});
    EXPECT_TRUE(app->compose_windows.empty());
    EXPECT_FALSE(fs::exists(draft));
    EXPECT_EQ(app->status_texts["news"], "Posted to misc.test");
    // The check started right after the post replaces the status at once:
    // the notice keeps the news that the post went out.
    event(CoreEvent::Status{"news", "misc.test: checking for new articles\u2026"});
    EXPECT_EQ(app->notices, std::vector<std::string>{"Posted to misc.test"});
}

TEST_F(ComposeSend, ARefusedPostKeepsItsWindowWithTheReason) {
    auto& w = open("My text\n");
    app::send_post(*app, t.host, w, 0);
    // Copied out first, since the failure event replaces the state that holds the id.
    const std::string id = w.send_state.as_sending()->message_id;
    event(CoreEvent::PostFailed{"news", id, "server said 441: no"});
    ASSERT_EQ(app->compose_windows.size(), 1u);
    EXPECT_EQ(app->compose_windows[0].send_state, SendState{SendState::Failed{"server said 441: no"}});
    EXPECT_TRUE(fs::exists(*app->compose_windows[0].draft_path));
}

TEST_F(ComposeSend, ClosingWhileSendingKeepsTheDraftUntilTheAnswer) {
    open("First post\n");
    open("Second post\n");
    // Both posts are sent before either window closes, so two closed sends are pending at once and
    // each answer must find its own by message id.
    for (auto& w : app->compose_windows) app::send_post(*app, t.host, w, 0);
    const std::string first = app->compose_windows[0].send_state.as_sending()->message_id;
    const std::string second = app->compose_windows[1].send_state.as_sending()->message_id;
    const fs::path first_draft = *app->compose_windows[0].draft_path;
    const fs::path second_draft = *app->compose_windows[1].draft_path;

    EXPECT_TRUE(app::apply_compose_action(*app, t.host, 0, ComposeAction::Close));
    // Index 0 again: the second window moved there when the first was removed.
    EXPECT_TRUE(app::apply_compose_action(*app, t.host, 0, ComposeAction::Close));
    EXPECT_TRUE(app->compose_windows.empty());
    EXPECT_TRUE(fs::exists(first_draft));
    EXPECT_TRUE(fs::exists(second_draft));

    // Accepted: the draft goes.
    event(CoreEvent::Posted{"news", first});
    EXPECT_FALSE(fs::exists(first_draft));
    // An accepted post must not bring its window back.
    EXPECT_TRUE(app->compose_windows.empty());
    EXPECT_EQ(app->status_texts["news"], "Posted to misc.test");

    // Refused: the post comes back in a window with the reason, on the same draft.
    event(CoreEvent::PostFailed{"news", second, "The server didn't allow this post (no)."});
    ASSERT_EQ(app->compose_windows.size(), 1u);
    const ComposeWindow& back = app->compose_windows[0];
    EXPECT_EQ(back.body, "Second post\n");
    EXPECT_EQ(back.subject, "Hello");
    EXPECT_EQ(back.send_state, SendState{SendState::Failed{"The server didn't allow this post (no)."}});
    // The reopened window takes over the old draft file, so later saves don't leave a second one
    // behind.
    EXPECT_EQ(back.draft_path, second_draft);
    EXPECT_TRUE(fs::exists(second_draft));
    EXPECT_TRUE(back.is_dirty());
    // Each answer used up its entry, the accepted one as well as the refused one.
    EXPECT_TRUE(app->closed_sends.empty());
}

TEST_F(ComposeSend, CloseAndDiscardDeleteTheDraft) {
    auto& w = open("Typed\n");
    // A frame without an action still autosaves, which is where the draft path comes from. False
    // means the window stays in the list.
    EXPECT_FALSE(app::apply_compose_action(*app, t.host, 0, ComposeAction::None));
    ASSERT_TRUE(w.draft_path);
    // A copy, because closing destroys the window and its path.
    const fs::path draft = *w.draft_path;
    EXPECT_TRUE(fs::exists(draft));
    // Nothing is being sent, so closing deletes the draft at once instead of keeping it for an
    // answer.
    EXPECT_TRUE(app::apply_compose_action(*app, t.host, 0, ComposeAction::Close));
    EXPECT_TRUE(app->compose_windows.empty());
    EXPECT_FALSE(fs::exists(draft));
}

TEST_F(ComposeSend, AFailedDraftWriteGivesOneNoticeAndIsTriedAgainEvery30Seconds) {
    // A file where the drafts folder should be makes every write fail.
    fs::create_directories(drafts().parent_path());
    testing::write_file(drafts(), "in the way");
    auto& w = open("Typed\n");
    // Later counts are relative to this one, so notices from starting up don't matter.
    const auto notices = app->notices.size();
    t.host.next_frame(100);
    app::autosave_compose_draft(*app, t.host, w, 100);
    ASSERT_EQ(app->notices.size(), notices + 1);
    EXPECT_TRUE(app->notices.back().starts_with("Couldn't save a draft of this post: ")) << app->notices.back();
    EXPECT_EQ(t.host.repaint_after, 30.0);

    // A change is tried at once, but gives no second notice.
    w.body += "more";
    t.host.next_frame(110);
    app::autosave_compose_draft(*app, t.host, w, 110);
    EXPECT_EQ(app->notices.size(), notices + 1);
    // The failed try at 110 sets the retry to 110 + 30 = 140 and replaces the earlier 130.
    EXPECT_EQ(w.draft_retry_at, 140.0);

    // Once the way is free, the retry writes the draft without a change of text,
    // but not before its time.
    fs::remove(drafts());
    // One second early with unchanged text: nothing is written, and a repaint is asked for the
    // remaining second.
    t.host.next_frame(139);
    app::autosave_compose_draft(*app, t.host, w, 139);
    EXPECT_FALSE(fs::is_directory(drafts()));
    EXPECT_EQ(t.host.repaint_after, 1.0);
    t.host.next_frame(140);
    app::autosave_compose_draft(*app, t.host, w, 140);
    ASSERT_TRUE(w.draft_path);
    EXPECT_EQ(drafts::parse_draft(*w.draft_path)->second, w.to_draft());
    EXPECT_EQ(app->notices.size(), notices + 1);
    // Cleared when the retry came due and not set again, because the write succeeded.
    EXPECT_FALSE(w.draft_retry_at);
}

TEST_F(ComposeSend, TheFrameShowsEveryWindowInOrderAndActsOnEach) {
    // The subjects tell the windows apart in the callback, which gets no index. Each reference is
    // used before the next open can move the windows.
    open("one\n").subject = "1";
    open("two\n").subject = "2";
    open("three\n").subject = "3";
    GroupSummary g;
    g.name = "misc.test";
    g.subscribed = true;
    // The key has to equal the window's server name, or the refresh finds no list and the groups
    // stay empty.
    app->group_lists["news"] = {g};
    std::vector<std::string> shown;
    app::run_compose_windows(*app, t.host, [&](ComposeWindow& w) {
        shown.push_back(w.subject);
        // Holds inside the callback only because the groups are refreshed before the window is
        // shown.
        EXPECT_EQ(w.subscribed_groups, std::vector<std::string>{"misc.test"});
        if (w.subject == "2") return ComposeAction::Close;
        if (w.subject == "3") return ComposeAction::Send;
        return ComposeAction::None;
    });
    // Closing the second leaves the third shown in the same frame.
    EXPECT_EQ(shown, (std::vector<std::string>{"1", "2", "3"}));
    ASSERT_EQ(app->compose_windows.size(), 2u);
    EXPECT_TRUE(app->compose_windows[0].draft_path);  // autosaved
    // Slot 1 now holds the third window, whose Send was carried out in the frame that closed the
    // second.
    EXPECT_TRUE(app->compose_windows[1].send_state.sending());
}

}  // namespace
}  // namespace rv
