/*
 * Works out what the article pane shows without drawing it: header pairs, coloured byte ranges and
 * scroll positions. Around the text area, take_scroll_request supplies the offset beforehand and
 * finish_scroll stores the resulting one afterwards, so a later page request can start from it. A
 * pending quote skip passes from skip_char_index to finish_skip, which leaves its result in
 * scroll_to_offset for take_scroll_request to consume. The scroll requests are optionals on App
 * that are emptied when taken, while the offsets live in WidgetMemory per message.
 */
#include "app/article_view.h"

#include <algorithm>

#include "app/app.h"
#include "app/datefmt.h"
#include "base/text.h"
#include "message/compose.h"

namespace rv::app {

namespace {

bool is_blank(std::string_view text) {
    // next_scalar moves i past the scalar it reads, so the loop header has no increment. An empty
    // text counts as blank.
    for (std::size_t i = 0; i < text.size();)
        if (!text::is_white_space(text::next_scalar(text, i))) return false;
    return true;
}

ColorItem quote_color(std::size_t level) {
    switch (level) {
        case 0: return ColorItem::MessageText;
        case 1: return ColorItem::Quote1;
        case 2: return ColorItem::Quote2;
        case 3: return ColorItem::Quote3;
        default: return ColorItem::Quote4;
    }
}

// The getter and the setter both build their key here; a change to it orphans the offsets already
// stored.
WidgetId scroll_key(std::string_view message_id) { return WidgetId::named("msg_off").with(message_id); }

}  // namespace

std::string from_text(const Article& article) {
    if (article.from_addr.empty()) return article.from_name;
    if (article.from_name == article.from_addr) return article.from_addr;
    return article.from_name + " <" + article.from_addr + ">";
}

std::vector<std::pair<std::string, std::string>> header_rows(bool all, const Article& article) {
    std::vector<std::pair<std::string, std::string>> rows;
    if (all) {
        rows.reserve(article.headers.size());
        for (const auto& h : article.headers) rows.emplace_back(h.name, h.value);
        return rows;
    }
    std::string groups;
    for (const auto& g : article.newsgroups) {
        if (!groups.empty()) groups += ", ";
        groups += g;
    }
    rows.emplace_back("From", from_text(article));
    rows.emplace_back("Subject", article.subject);
    // A missing date leaves the value empty instead of dropping the row, so the four rows keep
    // their positions.
    rows.emplace_back("Date", article.date ? datefmt::format_local_time(*article.date) : std::string());
    rows.emplace_back("Newsgroups", std::move(groups));
    return rows;
}

std::size_t quote_level(std::string_view line) {
    std::size_t level = 0;
    for (char c : line) {
        // Spaces neither count nor end the run: "> > two" gives 2, while "a > b" stops at its
        // first letter and gives 0.
        if (c == '>' || c == '|') ++level;
        else if (c != ' ') break;
    }
    return level;
}

std::vector<TextRun> message_text_runs(std::string_view text) {
    std::vector<TextRun> runs;
    // Once set this stays set, so a quoted line below the signature mark is not split or coloured
    // as a quote.
    bool signature = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        // The end lies past the line feed, so consecutive runs join without gaps and cover the
        // whole text.
        end = end == std::string_view::npos ? text.size() : end + 1;
        std::string_view line = text.substr(pos, end - pos);
        // Line endings are removed for the comparisons only, which lets "-- " match before CRLF
        // too.
        std::string_view content = line;
        while (!content.empty() && (content.back() == '\n' || content.back() == '\r')) content.remove_suffix(1);
        if (content == "-- ") signature = true;
        if (signature) {
            runs.push_back({pos, end, ColorItem::Signature, false});
        } else if (const std::size_t level = quote_level(content); level == 0) {
            runs.push_back({pos, end, ColorItem::MessageText, false});
        } else {
            // The leading run of markers and spaces stays on one row.
            const std::size_t lead = content.find_first_not_of(" >|");
            // A line of markers alone splits before its line ending: ">\n" at 0 gives the runs 0
            // to 1 and 1 to 2. Without the line feed the second run would be empty and is left
            // out.
            const std::size_t split = pos + (lead == std::string_view::npos ? content.size() : lead);
            runs.push_back({pos, split, quote_color(level), true});
            if (split < end) runs.push_back({split, end, quote_color(level), false});
        }
        pos = end;
    }
    return runs;
}

