// A file of any shape in the drafts folder must read as a draft or as none,
// never crash; a draft read must write out and read back the same (head
// values can't keep a carriage return: it is written as a space).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/drafts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto draft = rv::drafts::parse_draft_text(text);
    if (!draft) return 0;
    rv::Draft want = *draft;
    for (std::string* value : {&want.server, &want.newsgroups, &want.followup_to, &want.subject}) {
        std::replace(value->begin(), value->end(), '\r', ' ');
    }
    auto again = rv::drafts::parse_draft_text(rv::drafts::format_draft(*draft));
    if (!again || !(*again == want)) std::abort();
    return 0;
}
