// The "Attach" row of a compose window: the attached files with their sizes
// and remove buttons, the attach button, the transport combo and the
// warning about a large total.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/compose_attachments.h"
#include "gui/compose_window.h"
#include "platform/file_dialogs.h"

namespace rv::gui::compose {

struct AttachmentOptions {
    std::optional<std::size_t> remove;  // the "x" of this attachment was clicked
    bool attach_clicked = false;        // "Attach file…" was clicked
};

// One wrapping row: "{name} ({size})" with its "x" per attachment, the
// attach button, and while files are attached "as" with the transport
// combo (which changes `encoding` directly). Widget ids are made from `id`,
// the compose window's own.
AttachmentOptions attachment_options(ImGuiID id, const std::vector<Attachment>& attachments,
                                     AttachmentEncoding& encoding);

// The whole row, every frame: the options, the large-total warning, then
// the removal or the file dialog they asked for (no dialog: the button does
// nothing). The dialog runs here and holds the frame until it closes. Gives
// the text of the last file that could not be attached (or of a dialog that
// could not be shown); the caller shows it as the window's failed send state.
std::optional<std::string> attachments_panel(ImGuiID id, std::vector<Attachment>& attachments,
                                             AttachmentEncoding& encoding, FileDialogs* dialogs);

// The compose window's own pieces (declared with the window's drawing in
// gui/compose_window.h): attachments_panel(window, host, inputs) draws the
// row for the window and shows a failure as its send state;
// attach_dropped_files(window, host) attaches what was dropped on it.

}  // namespace rv::gui::compose
