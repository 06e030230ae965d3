// A headless App for tests: its real core over a message base in a
// temporary folder, which a test can fill before the start and read while
// the core runs, a fake window host, and frames run until a condition holds.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/fake_ui_host.h"
#include "base/testing.h"
#include "store/store.h"

namespace rv::testing {

class TestApp {
public:
    virtual ~TestApp() = default;

    TempDir dir;
    FakeUiHost host;
    MemoryCredentialStore credentials;
    Config config;
    std::unique_ptr<App> app;

    Locations locations() const {
        return Locations(LocationMode::CommandLine, dir.path() / "ravlo.toml", dir.path());
    }
    std::filesystem::path db_path() const { return dir.path() / "data" / "ravlo.db"; }

    // Fills the message base before the core opens it.
    void fill_store(const std::function<void(Store&)>& fill) {
        std::filesystem::create_directories(db_path().parent_path());
        auto store = Store::open(db_path());
        ASSERT_TRUE(store) << store.error().text();
        fill(*store);
    }

    // Adds the server "news" at a port where nothing listens, so that every
    // connection fails at once.
    void add_unreachable_server() {
        Server news;
        news.name = "news";
        news.host = "127.0.0.1";
        news.port = 9;
        config.server.push_back(news);
    }

    // Adds an identity that can post.
    void add_identity(std::string name, std::string from) {
        Identity id;
        id.name = std::move(name);
        id.from = std::move(from);
        config.identity.push_back(std::move(id));
    }

    App& start() {
        app = App::create(host, locations(), config, credentials);
        return *app;
    }

    // How long frames_until waits for its condition.
    std::chrono::milliseconds patience = std::chrono::seconds(20);

    // One frame: an update of the App. A test that draws as well gives its own.
    virtual void frame() { app->update(host); }

    // Runs frames until the condition holds; false once `patience` has passed.
    bool frames_until(const std::function<bool()>& done) {
        auto deadline = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < deadline) {
            frame();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Runs frames for a while, so that events already on their way arrive.
    void settle(std::chrono::milliseconds time) {
        auto until = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < until) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // The stored articles of a group, read beside the running core.
    std::vector<ArticleSummary> stored(std::string_view server, std::string_view group) {
        auto store = Store::open(db_path());
        if (!store) return {};
        auto found = store->get_group(server, group);
        if (!found || !*found) return {};
        auto list = store->list_articles((*found)->id);
        return list ? *list : std::vector<ArticleSummary>{};
    }

    // Runs frames until the stored article satisfies the test.
    bool stored_until(std::string_view server, std::string_view group, std::string_view message_id,
                      const std::function<bool(const ArticleSummary&)>& test) {
        return frames_until([&] {
            for (const auto& a : stored(server, group))
                if (a.message_id == message_id) return test(a);
            return false;
        });
    }
};

// A group's view as the core loads it, from its articles in arrival order.
inline std::unique_ptr<GroupView> group_view(const std::string& group, const std::vector<ArticleSummary>& records,
                                             PostingStatus posting = PostingStatus::Yes) {
    auto view = std::make_unique<GroupView>();
    view->server = "news";
    view->group = group;
    view->posting = posting;
    view->articles = ArticleList::from_summaries(records);
    view->roots = thread_articles(view->articles);
    return view;
}

// A fixture for the application's rules on an App without a running
// server: one server, "news", in its settings, and group views handed to
// it as the core's events.
class NewsAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        app = App::create(host, Locations(LocationMode::CommandLine, dir.path() / "ravlo.toml", dir.path()), Config{},
                          credentials);
        Server news;
        news.name = "news";
        app->config.server.push_back(news);
    }

    // Opens the view's group and hands the App the view as the core would.
    void open_and_load(std::unique_ptr<GroupView> view) {
        app::open_group(*app, view->server, view->group);
        CoreEvent e{CoreEvent::GroupLoaded{std::move(view)}};
        app::apply_event(*app, e);
    }

    TempDir dir;
    FakeUiHost host;
    MemoryCredentialStore credentials;
    std::unique_ptr<App> app;
};

inline std::int64_t unix_now() { return static_cast<std::int64_t>(std::time(nullptr)); }

}  // namespace rv::testing
