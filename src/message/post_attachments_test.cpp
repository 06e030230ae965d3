// Attachments of a post we build must come back byte for byte when our own
// article parser reads the post, in both transports.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "message/article.h"
#include "message/binary.h"
#include "message/compose.h"

namespace rv {
namespace {

// Three rounds give 768 bytes, so the run also wraps from 0xff back to 0x00. CR and LF both occur,
// but never as a CRLF pair.
std::string every_byte_value() {
    std::string s;
    for (int round = 0; round < 3; ++round)
        for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
    return s;
}

// The standard fixes the output of mt19937 for a given seed, so a failure repeats with the same
// bytes on every platform.
std::string random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen() & 0xff);
    return s;
}

// Files whose contents look like the things a transport must escape or
// could mistake for its own markup.
std::vector<Attachment> awkward_files() {
    auto file = [](std::string name, std::string data) {
        Attachment a;
        // Sniffing reads both name and data, so it has to come before they are moved from.
        a.mime_type = binary::sniff_mime_type(name, data);
        a.name = std::move(name);
        a.data = std::move(data);
        return a;
    };
    // Order matters here: MimeKeepsTheTypeOfEachFile expects the PNG at index 3.
    return {
        file("all bytes.bin", every_byte_value()),
        file("lines.txt", ".\r\n..leading dots\r\n=ybegin line=128 size=3 name=x\r\n--=_Ravlo_0\r\nend\r\n"),
        file("empty.dat", ""),
        file("caf\xc3\xa9.png", "\x89PNG\r\n\x1a\n" + random_bytes(5000, 1)),
        file("big.bin", random_bytes(300000, 2)),
    };
}

PostDraft draft_with(std::vector<Attachment> files, bool yenc) {
    PostDraft d;
    d.from = "Ann <ann@example.com>";
    d.newsgroups = {"alt.test"};
    d.subject = "files";
    d.body = "Here they are.\n";
    d.attachments = std::move(files);
    d.yenc = yenc;
    return d;
}

TEST(PostAttachments, EveryTransportGivesBackTheSameBytes) {
    for (const bool yenc : {false, true}) {
        SCOPED_TRACE(yenc ? "yEnc" : "MIME");
        const auto files = awkward_files();
        const std::string text = compose::build_article(draft_with(files, yenc), "<rt@example.com>", 1700000000, "UA");
        const Article parsed = article::parse_article(text);
        // Fatal, because the loop below indexes both lists with the same i.
        ASSERT_EQ(parsed.attachments.size(), files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            SCOPED_TRACE(files[i].name);
            EXPECT_EQ(parsed.attachments[i].name, files[i].name);
            // Compared inside EXPECT_TRUE so that a mismatch prints the size instead of up to
            // 300000 raw bytes.
            EXPECT_TRUE(parsed.attachments[i].data == files[i].data) << "size " << parsed.attachments[i].data.size();
            // The message is evaluated only when the check fails, which is when damage is set, so
            // there is a value to dereference.
            EXPECT_FALSE(parsed.attachments[i].damage) << *parsed.attachments[i].damage;
        }
        EXPECT_NE(parsed.body.find("Here they are."), std::string::npos);
        // lines.txt holds a =ybegin line of its own, so in the MIME pass this catches attachment
        // text leaking into the body.
        EXPECT_EQ(parsed.body.find("=ybegin"), std::string::npos);
    }
}

TEST(PostAttachments, MimeKeepsTheTypeOfEachFile) {
    const auto files = awkward_files();
    const Article parsed =
        article::parse_article(compose::build_article(draft_with(files, false), "<t@example.com>", 1700000000, "UA"));
    ASSERT_EQ(parsed.attachments.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(parsed.attachments[i].mime_type, files[i].mime_type);
    // The loop compares against sniffed types; this literal also pins what the sniffer must answer
    // for the PNG.
    EXPECT_EQ(parsed.attachments[3].mime_type, "image/png");
}

}  // namespace
}  // namespace rv
