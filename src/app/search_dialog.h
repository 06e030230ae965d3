// The search window's decisions without drawing: the query a run builds
// from the window's state and the open group, what running does to the
// state, the status line, and the texts of a result row.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/dialog_states.h"

namespace rv::search_dialog {

using GroupScope = std::optional<std::pair<std::string, std::string>>;

inline constexpr std::int64_t result_limit = 1000;
inline constexpr std::string_view words_hint = "words to find";
inline constexpr std::string_view help_text =
    "Words match their beginnings (\"spell\" finds \"spelling\"); put a phrase in \"quotes\". "
    "Article text is searched for articles you've opened.";

// The query for the words as typed, the ticked boxes and the scope; a scope
// beyond "All groups" needs an open group.
SearchQuery build_query(const SearchDialog& dialog, const GroupScope& group);

// Runs the search: with something to search for, the query becomes the
// last one, the old results go and the action is Run; otherwise nothing
// changes and the action is None.
SearchAction run(SearchDialog& dialog, const GroupScope& group);

// The line under the separator; none before the first search.
std::optional<std::string> status_text(const SearchDialog& dialog);

// An answer of the core: its hits become the results when it answers the
// last query run (every field the same), else they are dropped, so a late
// answer to an earlier search never replaces a newer one.
void accept_results(SearchDialog& dialog, const SearchQuery& query, std::vector<SearchHit> hits);

// The From column: the name, or the address when the name is empty.
std::string from_text(const SearchHit& hit);

}  // namespace rv::search_dialog
