// The user manual against the program: every text it quotes is one of the
// program's own strings, and its shortcut tables are the program's table.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/shortcuts.h"
#include "base/testing.h"
#include "base/text.h"

namespace rv {
namespace {

namespace fs = std::filesystem;

// RV_SOURCE_DIR comes from the build, so the tests read the manual and the sources from the source
// tree, not from an installation.
const fs::path manual_file = fs::path(RV_SOURCE_DIR) / "Ravlo-Manual.md";

// Each digit shifts the value by four bits and adds its own: "E2" gives 14 * 16 + 2 = 226. The
// digits must be hexadecimal already, as no other character is refused; no digits give 0.
std::uint32_t hex_value(std::string_view digits) {
    std::uint32_t v = 0;
    for (char d : digits)
        v = v * 16 + static_cast<std::uint32_t>(std::isdigit(static_cast<unsigned char>(d))
                                                    ? d - '0'
                                                    : std::tolower(static_cast<unsigned char>(d)) - 'a' + 10);
    return v;
}

// The string literals of a C++ source text with their escapes decoded;
// literals next to each other (only blanks and comments between) are one
// string, as the compiler joins them. Comments and character literals are
// passed over.
std::vector<std::string> string_literals(std::string_view src) {
    // One pass over src with i at the next unread character. Each branch consumes a whole token,
    // so a quote inside a comment or character literal does not open a string. The source must be
    // one that compiles, with raw literals closed and escapes complete.
    std::vector<std::string> out;
    bool joining = false;  // the last token was a literal
    std::size_t i = 0;
    auto take_literal = [&](std::string text) {
        if (joining)
            out.back() += text;
        else
            out.push_back(std::move(text));
        joining = true;
    };
    while (i < src.size()) {
        const char c = src[i];
        if (src.substr(i, 2) == "//") {
            i = std::min(src.find('\n', i), src.size());
        } else if (src.substr(i, 2) == "/*") {
            const auto end = src.find("*/", i + 2);
            i = end == std::string_view::npos ? src.size() : end + 2;
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            std::size_t end = i;
            while (end < src.size() && (std::isalnum(static_cast<unsigned char>(src[end])) || src[end] == '_')) ++end;
            const std::string_view word = src.substr(i, end - i);
            i = end;
            if (end < src.size() && src[end] == '"' && word.ends_with('R') &&
                (word == "R" || word == "u8R" || word == "uR" || word == "UR" || word == "LR")) {
                const auto open = src.find('(', end + 1);
                // A delimiter between the quote and the parenthesis belongs to the closing mark:
                // R"ab(x)ab" ends at )ab" and gives x. The text is taken as it stands, with no
                // escapes decoded.
                const std::string close = ")" + std::string(src.substr(end + 1, open - end - 1)) + "\"";
                const auto stop = src.find(close, open);
                take_literal(std::string(src.substr(open + 1, stop - open - 1)));
                i = stop + close.size();
            } else if (!(end < src.size() && (src[end] == '"' || src[end] == '\'') &&
                         (word == "u8" || word == "u" || word == "U" || word == "L"))) {
                joining = false;  // an identifier; an encoding prefix leaves the literal to come
            }
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            // A number, digit separators (20'000) and all.
            while (i < src.size() && (std::isalnum(static_cast<unsigned char>(src[i])) || src[i] == '\'' ||
                                      src[i] == '.' || src[i] == '_'))
                ++i;
            joining = false;
        } else if (c == '\'') {
            // A backslash takes the next character with it, so '\'' ends at its third quote and
            // not its second.
            for (++i; i < src.size() && src[i] != '\''; ++i)
                if (src[i] == '\\') ++i;
            ++i;
            joining = false;
        } else if (c == '"') {
            std::string text;
            for (++i; i < src.size() && src[i] != '"'; ++i) {
                if (src[i] != '\\') {
                    text += src[i];
                    continue;
                }
                const char e = src[++i];
                switch (e) {
                    case 'n': text += '\n'; break;
                    case 't': text += '\t'; break;
                    case 'r': text += '\r'; break;
                    case '0': text += '\0'; break;
                    case 'x': {
                        // Up to two digits make one byte, so \xE2\x80\xA6 adds the three UTF-8
                        // bytes of one character.
                        std::size_t n = 0;
                        while (n < 2 && std::isxdigit(static_cast<unsigned char>(src[i + 1 + n]))) ++n;
                        text += static_cast<char>(hex_value(src.substr(i + 1, n)));
                        i += n;
                        break;
                    }
                    case 'u':
                    case 'U': {
                        const std::size_t n = e == 'u' ? 4 : 8;
                        text::append_utf8(text, hex_value(src.substr(i + 1, n)));
                        i += n;
                        break;
                    }
                    default: text += e;  // \" \\ \' \?
                }
            }
            ++i;
            take_literal(std::move(text));
        } else {
            if (!std::isspace(static_cast<unsigned char>(c))) joining = false;
            ++i;
        }
    }
    return out;
}

// The texts a Markdown document puts in double quotes, outside code spans
// and fenced code. A quote may run over a line break, which reads as one
// blank.
std::vector<std::string> quoted_texts(std::string_view doc) {
    std::string prose;
    bool fenced = false;
    for (std::size_t pos = 0; pos < doc.size();) {
        // The last line may lack a newline: nl is then the end of doc and pos passes it, which
        // ends the loop.
        const auto nl = std::min(doc.find('\n', pos), doc.size());
        std::string_view line = doc.substr(pos, nl - pos);
        pos = nl + 1;
        if (line.starts_with("```")) {
            fenced = !fenced;
            continue;
        }
        if (fenced) continue;
        // Indentation goes, so a quote wrapped inside a list item reads with one blank at the
        // break; blanks further inside a line stay as they are.
        const auto first = line.find_first_not_of(' ');
        line = first == std::string_view::npos ? std::string_view{} : line.substr(first);
        // Starts anew on each line, so an unpaired backtick affects only the rest of its own line.
        bool code = false;
        for (char c : line) {
            if (c == '`')
                code = !code;
            else if (!code)
                prose += c;
        }
        prose += ' ';
    }
    std::vector<std::string> out;
    for (std::size_t open = prose.find('"'); open != std::string::npos;) {
        const auto close = prose.find('"', open + 1);
        if (close == std::string::npos) {
            out.push_back(prose.substr(open));  // unpaired: reported as a quote the program lacks
            break;
        }
        out.push_back(prose.substr(open + 1, close - open - 1));
        open = prose.find('"', close + 1);
    }
    return out;
}

TEST(ManualText, LiteralsAndQuotesAreReadAsTheCompilerAndTheReaderSeeThem) {
    EXPECT_EQ(string_literals("f(\"Save as\\u2026\", 'x', '\"', 20'000); // \"comment\"\n"
                              "g(\"New colour\\xE2\\x80\\xA6\" /* \"no\" */ \" here\", R\"(raw \"q\")\");"),
              (std::vector<std::string>{"Save as\u2026", "New colour\u2026 here", "raw \"q\""}));
    EXPECT_EQ(quoted_texts("Press \"Add\" and `\"code\"` then\n  \"Subscribe to\n  groups\u2026\".\n"
                           "```sh\nravlo \"x\"\n```\n\"Send   Ctrl+Enter\""),
              (std::vector<std::string>{"Add", "Subscribe to groups\u2026", "Send   Ctrl+Enter"}));
}

// Every string of the program's own source; the shortcut table's texts are
// left out, as they are the manual's words, not the program's.
std::vector<std::string> program_strings() {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(RV_SOURCE_DIR) / "src")) {
        const fs::path& p = entry.path();
        const std::string name = p.filename().string();
        if (p.extension() != ".cpp" && p.extension() != ".h") continue;
        // Strings from tests and fakes would let a quote pass that the program itself does not
        // contain.
        if (name.ends_with("_test.cpp") || name.starts_with("test_") || name.starts_with("fake_")) continue;
        if (p.parent_path().filename() == "app" && p.stem() == "shortcuts") continue;
        auto literals = string_literals(testing::read_file(p));
        out.insert(out.end(), std::make_move_iterator(literals.begin()), std::make_move_iterator(literals.end()));
    }
    return out;
}

