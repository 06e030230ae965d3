#include "message/links.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rv {
namespace {

struct Case {
    std::string text;
    std::vector<std::string> want;  // link texts, in order
};

std::vector<std::string> texts(const std::vector<Link>& links) {
    std::vector<std::string> out;
    for (const auto& l : links) out.push_back(l.text);
    return out;
}

TEST(LinksFindLinks, Table) {
    const std::vector<Case> cases = {
        {"", {}},
        {"no links here", {}},
        {"See https://a.b/c.", {"https://a.b/c"}},
        {"(see http://a.b/X_(y))", {"http://a.b/X_(y)"}},
        {"[ftp://a.b/x] {nntp://a.b/g}", {"ftp://a.b/x", "nntp://a.b/g"}},
        {"http://a.b/?q=1&r=[2]!?;:,.'*", {"http://a.b/?q=1&r=[2]"}},
        {"xhttp://a.b", {}},
        {"x.www.a.b 1www.a.b -www.a.b /www.a.b @www.a.b _www.a.b", {}},
        {"\xc3\xa9http://a.b \xd9\xa3http://c.d", {}},  // a letter or digit of any script
        {"<http://a.b>", {"http://a.b"}},
        {"\"http://a.b\"`http://c.d`", {"http://a.b", "http://c.d"}},
        {"http://a.b\xc2\xa0next http://c.d\x7fx http://e.f\xc2\x85y", {"http://a.b", "http://c.d", "http://e.f"}},
        {"HTTPS://A.B", {"HTTPS://A.B"}},
        {"www.ab", {}},
        {"www.a.", {}},
        {"www", {}},
        {"mailto:someone", {}},
        {"mailto:someone@example.com.", {"mailto:someone@example.com"}},
        {"news:<abc@example.com>", {}},
        {"news:abc@example.com news:comp.lang.c news:misc", {"news:abc@example.com", "news:comp.lang.c"}},
        {"nntp://news.example.com/alt.test", {"nntp://news.example.com/alt.test"}},
        {"http:// alone, http:// x, http://-x, http://", {}},
        {"http://a.b and http://a.b again, then HTTP://a.b", {"http://a.b", "HTTP://a.b"}},
        {"go:http://a.b;next", {"http://a.b;next"}},
        {"http://\xc3\xa9t\xc3\xa9.fr/\xc3\xa0", {"http://\xc3\xa9t\xc3\xa9.fr/\xc3\xa0"}},
        {"(((http://a.b))))", {"http://a.b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(texts(links::find_links(c.text)), c.want) << c.text;
}

TEST(LinksFindLinks, UrlOfWwwLinksGetsHttp) {
    EXPECT_EQ(links::find_links("Visit WWW.A.B today"), (std::vector<Link>{{"WWW.A.B", "http://WWW.A.B"}}));
    EXPECT_EQ(links::find_links("ftp://x.y"), (std::vector<Link>{{"ftp://x.y", "ftp://x.y"}}));
}

// Links go to the user's browser: nothing but the listed schemes may come
// out, whatever the text holds.
TEST(LinksFindLinks, OnlyListedSchemes) {
    const std::string text =
        "javascript:alert(1) JavaScript://x.y/%0aalert(1) file:///etc/passwd file://host/x "
        "data:text/html,<b>x</b> vbscript:x.y about:blank ssh://a.b telnet://a.b "
        "news.example.com http:/a.b mailto@x.y www@x.y";
    EXPECT_EQ(links::find_links(text), std::vector<Link>{});

    const std::string mixed = "javascript:http://a.b file:www.c.d";
    for (const auto& link : links::find_links(mixed)) {
        const std::string& url = link.url;
        const bool allowed = url.starts_with("http://") || url.starts_with("https://") || url.starts_with("ftp://") ||
                             url.starts_with("nntp://") || url.starts_with("news:") || url.starts_with("mailto:");
        EXPECT_TRUE(allowed) << url;
    }
}

TEST(LinksFindLinks, MalformedBytesDoNotBreakTheScan) {
    EXPECT_EQ(texts(links::find_links("\xff\xfehttp://a.b \xc3")), (std::vector<std::string>{"http://a.b"}));
    EXPECT_EQ(texts(links::find_links("\xff http://a.b/\xff\xfe x")),
              (std::vector<std::string>{"http://a.b/\xff\xfe"}));
}

}  // namespace
}  // namespace rv
