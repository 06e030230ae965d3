/*
 * Turns paths on disk into in-memory attachments and produces the texts a compose window shows
 * about them. Paths chosen in the dialog pass from attach_from_dialog to attach_paths, which hands
 * each one to attach_path, and that appends what read_attachment returns. The caller owns the
 * attachment list, and no other state is kept here. The list grows only after a file was read to
 * its end. Failures come back as text in an optional, so an empty optional means success.
 */
#include "app/compose_attachments.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include <fmt/format.h>

#include "base/text.h"

namespace rv::compose {

std::array<EncodingChoice, 2> attachment_encoding_choices() {
    return {EncodingChoice{AttachmentEncoding::Mime, "MIME attachments"}, EncodingChoice{AttachmentEncoding::Yenc, "yEnc"}};
}

std::string_view encoding_caption(AttachmentEncoding encoding) {
    // Must stay in step with the captions in attachment_encoding_choices. A value other than Yenc
    // gets the MIME caption.
    return encoding == AttachmentEncoding::Yenc ? "yEnc" : "MIME attachments";
}

std::string attachment_label(const Attachment& attachment) {
    return fmt::format("{} ({})", attachment.name, binary::format_size(attachment.data.size()));
}

std::uint64_t total_size(const std::vector<Attachment>& attachments) {
    std::uint64_t total = 0;
    for (const auto& a : attachments) total += a.data.size();
    return total;
}

std::optional<std::string> large_total_warning(const std::vector<Attachment>& attachments) {
    const std::uint64_t total = total_size(attachments);
    // The limit itself is still quiet: 716800 bytes give no warning, 716801 do.
    if (total <= large_total_bytes) return std::nullopt;
    // Above the threshold the size is always at least 1000 bytes, so the
    // shared size text gives KB or MB exactly as wanted here.
    return fmt::format(
        "{} in all: many servers refuse posts over about 1 MB, and text groups often don't take attachments at all.",
        binary::format_size(total));
}

std::string attachment_name(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    // A path ending in a slash, such as "/a/b/", has an empty last component.
    if (name.empty()) return "attachment";
    return text::to_utf8_lossy(name);
}

namespace {

std::string read_error(const std::filesystem::path& path, std::string_view reason) {
    return fmt::format("Couldn't read {}: {}", path.string(), reason);
}

}  // namespace

std::expected<Attachment, std::string> read_attachment(const std::filesystem::path& path) {
    // Opened without waiting (a FIFO would otherwise block until a writer
    // comes) and checked on the open descriptor, so that what is read is the
    // regular file that was checked.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Returns before the closer exists, so close is not called on -1.
    if (fd < 0) return std::unexpected(read_error(path, std::strerror(errno)));
    // Closes the descriptor on every way out, exceptions included. The error texts below are built
    // before it runs, so close can't change the errno they report.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(read_error(path, std::strerror(errno)));
    // Opening a directory read-only succeeds, so it has to be caught here. EISDIR gives it the
    // system's own wording.
    if (S_ISDIR(st.st_mode)) return std::unexpected(read_error(path, std::strerror(EISDIR)));
    if (!S_ISREG(st.st_mode)) return std::unexpected(read_error(path, "not a regular file"));

    Attachment attachment;
    // reserve and append throw bad_alloc when memory runs out and length_error past the string's
    // maximum size. Both become an ordinary read error.
    try {
        std::string& data = attachment.data;
        // The size is only a hint: the file may change while it is read.
        if (st.st_size > 0) data.reserve(static_cast<std::size_t>(st.st_size));
        char buffer[65536];
        for (;;) {
            // With full reads, a 150000-byte file arrives as 65536, 65536 and 18928 bytes, then 0
            // for the end.
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            // A signal interrupted the read before it gave data, so the same read is simply
            // repeated.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return std::unexpected(read_error(path, std::strerror(errno)));
            if (n == 0) break;
            data.append(buffer, static_cast<std::size_t>(n));
        }
    } catch (const std::bad_alloc&) {
        return std::unexpected(read_error(path, std::strerror(ENOMEM)));
    } catch (const std::length_error&) {
        return std::unexpected(read_error(path, std::strerror(ENOMEM)));
    }
    // Set before the type is determined, since sniff_mime_type takes the name as well as the
    // bytes.
    attachment.name = attachment_name(path);
    attachment.mime_type = binary::sniff_mime_type(attachment.name, attachment.data);
    return attachment;
}

std::optional<std::string> attach_path(std::vector<Attachment>& attachments, const std::filesystem::path& path) {
    auto read = read_attachment(path);
    if (!read) return std::move(read.error());
    attachments.push_back(std::move(*read));
    return std::nullopt;
}

std::optional<std::string> attach_paths(std::vector<Attachment>& attachments,
                                        const std::vector<std::filesystem::path>& paths) {
    std::optional<std::string> last_error;
    for (const auto& path : paths) {
        // Assigned only on failure, so a later success doesn't wipe out an earlier error.
        if (auto error = attach_path(attachments, path)) last_error = std::move(error);
    }
    return last_error;
}

std::optional<std::string> attach_from_dialog(std::vector<Attachment>& attachments, FileDialogs& dialogs) {
    auto chosen = dialogs.open_files(OpenFilesRequest{.title = "Attach files", .start_folder = std::nullopt});
    if (!chosen) return fmt::format("Couldn't open the file dialog: {}", chosen.error().text());
    return attach_paths(attachments, *chosen);
}

void remove_attachment(std::vector<Attachment>& attachments, std::size_t index) {
    // erase needs an iterator to an existing element, so an index equal to the size is refused
    // too.
    if (index < attachments.size()) attachments.erase(attachments.begin() + static_cast<std::ptrdiff_t>(index));
}

}  // namespace rv::compose

namespace rv {

std::optional<std::string> ComposeWindow::attach_path(const std::filesystem::path& path) {
    // The qualifier is needed: a plain attach_path would find this member instead of the free
    // function.
    return compose::attach_path(attachments, path);
}

}  // namespace rv
