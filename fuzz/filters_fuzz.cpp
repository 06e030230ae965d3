// Filters text of any shape must give a document or an error, never a crash;
// a document that reads must write out and read back equal. The same bytes
// also go through the readers of the other newsreader's bozo list and filter
// strings, which never fail.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "filters/filters.h"
#include "filters/legacy.h"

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
    } else {
        (void)filters.error().text();
    }

    auto bozos = rv::legacy::parse_bozo_list(text, 1'700'000'000);
    for (const auto& b : bozos.bozos)
        if (b.name.empty() && b.address.empty()) std::abort();

    std::size_t cut = text.find('\n');
    std::string_view name = cut == std::string_view::npos ? std::string_view{} : text.substr(0, cut);
    std::string_view definition = cut == std::string_view::npos ? text : text.substr(cut + 1);
    (void)rv::legacy::parse_registry_filter(name, definition);
    return 0;
}
