/*
 * Carries changes already made to the App's settings and filters to their files and to the core.
 * Callers edit app.config or app.filters first and then call in here. apply_config restarts the
 * core, while the filter and retention functions send the running one a copy as a command.
 */
#include "app/settings_changes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "base/text.h"
#include "core/retention.h"

namespace rv::app {

// Each step runs only if the one before succeeded, so a failure never reaches start_core. The edit
// stays in app.config even then; undoing it is up to the caller.
std::optional<std::string> apply_config(App& app) {
    if (auto valid = app.config.validate(); !valid) return valid.error().text();
    if (auto saved = app.config.save(app.locations.config_file); !saved) return saved.error().text();
    start_core(app);
    return std::nullopt;
}

bool save_config(App& app) {
    // A window may keep an unfinished entry (an identity without a name)
    // in the settings in use; a file holding it would be refused at the
    // next start.
    auto valid = app.config.validate();
    auto saved = valid ? app.config.save(app.locations.config_file)
                       : std::expected<void, ConfigError>(std::unexpected(valid.error()));
    if (!saved) add_notice(app, fmt::format("Could not save the configuration: {}", saved.error().text()));
    return saved.has_value();
}

void save_filters_if_due(App& app, double now) {
    if (!app.filters_save_due || now < *app.filters_save_due) return;
    save_filters_now(app);
}

void save_filters_now(App& app) {
    // Cleared before the write, so a failed save is not tried again in every frame.
    app.filters_save_due.reset();
    if (auto saved = app.filters.save(app.locations.config_dir / filters_file); !saved)
        add_notice(app, fmt::format("Saving {}: {}", filters_file, saved.error().text()));
    // Also after a failed write: the core filters by what the user sees.
    send_command(app, CoreCommand::SetFilters{std::make_unique<Filters>(app.filters)});
}

void send_retention(App& app) {
    send_command(app, CoreCommand::SetRetention{std::make_unique<RetentionSettings>(
                          RetentionSettings::from_config(app.config))});
}

void set_group_retention(App& app, std::string_view server, std::string_view group,
                         std::optional<std::uint32_t> days) {
    auto it = std::find_if(app.config.server.begin(), app.config.server.end(),
                           [&](const Server& s) { return s.name == server; });
    // An unknown server changes nothing and writes no file.
    if (it == app.config.server.end()) return;
    // A group without an entry gets one with the defaults and these days.
    it->group[std::string(group)].purge_after_days = days;
    save_config(app);
    send_retention(app);
}

std::optional<double> parse_retention_days(std::string_view text) {
    std::string_view t = text::trim(text);
    if (text::iequals_ascii(t, "forever")) return 0.0;
    // `end` trails `pos` by one character, so on a break it marks where the white space begins:
    // "30 days" gives 2, hence "30".
    std::size_t end = 0;
    for (std::size_t pos = 0; pos < t.size(); end = pos)
        if (text::is_white_space(text::next_scalar(t, pos))) break;
    std::string_view word = t.substr(0, end);
    // std::from_chars does not accept a leading plus sign.
    if (word.starts_with('+')) word.remove_prefix(1);
    if (word.empty()) return std::nullopt;
    double value = 0;
    auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    // "12abc" stops at the "a", which the pointer check catches; "inf" and "nan" parse and need
    // the isfinite check.
    if (ec != std::errc() || ptr != word.data() + word.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

NewServerDialog new_server_form(const App& app) {
    NewServerDialog form;
    form.server = Server::preset_plain();
    for (const auto& s : app.config.server)
        if (text::iequals_ascii(s.host, form.server.host)) {
            form.server = Server{};
            break;
        }
    return form;
}

void open_subscribe_list(App& app, std::string server) {
    // Copies the name before the next line moves it away.
    app.dialogs.subscribe = SubscribeDialog{server, "", {}, false};
    send_command(app, CoreCommand::ListGroups{std::move(server), ""});
}

}  // namespace rv::app
