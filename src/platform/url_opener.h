// Opening a link in the user's default web browser (or mail or news
// program), and a local file such as the manual in its default viewer.
//
// On Linux the desktop's opener is xdg-open, started with the URL as its one
// argument (never through a shell) and waited for by a waiting job of the
// application's background work, since it may live as long as the browser
// it started.
//
// Only what the link finder of the article text yields is ever opened:
// http, https, ftp and nntp addresses, news: and mailto: (schemes in any
// ASCII case). A URL with a control character, an invisible control (a
// bidirectional one, a zero-width space) or white space in it, one
// that is not UTF-8 or one longer than 2048 bytes is refused, so that text
// of an article cannot smuggle anything else to the opener. Local files go
// through their own entry point, which takes only file:/// addresses.
#pragma once

#include <expected>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/background.h"

namespace rv {

struct OpenError {
    std::string message;
    const std::string& text() const { return message; }
    bool operator==(const OpenError&) const = default;
};

namespace url_opener {

inline constexpr std::size_t max_url_bytes = 2048;

// Whether a link from a message may be opened; the error says why not.
std::expected<void, OpenError> check_link(std::string_view url);

// Whether a file URL may be opened: "file:///" (any ASCII case) and an
// absolute path, under the same character rules as a link.
std::expected<void, OpenError> check_file_url(std::string_view url);

}  // namespace url_opener

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // Hands a checked link to the desktop; returns once the opener started.
    virtual std::expected<void, OpenError> open_link(std::string_view url) = 0;
    // Hands a checked file:/// URL to the desktop.
    virtual std::expected<void, OpenError> open_file_url(std::string_view url) = 0;
};

// xdg-open, found on PATH; `work` (which must outlive the opener) waits for
// each one's end.
class DesktopUrlOpener final : public UrlOpener {
public:
    explicit DesktopUrlOpener(BackgroundWork& work) : work_(&work) {}
    std::expected<void, OpenError> open_link(std::string_view url) override;
    std::expected<void, OpenError> open_file_url(std::string_view url) override;

private:
    BackgroundWork* work_;
};

// Records what it was asked to open, after the same checks as the real one.
class FakeUrlOpener final : public UrlOpener {
public:
    std::expected<void, OpenError> open_link(std::string_view url) override;
    std::expected<void, OpenError> open_file_url(std::string_view url) override;
    std::vector<std::string> opened() const {
        std::lock_guard l(mutex_);
        return opened_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> opened_;
};

}  // namespace rv
