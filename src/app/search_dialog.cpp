/*
 * Turns the search window's state into a query and the answers into results and text. run keeps a
 * copy of the query in last_query, and accept_results later compares an answer against that copy.
 * A set last_query without results means that the answer is still awaited, which is how
 * status_text tells waiting from an empty answer.
 */
#include "app/search_dialog.h"

#include <fmt/format.h>

#include "base/text.h"

namespace rv::search_dialog {

SearchQuery build_query(const SearchDialog& dialog, const GroupScope& group) {
    SearchQuery query;
    query.text = dialog.words;
    query.limit = result_limit;
    query.in_subject = !dialog.skip_subject;
    query.in_author = !dialog.skip_author;
    query.in_body = !dialog.skip_body;
    // Each scope adds to the one before: with news and comp.lang open, 1 sets only the server, 2
    // sets both and 0 neither.
    if (group && dialog.scope >= 1) query.server = group->first;
    if (group && dialog.scope >= 2) query.group = group->second;
    return query;
}

SearchAction run(SearchDialog& dialog, const GroupScope& group) {
    SearchQuery query = build_query(dialog, group);
    // Checked before any state is touched, so a query without a match expression leaves the
    // earlier search and its results in place.
    if (!SearchQuery::build_match_expression(query)) return {SearchAction::None{}};
    dialog.last_query = query;
    dialog.results.reset();
    return {SearchAction::Run{std::move(query)}};
}

std::optional<std::string> status_text(const SearchDialog& dialog) {
    if (!dialog.last_query) return std::nullopt;
    if (!dialog.results) return std::string("Searching…");
    const auto n = dialog.results->size();
    if (n == 0) return "Nothing found for " + std::string(text::trim(dialog.last_query->text));
    // A full answer may have left older hits out, so at a limit of 1000 a count of 1000 reads as
    // "the newest", while 999 is given as the total.
    if (static_cast<std::int64_t>(n) >= dialog.last_query->limit) return fmt::format("The newest {} articles found", n);
    if (n == 1) return std::string("1 article found");
    return fmt::format("{} articles found", n);
}

void accept_results(SearchDialog& dialog, const SearchQuery& query, std::vector<SearchHit> hits) {
    if (!dialog.last_query) return;
    const SearchQuery& last = *dialog.last_query;
    if (query.text == last.text && query.server == last.server && query.group == last.group &&
        query.limit == last.limit && query.in_subject == last.in_subject && query.in_author == last.in_author &&
        query.in_body == last.in_body)
        dialog.results = std::move(hits);
}

std::string from_text(const SearchHit& hit) {
    return hit.article.from_name.empty() ? hit.article.from_addr : hit.article.from_name;
}

}  // namespace rv::search_dialog
