/*
 * Keeps the editing state of an identities window in step with the configuration, and converts
 * between stored values and the text a user types. Editing records and identities are parallel
 * lists: one index means the same identity in both, so adding, deleting and moving change both. A
 * frame starts with follow_settings, which rebuilds the records if the identities differ from the
 * remembered copy, and ends with remember_settings, which refreshes that copy. Servers and groups
 * refer to identities by name, so a rename takes begin_rename before the name changes and
 * follow_rename after it. Signature text lives in files of its own, written by write_signature.
 */
#include "app/identities_dialog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <tuple>

#include <fmt/format.h>

#include "app/text_helpers.h"
#include "base/text.h"
#include "config/file_util.h"
#include "message/binary.h"

namespace rv {

// Declared with the settings records; it needs the From helpers below.
bool Identity::is_usable() const {
    // The same name and address tests as in validate, but without the duplicate check, since one
    // identity can't see the rest of the list.
    return !text::trim(name).empty() && identities_dialog::split_from(from).second.find('@') != std::string::npos;
}

IdentityEdit IdentityEdit::from_identity(const Identity& identity, const std::filesystem::path& config_dir) {
    IdentityEdit edit;
    std::tie(edit.display_name, edit.address) = identities_dialog::split_from(identity.from);
    // An unreadable or oversized file leaves the signature empty. Trailing white space goes
    // because write_signature adds its own line end, so "Hello\n" on disk is edited as "Hello".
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
    // Remembering the list here keeps the first follow_settings from rebuilding records that were
    // just made.
    dialog.seen = identities;
    return dialog;
}

std::pair<std::string, std::string> split_from(std::string_view from) {
    std::string_view t = text::trim(from);
    auto open = t.rfind('<');
    auto close = t.rfind('>');
    // Checking the order also protects the length below: with "a> <b" the subtraction close - open
    // - 1 would wrap around. Such a value comes back whole as the address.
    if (open == std::string_view::npos || close == std::string_view::npos || open > close) return {"", std::string(t)};
    std::string_view name = text::trim(t.substr(0, open));
    while (!name.empty() && name.front() == '"') name.remove_prefix(1);
    while (!name.empty() && name.back() == '"') name.remove_suffix(1);
    // Searching from the end lets the name hold brackets itself, and text after the last ">" is
    // dropped. "me@x <nobody>" gives the name "me@x" and the address "nobody".
    return {std::string(name), std::string(text::trim(t.substr(open + 1, close - open - 1)))};
}

std::filesystem::path signature_path(const std::filesystem::path& config_dir, const std::filesystem::path& file) {
    return file.is_absolute() ? file : config_dir / file;
}

// The system call is written ::open because this namespace has an open of its own that would hide
// it.
std::optional<std::string> read_signature_file(const std::filesystem::path& path) {
    // Opened without waiting and checked on the open descriptor, so that what
    // is read is the regular file that was checked.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // Closes the descriptor on every way out, the early returns included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<std::uintmax_t>(st.st_size) > signature_limit)
        return std::nullopt;
    // One byte more than the limit, so that a file that grew can be told from one of exactly 65536
    // bytes: only the former can bring the count to 65537.
    std::string bytes(signature_limit + 1, '\0');
    std::size_t got = 0;
    // A read may return less than was asked for, so it repeats until the end of the file or a full
    // buffer. A call interrupted by a signal is tried again.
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

std::string join_from(std::string_view display_name, std::string_view address) {
    const std::string_view name = text::trim(display_name);
    const std::string_view addr = text::trim(address);
    if (name.empty()) return std::string(addr);
    // A double quote is in this set too, so a name with quotes always takes the quoted form below,
    // where its own are dropped.
    constexpr std::string_view specials = ",;\"()<>@:[]";
    if (name.find_first_of(specials) == std::string_view::npos) return fmt::format("{} <{}>", name, addr);
    std::string unquoted;
    for (char c : name)
        if (c != '"') unquoted += c;
    return fmt::format("\"{}\" <{}>", unquoted, addr);
}

std::optional<std::string> validate(const std::vector<Identity>& identities, std::size_t i) {
    if (i >= identities.size()) return std::nullopt;
    const Identity& identity = identities[i];
    // The order of the checks decides which message shows when several apply: name, then
    // duplicate, then address.
    if (text::trim(identity.name).empty()) return "Give this identity a name (it's how you pick it).";
    // Only earlier identities are compared, so of two with the same name the second gets the
    // message and the first passes.
    for (std::size_t j = 0; j < i; ++j)
        if (identities[j].name == identity.name)
            return fmt::format("There's already an identity called \"{}\".", identity.name);
    if (split_from(identity.from).second.find('@') == std::string::npos) return "Fill in your email address.";
    return std::nullopt;
}

bool all_valid(const std::vector<Identity>& identities) {
    for (std::size_t i = 0; i < identities.size(); ++i)
        if (validate(identities, i)) return false;
    return true;
}

std::vector<SpellingChoice> spelling_choices(std::span<const std::string> dictionaries) {
    std::vector<SpellingChoice> choices;
    choices.reserve(dictionaries.size() + 1);
    choices.push_back({"Default", std::nullopt});
    for (const auto& name : dictionaries) choices.push_back({name, name});
    return choices;
}

std::string new_identity_name(const std::vector<Identity>& identities) {
    auto taken = [&](const std::string& name) {
        return std::any_of(identities.begin(), identities.end(), [&](const Identity& i) { return i.name == name; });
    };
    // Ends after at most one try more than there are identities, as the candidates all differ.
    // With "Me" and "Identity 3" it starts at 3, finds that taken and returns "Identity 4".
    for (std::size_t n = identities.size() + 1;; ++n) {
        std::string candidate = n == 1 ? std::string("Me") : fmt::format("Identity {}", n);
        if (!taken(candidate)) return candidate;
    }
}

std::string signature_stem(std::string_view name) {
    if (name.empty()) return "identity";
    return app::name_to_file_stem(name);
}

namespace {

// Folder of the signature files inside the settings folder.
constexpr std::string_view signatures_folder = "signatures";

// A stem longer than a file name may be is cut at a character boundary,
// leaving room for a number and ".txt".
constexpr std::size_t stem_limit = 200;

// Walks the text one character at a time and keeps the last end that fits. With 199 ASCII letters
// and then a two-byte "Ö", the position goes from 199 to 201, so the cut is at 199 and no
// character is split.
std::string cut_stem(std::string stem) {
    if (stem.size() <= stem_limit) return stem;
    std::size_t end = 0;
    std::size_t pos = 0;
    while (pos < stem.size()) {
        text::next_scalar(stem, pos);
        if (pos > stem_limit) break;
        end = pos;
    }
    stem.resize(end);
    return stem;
}

}  // namespace

std::filesystem::path default_signature_file(std::string_view name, const std::vector<Identity>& identities,
                                             const std::filesystem::path& config_dir) {
    const std::string stem = cut_stem(signature_stem(name));
    for (unsigned n = 1;; ++n) {
        const std::string suffix = n == 1 ? std::string() : fmt::format("-{}", n);
        // The safe-name step keeps the file a plain name of this folder on
        // every system (a device name such as CON gets a leading "_").
        const std::filesystem::path relative =
            std::filesystem::path(signatures_folder) / binary::safe_file_name(stem + suffix + ".txt");
        // Both sides are normalized before comparing, so that "signatures/./a.txt" and
        // "signatures/a.txt" count as one file. This compares the text of the paths and doesn't
        // resolve links.
        const std::filesystem::path full = (config_dir / relative).lexically_normal();
        const bool used = std::any_of(identities.begin(), identities.end(), [&](const Identity& i) {
            return i.signature_file && signature_path(config_dir, *i.signature_file).lexically_normal() == full;
        });
        std::error_code ec;
        // symlink_status looks at the link itself, so a dangling link also counts as taken. With
        // the error code it doesn't throw, and a path whose status can't be found out counts as
        // free.
        if (!used && !std::filesystem::exists(std::filesystem::symlink_status(full, ec))) return relative;
    }
}

void follow_settings(IdentitiesDialog& dialog, const std::vector<Identity>& identities,
                     const std::filesystem::path& config_dir) {
    // The size is compared as well, so records that are out of step are rebuilt even when the
    // identities are unchanged.
    if (dialog.seen == identities && dialog.edits.size() == identities.size()) return;
    dialog.edits.clear();
    for (const auto& identity : identities) dialog.edits.push_back(IdentityEdit::from_identity(identity, config_dir));
    // The note holds an index into the old list, which may now be a different identity.
    dialog.renaming.reset();
    dialog.seen = identities;
}

void remember_settings(IdentitiesDialog& dialog, const std::vector<Identity>& identities) {
    // Compares first, so a frame without changes copies nothing.
    if (dialog.seen != identities) dialog.seen = identities;
}

void add_identity(IdentitiesDialog& dialog, Config& config) {
    Identity identity;
    identity.name = new_identity_name(config.identity);
    config.identity.push_back(std::move(identity));
    dialog.edits.emplace_back();
    dialog.selected = config.identity.size() - 1;
    dialog.confirm_delete = false;
    dialog.renaming.reset();
}

void delete_identity(IdentitiesDialog& dialog, Config& config, std::size_t i) {
    if (i >= config.identity.size()) return;
    // A copy, because the erase below destroys or overwrites the string it came from.
    const std::string name = config.identity[i].name;
    config.identity.erase(config.identity.begin() + static_cast<std::ptrdiff_t>(i));
    if (i < dialog.edits.size()) dialog.edits.erase(dialog.edits.begin() + static_cast<std::ptrdiff_t>(i));
    dialog.renaming.reset();
    // An unset reference never equals a name, so only explicit references are cleared.
    for (auto& server : config.server) {
        if (server.identity == name) server.identity.reset();
        for (auto& [group_name, group] : server.group)
            if (group.identity == name) group.identity.reset();
    }
}

void make_default(IdentitiesDialog& dialog, Config& config, std::size_t i) {
    if (i == 0 || i >= config.identity.size()) return;
    // Rotating the range 0 to i brings i to the front and moves the others back by one in their
    // order: A, B, C with i = 2 becomes C, A, B. References go by name and need no change.
    std::rotate(config.identity.begin(), config.identity.begin() + static_cast<std::ptrdiff_t>(i),
                config.identity.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    if (i < dialog.edits.size())
        std::rotate(dialog.edits.begin(), dialog.edits.begin() + static_cast<std::ptrdiff_t>(i),
                    dialog.edits.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    dialog.selected = 0;
    dialog.renaming.reset();
}

void begin_rename(IdentitiesDialog& dialog, const Config& config, std::size_t i, std::string_view name) {
    if (i >= config.identity.size()) return;
    // The places are noted by server and group name, not by pointer, and replace any earlier note.
    // Without them, a name that passes through another identity's name while being typed would mix
    // up the references of both.
    IdentityRename rename;
    rename.index = i;
    for (const auto& server : config.server) {
        if (server.identity == name) rename.servers.push_back(server.name);
        for (const auto& [group_name, group] : server.group)
            if (group.identity == name) rename.groups.emplace_back(server.name, group_name);
    }
    dialog.renaming = std::move(rename);
}

void follow_rename(IdentitiesDialog& dialog, Config& config, std::size_t i, std::string_view old_name) {
    if (i >= config.identity.size()) return;
    const std::string& new_name = config.identity[i].name;
    if (new_name == old_name) return;
    if (!dialog.renaming || dialog.renaming->index != i) {
        // Renamed without a note (the name set some other way): the
        // references to the old name are this identity's.
        dialog.renaming.reset();
        for (auto& server : config.server) {
            if (server.identity == old_name) server.identity = new_name;
            for (auto& [group_name, group] : server.group)
                if (group.identity == old_name) group.identity = new_name;
        }
        return;
    }
    // The note stays in place afterwards, so the next keystroke can follow the same references.
    const IdentityRename& rename = *dialog.renaming;
    for (auto& server : config.server) {
        // Server names can repeat in a settings file being fixed; every
        // server of a noted name that still names the old one follows.
        const bool noted = std::find(rename.servers.begin(), rename.servers.end(), server.name) != rename.servers.end();
        // The old name must still match, so a noted server that was since given another identity
        // is left alone. An empty new name is stored as empty text rather than unset, which lets
        // the next rename find it again.
        if (noted && server.identity == old_name) server.identity = new_name;
        for (auto& [group_name, group] : server.group) {
            const bool group_noted = std::find(rename.groups.begin(), rename.groups.end(),
                                               std::pair<std::string, std::string>(server.name, group_name)) !=
                                     rename.groups.end();
            if (group_noted && group.identity == old_name) group.identity = new_name;
        }
    }
}

void set_from(Identity& identity, const IdentityEdit& edit) {
    identity.from = join_from(edit.display_name, edit.address);
}

void set_optional_text(std::optional<std::string>& field, std::string_view typed) {
    const std::string_view trimmed = text::trim(typed);
    if (trimmed.empty()) field.reset();
    else field = std::string(trimmed);
}

// Although the parameter is also called text, text:: still means the namespace, as a name before
// :: is never looked up as a variable.
void write_signature(Config& config, std::size_t i, std::string_view text, const std::filesystem::path& config_dir) {
    // The file is chosen only while none is set, so a later rename of the identity keeps writing
    // to the same path.
    if (i >= config.identity.size()) return;
    Identity& identity = config.identity[i];
    if (!identity.signature_file)
        identity.signature_file = default_signature_file(identity.name, config.identity, config_dir);
    const std::filesystem::path path = signature_path(config_dir, *identity.signature_file);
    std::string content(text::trim_end(text));
    // Added even when nothing is left after trimming, so an emptied signature is a file with a
    // single line end.
    content += '\n';
    // A temporary file beside it, then a rename: a crash never leaves half a signature.
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    (void)file_util::write_file_replacing(path, content, temporary);
}

}  // namespace identities_dialog
}  // namespace rv
