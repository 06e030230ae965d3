// The sender's picture of an article, from its Face header (a PNG in
// base64) or else its X-Face header (a 48 by 48 black-and-white bitmap),
// always handed on as PNG bytes. faces::sender_picture is declared with
// the article view that caches it (app/article_view.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/article_view.h"

namespace rv::faces {

// The value of the first header of that name (ASCII case ignored) in the
// header section of a raw article, continuation lines appended without
// their leading white space; none when the section has no such header.
std::optional<std::string> header_value(std::string_view raw, std::string_view name);

}  // namespace rv::faces
