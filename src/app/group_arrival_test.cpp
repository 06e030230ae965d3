// A loaded group's rows built on a background thread against the same rows
// built on the spot: random groups, sort orders, collapsed threads and
// selections, with the user's changes and further fetches arriving while
// the rows are built.
#include "app/group_arrival.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "app/app.h"
#include "app/article_actions.h"
#include "app/test_app.h"

namespace rv {
namespace {

// One App with the server "news" and the group "g" open.
struct Side {
    testing::TempDir dir;
    FakeUiHost host;
    MemoryCredentialStore credentials;
    std::unique_ptr<App> app;

    explicit Side(const UiConfig& ui, SortSettings sort) {
        app = App::create(host, Locations(LocationMode::CommandLine, dir.path() / "ravlo.toml", dir.path()), Config{},
                          credentials);
        // No core: the group's load would answer from an empty message base.
        app->core.reset();
        Server news;
        news.name = "news";
        app->config.server.push_back(news);
        Identity me;
        me.name = "Me";
        me.from = "Me <me@example.org>";
        app->config.identity.push_back(me);
        app->config.ui.show_filtered = ui.show_filtered;
        app->config.ui.collapse_threads = ui.collapse_threads;
        app->sort = sort;
        app::open_group(*app, "news", "g");
    }

    void arrive(const std::vector<ArticleSummary>& records) {
        CoreEvent e{CoreEvent::GroupLoaded{testing::group_view("g", records)}};
        e.get<CoreEvent::GroupLoaded>()->view->server = "news";
        app::apply_event(*app, e);
    }

    // Takes the finished work until no arrival is pending (bounded).
    bool settle() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (app::arrival_pending(*app) || app->background.pending() > 0) {
            app->background.run_finished();
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::yield();
        }
        app->background.run_finished();
        return true;
    }

    std::optional<std::size_t> find(const std::string& id) const { return app::first_with_id(*app->group_view, id); }
    std::string selected() const {
        return app->selected ? std::string(app->group_view->articles.message_id(*app->selected)) : "";
    }
};

// Articles numbered from `first`: replies to earlier ones (some parents
// gone), new threads, equal dates, read and hidden ones, a multipart post.
void add_articles(std::vector<ArticleSummary>& records, std::size_t count, std::mt19937& rng) {
    const std::size_t first = records.size();
    for (std::size_t k = first; k < first + count; ++k) {
        ArticleSummary a;
        a.artnum = static_cast<std::int64_t>(k + 1);
        a.message_id = "<" + std::to_string(k) + "@t>";
        a.from_name = rng() % 7 == 0 ? "Me" : "Other " + std::to_string(rng() % 5);
        a.from_addr = a.from_name == "Me" ? "me@example.org" : "other@example.org";
        a.date = 1000 + static_cast<std::int64_t>(rng() % 200);
        a.lines = static_cast<std::int64_t>(rng() % 50);
        a.read = rng() % 3 == 0;
        a.hidden = rng() % 20 == 0;
        a.flagged = rng() % 15 == 0;
        const auto roll = rng() % 100;
        if (k > 0 && roll < 55) {
            const ArticleSummary& parent = records[rng() % k];
            a.references = parent.references;
            a.references.push_back(parent.message_id);
            a.subject = "Re: " + parent.subject;
        } else if (roll < 60) {
            a.references = {"<gone" + std::to_string(rng() % 4) + "@t>"};
            a.subject = "Re: lost";
        } else if (roll < 64) {
            a.subject = "file.bin (" + std::to_string(1 + rng() % 2) + "/2)";
            a.from_name = "Poster";
            a.from_addr = "poster@example.org";
        } else {
            a.subject = "Topic " + std::to_string(rng() % 40);
        }
        records.push_back(std::move(a));
    }
}

void expect_same(const Side& built, const Side& in_place) {
    const App& b = *built.app;
    const App& p = *in_place.app;
    ASSERT_TRUE(b.group_view && p.group_view);
    ASSERT_EQ(b.group_view->articles.size(), p.group_view->articles.size());
    for (std::size_t i = 0; i < b.group_view->articles.size(); ++i) {
        EXPECT_EQ(b.group_view->articles.message_id(i), p.group_view->articles.message_id(i));
        EXPECT_EQ(b.group_view->articles.read(i), p.group_view->articles.read(i)) << i;
        EXPECT_EQ(b.group_view->articles.flagged(i), p.group_view->articles.flagged(i)) << i;
    }
    EXPECT_EQ(b.rows, p.rows);
    for (std::size_t i = 0; i < std::min(b.rows.size(), p.rows.size()); ++i)
        if (!(b.rows[i] == p.rows[i])) {
            ADD_FAILURE() << "row " << i << ": " << b.rows[i].key << " d" << b.rows[i].depth << " t" << b.rows[i].thread
                          << " h" << b.rows[i].hidden_unread << " c" << b.rows[i].collapsed << " / " << p.rows[i].key
                          << " d" << p.rows[i].depth << " t" << p.rows[i].thread << " h" << p.rows[i].hidden_unread
                          << " c" << p.rows[i].collapsed;
            break;
        }
    EXPECT_EQ(b.collapsed, p.collapsed);
    EXPECT_EQ(built.selected(), in_place.selected());
    EXPECT_EQ(b.binary_map, p.binary_map);
    EXPECT_EQ(b.post_marks, p.post_marks);
    // And the rows are what building them anew gives (by the flags column,
    // marks changed in place keep the order they had, on both sides).
    if (b.sort.column != SortColumn::Flags) EXPECT_EQ(b.rows, threads::build_rows(*b.group_view, b.collapsed, b.sort));
}

TEST(GroupArrival, RowsBuiltInTheBackgroundEqualRowsBuiltOnTheSpot) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        UiConfig ui;
        ui.show_filtered = rng() % 3 == 0;
        ui.collapse_threads = rng() % 2 == 0;
        SortSettings sort;
        sort.column = all_sort_columns[rng() % std::size(all_sort_columns)];
        sort.ascending = rng() % 2 == 0;
        sort.threaded = rng() % 4 != 0;

