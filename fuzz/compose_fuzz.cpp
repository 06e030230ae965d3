// Article text of any shape through the reply helpers, and through the post
// builder as a parent's subject, sender, references and body: nothing may
// crash, a found quotation starts on a line, quoted lines start with ">",
// and no header line of a built post may come from the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "message/article.h"
#include "message/compose.h"

namespace {

// Splits a built post at its first empty line and walks the header lines before it, trapping on
// one that starts with none of the known names. The Control name counts only when cancel is set,
// so such a line in an ordinary post traps.
void check_header_block(std::string_view post, bool cancel) {
    const std::size_t blank = post.find("\r\n\r\n");
    if (blank == std::string_view::npos) __builtin_trap();
    static constexpr std::string_view names[] = {"From: ",         "Newsgroups: ", "Followup-To: ", "Subject: ",
                                                 "Date: ",         "Message-ID: ", "References: ",  "Reply-To: ",
                                                 "Organization: ", "User-Agent: ", "MIME-Version: ", "Content-Type: ",
                                                 "Content-Transfer-Encoding: "};
    // The two extra bytes keep the last header's CRLF in the block, so each search for a line end
    // succeeds. For "From: a\r\n\r\nbody", blank is 7, the block has 9 bytes and pos ends at 9.
    const std::string_view block = post.substr(0, blank + 2);
    std::size_t pos = 0;
    while (pos < block.size()) {
        const std::size_t end = block.find("\r\n", pos);
        const std::string_view line = block.substr(pos, end - pos);
        bool known = line.starts_with(' ');  // a References continuation
        for (const auto name : names) known = known || line.starts_with(name);
        known = known || (cancel && line.starts_with("Control: cancel "));
        if (!known) __builtin_trap();
        // Lines are split at CRLF pairs only, so a lone CR or LF stays inside a line and traps
        // here. Tabs and bytes from 0x80 up pass.
        for (const char c : line) {
            const auto u = static_cast<unsigned char>(c);
            if ((u < 0x20 && c != '\t') || u == 0x7f) __builtin_trap();
        }
        pos = end + 2;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    using namespace rv;

    (void)compose::unflow(bytes, false);
    (void)compose::unflow(bytes, true);
    (void)compose::content_type_param(bytes, "format");

    const auto lead = compose::find_leading_quote(bytes);
    if (lead.found && (lead.offset >= bytes.size() || (lead.offset > 0 && bytes[lead.offset - 1] != '\n')))
        __builtin_trap();

    const Article parent = article::parse_article(bytes);
    const std::string quoted = compose::quote_reply(parent, std::nullopt, "", 72);
    for (std::size_t pos = 0; pos < quoted.size();) {
        if (quoted[pos] != '>') __builtin_trap();
        const std::size_t lf = quoted.find('\n', pos);
        // The last line needs its newline too; without this trap, npos + 1 would wrap to 0 and the
        // loop would start over.
        if (lf == std::string::npos) __builtin_trap();
        pos = lf + 1;
    }
    (void)compose::quote_reply(parent, bytes, "", 30);

    PostDraft draft;
    // Without a From header, up to 40 raw bytes go in, line breaks and control characters
    // included, so the header check below also covers a hostile sender.
    draft.from = parent.header("From").value_or(std::string(bytes.substr(0, 40)));
    draft.newsgroups = compose::reply_groups(parent);
    draft.subject = compose::reply_subject(parent.subject);
    draft.references = compose::reply_references(parent.references, parent.message_id);
    draft.reply_to = parent.header("Reply-To");
    draft.organization = parent.header("Organization");
    draft.body = quoted + parent.body;
    // The size picks the shape of the post: 6 sets yenc and adds an attachment, 4 sets yenc alone,
    // 3 adds the attachment alone, 5 does neither.
    draft.yenc = size % 2 == 0;
    if (size % 3 == 0) draft.attachments.push_back({parent.subject, parent.from_name, std::string(bytes), {}, 0});
    const std::string id = compose::make_message_id(draft.from, size);
    check_header_block(compose::build_article(draft, id, size, compose::user_agent), false);
    check_header_block(compose::build_cancel(parent, id, size, compose::user_agent), true);
    return 0;
}
