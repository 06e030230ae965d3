// Overview line parsing and COMPRESS DEFLATE inflate throughput.
//
//   BM_OverviewLineParse       the tab split alone, on light lines
//   BM_OverviewLineSplit       the tab split alone, on real-sized lines
//   BM_OverviewToSummary       real-sized lines split and turned into the
//                              summaries that are stored, as a fetch does
//                              (lines_per_s: lines a second on one core)
//
// Real-sized lines: about 405 bytes, as a server's overview of a busy text
// group gives them: threads with References chains of up to six
// Message-IDs, some subjects and names as encoded words, and an Xref.
#include <ctime>
#include <random>

#include <fmt/format.h>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include "nntp/reply.h"
#include "nntp/deflate.h"
#include "nntp/memory_transport.h"
#include "core/worker.h"
#include "core_setup.h"

namespace {

// Builds n short overview lines of nine tab-separated fields, numbered from 100000. The fixed seed
// makes each run of one build measure the same input. Both the parse and the inflate benchmark use
// them.
std::vector<std::string> overview_lines(std::size_t n) {
    std::mt19937 rng(1);
    std::vector<std::string> lines;
    lines.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::string refs;
        // The bound is drawn again on each pass, so long chains are rarer than short ones and five
        // references is the most: at r = 5 the draw can't exceed 5.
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

bool has_non_ascii(std::string_view s) {
    // The bytes are read as unsigned char because a signed char would make 0x80 and above
    // negative, and the test would never match.
    for (unsigned char c : s) {
        if (c >= 0x80) return true;
    }
    return false;
}

// Grows n articles as a set of simulated threads, so that References, repeated subjects and
// encoded words occur together. An article either answers a random open thread or starts one, then
// its fields are encoded and joined into one line.
std::vector<std::string> real_overview_lines(std::size_t n) {
    std::mt19937 rng(20261219);
    const char* names[] = {"Vera Davis, Jr.", "Peggy Neumann", "Wim Martin", "John Smith", "Mary-Jane Watson",
                           "Alex Example", "Chris Poster", "Pat O'Neil", "Bob Anderson", "Sam Taylor",
                           "Kim Lee", "Ana Souza", "Tom Brown", "J\u00fcrgen M\u00fcller"};
    const char* words[] = {"question", "about", "the", "new", "release", "of", "our", "favourite", "compiler",
                           "problem", "with", "threads", "and", "timers", "help", "ZFS", "scrub", "errors",
                           "(was:", "rules", "posting", "schedule", "PGP", "keys", "expiry"};
    // The ids run from oldest to newest. The subject is kept without "Re: " and not yet encoded,
    // so replies don't pile up prefixes.
    struct Thread {
        std::vector<std::string> ids;
        std::string subject;
    };
    std::vector<Thread> open;
    std::vector<std::string> lines;
    lines.reserve(n);
    for (std::size_t i = 1; i <= n; ++i) {
        // Articles are seven seconds apart and rise with their number: 20,000 of them span 140,000
        // seconds, about 39 hours.
        const std::int64_t date = 1'765'000'000 + static_cast<std::int64_t>(i) * 7;
        // The article number within the id keeps it unique even if the random parts repeat.
        const std::string id =
            fmt::format("<{:010x}.{}.{:05x}@news.example.{}>", rng() % 0xffffffffffULL, i, rng() % 0xfffff, rng() % 2 ? "org" : "co.uk");
        // About six articles in seven are replies. The empty test comes first because a remainder
        // by a size of zero is undefined, so the first article starts a thread.
        Thread* thread = !open.empty() && rng() % 7 != 0 ? &open[rng() % open.size()] : nullptr;
        std::string subject;
        std::vector<std::string> refs;
        if (thread) {
            subject = "Re: " + thread->subject;
            // A copy taken before this article's own id is added below, so it refers only to
            // earlier articles.
            refs = thread->ids;
            // Keeps the first id and the last nine. With 12 ids, indexes 1 and 2 go and ten
            // remain; the thread's own list stays whole.
            if (refs.size() > 10) refs.erase(refs.begin() + 1, refs.end() - 9);
        } else {
            // One new thread in eight starts with a greeting beyond ASCII.
            if (rng() % 8 == 0) subject = "Gr\u00fc\u00dfe aus K\u00f6ln:";
            // Gives five to ten words, as the bound is redrawn on each pass but stays within 5 to
            // 10.
            for (unsigned w = 0; w < 5 + rng() % 6; ++w)
                subject += std::string(subject.empty() ? "" : " ") + words[rng() % std::size(words)];
            open.push_back(Thread{{}, subject});
            // Dropping the oldest thread caps the choice at 2000. At one new thread in seven,
            // 20,000 articles start about 2,860, so the cap does take effect.
            if (open.size() > 2000) open.erase(open.begin());
            // Taken only after the push and the erase, since either can move the elements and
            // leave an earlier pointer stale.
            thread = &open.back();
        }
        thread->ids.push_back(id);
        const std::string subject_field = has_non_ascii(subject) ? "=?UTF-8?Q?" + rv::bench::q_encoded(subject) + "?=" : subject;
        const std::string name = names[rng() % std::size(names)];
        // The encoded form is tested first because an encoded word isn't recognised inside quotes.
        // A plain name with a comma, such as Vera Davis, Jr., needs the quotes, or the comma would
        // separate two addresses.
        const std::string name_field =
            has_non_ascii(name) ? "=?UTF-8?B?" + rv::bench::base64(name) + "?=" : name.find(',') != std::string::npos ? "\"" + name + "\"" : name;
        std::string refs_field;
        // The first article of a thread leaves this empty, which puts two tabs side by side in the
        // line.
        for (const auto& r : refs) refs_field += (refs_field.empty() ? "" : " ") + r;
        char when[64];
        const std::time_t tt = static_cast<std::time_t>(date);
        std::tm tm{};
        gmtime_r(&tt, &tm);
        // The fixed +0000 holds because gmtime_r gives UTC. Day and month names follow the C
        // library's locale.
        std::strftime(when, sizeof when, "%a, %d %b %Y %H:%M:%S +0000", &tm);
        lines.push_back(fmt::format("{}\t{}\t{} <poster{}@example.invalid>\t{}\t{}\t{}\t{}\t{}\tXref: news.example.com bench.large:{}",
                                    i, subject_field, name_field, rng() % 3000, when, id, refs_field,
                                    900 + rng() % 1800, 10 + rng() % 40, i));
    }
    return lines;
}

// Counts the lines' own bytes, with no line endings.
std::size_t total_bytes(const std::vector<std::string>& lines) {
    std::size_t bytes = 0;
    for (const auto& l : lines) bytes += l.size();
    return bytes;
}

void BM_OverviewLineSplit(benchmark::State& state) {
    const auto lines = real_overview_lines(20000);
    for (auto _ : state) {
        for (const auto& l : lines) {
            auto r = rv::OverviewLine::parse(l);
            benchmark::DoNotOptimize(r);
        }
    }
    // The rate divides the total by the measured time: 10 passes over 20,000 lines in 0.5 s give
    // 400,000.
    state.counters["lines_per_s"] = benchmark::Counter(static_cast<double>(state.iterations() * lines.size()),
                                                       benchmark::Counter::kIsRate);
    state.counters["line_bytes"] = static_cast<double>(total_bytes(lines)) / static_cast<double>(lines.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes(lines)));
}
BENCHMARK(BM_OverviewLineSplit);

void BM_OverviewToSummary(benchmark::State& state) {
    const auto lines = real_overview_lines(20000);
    for (auto _ : state) {
        for (const auto& l : lines) {
            auto r = rv::OverviewLine::parse(l);
            // A refused line has no value to move out, so this check must come before the
            // dereference.
            if (!r) {
                state.SkipWithError("line refused");
                break;
            }
            // The result is parsed anew for each line, so its value can be given away here.
            auto summary = rv::worker::summary_from_overview(std::move(*r));
            benchmark::DoNotOptimize(summary);
        }
    }
    state.counters["lines_per_s"] = benchmark::Counter(static_cast<double>(state.iterations() * lines.size()),
                                                       benchmark::Counter::kIsRate);
    state.counters["line_bytes"] = static_cast<double>(total_bytes(lines)) / static_cast<double>(lines.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes(lines)));
}
BENCHMARK(BM_OverviewToSummary);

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
    // The shape of a multi-line NNTP reply: status line, data lines, then a lone dot. The data
    // lines begin with a digit, so none needs a doubled dot.
    std::string plain = "224 overview follows\r\n";
    for (const auto& l : overview_lines(10000)) plain += l + "\r\n";
    plain += ".\r\n";
    z_stream s{};
    // Negative window bits select raw deflate, without the zlib header and checksum, as COMPRESS
    // DEFLATE sends it.
    deflateInit2(&s, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // The single deflate call below must fit all its output here; the extra 64 bytes leave room
    // for the flush marker.
    std::string wire(compressBound(plain.size()) + 64, '\0');
    s.next_in = reinterpret_cast<Bytef*>(plain.data());
    s.avail_in = static_cast<uInt>(plain.size());
    s.next_out = reinterpret_cast<Bytef*>(wire.data());
    s.avail_out = static_cast<uInt>(wire.size());
    // A sync flush pushes out all pending output but writes no end of stream, like a connection
    // that stays open.
    deflate(&s, Z_SYNC_FLUSH);
    wire.resize(wire.size() - s.avail_out);
    deflateEnd(&s);
    for (auto _ : state) {
        // Inflating uses up the chunks and the stream's state, so each iteration builds both
        // again, and that copying is part of the time.
        auto mem = std::make_unique<rv::MemoryTransport>();
        // The last chunk may be shorter: 40,000 bytes would give 16384, 16384 and 7232.
        for (std::size_t i = 0; i < wire.size(); i += 16384) mem->chunks.push_back(wire.substr(i, 16384));
        rv::DeflateStream stream(std::move(mem));
        // The coroutine reaches the stream through the lambda's captures. The lambda is a
        // temporary that lasts until this full statement ends, so the coroutine has to finish
        // within run_blocking.
        std::size_t total = rv::run_blocking([&]() -> asio::awaitable<std::size_t> {
            std::vector<char> buf(8192);
            std::size_t got = 0;
            while (true) {
                auto n = co_await stream.read_some(buf);
                // An error and a zero-byte read both end the loop; the size check afterwards tells
                // a complete reply from one cut short.
                if (!n || *n == 0) co_return got;
                got += *n;
            }
        }());
        if (total != plain.size()) state.SkipWithError("inflate mismatch");
    }
    // Throughput counts inflated bytes, not those on the wire.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain.size()));
    state.counters["ratio"] = static_cast<double>(plain.size()) / static_cast<double>(wire.size());
}
BENCHMARK(BM_Inflate);

}  // namespace

BENCHMARK_MAIN();
