/*
 * Draws the search window for one frame and turns what the user did into a single SearchAction.
 * The query and look-in rows write their input straight into the dialog state; then the status
 * line and the table of hits are drawn from that same state. Nothing is searched or opened here:
 * the action goes back to the caller. When several things happen in one frame, closing wins over a
 * clicked hit, and a clicked hit over a new search.
 */
#include "gui/search_dialog.h"

#include <algorithm>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/datefmt.h"
#include "gui/widgets.h"

namespace rv::gui::search_dialog {
namespace {

namespace logic = rv::search_dialog;

// Lets the text field edit a std::string directly. The toolkit calls this when the text changes
// length; the string is resized to match, and since that may move its storage, the new pointer is
// handed back. With "spel" in the field, typing "l" arrives with BufTextLen 5 and leaves a string
// of size 5.
int words_callback(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* text = static_cast<std::string*>(data->UserData);
        text->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = text->data();
    }
    return 0;
}

// Key repeat is off, so holding Enter down counts once.
bool enter_pressed() {
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
           ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
}

// Gives true when the search is to run.
bool query_row(SearchDialog& dialog) {
    // The focus is asked for until the field has it: a window that has
    // just appeared may not take it in its first frame.
    if (dialog.focus_words) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(320);
    // A string has room for capacity() characters and a terminator, and the toolkit's buffer size
    // counts the terminator, hence the + 1.
    ImGui::InputTextWithHint("##words", logic::words_hint.data(), dialog.words.data(), dialog.words.capacity() + 1,
                             ImGuiInputTextFlags_CallbackResize, words_callback, &dialog.words);
    if (ImGui::IsItemActive()) dialog.focus_words = false;
    // Enter ends editing in a one-line field, but so do Tab, Escape and a click elsewhere. Only
    // the key check tells a request to search from merely leaving the field.
    const bool entered = ImGui::IsItemDeactivated() && enter_pressed();
    ImGui::SameLine();
    const bool clicked = ImGui::Button("Search");
    return entered || clicked;
}

void look_in_row(SearchDialog& dialog, const logic::GroupScope& group) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Look in");
    // The dialog stores what to leave out while the boxes show what to include, so the value is
    // flipped on the way in and again on the way back.
    auto box = [](const char* label, bool& skip) {
        ImGui::SameLine();
        bool ticked = !skip;
        if (ImGui::Checkbox(label, &ticked)) skip = !ticked;
    };
    box("Subject", dialog.skip_subject);
    box("Author", dialog.skip_author);
    box("Article text", dialog.skip_body);
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    // The radio buttons need an int, so the scope is edited in a copy and stored at the end: 0 for
    // all groups, 1 for the open group's server, 2 for the group itself.
    int scope = dialog.scope;
    ImGui::SameLine();
    ImGui::RadioButton("All groups", &scope, 0);
    if (group) {
        // Server and group names come from outside: the buttons carry ids
        // only and the names are drawn beside them.
        ImGui::SameLine();
        ImGui::RadioButton("##server", &scope, 1);
        ImGui::SameLine(0, ImGui::GetStyle().ItemInnerSpacing.x);
        const std::string on = "On " + group->first;
        ImGui::TextUnformatted(on.data(), on.data() + on.size());
        // The name is a separate item from its button, so a click on it has to select the scope
        // too.
        if (ImGui::IsItemClicked()) scope = 1;
        ImGui::SameLine();
        ImGui::RadioButton("##group", &scope, 2);
        ImGui::SameLine(0, ImGui::GetStyle().ItemInnerSpacing.x);
        ImGui::TextUnformatted(group->second.data(), group->second.data() + group->second.size());
        if (ImGui::IsItemClicked()) scope = 2;
    }
    dialog.scope = static_cast<std::uint8_t>(scope);
}

// Moves to the next column and draws the text 2 points down, which centres it in a row 4 points
// higher than a text line. The text is taken by its length and never as a format string.
void cell(std::string_view text) {
    ImGui::TableNextColumn();
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 2);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

struct Column {
    const char* id;
    const char* title;
    float first_width;  // 0: takes the width the others leave
    float least_width;
};
// In table order: keep_least_widths uses the toolkit's column number as an index here, and
// results_table fills its cells in the same sequence.
constexpr Column columns[] = {
    {"##group", "Group", 150, 60},
    {"##subject", "Subject", 0, 150},
    {"##from", "From", 150, 60},
    {"##date", "Date", 180, 60},
};

