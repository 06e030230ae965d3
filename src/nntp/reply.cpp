// Reply parsing, the error texts and POST data of the NNTP client. Nothing
// here does input or output.
#include <cstring>

#include <fmt/format.h>

#include "base/lexing.h"
#include "base/numbers.h"
#include "base/overloaded.h"
#include "base/text.h"
#include "nntp/reply.h"

namespace rv {

namespace {

// A blank line has no words and gives an empty view, so callers need no check of their own.
std::string_view first_word(std::string_view line) {
    auto words = text::split_words(line);
    return words.empty() ? std::string_view{} : words.front();
}

// A number field of an overview line: valid UTF-8, trimmed, a number.
std::optional<std::uint64_t> overview_number(std::string_view field) {
    // Invalid UTF-8 makes the field no number at all. For the article number that rejects the
    // line; for the two counts it ends up as 0.
    if (!text::is_valid_utf8(field)) return std::nullopt;
    return text::parse_unsigned<std::uint64_t>(text::trim(field));
}

}  // namespace

// std::visit needs one return type from all the lambdas, hence the std::string around plain
// literals. A new alternative in Kind must get a lambda here or this does not compile.
std::string NntpError::text() const {
    return std::visit(
        Overloaded{
            [](const Io& e) { return "network error: " + e.error.text(); },
            [](const Tls& e) { return "TLS error: " + e.text; },
            [](const Timeout&) { return std::string("timed out waiting for the server"); },
            [](const Closed&) { return std::string("server closed the connection"); },
            [](const Protocol& e) { return "protocol error: " + e.text; },
            [](const AuthRequired&) { return std::string("authentication required"); },
            [](const AuthFailed& e) { return "authentication failed: " + e.text; },
            [](const NoSuchGroup&) { return std::string("no such newsgroup"); },
            [](const NoSuchArticle&) { return std::string("no such article"); },
            [](const PostingNotPermitted& e) { return "posting not permitted: " + e.text; },
            [](const Server& e) { return fmt::format("server said {}: {}", e.code, e.text); },
        },
        kind);
}

// A write of zero bytes brings no system error with it, so a generic code is paired with a text,
// which IoError::text() then prefers.
IoError write_zero_error() {
    return IoError{std::make_error_code(std::errc::io_error), "failed to write whole buffer"};
}

std::string client::lossy_utf8(std::string_view bytes) {
    return text::to_utf8_lossy(bytes);
}

std::expected<StatusLine, NntpError> StatusLine::parse(std::string_view line) {
    // LF has to go first, as it hides the CR. Only one of each is removed, and spaces stay: "281
    // ok \r\n" keeps the text "ok ".
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string decoded = client::lossy_utf8(line);
    // The views below point into `decoded`, so whatever is returned must be copied out of it.
    std::string_view d = decoded;
    auto space = d.find(' ');
    std::string_view code = space == std::string_view::npos ? d : d.substr(0, space);
    // Only the first space separates: "200  two spaces" gives " two spaces", and a bare "200"
    // gives an empty text.
    std::string_view rest = space == std::string_view::npos ? std::string_view{} : d.substr(space + 1);
    // The length check refuses "20" and "2000", and it keeps the value at 999 or less, so the cast
    // to 16 bits loses nothing.
    auto n = code.size() == 3 ? text::parse_unsigned<std::uint64_t>(code) : std::nullopt;
    if (!n) return std::unexpected(NntpError::Protocol{"bad status line: " + decoded});
    return StatusLine{static_cast<std::uint16_t>(*n), std::string(rest)};
}

Capabilities Capabilities::parse(const std::vector<std::string>& lines) {
    Capabilities caps;
    for (const auto& raw : lines) {
        std::string line = client::lossy_utf8(raw);
        auto t = text::trim(line);
        // `t` is a view into `line`, which dies with this iteration; emplace_back stores a copy.
        if (!t.empty()) caps.lines.emplace_back(t);
    }
    return caps;
}

bool Capabilities::has(std::string_view name) const {
    for (const auto& line : lines) {
        // The whole first word must match, so "OVERVIEW.FMT" does not count as "OVER".
        if (text::iequals_ascii(first_word(line), name)) return true;
    }
    return false;
}

// The returned views point into `lines` and dangle once this object is changed or destroyed. An
// empty result also comes from a line without arguments; has() tells the two apart.
std::vector<std::string_view> Capabilities::args(std::string_view name) const {
    for (const auto& line : lines) {
        auto words = text::split_words(line);
        if (!words.empty() && text::iequals_ascii(words.front(), name)) {
            words.erase(words.begin());
            return words;
        }
    }
    return {};
}

std::optional<ActiveGroup> client::parse_active_line(std::string_view line) {
    std::string decoded = lossy_utf8(line);
    auto words = text::split_words(decoded);
    if (words.size() < 3) return std::nullopt;
    // The high number comes before the low one here, the reverse of a GROUP reply: "alt.test 3002
    // 3000 y" has high 3002 and low 3000.
    auto high = text::parse_unsigned<std::uint64_t>(words[1]);
    auto low = text::parse_unsigned<std::uint64_t>(words[2]);
    if (!high || !low) return std::nullopt;
    PostingStatus status = PostingStatus::Yes;
    // A missing status word leaves Yes. Only the exact lower-case letters are known; "yy" or
    // "=alt.other" becomes Other, and words after the fourth are ignored.
    if (words.size() >= 4) {
        auto w = words[3];
        if (w == "y") status = PostingStatus::Yes;
        else if (w == "n") status = PostingStatus::No;
        else if (w == "m") status = PostingStatus::Moderated;
        else status = PostingStatus::Other;
    }
    return ActiveGroup{std::string(words[0]), *high, *low, status};
}

std::expected<GroupInfo, NntpError> client::parse_group_reply(std::string_view text) {
    auto words = text::split_words(text);
    // Shared by both checks below, so that either failure quotes the whole reply text.
    auto fail = [&] {
        return std::unexpected(NntpError::Protocol{"bad GROUP response: " + std::string(text)});
    };
    if (words.size() < 4) return fail();
    auto count = text::parse_unsigned<std::uint64_t>(words[0]);
    auto low = text::parse_unsigned<std::uint64_t>(words[1]);
    auto high = text::parse_unsigned<std::uint64_t>(words[2]);
    if (!count || !low || !high) return fail();
    return GroupInfo{*count, *low, *high, std::string(words[3])};
}

std::optional<OverviewLine> OverviewLine::parse(std::string_view line) {
    // Fields 1 to 8 are found with memchr; the rest are only searched for Xref.
    std::string_view f[8];
    const char* p = line.data();
    const char* end = line.data() + line.size();
    // Each of the first seven fields must end in a tab, so a line with fewer than eight fields is
    // refused here.
    for (int i = 0; i < 7; ++i) {
        auto* tab = static_cast<const char*>(std::memchr(p, '\t', static_cast<std::size_t>(end - p)));
        if (!tab) return std::nullopt;
        f[i] = std::string_view(p, static_cast<std::size_t>(tab - p));
        p = tab + 1;
    }
    // The eighth field may end at a tab or at the end of the line; a null `tab` also means there
    // are no extra fields to search.
    auto* tab = static_cast<const char*>(std::memchr(p, '\t', static_cast<std::size_t>(end - p)));
    const char* f8_end = tab ? tab : end;
    f[7] = std::string_view(p, static_cast<std::size_t>(f8_end - p));

    auto number = overview_number(f[0]);
    if (!number) return std::nullopt;
    OverviewLine out;
    out.number = *number;
    out.subject.assign(f[1]);
    out.from.assign(f[2]);
    out.date.assign(f[3]);
    out.message_id.assign(f[4]);
    out.references.assign(f[5]);
    // Unlike the article number, an unusable byte or line count does not cost the line: "abc" or
    // an empty field becomes 0.
    out.bytes = overview_number(f[6]).value_or(0);
    out.lines = overview_number(f[7]).value_or(0);

    p = tab ? tab + 1 : end;
    while (tab) {
        tab = static_cast<const char*>(std::memchr(p, '\t', static_cast<std::size_t>(end - p)));
        std::string_view field(p, static_cast<std::size_t>((tab ? tab : end) - p));
        p = tab ? tab + 1 : end;
        auto colon = field.find(':');
        // A colon at index 4 means a name of exactly four characters, so "Xrefs: no" is skipped.
        // It also guarantees that substr(5) below stays in range.
        if (colon != 4 || !text::iequals_ascii(field.substr(0, 4), "xref")) continue;
        auto value = field.substr(5);
        // Drops a single space only: "xref:  two" gives " two". An empty value is still stored,
        // which keeps it distinct from no Xref at all.
        if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        out.xref.emplace(value);
        break;
    }
    return out;
}

std::string client::dot_stuff(std::string_view article) {
    std::string out;
    // The 64 spare bytes are a guess at the added CRs and dots; needing more only costs a
    // reallocation.
    out.reserve(article.size() + 64);
    std::size_t pos = 0;
    while (true) {
        auto lf = article.find('\n', pos);
        std::string_view piece =
            article.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
        // Without this, a final LF would produce an extra empty line. An empty article has `pos` 0
        // and so passes, giving "\r\n.\r\n".
        if (lf == std::string_view::npos && piece.empty() && pos > 0) break;  // text ended with LF
        // Removes one CR, the one belonging to a CR LF ending, so that it is not doubled when CR
        // LF is appended. Other CRs in the line are kept.
        if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
        // A line that starts with a dot gets a second one; otherwise a lone "." in the article
        // would end the post early.
        if (!piece.empty() && piece.front() == '.') out.push_back('.');
        out.append(piece);
        out.append("\r\n");
        if (lf == std::string_view::npos) break;
        pos = lf + 1;
    }
    out.append(".\r\n");
    return out;
}

}  // namespace rv
