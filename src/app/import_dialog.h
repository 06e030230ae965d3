// The "Import from XanaNews" window's state and everything an import does
// to the program: merging servers and identities into a copy of the
// settings, writing signature files, storing passwords, validating and
// saving, adding filters and bozo-bin entries, and asking the servers for
// headers. Every step reports one plain line; what can't be carried over is
// a note, never an error, and nothing the user already has is overwritten.
//
// Headless: the window's drawing is gui/import_dialog.h.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "config/config.h"
#include "core/messages.h"
#include "filters/filters.h"
#include "import/xananews.h"
#include "platform/credential_store.h"

namespace rv {

class App;

// What the window reports each frame.
enum class ImportAction { None = 0, Close = 1, Import = 2, ReadRegistry = 3, ReadFile = 4 };

struct ImportDialog {
    struct NotRead {
        bool operator==(const NotRead&) const = default;
    };
    // Not read, the text of a failed reading, or a successful reading.
    using ReadResult = std::variant<NotRead, std::string, ImportedSettings>;

    std::string path;  // the export-file box, as typed
    std::optional<std::vector<std::string>> report;
    ReadResult read_result = NotRead{};
    bool mark_read = true;
    // While a reading runs off the main thread, what it does ("Reading …").
    std::optional<std::string> progress;
    // The running reading's ticket: a later reading, or the window closing,
    // drops it, and the reading's answer is then dropped too.
    std::shared_ptr<const int> ticket;

    // What reading this computer's XanaNews settings gives. Runs anywhere.
    static ReadResult read_registry_now();
    // What reading the export file at `path` gives. Runs anywhere.
    static ReadResult read_file_now(const std::filesystem::path& path);
    // Whether "Read" can be pressed: the box holds more than white space.
    bool can_read_file() const;
    // Whether "Import" can be pressed: a reading with at least one server.
    bool can_import() const;
    // The successful reading, or null.
    const ImportedSettings* reading() const;

    // Merges the reading into `settings` (a copy), writes the signature files
    // below `config_dir` and stores the passwords of servers this import
    // added; gives the report lines so far. Never fails as a whole.
    static std::vector<std::string> apply(Config& settings, const std::filesystem::path& config_dir,
                                          const ImportedSettings& imported, CredentialStore& credentials);
};

namespace import_dialog {

// What the window shows while a reading runs.
inline constexpr std::string_view reading_registry_text = "Reading this PC's XanaNews settings\u2026";
// "Reading {path}…".
std::string reading_file_text(const std::filesystem::path& path);

// Opens a fresh window; when this computer has XanaNews' key, its reading
// starts at once (the key is looked for off the main thread too).
void open(App& app);
// Reads this computer's XanaNews settings off the main thread; the result
// replaces the last one when it arrives.
void read_registry(App& app);
// The "Read" button: reads the export file named in the box (blanks and
// quotation marks around it ignored) off the main thread; the result
// replaces the last one when it arrives.
void read_file(App& app);

// The path the "Read" button reads: the box's text without white space at
// both ends, then without quotation marks at its start and end.
std::string clean_path(std::string_view typed);

// Appends the imported filters and bozo-bin entries that the document does
// not have yet; gives the report line, or none when nothing was added.
std::optional<std::string> add_imported_filters(Filters& document, const Filters& imported);

// The first server of the settings that an imported server was merged into:
// equal name or equal host, letters A to Z compared without case.
const Server* matching_server(const Config& settings, const Server& imported);

// The reading's filters with each filter's server pointed at the settings
// server its account was merged into.
Filters filters_for(const Config& settings, const ImportedSettings& imported);

// The commands sent after an import that passed validation: with
// `mark_read`, one MarkExistingRead per imported server that has a match in
// the settings, then FetchAllHeaders.
std::vector<CoreCommand> commands_after(const Config& settings, const ImportedSettings& imported, bool mark_read);

// The whole import, run by the dialog host when the window reports Import:
// takes the reading out of the window, applies it to the application and
// gives the window its report. Does nothing without a successful reading.
void run_import(App& app, ImportDialog& dialog);

// The preview's lines.
std::string server_line(const Server& server, const ImportedSettings& imported);
std::string group_names(const Server& server);
std::string identity_line(const Identity& identity, bool first);
std::string filters_line(const Filters& filters);
std::string bozo_line(const Filters& filters);

}  // namespace import_dialog
}  // namespace rv
