// What the benches share: the core's runtime as the application sets it
// up, a fetch context over one server, and filters of one condition each
// (the header-fetch benches); a folder for a bench's files, and words drawn
// as in real text (the search benches).
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/log.h"
#include "core/worker.h"

namespace rv::bench {

// Two worker threads and a blocking pool of two.
struct Runtime {
    asio::io_context io{2};
    asio::thread_pool blocking{2};
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{io.get_executor()};
    std::vector<std::thread> threads;

    Runtime() {
        for (int i = 0; i < 2; ++i) threads.emplace_back([this] { io.run(); });
    }
    ~Runtime() {
        work.reset();
        io.stop();
        for (auto& t : threads) t.join();
        blocking.join();
    }
    template <typename T>
    T run(asio::awaitable<T> task) {
        std::promise<T> promise;
        auto future = promise.get_future();
        asio::co_spawn(io, std::move(task), [&promise](std::exception_ptr e, T v) {
            if (e) promise.set_exception(e);
            else promise.set_value(std::move(v));
        });
        return future.get();
    }
};

// A filter with one condition.
inline Filter one_condition_filter(std::string name, Field field, Op op, std::string value, Action action) {
    Filter f;
    f.name = std::move(name);
    f.conditions = {Condition{field, op, std::move(value), false}};
    f.action = action;
    return f;
}

// A fetch context over `server` alone (no password), the first fetch going
// back 14 days, filtering with `filters`.
inline std::shared_ptr<worker::WorkerContext> fetch_context(EventSender tx, Store store, const Server& server,
                                                            Runtime& rt, Filters filters) {
    CoreArgs args;
    args.config.storage.initial_fetch_days = 14;
    PoolMap pools{
        {server.name, Pool::create(server, [](std::string_view) { return std::optional<std::string>(); })}};
    auto ctx = std::make_shared<worker::WorkerContext>(
        std::move(tx), std::move(args), std::make_shared<StoreHandle>(std::move(store)), std::move(pools),
        worker::Runtime{rt.io.get_executor(), rt.blocking.get_executor()}, RetentionSettings{});
    ctx->filters = worker::filters_arc(std::move(filters));
    return ctx;
}

// Base64 of `in`, as encoded words in generated headers carry it.
inline std::string base64(std::string_view in) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
        out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
    }
    if (i + 1 == in.size()) {
        unsigned v = (unsigned char)in[i] << 16;
        out += {t[v >> 18], t[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == in.size()) {
        unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
        out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], '='};
    }
    return out;
}

// The Q encoding of an encoded word's text.
inline std::string q_encoded(std::string_view s) {
    std::string q;
    for (unsigned char c : s) {
        if (c == ' ') q += '_';
        else if (c >= 0x80 || c == '=' || c == '?' || c == '_') q += fmt::format("={:02X}", c);
        else q += static_cast<char>(c);
    }
    return q;
}

// Progress and new-connection lines are not what is measured.
inline void quiet_core_logs() {
    log::get("rv_core::worker")->set_level(spdlog::level::warn);
    log::get("rv_core::pool")->set_level(spdlog::level::warn);
    log::get("rv_nntp::client")->set_level(spdlog::level::warn);
}

// The folder for the program's files: `stem` and the process number under
// the system's temporary folder, emptied on first use and removed when the
// program ends. One folder a program: later calls give the first one.
inline const std::filesystem::path& bench_dir(std::string_view stem) {
    static const std::filesystem::path dir = [stem] {
        auto d = std::filesystem::temp_directory_path() / (std::string(stem) + std::to_string(::getpid()));
        std::filesystem::remove_all(d);
        std::filesystem::create_directories(d);
        return d;
    }();
    // Registered once the path is made, so that it still exists when the folder goes.
    [[maybe_unused]] static const bool removed_at_exit = std::atexit([] { std::filesystem::remove_all(dir); }) == 0;
    return dir;
}

// Words drawn with Zipf's law (s = 1), as in real text; known words at
// chosen ranks give queries of known frequency.
struct Vocabulary {
    std::vector<std::string> words;
    std::vector<double> cdf;

    // `size` made-up words, then the `known` words at their ranks (from 0).
    explicit Vocabulary(const std::vector<std::pair<int, std::string>>& known, int size = 30'000) {
        std::mt19937 rng(3);
        for (int r = 0; r < size; ++r) {
            std::string w;
            const int len = 3 + static_cast<int>(rng() % 8);
            for (int i = 0; i < len; ++i) w += static_cast<char>('a' + rng() % 26);
            words.push_back(w);
        }
        for (const auto& [rank, word] : known) words[static_cast<std::size_t>(rank)] = word;
        double sum = 0;
        for (int r = 1; r <= size; ++r) cdf.push_back(sum += 1.0 / r);
        for (auto& c : cdf) c /= sum;
    }
    const std::string& pick(std::mt19937& rng) const {
        const double u = std::uniform_real_distribution<double>(0, 1)(rng);
        auto it = std::lower_bound(cdf.begin(), cdf.end(), u);
        return words[std::min<std::size_t>(static_cast<std::size_t>(it - cdf.begin()), words.size() - 1)];
    }
    // `count` words, with a full stop and a line break after every twelfth.
    std::string text(std::mt19937& rng, int count) const {
        std::string t;
        for (int i = 0; i < count; ++i) {
            if (i > 0) t += (i % 12 == 0) ? ".\n" : " ";
            t += pick(rng);
        }
        return t;
    }
};

}  // namespace rv::bench
