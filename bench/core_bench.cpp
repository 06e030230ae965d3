// The core's round trip: a command sent through the handle, run as a task
// with one store step on the blocking pool, and its event polled back; and
// many commands in flight at once.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "core/core.h"

namespace {

struct BenchCore {
    std::filesystem::path dir;
    std::optional<rv::Core> core;

    BenchCore() {
        dir = std::filesystem::temp_directory_path() / ("rv_core_bench_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        {
            auto store = rv::Store::open(dir / "ravlo.db");
            for (int i = 0; i < 50; ++i) (void)store->set_subscribed("news", "group." + std::to_string(i), i % 2 == 0);
        }
        rv::CoreArgs args;
        args.db_path = dir / "ravlo.db";
        rv::Server server;
        server.name = "news";
        server.host = "127.0.0.1";
        args.config.server.push_back(server);
        auto started = rv::Core::start(std::move(args));
        core.emplace(std::move(*started));
        wait_for(1);  // the start-up subscriptions
    }
    ~BenchCore() {
        core.reset();
        std::filesystem::remove_all(dir);
    }

    void wait_for(std::size_t count) {
        std::size_t seen = 0;
        while (seen < count) seen += core->poll_events().size();
    }
};

void BM_CommandRoundTrip(benchmark::State& state) {
    BenchCore b;
    for (auto _ : state) {
        b.core->send(rv::CoreCommand::ListGroups{"news", "group.1"});
        b.wait_for(1);
    }
}
BENCHMARK(BM_CommandRoundTrip)->UseRealTime();

// The same store operation called directly, for comparison.
void BM_StoreStepDirect(benchmark::State& state) {
    BenchCore b;
    auto store = rv::Store::open(b.dir / "ravlo.db");
    for (auto _ : state) benchmark::DoNotOptimize(store->search_groups("news", "group.1"));
}
BENCHMARK(BM_StoreStepDirect)->UseRealTime();

void BM_ManyCommandsInFlight(benchmark::State& state) {
    BenchCore b;
    const auto n = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        for (std::size_t i = 0; i < n; ++i) b.core->send(rv::CoreCommand::ListGroups{"news", "group.1"});
        b.wait_for(n);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_ManyCommandsInFlight)->Arg(1000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
