// The Dictionaries window's logic, without drawing: whether the window is
// shown and whether a folder dialog is pending, the job that runs the
// desktop's folder dialog, taking its answer, and applying what a frame of
// the window reports (the dictionary list rebuilt, the settings saved).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/spell_state.h"
#include "app/ui_host.h"
#include "base/channel.h"
#include "platform/file_dialogs.h"

namespace rv {

class App;

// What one frame of the window reports.
enum class DictsResult {
    Unchanged = 0,
    Changed = 1,  // the folder list was changed in this frame
    Closed = 2,   // the window is to close
};

// Whether the window is shown and whether a folder dialog is pending.
struct DictsFolderChoice {
    struct Closed {};
    struct Open {};
    // The receiving end of the folder dialog still open (or whose answer
    // has not been read yet).
    struct Waiting {
        Receiver<PathResult> answer;
    };
    std::variant<Closed, Open, Waiting> state;

    bool is_open() const { return !std::holds_alternative<Closed>(state); }
    bool waiting() const { return std::holds_alternative<Waiting>(state); }
};

namespace dicts_dialog {

// The title of the desktop's folder dialog.
inline constexpr std::string_view folder_dialog_title = "Folder with spelling dictionaries";

// Shows the window afresh: a folder choice still pending is dropped.
void open(DictsFolderChoice& choice);

// What taking the folder dialog's answer did.
struct AnswerOutcome {
    bool changed = false;                // a new folder was added to the list
    std::optional<std::string> notice;   // the dialog could not be shown
};

// While waiting: takes the answer when it is there (or the dialog's job
// has gone without one) and ends the waiting; a chosen folder not listed yet
// is appended to `dirs`.
AnswerOutcome take_answer(DictsFolderChoice& choice, std::vector<std::filesystem::path>& dirs);

// "Add folder…": a new channel and a job running `folder_thread` (a waiting
// job of the application's background work: it waits for the user), and the
// window waiting for it. When it cannot be started the window stays as it
// was and the notice for the user is given.
std::optional<std::string> start_folder_choice(DictsFolderChoice& choice, std::shared_ptr<FileDialogs> dialogs,
                                               const Waker& wake, const JobStarter& start_thread);

// The body of the folder dialog's job: shows the dialog and waits for it,
// sends the answer (dropped when the window no longer listens) and wakes the
// window. A raised `stop` (the program closing) closes the dialog.
void folder_thread(const Sender<PathResult>& answer, const std::shared_ptr<FileDialogs>& dialogs, const Waker& wake,
                   std::stop_token stop = {});

}  // namespace dicts_dialog

namespace app {

// Carries out what a frame of the Dictionaries window reported: Closed ends
// any waiting and closes it; Changed lists the dictionaries again over the
// new folders (those already asked for keep their states) and saves the
// settings.
void apply_dicts_result(App& app, DictsResult result);

}  // namespace app
}  // namespace rv
