// Web, FTP, news and mail links in article text, for the article view to
// make clickable. Only the schemes listed in find_links ever come out, since
// a link is handed to the user's browser.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rv {

struct Link {
    std::string text;  // the link as it stands in the text, trailing punctuation cut off
    std::string url;   // what to open: text, or "http://" + text for "www." links

    bool operator==(const Link&) const = default;
};

namespace links {

// The distinct links of a text in order of first appearance: "https://",
// "http://", "ftp://", "nntp://", "news:", "mailto:" and "www." (schemes in
// any ASCII case), each starting where no letter, digit or one of "-./@_"
// comes before it. Pure; any thread may call it.
std::vector<Link> find_links(std::string_view text);

}  // namespace links
}  // namespace rv
