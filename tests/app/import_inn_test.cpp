// An import against the private INN server: the imported account's groups
// get their headers after the import, and with "Mark everything currently
// on the server as read" what was already there counts as read.
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/fake_ui_host.h"
#include "app/import_dialog.h"
#include "reading/reading_support.h"

namespace rv {
namespace {

using namespace std::chrono_literals;
using reading_test::article_text;
using reading_test::inn_server_config;
using reading_test::subscribed_group;
using reading_test::unique;

class ImportInnTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    FakeUiHost host;
    MemoryCredentialStore credentials;
    std::string group = unique("import.inn");
    std::unique_ptr<App> app;

    void SetUp() override {
        reading_test::new_group(group);
        reading_test::post(dir, {article_text(group, fmt::format("<{}@one>", unique("i")), "One", "one\r\n"),
                                 article_text(group, fmt::format("<{}@two>", unique("i")), "Two", "two\r\n")});
        app = App::create(host, Locations(LocationMode::CommandLine, dir.path() / "ravlo.toml", dir.path()), Config{},
                          credentials);
        ASSERT_TRUE(app->core) << ::testing::PrintToString(app->notices);
    }

    // The reading of an account on the test server with the one group.
    ImportedSettings reading() const {
        ImportedSettings imported;
        imported.servers.push_back(inn_server_config("From XanaNews", {{group, subscribed_group()}}));
        return imported;
    }

    std::int64_t unread() {
        for (const auto& g : app->group_lists["From XanaNews"])
            if (g.name == group) return g.unread;
        return -1;
    }

    bool frames_until(const std::function<bool()>& done) {
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            app->update(host);
            if (done()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    void import(bool mark_read) {
        ImportDialog dialog;
        dialog.read_result = reading();
        dialog.mark_read = mark_read;
        import_dialog::run_import(*app, dialog);
        ASSERT_TRUE(dialog.report);
        EXPECT_EQ(dialog.report->back(), "Saved " + (dir.path() / "ravlo.toml").string());
    }
};

TEST_F(ImportInnTest, HeadersAreFetchedForTheImportedGroups) {
    import(false);
    EXPECT_TRUE(frames_until([&] { return unread() == 2; })) << unread() << ::testing::PrintToString(app->notices);
}

TEST_F(ImportInnTest, WhatWasOnTheServerCanCountAsRead) {
    import(true);
    // The marking and the fetch run side by side; once both are done nothing is unread.
    EXPECT_TRUE(frames_until([&] { return unread() == 0; })) << unread() << ::testing::PrintToString(app->notices);
    // It stays so once the fetch has run too.
    auto until = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < until) {
        app->update(host);
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(unread(), 0);
}

}  // namespace
}  // namespace rv
