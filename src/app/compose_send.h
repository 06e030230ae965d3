// The application's side of the compose windows in each frame: the groups
// their pickers offer, the draft autosave, and what becomes of a frame's
// action (send the post, close the window).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "app/app.h"

namespace rv::app {

// The text of the notice a failed draft write adds (once per window until a
// write succeeds again).
inline constexpr std::string_view draft_failed_text = "Couldn't save a draft of this post: {}";
// Seconds between tries of a draft write that failed.
inline constexpr double draft_retry_seconds = 30;

// Replaces the window's offered groups by its server's subscribed groups
// when they differ.
void refresh_compose_groups(const App& app, ComposeWindow& window);

// The draft autosave of one window at input time `now`: written when its
// text changed; a failure adds a notice once and is tried again every
// draft_retry_seconds.
void autosave_compose_draft(App& app, UiHost& host, ComposeWindow& window, double now);

// The largest article the server takes: its own max_post_bytes, else that
// of the first built-in preset on the same host (ASCII case ignored); none
// when neither says, or the server is not configured.
std::optional<std::uint32_t> post_size_limit(const Config& config, std::string_view server);

// The send path of a window: its draft saved, the checks, the article built
// and checked against the server's size limit, then handed to the core.
void send_post(App& app, UiHost& host, ComposeWindow& window, double now);

// Carries out the action one frame of the window at `index` returned.
// Gives true when the window was removed from the list.
bool apply_compose_action(App& app, UiHost& host, std::size_t index, ComposeAction action);

// The compose windows' step of a frame: each window in list order gets its
// server's subscribed groups, is shown (`show` draws it and gives its
// action), and its action is carried out; a removed window's successor is
// shown in the same frame.
void run_compose_windows(App& app, UiHost& host, const std::function<ComposeAction(ComposeWindow&)>& show);

}  // namespace rv::app
