// Drafts: unsent posts kept on disk while their compose window has changes,
// so that they survive a crash or a close of the program and are reopened at
// the next start.
//
// A draft file is UTF-8 text: the line "Ravlo draft 1", six header lines
// ("Server", "Identity", "Newsgroups", "Followup-To", "Subject",
// "References", each "Name: value"), an empty line and the body exactly as
// typed. Every head line ends with a lone line feed. Files live in the
// folder "drafts" of the data folder, named "{unix ms}-{counter}.txt".
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace rv {

struct Locations;

// One unsent post.
struct Draft {
    std::string server;                   // the configured server's name
    std::optional<std::size_t> identity;  // index into the identities
    std::string newsgroups;               // as typed, separated by commas
    std::string followup_to;              // as typed
    std::string subject;
    std::vector<std::string> references;  // Message-IDs
    std::string body;

    bool operator==(const Draft&) const = default;
};

namespace drafts {

// What a compose window keeps about its draft file: the file's path (none
// until the first save) and the text last written to it (none until then).
struct DraftFile {
    std::optional<std::filesystem::path> path;
    std::optional<std::string> last_written;

    bool operator==(const DraftFile&) const = default;
};

// The same two values where a compose window keeps them.
struct DraftFileRef {
    std::optional<std::filesystem::path>& path;
    std::optional<std::string>& last_written;

    DraftFileRef(DraftFile& file) : path(file.path), last_written(file.last_written) {}
    DraftFileRef(std::optional<std::filesystem::path>& p, std::optional<std::string>& text)
        : path(p), last_written(text) {}
};

// The side of a compose window that its draft needs. The compose window
// implements it; so do tests.
class Window {
public:
    virtual ~Window() = default;
    // True when the window differs from how it was opened.
    virtual bool is_dirty() const = 0;
    // The window's post as a draft.
    virtual Draft to_draft() const = 0;
    // The window's draft file state.
    virtual DraftFileRef draft_file() = 0;
};

// "drafts" in the data folder.
std::filesystem::path drafts_dir(const std::filesystem::path& data_dir);
std::filesystem::path drafts_dir(const Locations& locations);

// A fresh path "{ms}-{n}.txt" in the folder: the current Unix time in
// milliseconds (0 before 1970) and a counter of this process that starts at
// 0 and grows with every name, so two names in one millisecond differ.
std::filesystem::path new_draft_path(const std::filesystem::path& dir);

// The file text of a draft. Carriage returns and line feeds inside the head
// values become spaces, so a value never spans lines.
std::string format_draft(const Draft& draft);

// Creates the folders above the path, writes the text to the path with its
// extension replaced by "tmp", flushes it to disk and renames it over the
// path. Gives the first error.
std::error_code write_draft(const std::filesystem::path& path, const Draft& draft);

// The draft a file text holds, or none when it is not a draft: not UTF-8,
// not starting with "Ravlo draft 1" and a line feed, or without a server.
std::optional<Draft> parse_draft_text(std::string_view text);

// Reads and parses one file; none when it cannot be read or is no draft.
std::optional<std::pair<std::filesystem::path, Draft>> parse_draft(const std::filesystem::path& path);

// Every draft in the folder ("*.txt" files that parse), sorted by path.
// An unreadable folder, unreadable entries and other files are skipped.
std::vector<std::pair<std::filesystem::path, Draft>> read_all(const std::filesystem::path& dir);

// Deletes the window's draft file, when it has one (a failure is ignored),
// and forgets its path and the text last written.
void delete_draft(DraftFileRef file);

}  // namespace drafts

namespace app {

// The autosave step the frame runs for a compose window: a window with
// changes has its draft written when the text differs from the text last
// written (a new file on the first save; a failure is logged at WARN under
// "ravlo::app" and not retried until the text changes again); a window
// without changes loses its draft file. Gives the error of a failed write.
std::error_code autosave_drafts(drafts::Window& window, const std::filesystem::path& drafts_dir);

}  // namespace app
}  // namespace rv
