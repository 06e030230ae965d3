// Small pure helpers the application object and its windows share: line
// ends of pasted text, names made fit for files, the user's own addresses,
// the subscribe window's filter and a case-blind order of texts.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace rv::app {

// One input event of a frame, as far as these helpers care: a paste with
// its text, or anything else.
struct InputEvent {
    struct Paste {
        std::string text;
        bool operator==(const Paste&) const = default;
    };
    struct Other {
        bool operator==(const Other&) const = default;
    };
    std::variant<Paste, Other> value;
    bool operator==(const InputEvent&) const = default;
};

// Every line end a line feed: CR LF first, then any lone CR.
std::string normalize_newlines(std::string_view text);

// The texts of the frame's paste events, in order, with line feeds only, or,
// when `line_feeds_only` is off, with every line end a CR LF pair.
std::vector<std::string> pasted_texts(std::span<const InputEvent> events, bool line_feeds_only);

// Replaces with "_" the characters below U+0020, U+007F to U+009F and
// " * : < > ? |. Everything else stays, slashes included, so this is not a
// file name on its own: files are created with attachment_path.
std::string safe_file_name_chars(std::string_view text);

// Where a file named by outside text (an attachment, a picture) is saved in
// the folder the user chose: the name made safe by binary::safe_file_name
// (its last component only, never "." or "..", no forbidden characters),
// so the path always stays inside that folder.
std::filesystem::path attachment_path(const std::filesystem::path& folder, std::string_view name);

// Keeps letters and digits of any script and "-"; every other character
// (the space too) becomes "_".
std::string name_to_file_stem(std::string_view text);

// Whether the text, trimmed and with its ASCII letters lower-cased, equals
// one of the (lower-case) entries; an empty text never is listed.
bool is_listed_address(std::string_view text, std::span<const std::string> lower_case_list);

// The subscribe window's filter: an empty filter lists every group; else the
// group is listed when the (already lower-cased) filter occurs in its fully
// lower-cased name.
bool group_matches_filter(std::string_view group, std::string_view lower_case_filter);

}  // namespace rv::app

namespace rv::fonts {

// Whether a sorts before b after full Unicode lower-casing of both, byte by
// byte (a prefix sorts first).
bool is_less_ignore_case(std::string_view a, std::string_view b);

}  // namespace rv::fonts
