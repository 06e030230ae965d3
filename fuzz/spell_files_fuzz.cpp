// Dictionary files and personal word lists from disk are outside input. The
// input is an .aff part and a .dic part split at the first NUL byte: reading
// the SET label, decoding and the malformed-file checks must never crash and
// always give UTF-8; the whole input read as a personal word list must give
// trimmed, folded, non-empty words that survive a write and a read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.h"
#include "spell/checker.h"
#include "spell/personal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t nul = input.find('\0');
    std::string_view aff = input.substr(0, nul);
    std::string_view dic = nul == std::string_view::npos ? std::string_view{} : input.substr(nul + 1);

    std::optional<std::string> label = rv::spell::set_label(aff);
    std::string aff_text = rv::spell::aff_encoding(aff, label);
    std::string dic_text = rv::spell::aff_encoding(dic, label);
    if (!rv::text::is_valid_utf8(aff_text) || !rv::text::is_valid_utf8(dic_text)) std::abort();
    if (auto fault = rv::spell::dictionary_fault(aff_text, dic_text); fault && !fault->starts_with("failed to parse .")) {
        std::abort();
    }

    if (!rv::text::is_valid_utf8(input)) return 0;
    auto words = rv::spell::parse_personal_list(input);
    std::string written;
    for (const std::string& w : words) {
        if (w.empty() || w.front() == '#' || w.find('\n') != std::string::npos ||
            w.find("\xE2\x80\x99") != std::string::npos || rv::text::trim(w) != w) {
            std::abort();
        }
        written += w;
        written += '\n';
    }
    if (rv::spell::parse_personal_list(written) != words) std::abort();
    return 0;
}
