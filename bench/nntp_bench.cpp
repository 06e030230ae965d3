// Overview line parsing and COMPRESS DEFLATE inflate throughput.
#include <random>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include "nntp/reply.h"
#include "nntp/deflate.h"
#include "nntp/memory_transport.h"

namespace {

std::vector<std::string> overview_lines(std::size_t n) {
    std::mt19937 rng(1);
    std::vector<std::string> lines;
    lines.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::string refs;
        for (unsigned r = 0; r < rng() % 6; ++r) refs += "<ref" + std::to_string(rng()) + "@news.example.com> ";
        lines.push_back(std::to_string(100000 + i) + "\tRe: A subject line about topic " + std::to_string(rng() % 1000) +
                        "\tSome Poster <poster" + std::to_string(rng() % 500) +
                        "@example.org>\tMon, 15 Jan 2024 12:34:56 +0000\t<msg" + std::to_string(rng()) +
                        "@news.example.com>\t" + refs + "\t" + std::to_string(1000 + rng() % 5000) + "\t" +
                        std::to_string(10 + rng() % 200) + "\tXref: news.example.com misc.test:" +
                        std::to_string(100000 + i));
    }
    return lines;
}

void BM_OverviewLineParse(benchmark::State& state) {
    auto lines = overview_lines(10000);
    std::size_t bytes = 0;
    for (const auto& l : lines) bytes += l.size();
    for (auto _ : state) {
        for (const auto& l : lines) {
            auto r = rv::OverviewLine::parse(l);
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_OverviewLineParse);

// Inflating an OVER reply of 10,000 lines through DeflateStream, read into
// 8192-byte buffers as the client's reader does, inner reads of 16384 bytes.
void BM_Inflate(benchmark::State& state) {
    std::string plain = "224 overview follows\r\n";
    for (const auto& l : overview_lines(10000)) plain += l + "\r\n";
    plain += ".\r\n";
    z_stream s{};
    deflateInit2(&s, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string wire(compressBound(plain.size()) + 64, '\0');
    s.next_in = reinterpret_cast<Bytef*>(plain.data());
    s.avail_in = static_cast<uInt>(plain.size());
    s.next_out = reinterpret_cast<Bytef*>(wire.data());
    s.avail_out = static_cast<uInt>(wire.size());
    deflate(&s, Z_SYNC_FLUSH);
    wire.resize(wire.size() - s.avail_out);
    deflateEnd(&s);
    for (auto _ : state) {
        auto mem = std::make_unique<rv::MemoryTransport>();
        for (std::size_t i = 0; i < wire.size(); i += 16384) mem->chunks.push_back(wire.substr(i, 16384));
        rv::DeflateStream stream(std::move(mem));
        std::size_t total = rv::run_blocking([&]() -> asio::awaitable<std::size_t> {
            std::vector<char> buf(8192);
            std::size_t got = 0;
            while (true) {
                auto n = co_await stream.read_some(buf);
                if (!n || *n == 0) co_return got;
                got += *n;
            }
        }());
        if (total != plain.size()) state.SkipWithError("inflate mismatch");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain.size()));
    state.counters["ratio"] = static_cast<double>(plain.size()) / static_cast<double>(wire.size());
}
BENCHMARK(BM_Inflate);

}  // namespace

BENCHMARK_MAIN();
