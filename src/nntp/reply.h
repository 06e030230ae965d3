// The NNTP client's vocabulary: reply values and their parsing, the
// client's error and the POST data preparation. Nothing here does I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "nntp/io_error.h"

namespace rv {

// Bounds on what one read from a server may grow to. They sit far above
// anything a real server sends and only stop a broken or hostile one from
// filling memory; past them a read fails with a protocol error.
inline constexpr std::size_t max_line_bytes = std::size_t{1} << 20;      // status and list lines
inline constexpr std::size_t max_article_bytes = std::size_t{64} << 20;  // ARTICLE, HEAD, BODY
inline constexpr std::size_t max_list_bytes = std::size_t{256} << 20;    // LIST, OVER blocks
// The slowest average rate, in bytes a second, a multi-line reply may come
// at once its first time-out has passed (64 kbit/s).
inline constexpr std::uint64_t min_reply_rate = 8192;

// The error of every client operation.
struct NntpError {
    struct Io { IoError error; };
    struct Tls { std::string text; };
    struct Timeout {};
    struct Closed {};
    struct Protocol { std::string text; };
    struct AuthRequired {};
    struct AuthFailed { std::string text; };
    struct NoSuchGroup {};
    struct NoSuchArticle {};
    struct PostingNotPermitted { std::string text; };
    struct Server {
        std::uint16_t code = 0;
        std::string text;
    };
    using Kind = std::variant<Io, Tls, Timeout, Closed, Protocol, AuthRequired, AuthFailed,
                              NoSuchGroup, NoSuchArticle, PostingNotPermitted, Server>;

    Kind kind;

    template <typename T>
        requires std::is_constructible_v<Kind, T&&>
    NntpError(T&& v) : kind(std::forward<T>(v)) {}

    template <typename T>
    bool is() const { return std::holds_alternative<T>(kind); }
    template <typename T>
    const T* get() const { return std::get_if<T>(&kind); }

    // The display text shown to the user.
    std::string text() const;
};

// One reply line of the server.
struct StatusLine {
    std::uint16_t code = 0;
    std::string text;  // everything after the first space, unchanged

    static std::expected<StatusLine, NntpError> parse(std::string_view line);
};

// The lines of a CAPABILITIES block, decoded and trimmed, empty ones dropped.
struct Capabilities {
    std::vector<std::string> lines;

    static Capabilities parse(const std::vector<std::string>& lines);
    // True when some line's first word is `name` (ASCII case ignored).
    bool has(std::string_view name) const;
    // The words after `name` on the first line that has it; empty when none.
    std::vector<std::string_view> args(std::string_view name) const;
};

enum class PostingStatus { Yes, No, Moderated, Other };

// One line of a LIST ACTIVE reply.
struct ActiveGroup {
    std::string name;
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    PostingStatus status = PostingStatus::Yes;

    bool operator==(const ActiveGroup&) const = default;
};

// The data of a 211 reply to GROUP.
struct GroupInfo {
    std::uint64_t count = 0;
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::string name;

    bool operator==(const GroupInfo&) const = default;
};

// One line of an OVER/XOVER reply. Text fields are the raw bytes as sent.
struct OverviewLine {
    std::uint64_t number = 0;
    std::string subject;
    std::string from;
    std::string date;
    std::string message_id;
    std::string references;
    std::uint64_t bytes = 0;
    std::uint64_t lines = 0;
    std::optional<std::string> xref;

    bool operator==(const OverviewLine&) const = default;

    static std::optional<OverviewLine> parse(std::string_view line);
};

namespace client {

// Bytes to text: invalid UTF-8 sequences become U+FFFD.
std::string lossy_utf8(std::string_view bytes);

std::optional<ActiveGroup> parse_active_line(std::string_view line);
std::expected<GroupInfo, NntpError> parse_group_reply(std::string_view text);

// The bytes to send after a 340 reply to POST: lines ended by CR LF, leading
// dots doubled, and the terminating dot line.
std::string dot_stuff(std::string_view article);

}  // namespace client

}  // namespace rv
