/*
 * Builds the application state at start-up and runs its share of each frame. Creation loads
 * batches and filters, starts the core, then reopens unsent drafts; a file that cannot be read
 * becomes a notice and start-up goes on. Each frame first handles due saves, colours, core events
 * and finished background work, then, after the windows, the timers and the sort order. Pasted
 * text passes through a hook that either evens out its line ends or quotes it, depending on a
 * one-time flag in the widget memory.
 */
#include "app/app.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

#include <fmt/format.h>

#include "app/batch_runs.h"
#include "app/replies.h"
#include "app/secrets.h"
#include "app/settings_changes.h"
#include "base/log.h"
#include "base/unix_time.h"

namespace rv {

namespace {

void load_batches(App& app) {
    auto loaded = Batches::load(app.locations.config_dir / app::batches_file);
    if (loaded) app.batches = std::move(*loaded);
    else app::add_notice(app, fmt::format("Your batches could not be read ({}); none are in use", loaded.error()));
}

void load_filters(App& app) {
    auto path = app.locations.config_dir / app::filters_file;
    auto loaded = Filters::load(path);
    if (!loaded) {
        app::add_notice(app, fmt::format("{} could not be read ({}); no filters are in use", app::filters_file,
                                         loaded.error().text()));
        return;
    }
    // Zero or less turns expiry off.
    if (loaded->bozo_expire_days > 0) {
        // The cast comes before the multiplication so that large day counts are worked out in 64
        // bits. 30 days put the cutoff 2,592,000 seconds back.
        auto cutoff = unix_now() - static_cast<std::int64_t>(loaded->bozo_expire_days) * 86400;
        auto before = loaded->bozo.size();
        loaded->bozo = filters::retain_unexpired_bozos(std::move(loaded->bozo), cutoff);
        // The file is rewritten only when an entry was dropped. If that fails, the shortened list
        // is still used for this run.
        if (loaded->bozo.size() != before)
            if (auto saved = loaded->save(path); !saved)
                app::add_notice(app, fmt::format("Saving {}: {}", app::filters_file, saved.error().text()));
    }
    app.filters = std::move(*loaded);
}

void reopen_drafts(App& app) {
    for (auto& [path, draft] : drafts::read_all(drafts::drafts_dir(app.locations))) {
        log::get("ravlo::app")->info("recovered an unsent post from {}", path.string());
        auto window = ComposeWindow::from_draft(draft, app::read_signature(app, draft.identity));
        window.draft_path = path;
        // Formatted from the parsed draft, not copied from the file, so it has the form
        // format_draft gives.
        window.saved_draft_text = drafts::format_draft(draft);
        app.compose_windows.push_back(std::move(window));
    }
}

// Each carriage return and line feed pair as a single line feed.
std::string lf_line_ends(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Drops only a carriage return directly before a line feed: "a\r\nb\rc" becomes "a\nb\rc".
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

// Setting and taking the flag both use this id; they must agree or the request is lost.
WidgetId quote_flag_id() { return WidgetId::named("ravlo_quote_next_paste"); }

}  // namespace

std::unique_ptr<App> App::create(UiHost& host, Locations locations, Config config, CredentialStore& credentials) {
    // The constructor is private, so std::make_unique cannot be used here.
    std::unique_ptr<App> app(new App());
    app->config = std::move(config);
    app->locations = std::move(locations);
    app->credentials = &credentials;
    app->wake = host.waker();
    // Set before the font scan below, the first work given to the background.
    app->background.set_waker(app->wake);
    app->font_library.start_scan(app->background);
    app->url_opener = std::make_shared<DesktopUrlOpener>(app->background);
    app->sort = app::sort_settings_from_config(app->config.ui);
    if (app->config.ui.theme == Theme::Automatic)
        app->color_scheme = std::make_unique<ColorSchemeWatch>(app->background, app->wake);
    // Needs the colour scheme watch from just above, or an automatic theme would start out light.
    app::apply_colors(*app);
    app->last_check = Clock::now();
    app->spell = SpellState(app->config.spell, app->locations.config_dir);
    app->spell.start_thread = queue_on(app->background);
    if (app->spell.error) app::add_notice(*app, fmt::format("Your spelling dictionary: {}", *app->spell.error));
    load_batches(*app);
    load_filters(*app);
    // Comes after the filters are loaded, because starting the core hands them over.
    app::start_core(*app);
    reopen_drafts(*app);
    if (!app->config.server.empty()) app::send_command(*app, CoreCommand::FetchAllHeaders{});
    else app->show_setup_guide = true;
    return app;
}

App::~App() = default;

void App::update(UiHost& host) {
    begin_frame(host);
    end_frame(host);
}

void App::begin_frame(UiHost& host) {
    double now = host.input_time();
    app::save_filters_if_due(*this, now);
    // A save still pending asks for a later frame, so it is written even when the user does
    // nothing. A time already past counts as no delay.
    if (filters_save_due) host.request_repaint_after(std::max(*filters_save_due - now, 0.0));
    // Asked once, and only once the first-run windows are out of the way.
    if (identity_check_pending && !show_setup_guide && !dialogs.new_server && !dialogs.import) {
        identity_check_pending = false;
        bool usable = std::ranges::any_of(config.identity, [](const Identity& i) { return i.is_usable(); });
        // An identity prompt that is already open counts as the one for this run.
        bool prompt_open = dialogs.identities && dialogs.identities->prompt;
        if (!usable && !prompt_open) app::open_identity_prompt(*this, std::string(identity_prompt_text));
    }
    app::apply_colors(*this);
    app::drain_core_events(*this);
    background.run_finished();
}

void App::end_frame(UiHost& host) {
    app::run_timers(*this, host, Clock::now());
    // A sort order chosen during the last frame is kept in the settings file.
    if (app::store_sort_settings(sort, config.ui)) app::save_config(*this);
}

void App::save(UiStorage& storage) {
    // Server and group are joined by a line feed. With no group open, an empty value replaces the
    // one kept earlier.
    storage.set_string(std::string(last_group_key),
                       current_group ? fmt::format("{}\n{}", current_group->first, current_group->second) : std::string());
    // An infinite time makes any pending save due at once.
    app::save_filters_if_due(*this, std::numeric_limits<double>::infinity());
}

void App::raw_input_hook(UiHost& host, std::string& pasted) {
    // Taking the flag also clears it, so one request quotes one paste.
    bool quote = text_menu::take_quote_next_paste(host.memory());
    pasted = quote ? app::quote_paste(pasted) : lf_line_ends(pasted);
}

namespace app {

void apply_colors(App& app) {
    switch (app.live_theme.value_or(app.config.ui.theme)) {
    case Theme::Light: app.colors.dark_mode = false; break;
    case Theme::Dark: app.colors.dark_mode = true; break;
    case Theme::Automatic:
        // Without a source to ask, automatic means light.
        app.colors.dark_mode = app.color_scheme && app.color_scheme->color_scheme() == ColorScheme::Dark;
        break;
    }
    if (app.dialogs.colors) {
        colors::apply_palettes(app.colors, app.dialogs.colors->dark.working, app.dialogs.colors->light.working);
        return;
    }
    colors::apply_palettes(app.colors, colors::resolve_palette(app.config.colors, ColorMode::Dark),
                           colors::resolve_palette(app.config.colors, ColorMode::Light));
}

}  // namespace app

namespace text_menu {

void set_quote_next_paste(WidgetMemory& memory, bool quote) { memory.insert(quote_flag_id(), quote); }

bool take_quote_next_paste(WidgetMemory& memory) { return memory.take<bool>(quote_flag_id()).value_or(false); }

}  // namespace text_menu

namespace app {

void add_notice(App& app, std::string text) {
    // A repeat (the same check failing again, one fault reported by two
    // steps) moves its notice to the newest place instead of pushing the
    // others out.
    if (auto same = std::find(app.notices.begin(), app.notices.end(), text); same != app.notices.end()) {
        // Moves the repeat to the end and keeps the others in order: A, B, C with A repeated
        // becomes B, C, A.
        std::rotate(same, same + 1, app.notices.end());
        return;
    }
    while (app.notices.size() >= notice_limit) app.notices.erase(app.notices.begin());
    app.notices.push_back(std::move(text));
}

std::string quote_paste(std::string_view pasted) {
    std::string text = lf_line_ends(pasted);
    // One final line feed is dropped so that it does not add an empty quoted line. Empty text
    // still gives ">\n".
    if (!text.empty() && text.back() == '\n') text.pop_back();
    std::string out;
    std::size_t start = 0;
    while (true) {
        auto end = text.find('\n', start);
        std::string_view line = std::string_view(text).substr(start, end == std::string::npos ? end : end - start);
        // Text already quoted gets no space, so "> old" becomes ">> old" while "new" becomes ">
        // new".
        if (line.empty()) out += ">";
        else if (line.starts_with('>')) out += ">";
        else out += "> ";
        out += line;
        out += '\n';
        // Must leave before the next step: npos + 1 wraps to 0 and would start over.
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

}  // namespace app
}  // namespace rv
