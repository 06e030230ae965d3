// An import against the private INN server: the imported account's groups
// get their headers after the import, and with "Mark everything currently
// on the server as read" what was already there counts as read.
#include <gtest/gtest.h>

#include "app/import_dialog.h"
#include "app/inn_app.h"

namespace rv::app_inn_test {
namespace {

class ImportInnTest : public InnAppTest {
protected:
    std::string group = unique("import.inn");

    void SetUp() override {
        post({group}, {article_text(group, fmt::format("<{}@one>", unique("i")), "One", "one\r\n"),
                       article_text(group, fmt::format("<{}@two>", unique("i")), "Two", "two\r\n")});
        start_app();
    }

    // The reading of an account on the test server with the one group.
    ImportedSettings reading() const {
        ImportedSettings imported;
        imported.servers.push_back(inn_server("From XanaNews", {group}));
        return imported;
    }

    std::int64_t unread() {
        for (const auto& g : app->group_lists["From XanaNews"])
            if (g.name == group) return g.unread;
        return -1;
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
    settle(2s);
    EXPECT_EQ(unread(), 0);
}

}  // namespace
}  // namespace rv::app_inn_test
