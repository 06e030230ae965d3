// End to end header fetch against a private INN on loopback: a group of
// 100,001 realistic articles (threads with References chains, encoded
// subjects and names, bodies of a few hundred bytes to 2 KB).
//
//   BM_FirstFetch      a fresh message base; the backward walk stops after
//                      50,000 article numbers
//   BM_ForwardFetch    a message base whose earlier fetch ended at article 1;
//                      the forward walk takes the 50,000 after it (a fetch's
//                      limit; the next fetch would take the rest)
//   BM_RawOver         the floor: one OVER of the same range read from a
//                      plain socket, nothing parsed or stored
//
// Each fetch is stored and filtered (a handful of typical filters). The
// counters: lines_per_s (overview lines per wall second), cpu_s (this
// process's CPU seconds per run, all threads). Run with "compressed" in the
// name for COMPRESS DEFLATE.
//
// The server lives in /tmp/ravlo-inn-bench (or $RAVLO_BENCH_INN_DIR) and is
// filled once through its feed port; later runs reuse it. Needs root, as
// the test server does.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <random>
#include <thread>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core_setup.h"

namespace fs = std::filesystem;
using namespace rv;

namespace {

constexpr std::int64_t total_articles = 100'001;
// Article numbers one fetch covers (WorkerContext::header_walk_limit).
constexpr std::int64_t walk_limit = 50'000;

struct Inn {
    std::string dir;
    std::string host;
    std::uint16_t port = 0;
    std::string group;
};

std::string run_output(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    if (::pclose(p) != 0) {
        std::fprintf(stderr, "command failed: %s\n", cmd.c_str());
        std::exit(1);
    }
    return out;
}

fs::path script() { return fs::path(__FILE__).parent_path().parent_path() / "tests" / "inn" / "inn-server"; }

std::string rfc_date(std::int64_t t) {
    std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &tm);
    return buf;
}

// Writes the articles as files into `folder`, in posting order.
void write_articles(const fs::path& folder, const std::string& group, std::int64_t n) {
    std::mt19937 rng(20261217);
    const std::int64_t now = std::time(nullptr);
    const char* names[] = {"Jürgen Müller", "Zoë Adams", "François Dubois", "Søren Kierkegaard", "John Smith",
                           "Mary-Jane Watson", "Ōtani Shōhei", "Björk Guðmundsdóttir", "Alex Example", "Chris Poster"};
    const char* words[] = {"question", "about", "the", "new", "release", "of", "our", "favourite", "compiler",
                           "naïve", "café", "problem", "with", "threads", "and", "timers", "résumé", "über", "help"};
    struct Thread {
        std::vector<std::string> ids;
        std::string subject;
    };
    std::vector<Thread> open;
    std::string text;
    for (std::int64_t i = 1; i <= n; ++i) {
        // Spread over the last 12 days, in posting order.
        const std::int64_t date = now - 12 * 86'400 + (i * 12 * 86'400) / n - 60;
        const std::string id = fmt::format("<bench.{}.{}.{}@reader.news-bench.example.invalid>", i, rng() % 100000, rng() % 1000000);
        Thread* thread = nullptr;
        if (!open.empty() && rng() % 4 != 0) thread = &open[rng() % open.size()];
        std::string subject;
        std::vector<std::string> refs;
        if (thread) {
            subject = "Re: " + thread->subject;
            refs = thread->ids;
            if (refs.size() > 6) refs.erase(refs.begin() + 1, refs.end() - 5);
        } else {
            std::string s;
            for (unsigned w = 0; w < 4 + rng() % 6; ++w) s += std::string(w ? " " : "") + words[rng() % std::size(words)];
            open.push_back(Thread{{}, s});
            if (open.size() > 400) open.erase(open.begin());
            thread = &open.back();
            subject = s;
        }
        thread->ids.push_back(id);
        // Subjects with non-ASCII letters go out as encoded words, as most
        // newsreaders send them.
        bool non_ascii = false;
        for (unsigned char c : subject) non_ascii |= c >= 0x80;
        std::string subject_field =
            non_ascii ? (rng() % 2 ? "=?UTF-8?B?" + bench::base64(subject) + "?=" : "=?UTF-8?Q?" + bench::q_encoded(subject) + "?=")
                      : subject;
        const char* name = names[rng() % std::size(names)];
        std::string name_field;
        bool name_non_ascii = false;
        for (const char* p = name; *p; ++p) name_non_ascii |= static_cast<unsigned char>(*p) >= 0x80;
        name_field = name_non_ascii ? "=?UTF-8?B?" + bench::base64(name) + "?=" : std::string("\"") + name + "\"";
        text.clear();
        text += fmt::format("From: {} <poster{}@example.invalid>\n", name_field, rng() % 3000);
        text += fmt::format("Newsgroups: {}\nSubject: {}\nMessage-ID: {}\nDate: {}\n", group, subject_field, id,
                            rfc_date(date));
        if (!refs.empty()) {
            text += "References:";
            for (const auto& r : refs) text += " " + r;
            text += "\n";
        }
        text += "User-Agent: Bench/1.0\n\n";
        const std::size_t body = 300 + rng() % 1700;
        while (text.size() < body + 300) {
            for (unsigned w = 0; w < 12; ++w) text += std::string(words[rng() % std::size(words)]) + " ";
            text += "\n";
        }
        std::ofstream(folder / fmt::format("{:07}", i), std::ios::binary) << text;
    }
}

