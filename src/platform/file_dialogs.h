// The desktop's own file and folder dialogs: open several files, save one
// under a suggested name, choose a folder.
//
// On Linux they are zenity's (GTK) dialogs, or kdialog's when zenity is not
// installed, run as a child process. A dialog blocks its caller until the
// user closes it; `dialogs::run_async` runs one as a waiting job of the
// application's background work and gives a handle the user interface polls
// each frame.
//
// Every answer tells three outcomes apart: chosen (the paths), cancelled
// (nothing; never an error for the user) and failed (no dialog could be
// shown, with the reason).
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/background.h"

namespace rv {

// Why no dialog could be shown or read; text() is for a notice or the log.
struct DialogError {
    std::string message;
    const std::string& text() const { return message; }
    bool operator==(const DialogError&) const = default;
};

// The chosen files (an empty list: cancelled).
using OpenFilesResult = std::expected<std::vector<std::filesystem::path>, DialogError>;
// The chosen path, or none when cancelled.
using PathResult = std::expected<std::optional<std::filesystem::path>, DialogError>;

struct OpenFilesRequest {
    std::string title;
    std::optional<std::filesystem::path> start_folder;
    // Raised when the program closes: the dialog goes and the answer is an error.
    std::stop_token stop = {};
};

struct SaveFileRequest {
    std::string title;
    std::optional<std::filesystem::path> start_folder;
    std::string file_name;  // suggested, already safe as a file name
    // Raised when the program closes: the dialog goes and the answer is an error.
    std::stop_token stop = {};
};

struct ChooseFolderRequest {
    std::string title;
    std::optional<std::filesystem::path> start_folder;
    // Raised when the program closes: the dialog goes and the answer is an error.
    std::stop_token stop = {};
};

// The three dialogs. Each call blocks until the dialog closes; the
// implementations may be called from any thread.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    virtual OpenFilesResult open_files(const OpenFilesRequest& request) = 0;
    virtual PathResult save_file(const SaveFileRequest& request) = 0;
    virtual PathResult choose_folder(const ChooseFolderRequest& request) = 0;
};

// zenity, else kdialog, found on PATH when a dialog is asked for.
class DesktopFileDialogs final : public FileDialogs {
public:
    OpenFilesResult open_files(const OpenFilesRequest& request) override;
    PathResult save_file(const SaveFileRequest& request) override;
    PathResult choose_folder(const ChooseFolderRequest& request) override;
};

// Gives the answers queued for it, in order, and records every request; with
// no answer queued it reports a cancel.
class FakeFileDialogs final : public FileDialogs {
public:
    using Request = std::variant<OpenFilesRequest, SaveFileRequest, ChooseFolderRequest>;

    void answer_files(OpenFilesResult r) { std::lock_guard l(mutex_); files_.push_back(std::move(r)); }
    void answer_path(PathResult r) { std::lock_guard l(mutex_); paths_.push_back(std::move(r)); }
    std::vector<Request> requests() const { std::lock_guard l(mutex_); return requests_; }

    OpenFilesResult open_files(const OpenFilesRequest& request) override;
    PathResult save_file(const SaveFileRequest& request) override;
    PathResult choose_folder(const ChooseFolderRequest& request) override;

private:
    PathResult next_path();
    mutable std::mutex mutex_;
    std::vector<OpenFilesResult> files_;
    std::vector<PathResult> paths_;
    std::vector<Request> requests_;
};

// The answer of a dialog running off the caller's thread. The handle may be
// dropped while the dialog is still open: the dialog then finishes on its
// own and its answer is lost.
template <class Result>
class PendingDialog {
public:
    // The answer once it is there, given exactly once; none before.
    std::optional<Result> poll() {
        std::lock_guard l(state_->mutex);
        return std::exchange(state_->answer, std::nullopt);
    }
    // Whether the dialog has ended (its answer may have been taken).
    bool finished() const {
        std::lock_guard l(state_->mutex);
        return state_->finished;
    }

    struct State {
        mutable std::mutex mutex;
        std::optional<Result> answer;
        bool finished = false;
    };
    explicit PendingDialog(std::shared_ptr<State> state) : state_(std::move(state)) {}

private:
    std::shared_ptr<State> state_;
};

namespace dialogs {

// Runs show() as a waiting job of `work` (it waits for the user); when it
// returns, its answer is kept for the handle and wake() is called (from the
// job's thread: it should only ask the user interface for a frame). Its stop
// token is raised when `work` stops. Made for the two result types above.
template <class Result>
PendingDialog<Result> run_async(BackgroundWork& work, std::function<Result(std::stop_token)> show,
                                std::function<void()> wake = {});

// The three dialogs off the caller's thread. The dialogs object is shared
// with the job, so it may go before the dialog ends.
PendingDialog<OpenFilesResult> open_files_async(BackgroundWork& work, std::shared_ptr<FileDialogs> dialogs,
                                                OpenFilesRequest request, std::function<void()> wake = {});
PendingDialog<PathResult> save_file_async(BackgroundWork& work, std::shared_ptr<FileDialogs> dialogs,
                                          SaveFileRequest request, std::function<void()> wake = {});
PendingDialog<PathResult> choose_folder_async(BackgroundWork& work, std::shared_ptr<FileDialogs> dialogs,
                                              ChooseFolderRequest request, std::function<void()> wake = {});

// The argument lists of the desktop dialogs, for a program ("zenity" or
// "kdialog").
std::vector<std::string> open_files_command(std::string_view program, const OpenFilesRequest& request);
std::vector<std::string> save_file_command(std::string_view program, const SaveFileRequest& request);
std::vector<std::string> choose_folder_command(std::string_view program, const ChooseFolderRequest& request);

}  // namespace dialogs
}  // namespace rv