TEST(ManualText, EveryQuotedTextIsOneOfTheProgramsStrings) {
    const std::string manual = testing::read_file(manual_file);
    ASSERT_FALSE(manual.empty()) << manual_file;
    const auto strings = program_strings();
    // Guards against a walk or scan that finds next to nothing, which would otherwise show up as
    // faults in the manual.
    ASSERT_GT(strings.size(), 1000u);
    const auto quotes = quoted_texts(manual);
    ASSERT_FALSE(quotes.empty());
    std::set<std::string> missing;
    for (const auto& quote : quotes) {
        // A quote may be part of a longer string, so a label with more text around it still
        // matches. An empty quote would be found in any string and so counts as missing.
        const bool found = !quote.empty() && std::ranges::any_of(strings, [&](const std::string& s) {
            return s.find(quote) != std::string::npos;
        });
        if (!found) missing.insert(quote);
    }
    std::string list;
    for (const auto& m : missing) list += "\n  \"" + m + "\"";
    EXPECT_TRUE(missing.empty()) << "quoted in the manual but not a text of the program:" << list;
}

// The table rows of the manual's section with this heading.
std::vector<std::string> table_rows(std::string_view doc, std::string_view heading) {
    std::vector<std::string> rows;
    // The newlines on both sides make the heading match as a whole line. A heading on the very
    // first line of doc is therefore not found, which is why the shortcut test puts a newline
    // before its own.
    auto start = doc.find("\n" + std::string(heading) + "\n");
    if (start == std::string_view::npos) return rows;
    // start is the newline before the heading, so the search begins one later; otherwise a "## "
    // heading would end its own section at once.
    const auto end = doc.find("\n## ", start + 1);
    std::string_view section = doc.substr(start, end == std::string_view::npos ? doc.npos : end - start);
    for (std::size_t pos = 0; pos < section.size();) {
        const auto nl = std::min(section.find('\n', pos), section.size());
        const std::string_view line = section.substr(pos, nl - pos);
        // Rows are copied, so they stay valid when doc was a temporary, as in the shortcut test.
        if (line.starts_with('|')) rows.emplace_back(line);
        pos = nl + 1;
    }
    return rows;
}

TEST(ManualText, ShortcutTablesAreTheProgramsOwn) {
    const auto manual = table_rows(testing::read_file(manual_file), "## Keyboard shortcuts");
    const auto program =
        table_rows("\n## Keyboard shortcuts\n" + app::shortcut_tables_markdown(), "## Keyboard shortcuts");
    // Two empty lists would compare equal, so the program's side must first yield more rows than
    // there are main window shortcuts.
    ASSERT_GT(program.size(), app::main_window_shortcuts.size());
    std::string expected;
    for (const auto& row : program) expected += row + "\n";
    EXPECT_EQ(manual, program) << "the manual's tables should read:\n" << expected;
}

}  // namespace
}  // namespace rv
