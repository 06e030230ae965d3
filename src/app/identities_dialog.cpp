#include "app/identities_dialog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <tuple>

#include "base/text.h"

namespace rv {

// Declared with the settings records; it needs the From helpers below.
bool Identity::is_usable() const {
    return !text::trim(name).empty() && identities_dialog::split_from(from).second.find('@') != std::string::npos;
}

IdentityEdit IdentityEdit::from_identity(const Identity& identity, const std::filesystem::path& config_dir) {
    IdentityEdit edit;
    std::tie(edit.display_name, edit.address) = identities_dialog::split_from(identity.from);
    if (identity.signature_file)
        if (auto text = identities_dialog::read_signature_file(
                identities_dialog::signature_path(config_dir, *identity.signature_file)))
            edit.signature = std::string(text::trim_end(*text));
    return edit;
}

namespace identities_dialog {

IdentitiesDialog open(const std::vector<Identity>& identities, const std::filesystem::path& config_dir,
                      std::optional<std::string> prompt) {
    IdentitiesDialog dialog;
    dialog.edits.reserve(identities.size());
    for (const auto& identity : identities) dialog.edits.push_back(IdentityEdit::from_identity(identity, config_dir));
    dialog.prompt = std::move(prompt);
    return dialog;
}

std::pair<std::string, std::string> split_from(std::string_view from) {
    std::string_view t = text::trim(from);
    auto open = t.rfind('<');
    auto close = t.rfind('>');
    if (open == std::string_view::npos || close == std::string_view::npos || open > close) return {"", std::string(t)};
    std::string_view name = text::trim(t.substr(0, open));
    while (!name.empty() && name.front() == '"') name.remove_prefix(1);
    while (!name.empty() && name.back() == '"') name.remove_suffix(1);
    return {std::string(name), std::string(text::trim(t.substr(open + 1, close - open - 1)))};
}

std::filesystem::path signature_path(const std::filesystem::path& config_dir, const std::filesystem::path& file) {
    return file.is_absolute() ? file : config_dir / file;
}

std::optional<std::string> read_signature_file(const std::filesystem::path& path) {
    // Opened without waiting and checked on the open descriptor, so that what
    // is read is the regular file that was checked.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<std::uintmax_t>(st.st_size) > signature_limit)
        return std::nullopt;
    std::string bytes(signature_limit + 1, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        auto n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    // The file grew past the limit after it was checked.
    if (got > signature_limit) return std::nullopt;
    bytes.resize(got);
    return text::to_utf8_lossy(bytes);
}

}  // namespace identities_dialog
}  // namespace rv
