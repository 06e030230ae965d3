// A whole group's headers fetched through the core, as the application does
// it, into a fresh message base in the current folder; for timing Ravlo next
// to other newsreaders against one server (the peer bench runs it from an
// empty folder). Not a Google Benchmark: one run, timed from outside.
//
// Environment: NNTP_HOST, NNTP_PORT, NNTP_GROUP. The group is fetched
// forward from its first article (a stored mark of 1), one fetch after
// another until a fetch brings nothing new, each fetch taking up to its
// 50,000 article numbers, then stored, filtered with a handful of typical
// filters and searchable. Prints "items=N" (the articles stored) and, on
// standard error, the time of each fetch.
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
    {
        auto id = store->set_subscribed("bench", group, true);
        if (!id || !store->insert_articles(*id, {}, 1)) return 1;
    }
    bench::Runtime rt;
    auto [tx, rx] = make_event_channel();
    Server server;
    server.name = "bench";
    server.host = host;
    server.port = static_cast<std::uint16_t>(port);
    server.compress = false;
    auto ctx = bench::fetch_context(std::move(tx), std::move(*store), server, rt, typical_filters());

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
    std::printf("items=%llu\n", static_cast<unsigned long long>(items));
    return status;
}
