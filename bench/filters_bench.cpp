// Compiling and evaluating a realistic set of about twenty filters (plain
// words, wildcards, regular expressions, numbers, whole-thread rules) plus a
// small bozo bin and notable list over a large synthetic group, as the core
// does for a whole group under the message-base lock. Before timing, the
// verdicts on the whole group are checked against the plain evaluation.
//
// BM_WholeFilteringRun is the whole filtering run after the first fetch of
// a group of a million articles, as the core makes it: the group read from
// a real message base, judged, and the verdicts written (every article's
// flags start as a fetch leaves them). Its verdicts are checked against the
// in-memory evaluation's.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include <cstdio>
#include <unistd.h>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/log.h"
#include "core/worker.h"
#include "filters/compiled.h"
#include "store/store.h"

namespace {

constexpr std::int64_t now = 1'700'000'000;

// Articles as the message base hands them to the core's filter step.
using Article = rv::ArticleSummary;

const char* const words[] = {"linux",  "kernel", "driver", "help",    "question", "problem", "update", "release",
                             "Windows", "install", "boot",  "network", "printer", "sound",   "video",  "mouse",
                             "memory",  "disk",    "crash", "error",   "Ärger",   "über",    "fix",    "patch"};
const char* const names[] = {"John Smith", "Anna Müller", "Bob", "", "Carol Jones", "Dave", "Eve Troll",
                             "Frank", "Grace Hopper", "Heidi", "Ivan Petrov", "Judy"};

// With `umlauts`, about two subjects in five hold a German word with letters
// beyond ASCII, which sends them past the direct searches to the engine.
std::vector<Article> make_group(std::size_t n, bool umlauts) {
    std::mt19937_64 rng(7);
    std::vector<Article> out(n);
    std::size_t root = 0;
    for (std::size_t i = 0; i < n; ++i) {
        Article& a = out[i];
        a.message_id = "<" + std::to_string(rng() % 1000000000) + "." + std::to_string(i) + "@news.example.com>";
        a.artnum = static_cast<std::int64_t>(100000 + i);
        a.date = now - static_cast<std::int64_t>(rng() % (60 * 86400));
        a.lines = static_cast<std::int64_t>(rng() % 400);
        a.bytes = a.lines * 70 + 500;
        const char* name = names[rng() % std::size(names)];
        a.from_name = name;
        a.from_addr = std::string(*name ? name : "anon") + "@example.org";
        for (char& c : a.from_addr)
            if (c == ' ') c = '.';
        std::string subject;
        for (int w = 0; w < 6; ++w) {
            if (w) subject += ' ';
            const char* word = words[rng() % std::size(words)];
            if (!umlauts && static_cast<unsigned char>(word[0]) >= 0x80) word = "trouble";
            subject += word;
        }
        if (rng() % 5 == 0 || i == 0) {
            root = i;
            a.subject = subject;
        } else {
            a.subject = "Re: " + out[root].subject;
            a.references = out[root].references;
            a.references.push_back(out[root].message_id);
            if (i > root + 1 && rng() % 2) a.references.push_back(out[i - 1].message_id);
        }
    }
    return out;
}

rv::Filters make_filters() {
    using rv::Field;
    using rv::Op;
    rv::Filters d;
    auto add = [&](std::string name, std::vector<rv::Condition> conditions, rv::Action action, bool whole_thread = false,
                   rv::Match match = rv::Match::All) {
        rv::Filter f = rv::Filter::make_default();
        f.name = std::move(name);
        f.conditions = std::move(conditions);
        f.action = action;
        f.whole_thread = whole_thread;
        f.match = match;
        d.filter.push_back(std::move(f));
    };
    auto c = [](Field field, Op op, std::string value, bool cs = false) { return rv::Condition{field, op, value, cs}; };
    using A = rv::Action;
    add("spam words", {c(Field::Subject, Op::Contains, "viagra")}, A::Hide);
    add("win95", {c(Field::Subject, Op::Contains, "win*95")}, A::Hide);
    add("crash threads", {c(Field::Subject, Op::Contains, "crash")}, A::Highlight, true);
    add("printer", {c(Field::Subject, Op::Contains, "printer*sound")}, A::MarkRead);
    add("kernel", {c(Field::Subject, Op::Contains, "kernel"), c(Field::Lines, Op::Greater, "50")}, A::Interesting);
    add("no re", {c(Field::Subject, Op::Regex, "^(re|aw|sv): *fix")}, A::Highlight);
    add("release regex", {c(Field::Subject, Op::Regex, "release [0-9]+\\.[0-9]+")}, A::Interesting);
    add("patch case", {c(Field::Subject, Op::Contains, "PATCH", true)}, A::Interesting);
    add("huge", {c(Field::Bytes, Op::Greater, "25000")}, A::MarkRead);
    add("old", {c(Field::Age, Op::Greater, "45")}, A::MarkRead);
    add("smith", {c(Field::From, Op::Contains, "smith")}, A::Highlight);
    add("troll thread", {c(Field::From, Op::Regex, "troll@")}, A::Hide, true);
    add("exact subject", {c(Field::Subject, Op::Is, "help")}, A::Hide);
    add("not linux", {c(Field::Subject, Op::NotContains, "linux"), c(Field::Subject, Op::Contains, "mouse")},
        A::MarkRead);
    add("umlaut", {c(Field::Subject, Op::Contains, "ärger")}, A::Highlight);
    add("any", {c(Field::Subject, Op::Contains, "boot*disk"), c(Field::Subject, Op::Contains, "?video")}, A::Highlight,
        false, rv::Match::Any);
    add("message-id", {c(Field::MessageId, Op::Contains, "@spam.")}, A::Hide);
    add("references", {c(Field::References, Op::Contains, ".999@")}, A::Hide, true);
    add("number", {c(Field::Number, Op::Less, "100010")}, A::MarkRead);
    add("short", {c(Field::Lines, Op::Less, "3"), c(Field::Subject, Op::Regex, "\\bquestion\\b")}, A::Hide);
    d.bozo = {rv::Bozo{"Eve", "", 0, rv::BozoAction::Hide, true}, rv::Bozo{"", "*@spam.example", 0},
              rv::Bozo{"Ivan", "ivan*@", 0}, rv::Bozo{"nobody at all", "", 0}};
    d.notable = {rv::Notable{"Grace", "", 0}, rv::Notable{"", "judy@", 0}};
    return d;
}

std::vector<rv::FilterInput> inputs_of(const std::vector<Article>& group, std::size_t n) {
    std::vector<rv::FilterInput> inputs;
    inputs.reserve(n);
    for (std::size_t i = 0; i < n; ++i) inputs.push_back(rv::FilterInput::of(group[i]));
    return inputs;
}

// The fast evaluation must give the plain one's verdicts on every article.
void check_verdicts(const std::vector<Article>& group) {
    const auto inputs = inputs_of(group, group.size());
    const rv::CompiledFilters compiled = make_filters().compile("news.example.com", "comp.os.linux", now);
    const auto fast = compiled.evaluate(inputs);
    const auto plain = rv::filters::evaluate_one_at_a_time(compiled, inputs);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (fast[i] != plain[i]) {
            std::fprintf(stderr, "verdicts differ at article %zu (subject \"%s\")\n", i, group[i].subject.c_str());
            std::abort();
        }
    }
}