// Starts (or finds) the bench server and fills its group once.
const Inn& inn() {
    static const Inn server = [] {
        Inn s;
        const char* env = std::getenv("RAVLO_BENCH_INN_DIR");
        s.dir = env ? env : "/tmp/ravlo-inn-bench";
        std::string out = run_output(fmt::format("{} start {}", script().string(), s.dir));
        std::map<std::string, std::string> kv;
        std::size_t pos = 0;
        while (pos < out.size()) {
            std::size_t nl = out.find('\n', pos);
            if (nl == std::string::npos) nl = out.size();
            std::string line = out.substr(pos, nl - pos);
            if (auto eq = line.find('='); eq != std::string::npos) kv[line.substr(0, eq)] = line.substr(eq + 1);
            pos = nl + 1;
        }
        s.host = kv["HOST"];
        s.port = static_cast<std::uint16_t>(std::stoi(kv["PLAIN_PORT"]));
        s.group = "ravlo.bench.articles";
        const fs::path done = fs::path(s.dir) / ("filled-" + s.group);
        if (!fs::exists(done)) {
            std::fprintf(stderr, "filling %s with %lld articles...\n", s.group.c_str(),
                         static_cast<long long>(total_articles));
            run_output(fmt::format("{} newgroup {} {} y", script().string(), s.dir, s.group));
            const fs::path folder = fs::path(s.dir) / "bench-articles";
            fs::remove_all(folder);
            fs::create_directories(folder);
            write_articles(folder, s.group, total_articles);
            run_output(fmt::format("{} post {} {} >/dev/null", script().string(), s.dir, folder.string()));
            fs::remove_all(folder);
            std::ofstream(done) << "filled\n";
        }
        return s;
    }();
    return server;
}

double cpu_seconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

Filters bench_filters() {
    using bench::one_condition_filter;
    Filters filters;
    filters.filter = {
        one_condition_filter("no help", Field::Subject, Op::Contains, "help me", Action::Hide),
        one_condition_filter("compilers", Field::Subject, Op::Contains, "compiler", Action::Highlight),
        one_condition_filter("big", Field::Bytes, Op::Greater, "1800", Action::MarkRead),
        one_condition_filter("one poster", Field::From, Op::Contains, "poster17@", Action::Interesting),
        one_condition_filter("pattern", Field::Subject, Op::Regex, "^Re: (naïve|café) .*timers", Action::Hide)};
    filters.bozo = {Bozo{"", "poster99@example.invalid", 0, BozoAction::Hide, false}};
    return filters;
}

struct Setup {
    fs::path dir;
    bench::Runtime rt;
    std::optional<EventReceiver> events;
    std::shared_ptr<worker::WorkerContext> ctx;

