// The spelling decorations of a compose window's text boxes on screen: the
// wavy lines under misspelled words, the entries of the right-click
// spelling menu and the content of the suggestion popup, and the boxes'
// stored states as the window's spelling logic reaches them.
#pragma once

#include <imgui.h>

#include <optional>
#include <string>
#include <vector>

#include "app/compose_spelling.h"
#include "app/ui_host.h"
#include "editor/layout.h"
#include "spell/tokenize.h"

namespace rv::gui::compose {

// The two boxes' states in the widget memory under their ids; a state made
// here is what the box itself would make on its first frame.
class EditorBoxes final : public TextBoxes {
public:
    EditorBoxes(WidgetMemory& memory, WidgetId subject, WidgetId body)
        : memory_(memory), subject_(subject), body_(body) {}

    editor::Editor* find(ComposeField field) override;
    editor::Editor& get(ComposeField field, std::string_view text) override;
    bool focused(ComposeField field) override;
    // Also brings the cursor into view when the box is next drawn.
    void focus(ComposeField field) override;

private:
    WidgetId id(ComposeField field) const { return field == ComposeField::Subject ? subject_ : body_; }
    WidgetMemory& memory_;
    WidgetId subject_;
    WidgetId body_;
};

// The boxes of a compose window.
EditorBoxes boxes_of(ComposeWindow& window, WidgetMemory& memory);

// A wavy line under every range but `leave_out`, over the laid-out text
// whose top-left corner is at `origin`.
void paint_misspelling_underlines(ImDrawList* painter, const editor::Layout& layout, const editor::TextBuffer& text,
                                  ImVec2 origin, const std::vector<tokenize::Range>& ranges,
                                  std::optional<tokenize::Range> leave_out, ImU32 colour);

// The spelling entries at the top of a text box's context menu: the
// suggestions in bold, "Add to dictionary", "Ignore", and a separator before
// the menu's own entries. Nothing without a target.
void spelling_menu(const std::optional<SpellingMenuTarget>& target, std::optional<SpellingChoice>& choice);

// The suggestion popup's content: every suggestion with "Add to dictionary",
// "Ignore" and the key hints when the search opened it; only the first
// suggestion and a hint to right-click when the pointer did.
void spelling_popup(const SpellingPopup& popup, std::optional<SpellingChoice>& choice);

}  // namespace rv::gui::compose
