/*
 * Builds the record behind a compose window, for a new post, a reply or a recovered draft, and
 * turns it into a post once its checks pass. The texts a window starts with are kept beside the
 * live ones; the dirty test and the search for the user's own lines both compare against that
 * copy. A recovered draft clears the copy, so its text counts as changed and as the user's own.
 * The compose functions split and join group texts and word the labels, reading the window without
 * changing it.
 */
#include "app/compose_window.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include <fmt/format.h>

#include "base/text.h"

namespace rv {
namespace {

// One value per window made in this run, so no two windows share an id.
std::atomic<std::uint64_t> window_counter{0};

WidgetId next_window_id() { return WidgetId::named("ravlo_compose").with(window_counter.fetch_add(1)); }

// The lines of a text: cut at "\n", a "\r" just before it dropped; the last
// line may lack its "\n".
std::vector<std::string_view> lines_of(std::string_view text) {
    // The views point into `text`, so the caller must keep that string alive and unchanged while
    // using them. "a\n\nb" gives "a", "" and "b", while "a\n" gives just "a".
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

// A line counts as the user's own when it isn't blank and matches no starting line exactly.
// Membership in a set ignores order and repeats, so moving quoted lines around adds nothing.
// Trimming serves only the blank test: " > a" differs from a starting "> a" and passes.
bool has_own_line(std::string_view body, std::string_view saved) {
    auto starting = lines_of(saved);
    std::set<std::string_view> known(starting.begin(), starting.end());
    for (std::string_view line : lines_of(body)) {
        if (text::trim(line).empty()) continue;
        if (!known.contains(line)) return true;
    }
    return false;
}

// The index may be unset or lie past the end of the list passed in; both give null, which the
// caller must handle.
const Identity* identity_of(const std::vector<Identity>& identities, std::optional<std::size_t> index) {
    if (!index || *index >= identities.size()) return nullptr;
    return &identities[*index];
}

}  // namespace

ComposeWindow ComposeWindow::create(std::string server, std::optional<std::size_t> identity,
                                    const std::vector<std::string>& groups, std::string subject,
                                    std::vector<std::string> references, std::string_view quote,
                                    std::string signature) {
    ComposeWindow w;
    if (!quote.empty()) {
        w.body += quote;
        w.body += '\n';
    }
    // Taken before the empty line and the signature are added, so the cursor lands on the line
    // between quote and signature. Quote "> a" makes the body "> a\n" and the cursor 4.
    w.pending_cursor = text::char_count(w.body);
    w.body += '\n';
    if (!signature.empty()) {
        w.body += '\n';
        w.body += signature;
    }
    w.identity = identity;
    w.signature_identity = identity;
    w.server = std::move(server);
    w.signature = std::move(signature);
    w.newsgroups = fmt::format("{}", fmt::join(groups, ", "));
    w.subject = std::move(subject);
    w.references = std::move(references);
    w.id = next_window_id();
    // Copied last, once body, subject and groups are final; a copy made earlier would make a fresh
    // window look dirty.
    w.saved_body = w.body;
    w.saved_subject = w.subject;
    w.saved_newsgroups = w.newsgroups;
    return w;
}

ComposeWindow ComposeWindow::from_draft(const Draft& draft, std::string signature) {
    ComposeWindow w =
        create(draft.server, draft.identity, compose::group_list(draft.newsgroups), draft.subject, draft.references, "", "");
    // `create` has rejoined the groups with ", "; the stored text is put back so that "a.b,c.d"
    // keeps its own separators.
    w.newsgroups = draft.newsgroups;
    w.followup_to = draft.followup_to;
    w.body = draft.body;
    // Only remembered, not inserted: the body stays exactly as the draft has it.
    w.signature = std::move(signature);
    w.saved_body.clear();
    w.saved_subject.clear();
    w.saved_newsgroups.clear();
    w.saved_followup_to.clear();
    w.pending_cursor = text::char_count(w.body);
    w.notice = std::string(compose::recovered_notice);
    return w;
}

Draft ComposeWindow::to_draft() const {
    // Filled by position, so the order must follow Draft's fields. Attachments aren't carried
    // over.
    return Draft{server, identity, newsgroups, followup_to, subject, references, body};
}

bool ComposeWindow::is_dirty() const {
    return body != saved_body || !attachments.empty() || subject != saved_subject || newsgroups != saved_newsgroups ||
           followup_to != saved_followup_to;
}

std::vector<std::string> ComposeWindow::newsgroup_list() const { return compose::group_list(newsgroups); }
std::vector<std::string> ComposeWindow::followup_list() const { return compose::group_list(followup_to); }

WidgetId ComposeWindow::editor_id(ComposeField field) const {
    return id.with(static_cast<std::uint64_t>(field == ComposeField::Body ? 1 : 0));
}

std::expected<PostDraft, std::string> ComposeWindow::prepare_post(const std::vector<Identity>& identities) const {
    const Identity* who = identity_of(identities, identity);
    std::string from = who ? std::string(text::trim(who->from)) : std::string();
    // With no usable identity `from` is empty, so this one test covers a missing identity as well
    // as an address without "@".
    if (from.find('@') == std::string::npos) return std::unexpected(std::string(compose::from_missing_text));
    auto groups = newsgroup_list();
    if (groups.empty()) return std::unexpected(std::string(compose::no_groups_text));
    if (text::trim(subject).empty()) return std::unexpected(std::string(compose::no_subject_text));
    if (!has_own_line(body, saved_body) && attachments.empty())
        return std::unexpected(std::string(compose::no_own_text));

    PostDraft post;
    post.from = std::move(from);
    post.followup_to = followup_list();
    // Must run before `groups` is moved from. The comparison is ordered: "c.d, a.b" against "a.b,
    // c.d" is kept.
    if (post.followup_to == groups) post.followup_to.clear();
    post.newsgroups = std::move(groups);
    post.subject = std::string(text::trim(subject));
    post.references = references;
    post.body = body;
    post.attachments = attachments;
    if (who) {
        post.reply_to = who->reply_to;
        post.organization = who->organization;
    }
    post.quote_wrap_column = 0;
    post.yenc = encoding == AttachmentEncoding::Yenc;
    return post;
}

namespace compose {

std::vector<std::string> group_list(std::string_view text) {
    std::vector<std::string> groups;
    std::size_t start = 0;
    // Runs one step past the last character so that the end of the text closes the final piece;
    // the size test comes first to keep `text[i]` in range.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != ',' && text[i] != ' ') continue;
        std::string_view piece = text::trim(text.substr(start, i - start));
        if (!piece.empty()) groups.emplace_back(piece);
        start = i + 1;
    }
    return groups;
}

std::string window_title(const ComposeWindow& window) {
    const char* kind = window.is_reply() ? "Reply" : "New post";
    std::string_view subject = text::trim(window.subject);
    if (subject.empty()) return fmt::format("{} \u2014 Ravlo", kind);
    return fmt::format("{}: {} \u2014 Ravlo", kind, subject);
}

bool shows_followup_row(const ComposeWindow& window) {
    return window.newsgroup_list().size() > 1 || !text::trim(window.followup_to).empty();
}

bool shows_crosspost_note(const ComposeWindow& window) {
    auto groups = window.newsgroup_list();
    if (groups.size() < 2) return false;
    auto followups = window.followup_list();
    if (followups.empty()) return true;
    std::set<std::string> a(groups.begin(), groups.end());
    std::set<std::string> b(followups.begin(), followups.end());
    return a == b;
}

std::vector<std::string> picker_groups(std::string_view text, const std::vector<std::string>& offered) {
    std::vector<std::string> list = offered;
    // The search covers groups appended in earlier rounds too, so a group repeated in the text is
    // added once.
    for (auto& g : group_list(text))
        if (std::find(list.begin(), list.end(), g) == list.end()) list.push_back(std::move(g));
    return list;
}

std::string pick_group(std::string_view text, std::string_view group, bool ticked) {
    auto chosen = group_list(text);
    if (ticked) chosen.emplace_back(group);
    else std::erase(chosen, group);
    return fmt::format("{}", fmt::join(chosen, ", "));
}

std::string too_large_text(std::size_t article_bytes, std::string_view server, std::uint32_t limit,
                           bool has_attachments) {
    // The limit is divided as an integer and rounds down, whereas the post's size keeps one
    // decimal.
    return fmt::format("This post is {:.1f} KB; {} accepts up to {} KB. {}", static_cast<double>(article_bytes) / 1024.0,
                       server, limit / 1024,
                       has_attachments ? "The attachments are too big for this server." : "Trim some quoted text.");
}

std::string misspelled_count_text(std::size_t n) {
    if (n == 1) return "1 word may be misspelled.";
    return fmt::format("{} words may be misspelled.", n);
}

}  // namespace compose
}  // namespace rv