    Setup(bool compress, std::int64_t earlier_mark) {
        static int n = 0;
        dir = fs::temp_directory_path() / fmt::format("rv_fetch_bench_{}_{}", ::getpid(), n++);
        fs::remove_all(dir);
        fs::create_directories(dir);
        auto store = Store::open(dir / "ravlo.db");
        if (!store) std::abort();
        if (earlier_mark > 0) {
            auto id = store->set_subscribed("inn", inn().group, true);
            if (!id || !store->insert_articles(*id, {}, earlier_mark)) std::abort();
        }
        auto [tx, rx] = make_event_channel();
        events.emplace(std::move(rx));
        Server server;
        server.name = "inn";
        server.host = inn().host;
        server.port = inn().port;
        server.compress = compress;
        ctx = bench::fetch_context(std::move(tx), std::move(*store), server, rt, bench_filters());
    }
    ~Setup() {
        for (auto& [name, pool] : ctx->pools) pool->close();
        ctx.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

void fetch_run(benchmark::State& state, bool compress, std::int64_t earlier_mark) {
    inn();
    std::uint64_t lines = 0;
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto setup = std::make_unique<Setup>(compress, earlier_mark);
        const double cpu0 = cpu_seconds();
        state.ResumeTiming();
        const std::uint64_t added = setup->rt.run(worker::fetch_headers(*setup->ctx, "inn", inn().group));
        state.PauseTiming();
        cpu += cpu_seconds() - cpu0;
        lines += added;
        bool failed = false;
        while (auto e = setup->events->try_receive()) {
            if (auto* err = std::get_if<CoreEvent::Error>(&e->value)) {
                failed = true;
                state.SkipWithError(err->message.c_str());
            }
        }
        setup.reset();
        state.ResumeTiming();
        if (failed) break;
    }
    state.counters["lines"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kAvgIterations);
    state.counters["lines_per_s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
    state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}

void BM_FirstFetch(benchmark::State& state) { fetch_run(state, false, 0); }
void BM_FirstFetch_compressed(benchmark::State& state) { fetch_run(state, true, 0); }
void BM_ForwardFetch(benchmark::State& state) { fetch_run(state, false, 1); }
void BM_ForwardFetch_compressed(benchmark::State& state) { fetch_run(state, true, 1); }

// ---------------------------------------------------------------- the floor

int plain_connect() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(inn().port);
    ::inet_pton(AF_INET, inn().host.c_str(), &a.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Reads until the reply ends with `end` (a status line's CR LF, or the dot
// line); gives the byte count. TCP_QUICKACK before every read, as the client does.
std::size_t read_until(int fd, std::string_view end, std::vector<char>& buf) {
    std::size_t total = 0;
    std::string tail;
    for (;;) {
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n <= 0) std::abort();
        total += static_cast<std::size_t>(n);
        tail.append(buf.data() + std::max<ssize_t>(0, n - 8), buf.data() + n);
        if (tail.size() > 16) tail.erase(0, tail.size() - 16);
        if (tail.ends_with(end)) return total;
    }
}

void send_line(int fd, const std::string& line) {
    std::string l = line + "\r\n";
    if (::write(fd, l.data(), l.size()) != static_cast<ssize_t>(l.size())) std::abort();
}

void raw_over(benchmark::State& state, std::int64_t first, std::int64_t last) {
    std::vector<char> buf(1 << 20);
    std::size_t bytes = 0;
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        int fd = plain_connect();
        read_until(fd, "\r\n", buf);
        send_line(fd, "GROUP " + inn().group);
        read_until(fd, "\r\n", buf);
        const double cpu0 = cpu_seconds();
        state.ResumeTiming();
        send_line(fd, fmt::format("OVER {}-{}", first, last));
        bytes += read_until(fd, "\r\n.\r\n", buf);
        state.PauseTiming();
        cpu += cpu_seconds() - cpu0;
        ::close(fd);
        state.ResumeTiming();
    }
    const double lines = static_cast<double>(last - first + 1) * static_cast<double>(state.iterations());
    state.counters["lines_per_s"] = benchmark::Counter(lines, benchmark::Counter::kIsRate);
    state.counters["bytes_per_line"] = static_cast<double>(bytes) / lines;
    state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}

// The ranges the fetches above read.
void BM_RawOver_FirstFetchRange(benchmark::State& state) {
    raw_over(state, total_articles - (walk_limit - 1), total_articles);
}
void BM_RawOver_ForwardRange(benchmark::State& state) { raw_over(state, 2, 1 + walk_limit); }

BENCHMARK(BM_RawOver_FirstFetchRange)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FirstFetch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FirstFetch_compressed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_RawOver_ForwardRange)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ForwardFetch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ForwardFetch_compressed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    bench::quiet_core_logs();
    benchmark::Initialize(&argc, argv);
    inn();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
