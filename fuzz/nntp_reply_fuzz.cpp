// Reply parsing of the NNTP client: every line parser on the same input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "nntp/reply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    (void)rv::OverviewLine::parse(in);
    (void)rv::client::parse_active_line(in);
    (void)rv::client::parse_group_reply(rv::client::lossy_utf8(in));
    // The error text is built only on a refused line, so that formatting is exercised as well.
    if (auto s = rv::StatusLine::parse(in); !s) (void)s.error().text();
    std::vector<std::string> lines;
    std::size_t pos = 0;
    // With "<=", "a\n" gives "a" and an empty line, and empty input gives one empty line. After
    // the last line pos is size + 1, which ends the loop.
    while (pos <= in.size()) {
        auto lf = in.find('\n', pos);
        if (lf == std::string_view::npos) lf = in.size();
        lines.emplace_back(in.substr(pos, lf - pos));
        pos = lf + 1;
    }
    auto caps = rv::Capabilities::parse(lines);
    (void)caps.has("OVER");
    (void)caps.args("COMPRESS");
    auto stuffed = rv::client::dot_stuff(in);
    // Even empty input must give the five closing bytes.
    if (stuffed.size() < 5 || !stuffed.ends_with("\r\n.\r\n")) __builtin_trap();
    return 0;
}
