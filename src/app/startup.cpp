/*
 * Reads the command line, then brings up folders, logging and settings in the order they depend on
 * each other. A failure to find the locations or load the settings ends the start, while a missing
 * log file is only reported. Text for the user goes to the given stream, and once logging runs,
 * settings errors go to the log as well.
 */
#include "app/startup.h"

#include <array>
#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "base/log.h"

namespace rv::main {
namespace {

constexpr std::array<std::string_view, 5> taglines{
    "news, threaded and quiet",
    "reads Usenet at the speed of your disk",
    "every group, one keystroke away",
    "plain text, well kept",
    "the newsreader that stays out of your way",
};

std::string_view mode_text(LocationMode mode) {
    switch (mode) {
    case LocationMode::CommandLine: return "CommandLine";
    case LocationMode::Portable: return "Portable";
    case LocationMode::Platform: return "Platform";
    }
    // Reached only by a value outside the enumeration.
    return "Platform";
}

}  // namespace

// Any index is allowed, as it wraps round: 7 gives 7 % 5 = 2, the third tagline.
std::string_view tagline_at(std::size_t index) { return taglines[index % taglines.size()]; }

std::string_view pick_tagline() {
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
    // A negative remainder cast to size_t would become a huge index, so times before 1970 use 0. A
    // count of 1000000003 seconds gives 3.
    return tagline_at(secs < 0 ? 0 : static_cast<std::size_t>(secs % 5));
}

// Picks anew on each call, so the title may carry another tagline than the log's starting line.
std::string window_title() { return fmt::format("Ravlo \u2014 {}", pick_tagline()); }

CommandLine parse_command_line(std::span<const std::string_view> args) {
    std::optional<std::filesystem::path> config;
    // Read left to right, and the first help, version or bad argument decides: "-h bogus" prints
    // help, "bogus --help" is an error.
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view a = args[i];
        if (a == "-V" || a == "--version")
            return {CommandLine::Print{fmt::format("ravlo {} \u2014 {}\n", version, pick_tagline())}};
        if (a == "-h" || a == "--help")
            return {CommandLine::Print{fmt::format(
                "ravlo {} \u2014 {}\n\nUsage: ravlo [--config <file>]\n\n"
                "  --config <file>  use this ravlo.toml (its folder holds all Ravlo files)\n"
                "  -V, --version    print version\n\n",
                version, pick_tagline())}};
        if (a == "--config") {
            if (i + 1 >= args.size()) return {CommandLine::Error{"--config needs a file"}};
            // Steps over the value so that the loop does not read it as an argument. It is taken
            // as it stands, even with a leading dash, and a later --config replaces it.
            config = std::filesystem::path(std::string(args[++i]));
        } else if (a.starts_with("--config=")) {
            // 9 is the length of "--config=". With nothing after it the path is empty but still
            // set, which differs from no --config.
            config = std::filesystem::path(std::string(a.substr(9)));
        } else {
            return {CommandLine::Error{fmt::format("unknown argument '{}' (try --help)", a)}};
        }
    }
    return {CommandLine::Run{std::move(config)}};
}

std::variant<Started, int> prepare(const std::optional<std::filesystem::path>& config_path, std::FILE* err) {
    auto locations = Locations::detect(config_path);
    if (!locations) {
        fmt::print(err, "ravlo: {}\n", locations.error().text());
        return 1;
    }

    log::Options options;
    // The error code keeps a failure from throwing; the program then starts without a log file.
    std::error_code ec;
    std::filesystem::create_directories(locations->logs_dir, ec);
    if (ec)
        fmt::print(err, "ravlo: no log file ({}: {})\n", locations->logs_dir.string(), ec.message());
    else
        options.log_dir = locations->logs_dir;
    if (auto file_error = log::init(options))
        fmt::print(err, "ravlo: no log file ({}: {})\n", locations->logs_dir.string(), *file_error);

    auto logger = log::get("ravlo");
    logger->info("starting Ravlo \u2014 {} version={} config={} location={}", pick_tagline(), version,
                 locations->config_file.string(), mode_text(locations->mode));
    if (auto moved = StandardDirs::migration_note())
        logger->info("moved the message base from {} to {}", moved->first.string(), moved->second.string());

    // Loaded after logging is up, so that a settings error also reaches the log.
    auto loaded = Config::load(locations->config_file);
    if (!loaded) {
        logger->error("{}", loaded.error().text());
        fmt::print(err, "ravlo: {}\n", loaded.error().text());
        return 1;
    }
    for (const auto& w : loaded->warnings) logger->warn("{}", w.text());

    // Done only once the settings have loaded, so a failed start adopts nothing.
    if (auto other = locations->other_mode()) locations->adopt_ui_state(*other);
    return Started{std::move(*locations), std::move(loaded->config)};
}

// Detects the locations afresh from the same argument, and returns silently if that fails.
void adopt_ui_state_after_run(const std::optional<std::filesystem::path>& config_path) {
    auto locations = Locations::detect(config_path);
    if (!locations) return;
    if (auto other = locations->other_mode()) locations->adopt_ui_state(*other);
}

std::optional<std::pair<std::string, std::string>> split_last_group(std::string_view stored) {
    // For "news\ncomp.lang.c" this is 4, which leaves "news" before it and "comp.lang.c" after it.
    auto nl = stored.find('\n');
    if (nl == std::string_view::npos) return std::nullopt;
    return std::pair{std::string(stored.substr(0, nl)), std::string(stored.substr(nl + 1))};
}

}  // namespace rv::main
