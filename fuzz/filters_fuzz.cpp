// Filters text of any shape must give a document or an error, never a crash;
// a document that reads must write out and read back equal. The same bytes
// also go through the readers of the other newsreader's bozo list and filter
// strings, which never fail, and through the text patterns, whose shortcuts
// must give the same answers as the regular-expression engine itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <re2/re2.h>

#include "filters/compiled.h"
#include "filters/filters.h"
#include "filters/legacy.h"

namespace {

bool engine_finds(const std::string& regex, bool case_sensitive, std::string_view text) {
    RE2::Options options;
    options.set_log_errors(false);
    options.set_case_sensitive(case_sensitive);
    RE2 re(regex, options);
    if (!re.ok()) std::abort();  // what compiled once compiles again
    return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), re);
}

void check_patterns(std::string_view pattern, std::string_view text, unsigned flags) {
    if (pattern.size() > 64) return;
    bool anchored = flags & 1;
    bool cs = flags & 2;
    std::string regex;
    for (char c : pattern) {
        if (c == '*') regex += ".*";
        else if (c == '?') regex += ".";
        else regex += RE2::QuoteMeta(re2::StringPiece(&c, 1));
    }
    if (anchored) regex = "^(?:" + regex + ")$";
    if (auto p = rv::filters::compile_pattern(pattern, anchored, cs))
        if (p->search(text) != engine_finds(regex, cs, text)) std::abort();
    if (auto p = rv::filters::compile_regex(pattern, cs))
        if (p->search(text) != engine_finds(std::string(pattern), cs, text)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto filters = rv::Filters::parse(text);
    if (filters) {
        auto written = filters->to_toml();
        if (written) {
            auto again = rv::Filters::parse(*written);
            if (!again || !(*again == *filters)) std::abort();
        }
        rv::Filters copy = *filters;
        (void)copy.expire_bozos(1'700'000'000);
        (void)filters->compile("news.example", "comp.test", 1'700'000'000);
    } else {
        (void)filters.error().text();
    }

    auto bozos = rv::legacy::parse_bozo_list(text, 1'700'000'000);
    for (const auto& b : bozos.bozos)
        if (b.name.empty() && b.address.empty()) std::abort();

    std::size_t cut = text.find('\n');
    std::string_view first = cut == std::string_view::npos ? std::string_view{} : text.substr(0, cut);
    std::string_view rest = cut == std::string_view::npos ? text : text.substr(cut + 1);
    (void)rv::legacy::parse_registry_filter(first, rest);
    check_patterns(first, rest, size ? data[size - 1] : 0);
    return 0;
}