// The toolkit knows one least width for all columns: narrower fixed
// columns are widened back, and a Subject column squeezed below its least
// width takes it from the widest fixed column that can spare it. Works on
// the widths of the last frame, before this frame's layout is fixed.
void keep_least_widths() {
    ImGuiTable* table = ImGui::GetCurrentTable();
    // A table's first frame has no widths yet.
    if (table == nullptr || table->IsInitializing || table->MinColumnWidth <= 0) return;
    float subject_short = 0;
    int widest = -1;
    for (int n = 0; n < table->ColumnsCount; ++n) {
        const ImGuiTableColumn& column = table->Columns[n];
        const float least = columns[n].least_width;
        if (column.Flags & ImGuiTableColumnFlags_WidthStretch) {
            subject_short = std::max(0.0f, least - column.WidthGiven);
        } else if (column.WidthRequest < least) {
            // A column widened here is not considered as the widest, so it can't be asked to give
            // width up again in the same pass.
            ImGui::TableSetColumnWidth(n, least);
        } else if (widest < 0 || column.WidthRequest > table->Columns[widest].WidthRequest) {
            widest = n;
        }
    }
    // Say Subject was given 100 of its 150 and Date is widest at 180: 50 are missing, Date can
    // spare 120, so Date becomes 130. Had Date been 80, it would give only 20 and stop at 60. A
    // shortfall of up to 1 is ignored, so rounding does not move columns.
    if (subject_short > 1 && widest >= 0) {
        const float spare = table->Columns[widest].WidthRequest - columns[widest].least_width;
        if (spare > 0)
            ImGui::TableSetColumnWidth(widest, table->Columns[widest].WidthRequest - std::min(spare, subject_short));
    }
}

// Gives the clicked hit, if any.
const SearchHit* results_table(const std::vector<SearchHit>& hits) {
    const float row_height = ImGui::GetTextLineHeight() + 4;
    const float height = std::max(80.0f, ImGui::GetContentRegionAvail().y - 4);
    const SearchHit* clicked = nullptr;
    // Without vertical padding a row is exactly row_height high, the height the clipper is told.
    // Were they to differ, the clipper would pick the wrong rows while scrolling.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(ImGui::GetStyle().CellPadding.x, 0));
    if (begin_striped_table("##search_results", 4, height, ImGuiTableFlags_NoSavedSettings)) {
        ImGui::TableSetupScrollFreeze(0, 1);
        for (const Column& column : columns)
            ImGui::TableSetupColumn(column.id,
                                    column.first_width > 0 ? ImGuiTableColumnFlags_WidthFixed
                                                           : ImGuiTableColumnFlags_WidthStretch,
                                    column.first_width);
        // Must stand between the column setup and the first row, because that row fixes the layout
        // and widths can't be set after it.
        keep_least_widths();
        ImGui::TableNextRow(ImGuiTableRowFlags_Headers, row_height);
        for (const Column& column : columns) {
            ImGui::TableNextColumn();
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 2);
            strong_text(column.title);
        }
        ImGuiListClipper clipper;
        // The clipper steps through just the index ranges in view, so a list of 1000 hits costs
        // about a screenful of rows per frame.
        clipper.Begin(static_cast<int>(hits.size()), row_height);
        while (clipper.Step()) {
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                const SearchHit& hit = hits[static_cast<std::size_t>(i)];
                ImGui::TableNextRow(ImGuiTableRowFlags_None, row_height);
                ImGui::TableNextColumn();
                // The selectable has the same label in every row; the row number keeps their ids
                // apart.
                ImGui::PushID(i);
                // The whole row reacts to the pointer; the texts are drawn over it.
                const ImVec2 start = ImGui::GetCursorPos();
                if (ImGui::Selectable("##hit", false,
                                      ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap,
                                      ImVec2(0, row_height)))
                    clicked = &hit;
                ImGui::PopID();
                // Goes back to where the selectable began, so the group name lands on top of it
                // and not below.
                ImGui::SetCursorPos(ImVec2(start.x, start.y + 2));
                ImGui::TextUnformatted(hit.group.data(), hit.group.data() + hit.group.size());
                cell(hit.article.subject);
                cell(logic::from_text(hit));
                cell(datefmt::format_local_time(hit.article.date));
            }
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    // Points into the caller's vector, so it holds only until the hits change; contents copies
    // what it needs at once.
    return clicked;
}

// The window's content, top to bottom.
SearchAction contents(SearchDialog& dialog, const logic::GroupScope& group) {
    SearchAction action{SearchAction::None{}};
    const bool run = query_row(dialog);
    look_in_row(dialog, group);
    weak_text_wrapped(logic::help_text);
    // Without an open group, scopes 1 and 2 have nothing to refer to. This has to come before the
    // run below, so that a query is built with scope 0.
    if (!group) dialog.scope = 0;
    if (run) action = logic::run(dialog, group);
    ImGui::Separator();
    if (auto status = logic::status_text(dialog))
        ImGui::TextUnformatted(status->data(), status->data() + status->size());
    if (dialog.results && !dialog.results->empty())
        if (const SearchHit* hit = results_table(*dialog.results))
            action = {SearchAction::Open{hit->server, hit->group, hit->article.message_id}};
    return action;
}

}  // namespace

SearchAction show(UiHost&, SearchDialog& dialog, const logic::GroupScope& group) {
    SearchAction action{SearchAction::None{}};
    bool open = true;
    ImGui::SetNextWindowSize(ImVec2(760, 460), ImGuiCond_FirstUseEver);
    // Begin is false when the window is collapsed; the contents are then skipped and the action
    // stays None, but End is still required.
    if (ImGui::Begin("Search", &open)) action = contents(dialog, group);
    ImGui::End();
    if (!open) action = {SearchAction::Close{}};
    return action;
}

}  // namespace rv::gui::search_dialog