const std::vector<Article>& checked_group(bool umlauts) {
    auto make = [](bool u) {
        auto group = make_group(1'000'000, u);
        check_verdicts(group);
        return group;
    };
    if (umlauts) {
        static const std::vector<Article> mixed = make(true);
        return mixed;
    }
    static const std::vector<Article> ascii = make(false);
    return ascii;
}

void run(benchmark::State& state, const std::vector<Article>& group) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const std::vector<rv::FilterInput> inputs = inputs_of(group, n);
    const rv::Filters filters = make_filters();
    std::size_t hidden = 0;
    for (auto _ : state) {
        rv::CompiledFilters compiled = filters.compile("news.example.com", "comp.os.linux", now);
        auto verdicts = compiled.evaluate(inputs);
        hidden = 0;
        for (const auto& v : verdicts) hidden += v.hide;
        benchmark::DoNotOptimize(verdicts.data());
    }
    state.counters["hidden"] = static_cast<double>(hidden);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

void BM_CompileAndEvaluate(benchmark::State& state) {
    run(state, checked_group(true));
}
BENCHMARK(BM_CompileAndEvaluate)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The same filters over subjects in plain ASCII, as in most English groups.
void BM_CompileAndEvaluateAscii(benchmark::State& state) {
    run(state, checked_group(false));
}
BENCHMARK(BM_CompileAndEvaluateAscii)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_Compile(benchmark::State& state) {
    const rv::Filters filters = make_filters();
    for (auto _ : state) benchmark::DoNotOptimize(filters.compile("news.example.com", "comp.os.linux", now));
}
BENCHMARK(BM_Compile)->Unit(benchmark::kMicrosecond);

}  // namespace

