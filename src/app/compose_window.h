// One post being written: the record behind a compose window, how it is made
// for a new post, a reply or a recovered draft, what it keeps as a draft, its
// dirty test and the checks that turn it into a post. Headless: the window
// itself is drawn by src/gui/compose_window.*, and the application object
// runs the windows each frame (app::run_compose_action).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "app/drafts.h"
#include "app/spell_state.h"
#include "app/ui_host.h"
#include "config/config.h"
#include "message/binary.h"
#include "message/compose.h"

namespace rv {

// Where a window's post stands.
struct SendState {
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    // Handed to the core, with the Message-ID of the post on its way.
    struct Sending {
        std::string message_id;
        bool operator==(const Sending&) const = default;
    };
    // A check, the size limit or the server refused it; the text says why.
    struct Failed {
        std::string message;
        bool operator==(const Failed&) const = default;
    };
    std::variant<Idle, Sending, Failed> value;

    bool operator==(const SendState&) const = default;
    bool sending() const { return std::holds_alternative<Sending>(value); }
    const Sending* as_sending() const { return std::get_if<Sending>(&value); }
    const Failed* failed() const { return std::get_if<Failed>(&value); }
};

// The two text boxes whose words are looked up in the dictionary.
enum class ComposeField : std::uint8_t { Subject, Body };

// What one frame of a compose window asks of the application.
enum class ComposeAction : std::uint8_t { None = 0, Send = 1, Close = 2 };

// How a window's attachments travel: multipart MIME or yEnc in the text.
enum class AttachmentEncoding : std::uint8_t { Mime, Yenc };

// The suggestion popup of one misspelled word.
struct SpellingPopup {
    std::string word;
    std::vector<std::string> suggestions;
    std::size_t start = 0;  // byte range in its field
    std::size_t end = 0;
    // The word's rectangle on screen: left, top, right, bottom.
    float rect[4] = {0, 0, 0, 0};
    ComposeField field = ComposeField::Body;
    // Opened by the next-misspelling search (otherwise by hovering).
    bool from_search = false;
};

// The misspelled word under the last right-click, while its menu is open.
struct SpellingMenuTarget {
    std::string word;
    std::vector<std::string> suggestions;
    std::size_t start = 0;
    std::size_t end = 0;
    ComposeField field = ComposeField::Body;
};

class TextBoxes;
struct SpellingChoice;

struct ComposeWindow {
    std::optional<std::size_t> identity;
    // The identity whose signature was last put into the body.
    std::optional<std::size_t> signature_identity;
    // Where the body's cursor goes the first time the window is drawn.
    std::optional<std::size_t> pending_cursor;
    SendState send_state;
    std::string server;
    // The subscribed groups of `server`, offered by the group picker.
    std::vector<std::string> subscribed_groups;
    std::string followup_to;
    // The signature text last put into the body.
    std::string signature;
    std::string newsgroups;
    std::string subject;
    std::vector<std::string> references;  // non-empty exactly for replies
    std::string body;
    std::vector<Attachment> attachments;
    // The texts the window started with (the dirty test, the own-text check).
    std::string saved_body;
    std::string saved_subject;
    std::string saved_newsgroups;
    std::string saved_followup_to;
    MisspellingScan subject_scan;
    MisspellingScan body_scan;
    std::optional<std::filesystem::path> draft_path;
    std::optional<std::string> saved_draft_text;
    // A line shown first in the bottom panel.
    std::optional<std::string> notice;
    // The spelling dictionary of this post; none: no spell checking.
    std::optional<std::string> dictionary;
    std::optional<SpellingPopup> spelling_popup;
    std::optional<SpellingMenuTarget> spelling_menu;
    // The field last edited and its cursor (character position) after it.
    std::optional<std::pair<ComposeField, std::size_t>> typing_at;
    // A word found by the next-misspelling search, to open once drawn.
    std::optional<std::tuple<ComposeField, std::size_t, std::size_t>> popup_request;
    // The misspelled word under the pointer (field, byte range) and since when.
    std::optional<std::tuple<ComposeField, std::size_t, std::size_t, double>> hover;
    // The window's identity: its viewport id and the base of every widget id.
    WidgetId id;
    std::set<std::string, std::less<>> ignored_words;
    AttachmentEncoding encoding = AttachmentEncoding::Mime;
    bool focus_body = true;
    bool asking_to_discard = false;
    bool check_requested = false;
    bool asking_about_misspellings = false;
    bool show_underlines = true;

