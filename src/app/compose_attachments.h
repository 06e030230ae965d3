// The files a compose window sends with its post: reading a chosen or
// dropped file into an attachment, the labels and the large-total warning
// the window shows, the transport choice, and the attach button's file
// dialog. Headless; the drawing is in gui/compose_attachments.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/compose_window.h"
#include "message/binary.h"
#include "platform/file_dialogs.h"

namespace rv {

namespace compose {

// Totals above this many bytes get the warning of large_total_warning.
inline constexpr std::uint64_t large_total_bytes = 700 * 1024;

struct EncodingChoice {
    AttachmentEncoding encoding;
    std::string_view caption;
};

// The entries of the encoding combo, in order.
std::array<EncodingChoice, 2> attachment_encoding_choices();
// The caption of one choice ("MIME attachments" or "yEnc").
std::string_view encoding_caption(AttachmentEncoding encoding);

// "{name} ({size})", the size as binary::format_size writes it.
std::string attachment_label(const Attachment& attachment);

std::uint64_t total_size(const std::vector<Attachment>& attachments);

// The warning line under the attachments when their total is large; none
// when it is at most large_total_bytes.
std::optional<std::string> large_total_warning(const std::vector<Attachment>& attachments);

// The attachment name of a path: its last component as UTF-8 (invalid
// sequences replaced), or "attachment" when it has none.
std::string attachment_name(const std::filesystem::path& path);

// Reads one file whole into an attachment record. Only regular files are
// read: a pipe or a device would block the window or never end. Errors are
// "Couldn't read {path}: {reason}".
std::expected<Attachment, std::string> read_attachment(const std::filesystem::path& path);

// Reads `path` and appends it to `attachments`; on failure the list is
// unchanged and the error text is given.
std::optional<std::string> attach_path(std::vector<Attachment>& attachments, const std::filesystem::path& path);

// Attaches each path in order, going on past failures; gives the error of
// the last one that failed.
std::optional<std::string> attach_paths(std::vector<Attachment>& attachments,
                                        const std::vector<std::filesystem::path>& paths);

// The attach button: the multi-file dialog "Attach files", run on the
// calling thread until it closes, then attach_paths on the chosen files.
// Cancelling does nothing. A dialog that cannot be shown gives its reason.
std::optional<std::string> attach_from_dialog(std::vector<Attachment>& attachments, FileDialogs& dialogs);

// Removes the attachment at `index` (nothing when out of range).
void remove_attachment(std::vector<Attachment>& attachments, std::size_t index);

}  // namespace compose
}  // namespace rv
