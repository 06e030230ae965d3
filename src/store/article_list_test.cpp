// The compact form of a loaded group: read from the message base it gives
// the same records as the plain listing, Message-IDs numbered once, and the
// changes the article list makes while preparing a group.
#include "store/test_util.h"

namespace rv {
namespace {

using testing::exec_sql;
using testing::numbered_article;

class CompactList : public testing::StoreTest {};

// Rows as real groups hold them, stored as SQL text so that the stored
// form itself (not what insert_articles writes) is what is read back.
TEST_F(CompactList, StoredRowsReadBackAsTheSameRecords) {
    auto g = group("s", "g");
    exec_sql(db(),
             "INSERT INTO articles(group_id, artnum, message_id, subject, from_name, from_addr, date, bytes, lines,"
             " refs, flags) VALUES"
             // a thread: root, reply, reply to the reply with the same subject
             " (1, 1, '<a@x>', 'Grüße aus Köln', 'Zoë', 'zoe@example.com', 100, 10, 1, '', 1),"
             " (1, 2, '<b@x>', 'Re: Grüße aus Köln', 'Ann', 'ann@example.com', 200, 20, 2, '<a@x>', 2),"
             " (1, 3, '<c@x>', 'Re: Grüße aus Köln', 'Zoë', 'zoe@example.com', 300, 30, 3, '<a@x> <b@x>', 60),"
             // white space runs, tabs and a no-break space between IDs; a missing parent
             " (1, 4, '<d@x>', 'Re: Grüße aus Köln', 'Zoë', 'other@example.com', 400, 40, 4,"
             "  '  <a@x>\t\t<b@x>' || char(160) || '<c@x>  ', 0),"
             // a chain trimmed in the middle, and one whose first entry differs
             " (1, 5, '<e@x>', 'Re: Grüße aus Köln', 'Zoë', 'zoe@example.com', 500, 0, 0, '<a@x> <c@x> <d@x>', 0),"
             " (1, 6, '<f@x>', 'Re: other', '', '', 600, 0, 0, '<z@x> <c@x> <d@x> <e@x>', 0),"
             // empty and repeated Message-IDs, an empty subject, self reference
             " (1, 7, '', '', '', '', 0, 0, 0, '<gone@x>', 0),"
             " (1, 8, '<a@x>', 'again', 'Bob', 'bob@example.com', -5, -1, -1, '<a@x>', 4),"
             " (1, 9, '<g@x>', 'Re: again', 'bob', 'bob@example.com', 9, 9, 9, '<gone@x>', 8)");
    const auto plain = articles(g);  // also compares the compact listing
    ASSERT_EQ(plain.size(), 9u);
    auto compact = store->list_articles_compact(g);
    ASSERT_TRUE(compact.has_value()) << compact.error().text();
    const ArticleList& list = *compact;
    ASSERT_EQ(list.size(), 9u);
    EXPECT_EQ(list[3].references, (std::vector<std::string>{"<a@x>", "<b@x>", "<c@x>"}));
    EXPECT_EQ(list[5].references, (std::vector<std::string>{"<z@x>", "<c@x>", "<d@x>", "<e@x>"}));
    EXPECT_EQ(list[6].message_id, "");
    EXPECT_EQ(list.message_id_number(6), ArticleList::NO_ID);
    EXPECT_EQ(list[6].subject, "");
    EXPECT_TRUE(list[2].highlighted && list[2].bozo && list[2].notable && !list[2].read);
    EXPECT_TRUE(list[7].hidden);
    // Equal IDs share one number; the repeated ID is the same number too.
    EXPECT_EQ(list.message_id_number(7), list.message_id_number(0));
    EXPECT_EQ(list.reference_numbers(1)[0], list.message_id_number(0));
    EXPECT_EQ(list.reference_numbers(6)[0], list.reference_numbers(8)[0]);
    EXPECT_EQ(list.id_text(list.reference_numbers(5)[0]), "<z@x>");
    // <a> <b> <c> <d> <e> <f> <z> <gone> <g>
    EXPECT_EQ(list.id_count(), 9u);
    // Authors compare exactly: case and address both count.
    EXPECT_EQ(list[8].from_name, "bob");
    EXPECT_EQ(list[7].from_name, "Bob");
    EXPECT_EQ(list[3].from_addr, "other@example.com");
}

TEST_F(CompactList, AnEmptyOrUnknownGroupGivesAnEmptyList) {
    auto g = group("s", "g");
    for (std::int64_t id : {g, g + 100}) {
        auto list = store->list_articles_compact(id);
        ASSERT_TRUE(list.has_value());
        EXPECT_TRUE(list->empty());
        EXPECT_EQ(list->begin(), list->end());
    }
}

TEST(ArticleList, RecordsRoundTripAndCopiesOwnTheirTexts) {
    ArticleSummary a = numbered_article(1).message_id("<a@x>").date(100);
    ArticleSummary b = numbered_article(2).message_id("<b@x>").date(200);
    b.subject = "Re: " + a.subject;
    b.references = {"<a@x>"};
    b.flagged = true;
    ArticleSummary c = numbered_article(3).message_id("<c@x>").date(300);
    c.references = {"<a@x>", "<b@x>"};
    c.notable = true;
    const std::vector<ArticleSummary> records = {a, b, c};
    auto copy = std::make_unique<ArticleList>(ArticleList::from_summaries(records));
    ArticleList list = *copy;
    copy.reset();  // the copy's texts must not depend on the original
    EXPECT_EQ(list.summaries(), records);
    std::vector<ArticleSummary> seen;
    for (const auto& ref : list) seen.push_back(ref.summary());
    EXPECT_EQ(seen, records);
    ArticleList moved = std::move(list);
    EXPECT_EQ(moved[2].references.back(), "<b@x>");
    EXPECT_EQ(moved.from_name(1), "Author");
}

// A list sized only after its first articles were added (the loader's row
// count comes late) numbers Message-IDs, authors and subjects exactly as one
// sized at once: IDs and authors entered before the sizing are still found.
TEST(ArticleList, SizedLateItNumbersAsSizedAtOnce) {
    std::vector<ArticleSummary> records;
    for (int k = 0; k < 3000; ++k) {
        ArticleSummary a = numbered_article(k + 1).message_id("<" + std::to_string(k) + "@x>").date(k);
        a.from_name = "Poster " + std::to_string(k % 37);
        a.from_addr = "p" + std::to_string(k % 37) + "@x";
        // Replies reach back across the point where the list is sized.
        if (k % 3 != 0) {
            const int parent = k - 1 - (k * 7919) % std::min(k, 2000);
            a.references = records[static_cast<std::size_t>(parent)].references;
            a.references.push_back(records[static_cast<std::size_t>(parent)].message_id);
            a.subject = records[static_cast<std::size_t>(parent)].subject;
        }
        records.push_back(a);
    }
    const ArticleList at_once = ArticleList::from_summaries(records);
    ArticleList::Builder late;
    for (std::size_t k = 0; k < records.size(); ++k) {
        if (k == 1500) late.reserve(records.size());
        late.add(records[k]);
    }
    const ArticleList list = late.finish();
    EXPECT_EQ(list.summaries(), records);
    EXPECT_EQ(list.id_count(), at_once.id_count());
    EXPECT_TRUE(std::ranges::equal(list.message_id_numbers(), at_once.message_id_numbers()));
    EXPECT_TRUE(std::ranges::equal(list.all_references(), at_once.all_references()));
    EXPECT_EQ(list.author_count(), at_once.author_count());
    EXPECT_EQ(list.subject_count(), at_once.subject_count());
    for (std::size_t i = 0; i < list.size(); ++i) {
        ASSERT_EQ(list.author_number(i), at_once.author_number(i)) << i;
        ASSERT_EQ(list.subject_number(i), at_once.subject_number(i)) << i;
    }
}

TEST(ArticleList, PreparingAGroupChangesOnlyWhatItSays) {
    std::vector<ArticleSummary> records;
    for (int k = 1; k <= 5; ++k) {
        ArticleSummary a = numbered_article(k).message_id("<" + std::to_string(k) + "@x>").date(100 * k);
        if (k > 1) a.references = {"<1@x>", "<" + std::to_string(k - 1) + "@x>"};
        a.hidden = k % 2 == 0;
        records.push_back(a);
    }
    ArticleList list = ArticleList::from_summaries(records);
    list.set_subject(0, "Folded (3 parts)");
    list.set_read(0, true);
    list.set_flagged(1, true);
    list.set_lines(0, 30);
    list.set_bytes(0, 3000);
    list.retain({true, false, true, false, true});
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].subject, "Folded (3 parts)");
    EXPECT_TRUE(list[0].read);
    EXPECT_EQ(list[0].lines, 30);
    EXPECT_EQ(list[0].bytes, 3000);
    EXPECT_EQ(list[1].artnum, 3);
    EXPECT_EQ(list[1].references, (std::vector<std::string>{"<1@x>", "<2@x>"}));
    EXPECT_EQ(list[2].artnum, 5);
    EXPECT_EQ(list[2].references, (std::vector<std::string>{"<1@x>", "<4@x>"}));
    EXPECT_EQ(list[2].subject, "Subject 5");
    EXPECT_FALSE(list[1].hidden);
    // An article's record also carries the marks it had.
    ArticleSummary want = records[2];
    EXPECT_EQ(list[1].summary(), want);
}

// The count goes eight marks at a time: lengths around that step, with the
// other marks set beside the read one so that only the read bit counts.
TEST(ArticleList, UnreadCountCountsOnlyTheReadMark) {
    for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 16u, 23u, 64u, 1001u}) {
        std::vector<ArticleSummary> records;
        std::size_t unread = 0;
        for (std::size_t k = 0; k < n; ++k) {
            ArticleSummary a = numbered_article(static_cast<std::int64_t>(k) + 1)
                                   .message_id("<" + std::to_string(k) + "@x>")
                                   .date(100);
            a.read = k % 3 == 0 || k % 7 == 0;
            a.flagged = k % 2 == 0;
            a.hidden = k % 5 == 0;
            if (!a.read) ++unread;
            records.push_back(a);
        }
        ArticleList list = ArticleList::from_summaries(records);
        EXPECT_EQ(list.unread_count(), unread) << n << " articles";
        if (n == 0) continue;
        list.set_read(n - 1, !list.read(n - 1));
        EXPECT_EQ(list.unread_count(), list.read(n - 1) ? unread - 1 : unread + 1) << n << " articles, last toggled";
    }
}

}  // namespace
}  // namespace rv
