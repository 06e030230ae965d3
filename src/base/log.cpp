/*
 * Hands out one spdlog logger per target name and keeps them all in a single registry guarded by
 * one mutex. The filter is read from the environment once, when the registry is first touched, and
 * sets each logger's level as the logger is made. Loggers copy the registry's sinks, so a later
 * init has to replace the sinks in each logger already handed out as well as the registry's own.
 */
#include "base/log.h"

#include <cstdlib>
#include <map>
#include <mutex>

#include <fmt/format.h>
#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/daily_file_sink.h>

#include "base/text.h"

namespace rv::log {

namespace {

struct Registry {
    std::mutex mutex;
    // Read once, when the registry is built; init changes sinks but neither this nor the level of
    // an existing logger.
    Filter filter = filter_from_env();
    std::vector<spdlog::sink_ptr> sinks;
    // The transparent comparison lets get look up a string_view without building a string first.
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
    // Set once sinks have been chosen, even if the choice was an empty list; an empty `sinks`
    // alone could not tell the two apart.
    bool initialised = false;
};

Registry& registry() {
    static Registry r;
    return r;
}

std::optional<Level> parse_level(std::string_view s) {
    const std::string l = text::ascii_lower(text::trim_ascii(s));
    if (l == "trace") return Level::trace;
    if (l == "debug") return Level::debug;
    if (l == "info") return Level::info;
    if (l == "warn" || l == "warning") return Level::warn;
    if (l == "error") return Level::err;
    if (l == "off") return Level::off;
    return std::nullopt;
}

spdlog::sink_ptr console_sink() {
    auto sink = std::make_shared<spdlog::sinks::ansicolor_stdout_sink_mt>();
    const char* no_color = std::getenv("NO_COLOR");
    if (no_color != nullptr && *no_color != '\0') sink->set_color_mode(spdlog::color_mode::never);
    return sink;
}

// Makes sure there are sinks; the default is the console alone.
void ensure_sinks(Registry& r) {
    // Called with the registry's mutex held. After init has run this does nothing, so a console
    // that was switched off stays off.
    if (!r.initialised) {
        r.sinks = {console_sink()};
        r.initialised = true;
    }
}

}  // namespace

// With "rv=debug,rv_nntp=off" the target "rv_nntp::client" matches both prefixes and gets off, as
// 7 characters beat 2. Of two equal prefixes the later entry wins, because the comparison is >=.
Level Filter::level_for(std::string_view target) const {
    Level level = default_level;
    std::size_t best = 0;
    for (const auto& [prefix, l] : targets) {
        if (target.starts_with(prefix) && prefix.size() >= best) {
            best = prefix.size();
            level = l;
        }
    }
    return level;
}

// Takes one comma-separated item per pass. "warn, rv_nntp=debug" sets the default to warn and adds
// one target; a second bare level would replace the first. Empty items are skipped, but a
// directive made only of them, such as ",", gives nothing.
std::optional<Filter> parse_filter(std::string_view directive) {
    Filter f;
    bool any = false;
    while (!directive.empty()) {
        const auto comma = directive.find(',');
        std::string_view item = text::trim_ascii(directive.substr(0, comma));
        // Without a comma the rest becomes empty, which ends the loop after this item.
        directive = comma == std::string_view::npos ? std::string_view{} : directive.substr(comma + 1);
        if (item.empty()) continue;
        const auto eq = item.find('=');
        if (eq == std::string_view::npos) {
            if (auto l = parse_level(item)) {
                f.default_level = *l;
            } else {
                // A bare target name enables everything for it.
                f.targets.emplace_back(std::string(item), Level::trace);
            }
        } else {
            const auto target = text::trim_ascii(item.substr(0, eq));
            const auto l = parse_level(item.substr(eq + 1));
            // One bad entry rejects the whole directive, including the entries already read.
            if (target.empty() || !l) return std::nullopt;
            f.targets.emplace_back(std::string(target), *l);
        }
        any = true;
    }
    if (!any) return std::nullopt;
    return f;
}

Filter filter_from_env() {
    const char* env = std::getenv("RAVLO_LOG");
    if (env != nullptr) {
        if (auto f = parse_filter(env)) return *f;
    }
    return Filter{};
}

std::shared_ptr<spdlog::logger> get(std::string_view target) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // The same target gets the same logger back until shutdown empties the map.
    if (auto it = r.loggers.find(target); it != r.loggers.end()) return it->second;
    ensure_sinks(r);
    auto logger = std::make_shared<spdlog::logger>(std::string(target), r.sinks.begin(), r.sinks.end());
    logger->set_level(r.filter.level_for(target));
    logger->flush_on(Level::warn);
    r.loggers.emplace(std::string(target), logger);
    return logger;
}

std::optional<std::string> init(const Options& options) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<spdlog::sink_ptr> sinks;
    std::optional<std::string> file_error;
    if (options.console) sinks.push_back(console_sink());
    if (options.log_dir) {
        // One file a day, "ravlo.log.2026-12-18"; old days stay.
        try {
            // Rotation is at 00:00, and the date pattern in the name is filled in by the sink.
            // Opening the file can throw; the console sink is already in the list by then, so only
            // the file is lost.
            sinks.push_back(std::make_shared<spdlog::sinks::daily_file_format_sink_mt>(
                (*options.log_dir / "ravlo.log.%Y-%m-%d").string(), 0, 0));
        } catch (const std::exception& e) {
            file_error = e.what();
        }
    }
    r.sinks = std::move(sinks);
    r.initialised = true;
    // Loggers that callers already hold are switched too, since they are the same shared objects.
    for (auto& [name, logger] : r.loggers) logger->sinks() = r.sinks;
    return file_error;
}

void shutdown() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    for (auto& [name, logger] : r.loggers) logger->flush();
    // Callers holding a shared_ptr keep their logger alive; a later get makes a new one from the
    // sinks still in the registry.
    r.loggers.clear();
    spdlog::shutdown();
}

// The backslash is doubled so that a backslash and "n" in the input stay distinct from an escaped
// line feed. Byte 0x1B becomes "\x1b"; bytes from 0x80 up pass unchanged, which keeps UTF-8
// readable.
std::string escape_for_log(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c == 0x7F) {
            switch (c) {
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default: out += fmt::format("\\x{:02x}", c);
            }
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

}  // namespace rv::log
