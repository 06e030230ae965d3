// Threading a loaded group in its compact form: the list's Message-ID
// numbers are threading's keys, so no text is hashed again.
#include "core/messages.h"

namespace rv {

std::vector<ThreadNode> thread_articles(const ArticleList& articles) {
    static_assert(ThreadTable::NO_ID == ArticleList::NO_ID);
    const ThreadTable table{articles.id_count(),       articles.message_id_numbers(), articles.reference_ends(),
                            articles.all_references(), articles.dates(),
                            [&articles](std::size_t i) { return articles.subject(i); }};
    return thread::build_threads(table);
}

}  // namespace rv
