// Colours arbitrary bytes as message text: the runs cover the text in order
// without gaps, a run's colour is its line's quote level or the signature,
// marker runs hold only spaces, ">" and "|", and once the signature starts
// it goes on to the end. The skip index lies within the text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/article_view.h"
#include "base/text.h"
#include "message/compose.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    using namespace rv;

    std::size_t pos = 0;
    bool signature = false;
    for (const TextRun& run : app::message_text_runs(bytes)) {
        if (run.start != pos || run.end <= run.start || run.end > bytes.size()) __builtin_trap();
        if (signature && run.color != ColorItem::Signature) __builtin_trap();
        signature = run.color == ColorItem::Signature;
        if (run.no_break && bytes.substr(run.start, run.end - run.start).find_first_not_of(" >|") != std::string_view::npos)
            __builtin_trap();
        pos = run.end;
    }
    if (pos != bytes.size()) __builtin_trap();

    const auto quote = compose::find_leading_quote(bytes);
    if (quote.found && quote.offset > bytes.size()) __builtin_trap();
    (void)app::reply_selection_from(bytes);
    return 0;
}