    // When a draft write last failed: the notice was given and the next
    // write is tried at `draft_retry_at` (input time, seconds).
    bool draft_failure_noticed = false;
    std::optional<double> draft_retry_at;

    // A new post or reply: the quote (when there is one) and an empty line
    // to write in, then the signature; the groups joined with ", ".
    static ComposeWindow create(std::string server, std::optional<std::size_t> identity,
                                const std::vector<std::string>& groups, std::string subject,
                                std::vector<std::string> references, std::string_view quote, std::string signature);
    // A window for a draft found at start-up; it counts as changed as soon as
    // it holds any text, so its draft stays until sent or discarded.
    static ComposeWindow from_draft(const Draft& draft, std::string signature);

    Draft to_draft() const;
    bool is_dirty() const;
    std::vector<std::string> newsgroup_list() const;
    std::vector<std::string> followup_list() const;
    // The id of the Subject or the body text box.
    WidgetId editor_id(ComposeField field) const;
    bool is_reply() const { return !references.empty(); }

    // Spelling and the signature (compose_spelling.cpp): the signature of
    // a newly chosen identity, F7, and a choice from a spelling menu.
    void update_signature(TextBoxes& boxes, std::string_view new_signature);
    void select_next_misspelling(TextBoxes& boxes);
    void apply_spelling_choice(TextBoxes& boxes, SpellState& spell, ComposeField field, std::size_t start,
                               std::size_t end, std::string_view word, const SpellingChoice& choice);

    // The checks before sending, in order; the first that fails gives its
    // text. Changes nothing.
    std::expected<PostDraft, std::string> prepare_post(const std::vector<Identity>& identities) const;

    // Reads a file and appends it to `attachments`; the error text when it
    // cannot be read (app/compose_attachments.cpp).
    std::optional<std::string> attach_path(const std::filesystem::path& path);
};

// A window closed while its post was on its way: its draft, kept until the
// server answers.
struct ClosedSend {
    Draft draft;
    std::optional<std::filesystem::path> draft_path;
};

namespace compose {

inline constexpr std::string_view recovered_notice = "Recovered: this post hadn't been sent when Ravlo last closed.";
inline constexpr std::string_view from_missing_text =
    "Fill in From with your name and email address, like: Jane Doe <jane@example.com>";
inline constexpr std::string_view no_groups_text = "Which newsgroup? Newsgroups is empty.";
inline constexpr std::string_view no_subject_text = "The subject is empty.";
inline constexpr std::string_view no_own_text = "There's nothing of yours in the message yet.";

// The groups of a Newsgroups or Followup-To text: cut at every comma and
// space, pieces trimmed, empty pieces dropped; order and repeats kept.
std::vector<std::string> group_list(std::string_view text);

// "{kind}: {subject} — Ravlo", or "{kind} — Ravlo" for a blank subject.
std::string window_title(const ComposeWindow& window);

// Whether the Followup-To row shows: more than one group, or a Followup-To
// that is not blank.
bool shows_followup_row(const ComposeWindow& window);
// Whether the crosspost note shows: two or more groups and a Followup-To
// that is empty or names the same set of groups.
bool shows_crosspost_note(const ComposeWindow& window);

// The groups a picker offers: the offered ones in order, then each chosen
// group not among them, in the order of the text.
std::vector<std::string> picker_groups(std::string_view text, const std::vector<std::string>& offered);
// The text after ticking (appended at the end) or clearing (every
// occurrence removed) one group, joined with ", ".
std::string pick_group(std::string_view text, std::string_view group, bool ticked);

// The text of a post too large for its server.
std::string too_large_text(std::size_t article_bytes, std::string_view server, std::uint32_t limit,
                           bool has_attachments);

// The label of the misspelling confirmation for n words.
std::string misspelled_count_text(std::size_t n);

}  // namespace compose
}  // namespace rv
