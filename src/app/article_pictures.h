// The pictures and attachments of the open article: which attachments are
// pictures, the texts of the attachment buttons, file names that are safe
// to create, and saving or copying when the user asks. Names and bytes
// come from strangers: a file is only ever created anew (never through a
// link, never over an existing file) unless the user chose that very path
// in the save dialog, and a picture's claimed size is checked before it is
// decoded. app::article_pictures is declared with the article view
// (app/article_view.h), which caches its result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/article_view.h"
#include "message/binary.h"

namespace rv::app {

// The longest file name created, in bytes.
inline constexpr std::size_t file_name_limit = 255;

inline constexpr std::string_view copied_picture_text = "Copied the picture";
inline constexpr std::string_view unreadable_picture_text = "Couldn't read that picture";
inline constexpr std::string_view save_all_title = "Save all attachments in";
inline constexpr std::string_view save_as_title = "Save as";

// The five types shown as pictures (compared byte for byte).
bool is_picture_type(std::string_view mime_type);

// The image cache's name of attachment `index` of a message.
std::string picture_source(std::string_view message_id, std::size_t index, std::string_view name);

// "999 bytes", "1.0 KB", "976.6 KB", "1.0 MB".
std::string size_text(std::uint64_t bytes);
// The button's text: the file name and its size in brackets.
std::string attachment_label(const Attachment& attachment);
// The button's hover text: type, size, the damage note, "Click to save it".
std::string attachment_hover(const Attachment& attachment);
// "1 file", "3 files".
std::string plural(std::size_t count, std::string_view word);

// The part of `text` after the last `a` or `b` (all of it without either).
std::string_view rsplit_either_char(std::string_view text, char a, char b);
// A name that is safe as one file name on any desktop: the message
// package's one function, so every name from an article is cleaned alike.
using binary::safe_file_name;
// The first of "name", "stem (2).ext", "stem (3).ext"… in `folder` under
// which nothing exists yet (a link, even a broken one, counts as taken).
std::filesystem::path unique_file_path(const std::filesystem::path& folder, std::string_view name);

// Runs `one` for 0 … count−1 in order and collects the results, stopping
// at the first error, which is then the result.
template <class T, class F>
std::expected<std::vector<T>, std::error_code> collect_io_results(std::size_t count, F one) {
    std::vector<T> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::expected<T, std::error_code> r = one(i);
        if (!r) return std::unexpected(r.error());
        out.push_back(std::move(*r));
    }
    return out;
}

// Writes `data` into a new file in `folder` under the attachment's name made
// unique (exclusive creation that follows no link, never executable). A
// partly written file is removed. The path written.
std::expected<std::filesystem::path, std::error_code> create_unique_file(const std::filesystem::path& folder,
                                                                         std::string_view name, std::string_view data);
// Every attachment, in order, into new files in `folder`; the paths written,
// or the first error (the files written before it stay).
std::expected<std::vector<std::filesystem::path>, std::error_code> save_all_attachments(
    const std::filesystem::path& folder, const std::vector<Attachment>& attachments);
// Writes `data` to `path`, replacing what is there: the bytes go to a new
// file beside it that then takes the path's place, so a failed write leaves
// the old file whole.
std::expected<void, std::error_code> replace_file(const std::filesystem::path& path, std::string_view data);

// Where the save dialogs open: the remembered folder when it exists, else
// the user's Downloads folder when there is one, else none.
std::optional<std::filesystem::path> save_start_folder(const App& app);
// Makes `folder` the remembered one, saving the settings only on a change.
void remember_save_folder(App& app, const std::filesystem::path& folder);

// Carries out what was asked in the article view this frame: saving one
// attachment or all of them, or copying a picture to the clipboard.
void apply_attachment_action(App& app, const std::vector<Attachment>& attachments, const AttachmentAction& action);

}  // namespace rv::app