bool can_post(const App& app) {
    // A group whose view is not loaded yet counts as accepting posts.
    return app.current_group && !(app.group_view && app.group_view->posting == PostingStatus::No);
}

std::optional<std::string> reply_selection_from(std::string_view selected) {
    if (is_blank(selected)) return std::nullopt;
    return std::string(selected);
}

std::optional<std::size_t> skip_char_index(const App& app, std::string_view body) {
    if (!app.open_article || app.skip_quotes_article != app.open_article->message_id) return std::nullopt;
    const auto quote = compose::find_leading_quote(body);
    if (!quote.found || quote.offset > body.size()) return std::nullopt;
    // The quote's offset is in bytes but the result is in characters, so a two-byte letter counts
    // once.
    return text::char_count(body.substr(0, quote.offset));
}

float largest_up_to(std::span<const float> values, float start, float limit) {
    // The values need no order. If none lies above start and within limit, start comes back even
    // when it exceeds limit.
    float best = start;
    for (float v : values)
        if (v <= limit && v > best) best = v;
    return best;
}

void finish_skip(App& app, UiHost& host, const std::optional<SkipTarget>& target, float max_scroll) {
    if (!app.open_article) return;
    const std::string& id = app.open_article->message_id;
    // This comes before the target test, so a frame that finds no target also uses up the skip.
    if (app.skip_quotes_article == id) app.skip_quotes_article.reset();
    if (!target) return;
    const float y = target->row_top;
    if (y <= 0) return;
    max_scroll = std::max(0.0f, max_scroll);
    // With a row top of 48 and a maximum of 40, rows at 0, 16, 32 and 48 give 32, which keeps a
    // whole row at the top edge.
    const float scroll = y <= max_scroll ? y : largest_up_to(target->row_tops, 0, max_scroll);
    if (scroll <= 0) return;
    app.scroll_to_offset = scroll;
    app.skip_shown = id;
    host.request_discard("skip quoted text");
}

void show_skipped_quote(App& app) {
    app.skip_shown.reset();
    // Zero is a request to go to the top; an empty optional would request nothing.
    app.scroll_to_offset = 0.0f;
}

std::optional<float> get_message_scroll(WidgetMemory& memory, std::string_view message_id) {
    if (const float* v = memory.get<float>(scroll_key(message_id))) return *v;
    return std::nullopt;
}

void set_message_scroll(WidgetMemory& memory, std::string_view message_id, float offset) {
    memory.insert(scroll_key(message_id), offset);
}

std::optional<float> take_scroll_request(App& app, WidgetMemory& memory, std::string_view message_id,
                                         float view_height) {
    if (auto page = std::exchange(app.article_scroll_request, std::nullopt)) {
        // The absolute request of the same frame is kept for a later one.
        return get_message_scroll(memory, message_id).value_or(0.0f) + *page * view_height;
    }
    return std::exchange(app.scroll_to_offset, std::nullopt);
}

void finish_scroll(App& app, WidgetMemory& memory, std::string_view message_id, float offset, float content_height,
                   float visible_height) {
    // Content shorter than the view would give a negative maximum, and std::clamp needs its bounds
    // in order.
    const float max_scroll = std::max(0.0f, content_height - visible_height);
    offset = std::clamp(offset, 0.0f, max_scroll);
    set_message_scroll(memory, message_id, offset);
    // The end counts as seen within two points: for content 300 and view 100, offset 198 is enough
    // and 197 is not.
    app.article_end_visible = content_height - 2 <= offset + visible_height;
}

std::string face_source(std::string_view message_id) {
    return "bytes://face/" + std::string(message_id) + ".png";
}

void update_picture_caches(App& app, const std::function<void(const std::string&)>& forget) {
    if (!app.open_article) return;
    const std::string& id = app.open_article->message_id;
    if (app.face_cache.key != id) {
        // The old name is derived from the old key, so it must be handed over before the cache is
        // replaced. This happens even if that message had no picture.
        if (!app.face_cache.key.empty()) forget(face_source(app.face_cache.key));
        // The key is stored even when no picture is found, so the search is not repeated every
        // frame.
        app.face_cache = FaceCache{id, faces::sender_picture(app.open_article->article.raw)};
    }
    if (app.picture_cache.key != id) {
        for (const auto& slot : app.picture_cache.pictures)
            if (slot) forget(slot->source);
        app.picture_cache = PictureCache{id, article_pictures(id, app.open_article->article.attachments)};
    }
}

}  // namespace rv::app
