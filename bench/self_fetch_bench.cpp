// A whole group's headers fetched through the core, as the application does
// it, into a fresh message base in the current folder; for timing Ravlo next
// to other newsreaders against one server (the peer bench runs it from an
// empty folder). Not a Google Benchmark: one run, timed from outside.
//
// Environment: NNTP_HOST, NNTP_PORT, NNTP_GROUP, BENCH_N (the group's size).
// A user's first open of the group: a subscribed group never fetched, so
// the fetch walks backwards from the newest article to the date cut-off
// (14 days) and filters the whole group with a handful of typical filters
// after it; then fetches go forwards until one brings nothing new. The one
// change from the application: a fetch may cover the whole group (BENCH_N
// article numbers rather than 50,000), so that the first open stores every
// article, as the other newsreaders do. At the end the rows are checked to
// be searchable by subject and by author. Prints "items=N" (the articles
// stored) and, on standard error, the time of each fetch.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/lexing.h"
#include "core_setup.h"

namespace fs = std::filesystem;
using namespace rv;

namespace {

std::string env(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

Filters typical_filters() {
    using bench::one_condition_filter;
    Filters filters;
    filters.filter = {one_condition_filter("no help", Field::Subject, Op::Contains, "help me", Action::Hide),
                      one_condition_filter("drivers", Field::Subject, Op::Contains, "driver", Action::Highlight),
                      one_condition_filter("big", Field::Bytes, Op::Greater, "1800", Action::MarkRead),
                      one_condition_filter("one poster", Field::From, Op::Contains, "poster17@", Action::Interesting)};
    filters.bozo = {Bozo{"", "poster99@example.invalid", 0, BozoAction::Hide, false}};
    return filters;
}

// The first stored article must be found by a word of its subject and by its
// author's address, as the search window would ask.
int check_searchable(worker::WorkerContext& ctx, std::int64_t group_id) {
    std::lock_guard lock(ctx.store->mutex);
    Store& store = ctx.store->store;
    auto rows = store.list_articles_above(group_id, 0);
    if (!rows || rows->empty()) {
        std::fprintf(stderr, "nothing stored\n");
        return 1;
    }
    const ArticleSummary& first = rows->front();
    auto word_of = [](std::string_view text) {
        std::string best;
        text::for_each_word(text, [&best](std::string_view w) {
            if (w.size() > best.size() && std::all_of(w.begin(), w.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); })) best = w;
        });
        return best;
    };
    for (auto [text, in_subject] : {std::pair{word_of(first.subject), true}, std::pair{first.from_addr, false}}) {
        SearchQuery q;
        q.text = text;
        q.limit = 1'000'000;
        q.in_subject = in_subject;
        q.in_author = !in_subject;
        auto hits = store.search(q);
        const bool found = hits && std::any_of(hits->begin(), hits->end(), [&](const SearchHit& h) {
            return h.article.message_id == first.message_id;
        });
        if (!found) {
            std::fprintf(stderr, "not searchable by %s: %s\n", in_subject ? "subject" : "author", text.c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main() {
    bench::quiet_core_logs();
    const std::string host = env("NNTP_HOST", "127.0.0.1");
    const std::string group = env("NNTP_GROUP", "bench.large");
    const int port = std::atoi(env("NNTP_PORT", "119").c_str());
    const fs::path db = fs::current_path() / "ravlo.db";
    fs::remove(db);

    auto store = Store::open(db);
    if (!store) {
        std::fprintf(stderr, "%s\n", store.error().text().c_str());
        return 1;
    }
    std::int64_t group_id = 0;
    {
        auto id = store->set_subscribed("bench", group, true);
        if (!id) return 1;
        group_id = *id;
    }
    const auto group_size = static_cast<std::uint64_t>(std::max(1LL, std::atoll(env("BENCH_N", "100000").c_str())));
    bench::Runtime rt;
    auto [tx, rx] = make_event_channel();
    Server server;
    server.name = "bench";
    server.host = host;
    server.port = static_cast<std::uint16_t>(port);
    server.compress = false;
    auto ctx = bench::fetch_context(std::move(tx), std::move(*store), server, rt, typical_filters());
    ctx->header_walk_limit = std::max<std::uint64_t>(ctx->header_walk_limit, group_size);

    std::uint64_t items = 0;
    int status = 0;
    for (;;) {
        const auto t0 = std::chrono::steady_clock::now();
        const std::uint64_t added = rt.run(worker::fetch_headers(*ctx, "bench", group));
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::fprintf(stderr, "fetch: %llu new in %.3f s\n", static_cast<unsigned long long>(added), s);
        while (auto e = rx.try_receive()) {
            if (auto* err = std::get_if<CoreEvent::Error>(&e->value)) {
                std::fprintf(stderr, "error: %s: %s\n", err->context.c_str(), err->message.c_str());
                status = 1;
            }
        }
        items += added;
        if (added == 0 || status != 0) break;
    }
    for (auto& [name, pool] : ctx->pools) pool->close();
    if (status == 0) status = check_searchable(*ctx, group_id);
    std::printf("items=%llu\n", static_cast<unsigned long long>(items));
    return status;
}
