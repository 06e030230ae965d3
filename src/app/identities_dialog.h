// The identities window's editing records and the From helpers the rest of the
// program uses to decide which identities can post and which articles are
// the user's own. The window itself is drawn by the window package.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/dialog_states.h"
#include "config/config.h"

namespace rv {

namespace identities_dialog {

// The window's state over the identities, the first one selected, with a
// message at its top.
IdentitiesDialog open(const std::vector<Identity>& identities, const std::filesystem::path& config_dir,
                      std::optional<std::string> prompt);

// (display name, address) of a From value: "Name <addr>" splits at the last
// angle brackets, the name losing surrounding quotes; anything else is all
// address.
std::pair<std::string, std::string> split_from(std::string_view from);

// Where an identity's signature file is: its path when absolute, else the
// settings folder joined with it.
std::filesystem::path signature_path(const std::filesystem::path& config_dir, const std::filesystem::path& file);

// The most a signature file may hold; bigger files are not signatures.
inline constexpr std::size_t signature_limit = 64 * 1024;

// The text of a signature file: only a regular file of at most
// signature_limit bytes is read (so that a pipe or a device never stalls the
// window), as UTF-8 with each malformed sequence replaced. None when the
// file cannot be read.
std::optional<std::string> read_signature_file(const std::filesystem::path& path);

// The From value of a display name and an address: the address alone
// without a name, the name in double quotes (its own quotes dropped) when it
// holds one of , ; " ( ) < > @ : [ ], else "name <address>". The address is
// taken as it is, empty too.
std::string join_from(std::string_view display_name, std::string_view address);

// What is wrong with identity i of the list, or none: a blank name, a name
// an earlier identity already has (byte for byte), an address without "@".
std::optional<std::string> validate(const std::vector<Identity>& identities, std::size_t i);

// Whether every identity passes validate.
bool all_valid(const std::vector<Identity>& identities);

// One entry of the Spelling list: its label and the language it stores
// (none: the group's or the settings' language).
struct SpellingChoice {
    std::string label;
    std::optional<std::string> language;

    bool operator==(const SpellingChoice&) const = default;
};

// "Default", then one entry per dictionary name, in the order given.
std::vector<SpellingChoice> spelling_choices(std::span<const std::string> dictionaries);

// The name "Add" gives: "Me" for the first identity, else "Identity n" with
// n the count after adding, counting on past names already taken.
std::string new_identity_name(const std::vector<Identity>& identities);

// The file name stem of an identity's signature: every character that is
// neither a letter or digit (of any script) nor "-" becomes "_"; "identity"
// for an empty name.
std::string signature_stem(std::string_view name);

// The default signature file of an identity named `name`, relative to the
// settings folder: "signatures/<stem>.txt", with "-2", "-3", ... before
// ".txt" while that file exists or another identity of the list already
// uses that path. The name always stays one file in that folder.
std::filesystem::path default_signature_file(std::string_view name, const std::vector<Identity>& identities,
                                             const std::filesystem::path& config_dir);

// Rebuilds the editing records when the identities changed since the window
// last saw them (an import, a settings apply), so that no record stands for
// an identity that is not there. Call at the start of every frame.
void follow_settings(IdentitiesDialog& dialog, const std::vector<Identity>& identities,
                     const std::filesystem::path& config_dir);
// Records the identities as the window leaves them. Call at the end of every frame.
void remember_settings(IdentitiesDialog& dialog, const std::vector<Identity>& identities);

// "Add": appends an identity with the next free name and an empty From, and
// an empty record; selects it and drops a pending confirmation. Not a
// change: the new identity can't pass validation before it has an address.
void add_identity(IdentitiesDialog& dialog, Config& config);

// Removes identity i and its record; servers and group settings that named
// it (exact name) fall back to the default identity. The selection is the
// caller's (the list-and-editor frame moves it).
void delete_identity(IdentitiesDialog& dialog, Config& config, std::size_t i);

// Moves identity i and its record to the front and selects it.
void make_default(IdentitiesDialog& dialog, Config& config, std::size_t i);

// Notes the references that name identity i (named `name` before any edit
// of this frame) now, for renames of it that follow.
void begin_rename(IdentitiesDialog& dialog, const Config& config, std::size_t i, std::string_view name);

// Identity i was renamed from `old_name`: the references noted by
// begin_rename for it (or, without such a note, every reference to
// `old_name`) get its new name.
void follow_rename(IdentitiesDialog& dialog, Config& config, std::size_t i, std::string_view old_name);

// "Your name" or "Email address" changed: the From becomes their join.
void set_from(Identity& identity, const IdentityEdit& edit);

// Reply-To or Organization typed: the text without surrounding white space,
// unset when that is empty.
void set_optional_text(std::optional<std::string>& field, std::string_view typed);

// The signature text changed: identity i gets its default signature file
// when it has none, and the file (folders made as needed) is replaced
// through a temporary file with the text, trailing white space removed,
// and one LF. A failed write is not reported: the path is set all the same.
void write_signature(Config& config, std::size_t i, std::string_view text, const std::filesystem::path& config_dir);

}  // namespace identities_dialog
}  // namespace rv
