// Servers, groups, the server's group list and the group-list queries.
#include "store/test_util.h"

namespace rv {
namespace {

using testing::exec_sql;
using testing::query_int;

class Groups : public testing::StoreTest {
protected:
    std::vector<std::string> names(const std::vector<GroupSummary>& groups) {
        std::vector<std::string> out;
        for (const auto& g : groups) out.push_back(g.name);
        return out;
    }
};

TEST_F(Groups, ServerIdIsStable) {
    auto a = store->server_id("news.example.com");
    auto b = store->server_id("news.example.com");
    auto c = store->server_id("other.example.com");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(*a, *b);
    EXPECT_NE(*a, *c);
    EXPECT_EQ(query_int(db(), "SELECT count(*) FROM servers"), 2);
}

TEST_F(Groups, SetSubscribedCreatesThenOnlyTogglesTheFlag) {
    auto id = store->set_subscribed("s", "comp.lang.c", true);
    ASSERT_TRUE(id.has_value());
    auto g = store->get_group("s", "comp.lang.c");
    ASSERT_TRUE(g && g->has_value());
    GroupSummary expected{*id, "comp.lang.c", true, GroupPosting::Yes, 0, 0, 0, 0, 0, ""};
    EXPECT_EQ(**g, expected);
    EXPECT_EQ(query_int(db(), "SELECT count(*) FROM groups WHERE posting = 'y'"), 1);

    ASSERT_TRUE(store->set_group_counts(*id, 3, 90, 80));
    ASSERT_TRUE(store->set_last_viewed("s", "comp.lang.c", "<m@x>"));
    auto again = store->set_subscribed("s", "comp.lang.c", false);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *id);
    g = store->get_group("s", "comp.lang.c");
    ASSERT_TRUE(g && g->has_value());
    expected = GroupSummary{*id, "comp.lang.c", false, GroupPosting::Yes, 3, 90, 80, 0, 0, "<m@x>"};
    EXPECT_EQ(**g, expected);
}

TEST_F(Groups, UpsertGroupListKeepsTheUsersState) {
    auto id = group("s", "alt.test");
    ASSERT_TRUE(store->insert_articles(id, {testing::numbered_article(40).message_id("<a@x>")}, 42));
    ASSERT_TRUE(store->mark_read_up_to("s", "alt.test", 30));
    ASSERT_TRUE(store->set_last_viewed("s", "alt.test", "<a@x>"));
    ASSERT_TRUE(store->set_group_counts(id, 1, 2, 77));

    std::vector<GroupListEntry> list = {
        {"alt.test", 10, 500, GroupPosting::Moderated},
        {"alt.new", 1, 5, GroupPosting::No},
    };
    ASSERT_TRUE(store->upsert_group_list("s", list));
    auto g = store->get_group("s", "alt.test");
    ASSERT_TRUE(g && g->has_value());
    EXPECT_TRUE((*g)->subscribed);
    EXPECT_EQ((*g)->posting, GroupPosting::Moderated);
    EXPECT_EQ((*g)->low, 10);
    EXPECT_EQ((*g)->high, 500);
    EXPECT_EQ((*g)->count, 77);
    EXPECT_EQ((*g)->fetched_high, 42);
    EXPECT_EQ((*g)->last_viewed, "<a@x>");
    EXPECT_EQ(query_int(db(), "SELECT read_up_to FROM groups WHERE name = 'alt.test'"), 30);

    auto fresh = store->get_group("s", "alt.new");
    ASSERT_TRUE(fresh && fresh->has_value());
    EXPECT_FALSE((*fresh)->subscribed);
    EXPECT_EQ((*fresh)->posting, GroupPosting::No);
    EXPECT_EQ((*fresh)->count, 0);
    EXPECT_EQ(query_int(db(), "SELECT count(*) FROM groups WHERE name = 'alt.new' AND posting = 'n'"), 1);
}

TEST_F(Groups, FailedGroupListLeavesTheListAsItWas) {
    ASSERT_TRUE(store->upsert_group_list("s", {{"a.one", 1, 2, GroupPosting::Yes}}));
    // A trigger refusing one name makes the second entry fail.
    exec_sql(db(),
             "CREATE TEMP TRIGGER refuse BEFORE INSERT ON groups WHEN new.name = 'bad' "
             "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto r = store->upsert_group_list("s", {{"a.one", 5, 9, GroupPosting::No}, {"bad", 1, 1, GroupPosting::Yes}});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), "database error: refused");
    auto g = store->get_group("s", "a.one");
    ASSERT_TRUE(g && g->has_value());
    EXPECT_EQ((*g)->high, 2);
    EXPECT_EQ((*g)->posting, GroupPosting::Yes);
    EXPECT_EQ(sqlite3_get_autocommit(db()), 1);
}

TEST_F(Groups, SearchGroupsFoldsAsciiCaseAndSortsByBytes) {
    ASSERT_TRUE(store->upsert_group_list("s", {{"comp.lang.c", 0, 0, GroupPosting::Yes},
                                               {"alt.Comp.misc", 0, 0, GroupPosting::Yes},
                                               {"Zed.comp", 0, 0, GroupPosting::Yes},
                                               {"rec.arts", 0, 0, GroupPosting::Yes}}));
    ASSERT_TRUE(store->upsert_group_list("other", {{"comp.other", 0, 0, GroupPosting::Yes}}));
    auto found = store->search_groups("s", "COMP");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(names(*found), (std::vector<std::string>{"Zed.comp", "alt.Comp.misc", "comp.lang.c"}));
    auto all = store->search_groups("s", "");
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(names(*all), (std::vector<std::string>{"Zed.comp", "alt.Comp.misc", "comp.lang.c", "rec.arts"}));
    // Pattern characters of LIKE or SQL mean nothing here.
    for (const char* pattern : {"%", "_", "' OR 1=1 --", "\"", "?2"}) {
        auto none = store->search_groups("s", pattern);
        ASSERT_TRUE(none.has_value()) << pattern;
        EXPECT_TRUE(none->empty()) << pattern;
    }
    auto missing = store->search_groups("nobody", "");
    ASSERT_TRUE(missing.has_value());
    EXPECT_TRUE(missing->empty());
}

TEST_F(Groups, PostingLettersReadBack) {
    struct Case {
        const char* text;
        GroupPosting posting;
    } cases[] = {{"y", GroupPosting::Yes}, {"n", GroupPosting::No},  {"m", GroupPosting::Moderated},
                 {"x", GroupPosting::Yes}, {"nn", GroupPosting::Yes}, {"", GroupPosting::Yes},
                 {"N", GroupPosting::Yes}};
    auto id = group("s", "g");
    for (const auto& c : cases) {
        exec_sql(db(), "UPDATE groups SET posting = '" + std::string(c.text) + "' WHERE id = " + std::to_string(id));
        auto g = store->get_group("s", "g");
        ASSERT_TRUE(g && g->has_value());
        EXPECT_EQ((*g)->posting, c.posting) << c.text;
    }
    EXPECT_EQ(store::posting_letter(GroupPosting::Yes), "y");
    EXPECT_EQ(store::posting_letter(GroupPosting::No), "n");
    EXPECT_EQ(store::posting_letter(GroupPosting::Moderated), "m");
}

TEST_F(Groups, UnreadCountsNeitherReadNorHidden) {
    auto a = group("s", "a");
    auto b = group("s", "b");
    ASSERT_TRUE(store->insert_articles(
        a, {testing::numbered_article(1).message_id("<1@x>"), testing::numbered_article(2).message_id("<2@x>")}, 2));
    ASSERT_TRUE(store->set_read("<1@x>", true));
    ASSERT_EQ(store->set_filter_flags(a, {{2, ArticleFlags::HIDDEN}}).value_or(-1), 1);
    ASSERT_TRUE(store->insert_articles(
        b,
        {testing::numbered_article(1).message_id("<3@x>"), testing::numbered_article(2).message_id("<4@x>"),
         testing::numbered_article(3).message_id("<5@x>")},
        3));
    ASSERT_EQ(store->set_filter_flags(b, {{3, ArticleFlags::HIGHLIGHTED | ArticleFlags::BOZO}}).value_or(-1), 1);
    ASSERT_TRUE(store->set_flagged("<4@x>", true));
    auto list = store->list_subscribed_groups("s");
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].unread, 0);
    EXPECT_EQ((*list)[1].unread, 3);
    // The row read without the count is the same row, its count left at 0.
    ASSERT_TRUE(store->set_last_viewed("s", "b", "<4@x>"));
    auto counted = store->get_group("s", "b");
    auto uncounted = store->get_group("s", "b", UnreadCount::Skipped);
    ASSERT_TRUE(counted && *counted && uncounted && *uncounted);
    EXPECT_EQ((*counted)->unread, 3);
    EXPECT_EQ((*uncounted)->unread, 0);
    (*uncounted)->unread = (*counted)->unread;
    EXPECT_EQ(**uncounted, **counted);
    // Unsubscribed groups are not listed.
    ASSERT_TRUE(store->set_subscribed("s", "a", false));
    list = store->list_subscribed_groups("s");
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(names(*list), std::vector<std::string>{"b"});
}

TEST_F(Groups, GetGroupAndLastViewedStayWithinTheirServer) {
    group("one", "g");
    auto other = store->get_group("two", "g");
    ASSERT_TRUE(other.has_value());
    EXPECT_FALSE(other->has_value());
    ASSERT_TRUE(store->set_last_viewed("two", "g", "<m@x>"));
    ASSERT_TRUE(store->set_last_viewed("one", "missing", "<m@x>"));
    EXPECT_EQ(query_int(db(), "SELECT count(*) FROM groups"), 1);
    EXPECT_EQ(query_int(db(), "SELECT count(*) FROM servers"), 1);
    EXPECT_EQ(query_int(db(), "SELECT count(*) FROM groups WHERE last_viewed <> ''"), 0);
}

}  // namespace
}  // namespace rv
