/*
 * Turns unsent posts into text files and back, and decides at each autosave whether a window's
 * file is written, left alone or deleted. autosave_drafts formats the post and compares it with
 * the text remembered in the window; only a difference reaches write_text. In the other direction
 * read_all passes each .txt file to parse_draft, which reads it and leaves the decoding to
 * parse_draft_text. A DraftFileRef points into the window, so a path or text set through it is
 * still there at the next autosave.
 */
#include "app/drafts.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

#include <fmt/format.h>

#include "base/lexing.h"
#include "base/log.h"
#include "base/numbers.h"
#include "base/text.h"
#include "config/file_util.h"
#include "config/locations.h"

namespace rv {

namespace drafts {

namespace {

namespace fs = std::filesystem;

// The line feed is part of the match, so a first line ending in CR LF or a space does not make a
// draft.
constexpr std::string_view first_line = "Ravlo draft 1\n";

// Process-wide, so names made in one millisecond still differ.
std::atomic<std::uint64_t> name_counter{0};

// Each character is replaced on its own, so CR LF becomes two spaces. Otherwise a subject
// containing a line feed and "Server: x" would be read back as another header.
void append_value(std::string& out, std::string_view value) {
    for (char c : value) out.push_back(c == '\r' || c == '\n' ? ' ' : c);
}

void append_header(std::string& out, std::string_view name, std::string_view value) {
    out.append(name);
    out.append(": ");
    append_value(out, value);
    out.push_back('\n');
}

// A decimal unsigned number with an optional leading "+"; anything else
// (a sign "-", other characters, a number too large) gives none.
std::optional<std::size_t> parse_index(std::string_view s) { return text::parse_unsigned<std::size_t>(s); }

// Splits at Unicode white space, dropping empty pieces.
std::vector<std::string> split_white_space(std::string_view s) {
    std::vector<std::string> out;
    text::for_each_word(s, [&out](std::string_view word) { out.emplace_back(word); });
    return out;
}

// The text through a temporary file "NAME.tmp" beside the draft.
std::error_code write_text(const fs::path& path, std::string_view text) {
    fs::path tmp = path;
    // Staying in the same folder keeps the final rename within one file system, and read_all
    // passes over the ".tmp" extension.
    tmp.replace_extension("tmp");
    return file_util::write_file_replacing(path, text, tmp);
}

}  // namespace

fs::path drafts_dir(const fs::path& data_dir) { return data_dir / "drafts"; }

fs::path drafts_dir(const Locations& locations) { return drafts_dir(locations.data_dir); }

fs::path new_draft_path(const fs::path& dir) {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    // Casting a negative count directly would turn it into a huge unsigned number.
    const std::uint64_t stamp = ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
    // Relaxed order is enough: each fetch_add gives a different number, and no other data depends
    // on it.
    const std::uint64_t n = name_counter.fetch_add(1, std::memory_order_relaxed);
    return dir / fmt::format("{}-{}.txt", stamp, n);
}

std::string format_draft(const Draft& draft) {
    std::string out(first_line);
    append_header(out, "Server", draft.server);
    // No identity is written as an empty value, which parse_index reads back as none.
    append_header(out, "Identity", draft.identity ? std::to_string(*draft.identity) : std::string());
    append_header(out, "Newsgroups", draft.newsgroups);
    append_header(out, "Followup-To", draft.followup_to);
    append_header(out, "Subject", draft.subject);
    std::string refs;
    for (const auto& r : draft.references) {
        if (!refs.empty()) refs.push_back(' ');
        refs += r;
    }
    append_header(out, "References", refs);
    // Each header line starts with its name, so none is empty and the first two line feeds in a
    // row are these. The body may therefore hold empty lines itself.
    out.push_back('\n');
    out += draft.body;
    return out;
}

std::error_code write_draft(const fs::path& path, const Draft& draft) { return write_text(path, format_draft(draft)); }

std::optional<Draft> parse_draft_text(std::string_view text) {
    // The whole text is checked, so one bad byte in the body rejects the draft too.
    if (!text::is_valid_utf8(text) || !text.starts_with(first_line)) return std::nullopt;
    std::string_view rest = text.substr(first_line.size());
    std::string_view head = rest;
    std::string_view body;
    // Only the first empty line splits. In "Server: s\n\n\nhi" the body is "\nhi". Without an
    // empty line everything is head and the body stays empty.
    if (const auto blank = rest.find("\n\n"); blank != std::string_view::npos) {
        head = rest.substr(0, blank);
        body = rest.substr(blank + 2);
    }

    Draft draft;
    bool has_server = false;
    while (!head.empty()) {
        const auto eol = head.find('\n');
        std::string_view line = head.substr(0, eol);
        // On a last line without a line feed `eol` is npos. The line then took all of the head,
        // and emptying it ends the loop.
        head = eol == std::string_view::npos ? std::string_view() : head.substr(eol + 1);

        std::string_view name;
        std::string_view value;
        // A line that ends in ":" without the space still counts as a name with an empty value.
        // Anything else without ": " is skipped.
        if (const auto sep = line.find(": "); sep != std::string_view::npos) {
            name = line.substr(0, sep);
            value = line.substr(sep + 2);
        } else if (line.ends_with(':')) {
            name = line.substr(0, line.size() - 1);
        } else {
            continue;
        }
        if (name == "Server") {
            draft.server = value;
            has_server = true;
        } else if (name == "Identity") {
            // Assigned even when there is no number, so a later "Identity:" line clears an earlier
            // one.
            draft.identity = parse_index(value);
        } else if (name == "Newsgroups") {
            draft.newsgroups = value;
        } else if (name == "Followup-To") {
            draft.followup_to = value;
        } else if (name == "Subject") {
            draft.subject = value;
        } else if (name == "References") {
            draft.references = split_white_space(value);
        }
    }
    if (!has_server || draft.server.empty()) return std::nullopt;
    draft.body = body;
    return draft;
}

std::optional<std::pair<fs::path, Draft>> parse_draft(const fs::path& path) {
    std::string text;
    // read_file gives something true on failure, not on success.
    if (file_util::read_file(path, text)) return std::nullopt;
    auto draft = parse_draft_text(text);
    if (!draft) return std::nullopt;
    return std::pair{path, std::move(*draft)};
}

std::vector<std::pair<fs::path, Draft>> read_all(const fs::path& dir) {
    std::vector<std::pair<fs::path, Draft>> out;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        // An error while stepping ends the walk, but the drafts found so far are still returned.
        if (ec) break;
        const fs::path& path = it->path();
        // A name that is only ".txt" has no extension; ".tmp" files left by a
        // failed write are never read.
        if (path.filename().extension() != ".txt") continue;
        if (auto draft = parse_draft(path)) out.push_back(std::move(*draft));
    }
    // A directory is walked in no fixed order. Paths compare as text: stamps of equal length sort
    // by time, but within one millisecond "-10" comes before "-9".
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

void delete_draft(DraftFileRef file) {
    if (file.path) {
        std::error_code ec;
        fs::remove(*file.path, ec);
    }
    // Cleared even if the file could not be removed, so a later save picks a new name.
    file.path.reset();
    file.last_written.reset();
}

}  // namespace drafts

namespace app {

std::error_code autosave_drafts(drafts::Window& window, const std::filesystem::path& drafts_dir) {
    drafts::DraftFileRef file = window.draft_file();
    if (!window.is_dirty()) {
        drafts::delete_draft(file);
        return {};
    }
    std::string text = drafts::format_draft(window.to_draft());
    if (file.last_written && *file.last_written == text) return {};
    // The path is kept even when the write below fails, so later tries go to the same file.
    if (!file.path) file.path = drafts::new_draft_path(drafts_dir);
    auto ec = drafts::write_text(*file.path, text);
    if (ec) log::get("ravlo::app")->warn("couldn't save a draft to {}: {}", file.path->string(), ec.message());
    // Also after a failure: the next try waits for the next change (or for
    // the caller's retry, which forgets the text).
    file.last_written = std::move(text);
    return ec;
}

}  // namespace app
}  // namespace rv
