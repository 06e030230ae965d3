/*
 * Moves a DictsFolderChoice between its three states and carries a picked folder from a background
 * job to the window. start_folder_choice makes a channel, gives the sending end to the job and
 * keeps the receiving end in the Waiting state. folder_thread sends the dialog's result through
 * it, and take_answer later collects that result without blocking. The job touches only the
 * sender, the dialogs and the waker, so the state itself is changed on the caller's side alone.
 */
#include "app/dicts_dialog.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "app/app.h"
#include "app/settings_changes.h"
#include "base/log.h"

namespace rv {

namespace {

std::string folder_dialog_notice(std::string_view error) {
    return fmt::format("Couldn't open the folder dialog: {}", error);
}

}  // namespace

namespace dicts_dialog {

void open(DictsFolderChoice& choice) { choice.state = DictsFolderChoice::Open{}; }

AnswerOutcome take_answer(DictsFolderChoice& choice, std::vector<std::filesystem::path>& dirs) {
    AnswerOutcome outcome;
    auto* waiting = std::get_if<DictsFolderChoice::Waiting>(&choice.state);
    if (!waiting) return outcome;
    auto message = waiting->answer.try_receive();
    if (!message && message.error() == ChannelEmpty::Empty) return outcome;
    // This destroys the Waiting that `waiting` points to, together with its receiver. The message
    // was taken out before, so it stays usable below, while the pointer does not.
    choice.state = DictsFolderChoice::Open{};
    if (!message) return outcome;  // the thread ended without an answer
    if (!*message) {
        outcome.notice = folder_dialog_notice(message->error().text());
        return outcome;
    }
    // The inner optional is empty when the user cancelled. With dirs /a and /b, an answer /b
    // changes nothing and /c is appended.
    if (const auto& folder = **message; folder && std::find(dirs.begin(), dirs.end(), *folder) == dirs.end()) {
        dirs.push_back(*folder);
        outcome.changed = true;
    }
    return outcome;
}

std::optional<std::string> start_folder_choice(DictsFolderChoice& choice, std::shared_ptr<FileDialogs> dialogs,
                                               const Waker& wake, const JobStarter& start_thread) {
    auto [sender, receiver] = make_channel<PathResult>();
    try {
        // An empty starter raises the same exception type as a failed start, so both end in one
        // warning and one notice.
        if (!start_thread) throw std::system_error(std::make_error_code(std::errc::operation_not_supported));
        start_thread([sender = std::move(sender), dialogs = std::move(dialogs), wake](std::stop_token stop) {
            folder_thread(sender, dialogs, wake, std::move(stop));
        });
    } catch (const std::system_error& e) {
        log::get("ravlo::spell")->warn("could not start the folder dialog's thread: {}", e.what());
        return folder_dialog_notice(e.what());
    }
    // Reached only after a successful start, which is why a failure leaves the old state. An
    // answer sent before this line waits in the channel.
    choice.state = DictsFolderChoice::Waiting{std::move(receiver)};
    return std::nullopt;
}

void folder_thread(const Sender<PathResult>& answer, const std::shared_ptr<FileDialogs>& dialogs, const Waker& wake,
                   std::stop_token stop) {
    answer.send(dialogs->choose_folder(ChooseFolderRequest{std::string(folder_dialog_title), std::nullopt, std::move(stop)}));
    // The wake must follow the send: a window woken earlier could find the channel empty and get
    // no second wake.
    if (wake) wake();
}

}  // namespace dicts_dialog

namespace app {

void apply_dicts_result(App& app, DictsResult result) {
    switch (result) {
    case DictsResult::Unchanged: break;
    case DictsResult::Closed: app.dialogs.dictionaries.state = DictsFolderChoice::Closed{}; break;
    case DictsResult::Changed:
        spell::relist_dictionaries(app.spell, app.config.spell.dictionary_dirs);
        save_config(app);
        break;
    }
}

}  // namespace app
}  // namespace rv
