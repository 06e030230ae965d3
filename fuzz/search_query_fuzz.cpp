// The user's search text turned into an FTS5 query: whatever the text, the
// expression is either absent or accepted by FTS5 (no syntax error), and no
// double quote appears inside a term.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "store/store.h"

namespace {

rv::Store& store() {
    static rv::Store s = [] {
        auto path = std::filesystem::temp_directory_path() / ("rv_search_fuzz_" + std::to_string(::getpid()) + ".db");
        std::filesystem::remove(path);
        auto opened = rv::Store::open(path);
        if (!opened) std::abort();
        auto group = opened->set_subscribed("s", "g", true);
        rv::ArticleSummary a;
        a.artnum = 1;
        a.message_id = "<a@x>";
        a.subject = "alpha beta";
        if (!group || !opened->insert_articles(*group, {a}, 1)) std::abort();
        return std::move(*opened);
    }();
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    rv::SearchQuery q;
    q.in_subject = data[0] & 1;
    q.in_author = data[0] & 2;
    q.in_body = data[0] & 4;
    q.text.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    auto expr = rv::SearchQuery::build_match_expression(q);
    if (expr) {
        // Quotes come only in pairs around terms.
        std::size_t quotes = 0;
        for (char c : *expr) quotes += c == '"';
        if (quotes % 2 != 0) std::abort();
    }
    auto hits = store().search(q);
    if (!hits) {
        std::fprintf(stderr, "%s\n", hits.error().text().c_str());
        std::abort();
    }
    return 0;
}