void exec_or_die(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::abort();
    }
}

std::int64_t count(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    std::int64_t n = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    return n;
}

void BM_WholeFilteringRun(benchmark::State& state) {
    const auto& group = checked_group(true);
    const auto dir = std::filesystem::temp_directory_path() / ("rv_filters_bench_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    rv::log::get("rv_store")->set_level(spdlog::level::warn);
    auto opened = rv::Store::open(dir / "group.db");
    if (!opened) std::abort();
    std::optional<rv::Store> store(std::move(*opened));
    sqlite3* db = store->connection();
    const std::int64_t id = store->set_subscribed("news.example.com", "comp.os.linux", true).value();
    {
        // Setup only: the filtering run never reads the search index.
        exec_or_die(db, "DROP TRIGGER articles_search_add");
        std::vector<Article> batch;
        for (std::size_t i = 0; i < group.size(); ++i) {
            batch.push_back(group[i]);
            if (batch.size() == 10000 || i + 1 == group.size()) {
                if (!store->insert_articles(id, batch, batch.back().artnum)) std::abort();
                batch.clear();
            }
        }
    }
    // The verdicts the in-memory evaluation gives, as flag bits.
    const auto inputs = inputs_of(group, group.size());
    const rv::CompiledFilters compiled = make_filters().compile("news.example.com", "comp.os.linux", now);
    std::int64_t want_hidden = 0, want_highlighted = 0;
    for (const auto& v : compiled.evaluate(inputs)) {
        want_hidden += v.hide;
        want_highlighted += v.highlight;
    }
    const rv::Filters filters = make_filters();
    for (auto _ : state) {
        state.PauseTiming();
        exec_or_die(db, "UPDATE articles SET flags = 0");
        state.ResumeTiming();
        auto problems = rv::worker::db_apply_filters(*store, filters, "news.example.com", "comp.os.linux", id,
                                                     std::nullopt, now);
        if (!problems) state.SkipWithError("filtering failed");
    }
    if (count(db, "SELECT count(*) FROM articles WHERE flags & 4") != want_hidden ||
        count(db, "SELECT count(*) FROM articles WHERE flags & 8") != want_highlighted)
        state.SkipWithError("stored verdicts differ from the evaluation's");
    state.counters["hidden"] = static_cast<double>(want_hidden);
    state.counters["read"] = static_cast<double>(count(db, "SELECT count(*) FROM articles WHERE flags & 1"));
    state.counters["flagged"] = static_cast<double>(count(db, "SELECT count(*) FROM articles WHERE flags & 2"));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * group.size()));
    store.reset();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WholeFilteringRun)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
