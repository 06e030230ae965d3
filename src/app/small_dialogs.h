// The headless half of four small windows: "Cancel your post" (its
// question, and sending the cancel once confirmed), the raw-message viewer
// (its title), "Go to article #" (reading what was typed and jumping there)
// and "About Ravlo" (its texts). The drawing is in gui/small_dialogs.h.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "app/app.h"

namespace rv {

// What the cancel window's buttons said in one frame.
enum class CancelAnswer { None, Cancel, Keep };

namespace cancel_post_dialog {

inline constexpr std::string_view title = "Cancel your post";
inline constexpr std::string_view explanation =
    "The server removes it and passes the cancel on. Anyone who already downloaded it may still have a copy.";

// Cancel "SUBJECT" in GROUP, GROUP?
std::string question(std::string_view subject, std::span<const std::string> newsgroups);

}  // namespace cancel_post_dialog

namespace raw_message_dialog {

inline constexpr std::string_view hint = "Read-only. Select text to copy part of it.";

// "Raw message: " and the subject, as given (the window makes it safe).
std::string title(std::string_view subject);

}  // namespace raw_message_dialog

namespace go_to_article_dialog {

inline constexpr std::string_view title = "Go to article #";
inline constexpr std::string_view label = "Article number (or group:number)";

// What a typed text asks for.
struct Nothing {};
struct NotANumber {
    std::string text;  // the whole trimmed text
};
struct Target {
    std::optional<std::string> group;
    std::uint64_t number = 0;

    bool operator==(const Target&) const = default;
};
using Request = std::variant<Nothing, NotANumber, Target>;

// Reads "[group:]number": blanks around the whole and each part removed,
// split at the last colon, the number an unsigned 64-bit decimal with an
// optional "+". An empty text asks for nothing.
Request parse(std::string_view text);

}  // namespace go_to_article_dialog

namespace about_dialog {

inline constexpr std::string_view title = "About Ravlo";

// "Ravlo 1.0.2"
std::string heading();
// The five taglines, always in this order.
std::array<std::string_view, 5> taglines();

}  // namespace about_dialog

namespace app {

// Opens "Cancel your post" on the open article with the open group's
// server. False (nothing opened) without an open article or group.
bool open_cancel_post(App& app);

// Builds the cancel of `article` dated `now` (Unix seconds), records it in
// the pending cancels under its new Message-ID and hands the post to the
// core. Gives the new Message-ID.
std::string send_cancel(App& app, const std::string& server, const Article& article, std::int64_t now);

}  // namespace app

namespace dialog_host {

// Carries out the cancel window's answer (Escape already made Keep).
void cancel_post_result(App& app, CancelAnswer answer);

// Carries out the go-to window: a result closes the window and jumps (or
// explains with a notice why not); without one, `closed` (its close
// button) just closes it.
void go_to_article_result(App& app, const std::optional<std::string>& result, bool closed);

}  // namespace dialog_host
}  // namespace rv
