/*
 * Handles the attachments of an article: which ones are pictures, how they are labelled, and how
 * they are copied or saved. apply_attachment_action is where a click arrives, and it runs the
 * dialogs and reports the outcome as a notice or a status text. Saving all goes through
 * create_unique_file, which picks a new name instead of overwriting, while saving one goes through
 * replace_file, which swaps the finished file into the chosen place. Both write through
 * fill_new_file, so a failed write leaves no partial file under the target name. The save folder
 * is remembered after a successful save.
 */
#include "app/article_pictures.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <memory>
#include <fmt/format.h>

#include "app/picture_decode.h"
#include "app/settings_changes.h"
#include "base/text.h"
#include "platform/known_folders.h"

namespace rv {

namespace app {

namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 5> picture_types = {"image/jpeg", "image/webp", "image/png", "image/gif",
                                                           "image/bmp"};

// Must be called straight after the failing system call, since a later call may overwrite errno.
std::error_code last_error() { return {errno, std::generic_category()}; }

// The longest start of `text` of at most `limit` bytes that ends at a
// character boundary.
std::string_view cut_at_char(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the end moves back until the first
    // byte cut off starts one. "aé" has three bytes: with limit 2, text[2] is a continuation byte,
    // so the end becomes 1 and "a" is left. Reading text[end] stays in range because the text is
    // longer than the limit here.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// stem + suffix + ext within the limit: the stem is shortened first; an
// extension that leaves no room for any stem is cut with the rest (the
// suffix is always kept whole).
std::string fit_name(std::string_view stem, std::string_view suffix, std::string_view ext) {
    if (stem.size() + suffix.size() + ext.size() <= file_name_limit)
        return std::string(stem) + std::string(suffix) + std::string(ext);
    // If the limit were 10, "picture" with " (2)" and ".png" would leave 10 - 4 - 4 = 2 bytes for
    // the stem and give "pi (2).png".
    if (suffix.size() + ext.size() < file_name_limit) {
        const std::string_view kept = cut_at_char(stem, file_name_limit - suffix.size() - ext.size());
        // The stem can come out empty even with some room left, when its first character needs
        // more bytes than there are. The name is then built the other way below.
        if (!kept.empty()) return std::string(kept) + std::string(suffix) + std::string(ext);
    }
    const std::string whole = std::string(stem) + std::string(ext);
    // The suffix goes last here, after what is left of stem and extension. Keeping it whole
    // matters because it is what makes one candidate differ from the next.
    return std::string(cut_at_char(whole, file_name_limit - suffix.size())) + std::string(suffix);
}

std::pair<std::string_view, std::string_view> split_extension(std::string_view name) {
    // Splits at the last dot, which stays with the extension: "a.tar.gz" becomes "a.tar" and
    // ".gz", so the number goes in as "a.tar (2).gz".
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {name, {}};
    return {name.substr(0, dot), name.substr(dot)};
}

// The k-th candidate for a safe name: the name itself, then "stem (k).ext".
std::string candidate_name(std::string_view safe, std::uint64_t k) {
    if (k <= 1) return std::string(safe);
    const auto [stem, ext] = split_extension(safe);
    return fit_name(stem, " (" + std::to_string(k) + ")", ext);
}

bool taken(const fs::path& path) {
    std::error_code ec;
    // The link itself is examined and not its target, so a dangling symbolic link counts as taken.
    // A path that can't be examined counts as free, so the search for a name ends and creating the
    // file reports the error.
    return fs::exists(fs::symlink_status(path, ec));
}

std::expected<void, std::error_code> write_all(int fd, std::string_view data) {
    // write may accept fewer bytes than asked, so the loop continues with the rest. An
    // interruption by a signal is retried and not treated as a failure.
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Writes and closes a freshly created file; on failure it is removed.
std::expected<void, std::error_code> fill_new_file(int fd, const fs::path& path, std::string_view data, bool sync) {
    // The first error is the one reported. The descriptor is closed in every case, so callers must
    // not use or close it afterwards.
    auto written = write_all(fd, data);
    if (written && sync && ::fsync(fd) != 0) written = std::unexpected(last_error());
    // Closing can still report a failed write, so its result counts, unless an earlier error is
    // already held.
    if (::close(fd) != 0 && written) written = std::unexpected(last_error());
    if (!written) ::unlink(path.c_str());
    return written;
}

// O_EXCL makes opening fail when the name exists, symbolic links included. The file is therefore
// new, and removing it after a failed write can't delete somebody else's.
constexpr int new_file_flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
// Read and write for whoever the user's umask allows; never executable.
constexpr mode_t new_file_mode = 0666;

}  // namespace

bool is_picture_type(std::string_view mime_type) {
    // Compares the whole string and its case, so "IMAGE/PNG" and "image/png; name=a.png" are not
    // pictures here.
    for (std::string_view t : picture_types)
        if (t == mime_type) return true;
    return false;
}

std::string picture_source(std::string_view message_id, std::size_t index, std::string_view name) {
    // The index keeps two attachments of one message apart even when they have the same name.
    return fmt::format("bytes://{}/{}/{}", message_id, index, safe_file_name(name));
}

std::vector<std::optional<ArticlePicture>> article_pictures(std::string_view message_id,
                                                            const std::vector<Attachment>& attachments) {
    // The result has one slot for each attachment, empty for those that aren't pictures, so an
    // index means the same in both lists.
    std::vector<std::optional<ArticlePicture>> out(attachments.size());
    for (std::size_t i = 0; i < attachments.size(); ++i) {
        const Attachment& a = attachments[i];
        if (!is_picture_type(a.mime_type)) continue;
        // The picture holds its own shared copy of the bytes and doesn't depend on the attachment
        // list staying alive.
        out[i] = ArticlePicture{picture_source(message_id, i, a.name), std::make_shared<const std::string>(a.data)};
    }
    return out;
}

std::string size_text(std::uint64_t bytes) {
    // The unit changes at powers of ten but the division uses powers of two, which keeps the
    // number below 1000 for KB: 999999 bytes give "976.6 KB", and 1000000 give "1.0 MB".
    if (bytes <= 999) return fmt::format("{} bytes", bytes);
    if (bytes <= 999999) return fmt::format("{:.1f} KB", static_cast<double>(bytes) / 1024.0);
    return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1048576.0);
}

std::string attachment_label(const Attachment& attachment) {
    return attachment.name + " (" + size_text(attachment.data.size()) + ")";
}

std::string attachment_hover(const Attachment& attachment) {
    std::string out = attachment.mime_type + ", " + size_text(attachment.data.size());
    if (attachment.damage) out += "\nMay be damaged: " + *attachment.damage;
    out += "\nClick to save it";
    return out;
}

std::string plural(std::size_t count, std::string_view word) {
    if (count == 1) return "1 " + std::string(word);
    return fmt::format("{} {}s", count, word);
}

std::string_view rsplit_either_char(std::string_view text, char a, char b) {
    // The braces build a two-character set, and the last occurrence of either one counts. Without
    // a match the whole text is returned.
    const std::size_t at = text.find_last_of(std::string{a, b});
    return at == std::string_view::npos ? text : text.substr(at + 1);
}

// Nothing is created, so the name is free just at the time of the check. create_unique_file also
// claims it.
fs::path unique_file_path(const fs::path& folder, std::string_view name) {
    const std::string safe = safe_file_name(name);
    for (std::uint64_t k = 1;; ++k) {
        fs::path candidate = folder / candidate_name(safe, k);
        if (!taken(candidate)) return candidate;
    }
}

std::expected<fs::path, std::error_code> create_unique_file(const fs::path& folder, std::string_view name,
                                                            std::string_view data) {
    const std::string safe = safe_file_name(name);
    // A name found free may be taken before it is created; the exclusive
    // creation then fails and the next name is tried.
    for (std::uint64_t k = 1;; ++k) {
        const fs::path path = folder / candidate_name(safe, k);
        if (taken(path)) continue;
        const int fd = ::open(path.c_str(), new_file_flags, new_file_mode);
        if (fd < 0) {
            // Another process took the name after the check, so the next number is tried. Any
            // other error would meet each further name as well and ends the search.
            if (errno == EEXIST) continue;
            return std::unexpected(last_error());
        }
        if (auto written = fill_new_file(fd, path, data, false); !written) return std::unexpected(written.error());
        return path;
    }
}

std::expected<std::vector<fs::path>, std::error_code> save_all_attachments(const fs::path& folder,
                                                                           const std::vector<Attachment>& attachments) {
    // Each call creates its file before returning, so attachments that share a name get different
    // numbers, such as "a.png" and "a (2).png".
    return collect_io_results<fs::path>(attachments.size(), [&](std::size_t i) {
        return create_unique_file(folder, attachments[i].name, attachments[i].data);
    });
}

std::expected<void, std::error_code> replace_file(const fs::path& path, std::string_view data) {
    // Shared by all calls in the process. Together with the process id it keeps temporary names
    // apart, also between threads.
    static std::atomic<unsigned> counter{0};
    // A bare file name has no parent path, so the temporary file goes into the current folder.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const std::string base = path.filename().string();
    // A file already there keeps its permissions, less any execute bits.
    struct stat old {};
    const bool had_file = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    for (int attempt = 0;; ++attempt) {
        // The temporary file is in the target's own folder because rename can't move between file
        // systems. Cutting the name to 200 bytes leaves room for the dots, the two numbers and the
        // ending.
        const fs::path temp = folder / fmt::format(".{}.{}-{}.tmp", std::string(cut_at_char(base, 200)), ::getpid(),
                                                   counter.fetch_add(1));
        const int fd = ::open(temp.c_str(), new_file_flags, new_file_mode);
        if (fd < 0) {
            // The counter has moved on, so the next attempt uses another name. The bound keeps a
            // persistent clash from looping forever.
            if (errno == EEXIST && attempt < 100) continue;
            return std::unexpected(last_error());
        }
        // Set explicitly because the umask applied when the file was created: an old mode of 0755
        // becomes 0644. A failure is ignored, as the contents matter more than the mode.
        if (had_file) (void)::fchmod(fd, old.st_mode & 0666);
        // The data is synced before the rename, so the old file isn't replaced by one whose
        // contents haven't reached the disk. On failure the temporary file is already removed.
        if (auto written = fill_new_file(fd, temp, data, true); !written) return written;
        if (::rename(temp.c_str(), path.c_str()) != 0) {
            // Keeps the rename error before unlink can change errno.
            const std::error_code ec = last_error();
            ::unlink(temp.c_str());
            return std::unexpected(ec);
        }
        return {};
    }
}

std::optional<fs::path> save_start_folder(const App& app) {
    std::error_code ec;
    // The remembered folder may have been deleted or unmounted since, so it is checked each time.
    // With the error code given, a failed check moves on to the downloads folder instead of
    // throwing.
    if (const auto& remembered = app.config.ui.save_folder; remembered && fs::is_directory(*remembered, ec))
        return *remembered;
    if (auto downloads = known_folders::downloads(); downloads && fs::is_directory(*downloads, ec)) return downloads;
    return std::nullopt;
}

void remember_save_folder(App& app, const fs::path& folder) {
    // Saving to the same folder again doesn't rewrite the configuration.
    if (app.config.ui.save_folder && *app.config.ui.save_folder == folder) return;
    app.config.ui.save_folder = folder;
    save_config(app);
}

void apply_attachment_action(App& app, const std::vector<Attachment>& attachments, const AttachmentAction& action) {
    if (!app.open_article) return;
    if (const auto* copy = std::get_if<AttachmentAction::CopyPicture>(&action.value)) {
        if (copy->index >= attachments.size()) {
            add_notice(app, std::string(unreadable_picture_text));
            return;
        }
        // Decoded at full size, which may take long: off the main thread,
        // the answer handled in a later frame.
        auto bytes = std::make_shared<const std::string>(attachments[copy->index].data);
        app.background.submit([bytes] { return decode_picture(*bytes); },
                              [&app](std::optional<RgbaImage> image) {
                                  if (!image) {
                                      add_notice(app, std::string(unreadable_picture_text));
                                      return;
                                  }
                                  auto copied =
                                      app.clipboard ? app.clipboard->set_image(*image) : clipboard::set_image(*image);
                                  if (!copied) {
                                      add_notice(app, fmt::format("Couldn't copy the picture: {}", copied.error().text()));
                                      return;
                                  }
                                  set_status(app, std::string(copied_picture_text));
                              });
        return;
    }
    if (std::holds_alternative<AttachmentAction::SaveAll>(action.value)) {
        auto chosen = app.file_dialogs->choose_folder(ChooseFolderRequest{std::string(save_all_title), save_start_folder(app)});
        if (!chosen) {
            add_notice(app, fmt::format("Couldn't open the folder dialog: {}", chosen.error().text()));
            return;
        }
        // There are two layers: the outer one failed above when the dialog couldn't open, and an
        // empty inner one means the user cancelled, which needs no message.
        if (!*chosen) return;
        const fs::path& folder = **chosen;
        auto saved = save_all_attachments(folder, attachments);
        if (!saved) {
            add_notice(app, fmt::format("Couldn't save in {}: {}", folder.string(), saved.error().message()));
            return;
        }
        set_status(app, fmt::format("Saved {} in {}", plural(saved->size(), "file"), folder.string()));
        remember_save_folder(app, folder);
        return;
    }
    // The other two actions have returned by now, so Save is what remains. A new kind of action
    // must be handled above this line, or std::get throws.
    const auto& save = std::get<AttachmentAction::Save>(action.value);
    if (save.index >= attachments.size()) return;
    const Attachment& attachment = attachments[save.index];
    auto chosen = app.file_dialogs->save_file(
        SaveFileRequest{std::string(save_as_title), save_start_folder(app), safe_file_name(attachment.name)});
    if (!chosen) {
        add_notice(app, fmt::format("Couldn't open the save dialog: {}", chosen.error().text()));
        return;
    }
    if (!*chosen) return;
    const fs::path& path = **chosen;
    // Replaces an existing file, as the user picked this exact path in the save dialog.
    if (auto written = replace_file(path, attachment.data); !written) {
        add_notice(app, fmt::format("Couldn't save {}: {}", path.string(), written.error().message()));
        return;
    }
    set_status(app, fmt::format("Saved {}", path.string()));
    // A path without a folder part would store an empty folder, so the remembered one is kept.
    if (path.has_parent_path()) remember_save_folder(app, path.parent_path());
}

}  // namespace app

}  // namespace rv
