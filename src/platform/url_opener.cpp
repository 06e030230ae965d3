/*
 * Checks the text of a URL and, if it passes, starts xdg-open on it. Both openers run the same two
 * checks, each of which settles the scheme first and leaves the rest of the text to
 * check_characters. A refusal goes back to the caller as it is, before a process is started or an
 * entry recorded. FakeUrlOpener appends to a list under its mutex where DesktopUrlOpener starts
 * the program.
 */
#include "platform/url_opener.h"

#include <array>

#include "base/log.h"
#include "base/text.h"
#include "platform/child_process.h"

namespace rv {
namespace url_opener {
namespace {

// What every URL handed to the opener must be: short, UTF-8, and free of
// control characters, invisible controls and white space anywhere.
std::expected<void, OpenError> check_characters(std::string_view url) {
    // Bytes are counted, not characters: a URL of exactly 2048 bytes passes, one of 2049 does not.
    // Tested first, so the scan below stays short.
    if (url.size() > max_url_bytes) {
        return std::unexpected(OpenError{"the link is longer than " + std::to_string(max_url_bytes) + " bytes"});
    }
    // Comes before the loop, so that the loop decodes only well-formed sequences.
    if (!text::is_valid_utf8(url)) return std::unexpected(OpenError{"the link is not valid UTF-8 text"});
    for (std::size_t pos = 0; pos < url.size();) {
        const std::size_t start = pos;
        const char32_t c = text::next_scalar(url, pos);
        // Tested ahead of white space, so a tab, a line feed or U+0085 is reported as a control
        // character.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            return std::unexpected(OpenError{"the link contains a control character"});
        }
        if (text::is_white_space(c)) return std::unexpected(OpenError{"the link contains white space"});
        // Shown, such a character changes how the link reads (U+202E turns
        // its end around); opened, the browser would go where it really leads.
        if (text::is_invisible_control(c)) {
            return std::unexpected(OpenError{"the link contains the invisible control character " +
                                             text::show_invisible(url.substr(start, pos - start))});
        }
    }
    return {};
}

}  // namespace

std::expected<void, OpenError> check_link(std::string_view url) {
    // A link must begin with one of these, so it cannot begin with a dash and be read by xdg-open
    // as an option. No entry is the start of another, so the first match is the only one.
    static constexpr std::array<std::string_view, 6> schemes{"http://", "https://", "ftp://",
                                                             "nntp://", "news:",    "mailto:"};
    bool known = false;
    for (auto scheme : schemes) {
        if (text::istarts_with_ascii(url, scheme)) {
            if (url.size() == scheme.size()) return std::unexpected(OpenError{"the link has nothing after its scheme"});
            known = true;
            break;
        }
    }
    if (!known) {
        return std::unexpected(
            OpenError{"only http, https, ftp, nntp, news and mailto links are opened"});
    }
    return check_characters(url);
}

std::expected<void, OpenError> check_file_url(std::string_view url) {
    constexpr std::string_view prefix = "file:///";
    if (!text::istarts_with_ascii(url, prefix)) {
        return std::unexpected(OpenError{"only file:/// addresses of local files are opened"});
    }
    return check_characters(url);
}

}  // namespace url_opener

namespace {

std::expected<void, OpenError> start_opener(std::string_view url, BackgroundWork& work) {
    // Only a failure to start is reported here; what xdg-open does afterwards does not reach the
    // caller.
    auto pid = child_process::start_detached({"xdg-open", std::string(url)}, work);
    if (!pid) {
        log::get("rv_platform")->warn("couldn't start the link opener: {}", pid.error());
        return std::unexpected(OpenError{"couldn't start the link opener: " + pid.error()});
    }
    return {};
}

}  // namespace

std::expected<void, OpenError> DesktopUrlOpener::open_link(std::string_view url) {
    if (auto ok = url_opener::check_link(url); !ok) return ok;
    return start_opener(url, *work_);
}

std::expected<void, OpenError> DesktopUrlOpener::open_file_url(std::string_view url) {
    if (auto ok = url_opener::check_file_url(url); !ok) return ok;
    return start_opener(url, *work_);
}

std::expected<void, OpenError> FakeUrlOpener::open_link(std::string_view url) {
    if (auto ok = url_opener::check_link(url); !ok) return ok;
    std::lock_guard l(mutex_);
    opened_.emplace_back(url);
    return {};
}

std::expected<void, OpenError> FakeUrlOpener::open_file_url(std::string_view url) {
    if (auto ok = url_opener::check_file_url(url); !ok) return ok;
    std::lock_guard l(mutex_);
    opened_.emplace_back(url);
    return {};
}

}  // namespace rv