        Side built(ui, sort), in_place(ui, sort);
        std::vector<ArticleSummary> records;
        add_articles(records, 20 + rng() % 200, rng);
        // The group as first shown, on the spot on both sides.
        built.arrive(records);
        in_place.arrive(records);
        ASSERT_TRUE(built.app->group_view);
        // Some threads collapsed or opened, and an article chosen.
        const auto keys = threads::root_keys(*built.app->group_view);
        for (int k = 0; k < 4 && !keys.empty(); ++k) {
            const std::string& key = keys[rng() % keys.size()];
            app::set_thread_collapsed(*built.app, key, app::CollapseChange::Toggle);
            app::set_thread_collapsed(*in_place.app, key, app::CollapseChange::Toggle);
        }
        if (rng() % 2 == 0 && !built.app->rows.empty()) {
            const auto& row = built.app->rows[rng() % built.app->rows.size()];
            if (row.article) {
                const std::string id(built.app->group_view->articles.message_id(*row.article));
                app::select_article(*built.app, *row.article);
                app::select_article(*in_place.app, *in_place.find(id));
            }
        }
        expect_same(built, in_place);

        // A fetch brings more articles; its rows are built in the background
        // on one side while the user goes on with the rows shown.
        built.app->arrival.off_main_thread = true;
        std::vector<ArticleSummary> fetched = records;
        add_articles(fetched, 1 + rng() % 150, rng);
        if (rng() % 3 == 0) built.app->pending_selection = in_place.app->pending_selection =
                                 PendingSelection{PendingSelection::FirstUnread{}};
        built.arrive(fetched);
        ASSERT_TRUE(app::arrival_pending(*built.app));
        in_place.arrive(fetched);

        std::vector<ArticleSummary> later = fetched;
        bool second_fetch = false;
        const int changes = static_cast<int>(rng() % 7);
        for (int c = 0; c < changes; ++c) {
            // What the user acts on: a row shown on the built side.
            if (built.app->rows.empty()) break;
            const auto& row = built.app->rows[rng() % built.app->rows.size()];
            const auto roll = rng() % 5;
            if (roll == 4 && !second_fetch) {
                second_fetch = true;
                add_articles(later, 1 + rng() % 40, rng);
                built.arrive(later);  // waits for the first build
                continue;
            }
            if (roll == 3) {
                const std::string key = row.key.str();
                app::set_thread_collapsed(*built.app, key, app::CollapseChange::Toggle);
                app::set_thread_collapsed(*in_place.app, key, app::CollapseChange::Toggle);
                continue;
            }
            if (!row.article) continue;
            const std::string id(built.app->group_view->articles.message_id(*row.article));
            const auto there = in_place.find(id);
            if (roll == 0) {
                app::select_article(*built.app, *row.article);
                if (there) app::reveal_article(*in_place.app, *there);
            } else if (roll == 1) {
                app::article_action(*built.app, *row.article, ArticleAction::ToggleRead);
                if (there) app::article_action(*in_place.app, *there, ArticleAction::ToggleRead);
            } else {
                app::article_action(*built.app, *row.article, ArticleAction::ToggleInteresting);
                if (there) app::article_action(*in_place.app, *there, ArticleAction::ToggleInteresting);
            }
        }
        if (second_fetch) in_place.arrive(later);
        ASSERT_TRUE(built.settle());
        expect_same(built, in_place);
        if (::testing::Test::HasFailure()) return;
    }
}

// The simplest case spelled out: an article chosen and one marked read while
// the rows are built are chosen and read in the rows that come in.
TEST(GroupArrival, ASelectionAndAReadMarkMadeMeanwhileAreKept) {
    std::mt19937 rng(3);
    Side side(UiConfig{}, SortSettings{});
    std::vector<ArticleSummary> records;
    add_articles(records, 50, rng);
    for (auto& r : records) r.read = false, r.hidden = false;
    side.arrive(records);
    side.app->arrival.off_main_thread = true;
    add_articles(records, 30, rng);
    side.arrive(records);
    ASSERT_TRUE(app::arrival_pending(*side.app));
    // Chosen and marked on the old rows.
    const std::size_t chosen = *side.find("<7@t>");
    app::select_article(*side.app, chosen);
    app::article_action(*side.app, *side.find("<9@t>"), ArticleAction::ToggleRead);
    ASSERT_TRUE(side.settle());
    EXPECT_GT(side.app->group_view->articles.size(), 50u);
    EXPECT_EQ(side.selected(), "<7@t>");
    EXPECT_TRUE(side.app->group_view->articles.read(*side.find("<9@t>")));
    EXPECT_TRUE(app::find_article_row(*side.app, "<7@t>").has_value());
    EXPECT_EQ(side.app->rows, threads::build_rows(*side.app->group_view, side.app->collapsed, side.app->sort));
}

}  // namespace
}  // namespace rv
