/*
 * Builds command lines for zenity or kdialog, runs the program and turns its exit code and output
 * into chosen paths, a cancel or an error. A desktop request first looks for a display and a
 * program, then goes through one of the command builders to run_dialog, and single-path dialogs
 * narrow the list with one_path. The async functions wrap the same blocking calls in a background
 * job that shares a locked state with the handle. The fake dialogs answer from queues instead.
 */
#include "platform/file_dialogs.h"

#include <cstdlib>
#include <system_error>

#include "base/log.h"
#include "platform/child_process.h"

namespace rv {
namespace {

namespace fs = std::filesystem;

// Compares the last path component, so "/usr/bin/kdialog" matches as well as "kdialog". The
// command builders treat every other program as zenity.
bool is_kdialog(std::string_view program) { return fs::path(program).filename() == "kdialog"; }

// The start folder as the dialog programs want it: absolute, and for zenity
// with a final "/" so that it opens inside the folder.
std::string folder_text(const fs::path& folder) {
    // The error_code overload doesn't throw. If the path can't be made absolute, the folder is
    // used as it was given.
    std::error_code ec;
    fs::path p = fs::absolute(folder, ec);
    if (ec) p = folder;
    std::string s = p.string();
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

// A suggested name never walks out of the start folder.
std::string bare_name(const std::string& name) {
    // "../../notes.txt" becomes "notes.txt", and "docs/" becomes empty because nothing follows the
    // slash. The two dot names are their own last component, so they need the extra test below.
    std::string bare = fs::path(name).filename().string();
    return bare == "." || bare == ".." ? std::string() : bare;
}

// Searches anew on each call, so a program installed while the application runs is found by the
// next dialog.
std::optional<std::string> dialog_program() {
    for (const char* name : {"zenity", "kdialog"}) {
        if (auto p = child_process::find_program(name)) return p->string();
    }
    return std::nullopt;
}

// The lines of the dialog's answer (one path per line).
std::vector<fs::path> answer_lines(std::string_view out) {
    std::vector<fs::path> paths;
    // "/a\n/b\n" gives two paths: the last newline is consumed with its line and leaves nothing to
    // read. An answer without a final newline ends through the break instead.
    while (!out.empty()) {
        const auto nl = out.find('\n');
        std::string_view line = out.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) paths.emplace_back(std::string(line));
        if (nl == std::string_view::npos) break;
        out.remove_prefix(nl + 1);
    }
    return paths;
}

std::string first_line(std::string_view text) {
    // GTK's warnings come first; the last non-empty line is usually the cause.
    std::string_view best;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // Each line that isn't blank replaces the one before, so despite the function's name the
        // last one wins: "warning\ncannot open\n\n" gives "cannot open". Text with blank lines
        // alone gives an empty string.
        if (line.find_first_not_of(" \t\r") != std::string_view::npos) best = line;
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return std::string(best);
}

// Runs a dialog program: its chosen lines, an empty list when cancelled, or
// why it failed.
std::expected<std::vector<fs::path>, DialogError> run_dialog(const std::vector<std::string>& argv,
                                                             std::stop_token stop) {
    // The messages name the program without its folder. argv must hold at least the program, which
    // the command builders guarantee.
    const std::string name = fs::path(argv[0]).filename().string();
    child_process::Options options;
    options.stop = std::move(stop);
    auto done = child_process::run(argv, options);
    if (!done) return std::unexpected(DialogError{"couldn't start the file dialog: " + done.error()});
    // Without an exit code the program didn't exit by itself, so this has to be settled before the
    // switch reads the code.
    if (!done->exit_code) {
        return std::unexpected(
            DialogError{name + " ended unexpectedly (signal " + std::to_string(done->signal) + ")"});
    }
    const std::string cause = first_line(done->err);
    switch (*done->exit_code) {
        case 0:
            return answer_lines(done->out);
        case 1:
            // Both programs also give 1 when they cannot reach the display.
            if (done->err.find("cannot open display") != std::string::npos ||
                done->err.find("could not connect to display") != std::string::npos) {
                return std::unexpected(DialogError{name + " could not open the display: " + cause});
            }
            // A cancel is a success with no paths, which keeps it apart from an error. It is
            // reached after the display messages have been ruled out.
            return std::vector<fs::path>{};
        default:
            // The closing bracket is part of both endings: "zenity failed (exit code 5)" without a
            // cause, "zenity failed (exit code 5): cause" with one.
            return std::unexpected(DialogError{name + " failed (exit code " + std::to_string(*done->exit_code) +
                                               (cause.empty() ? ")" : "): " + cause)});
    }
}

// The program to use, or why there is none. Without a display a GTK or Qt
// dialog would only give the same exit code as a cancel.
std::expected<std::string, DialogError> usable_program() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as no display. Either X11 or Wayland is enough.
    if ((x == nullptr || *x == '\0') && (wayland == nullptr || *wayland == '\0')) {
        return std::unexpected(DialogError{"no desktop display to show the file dialog on"});
    }
    auto program = dialog_program();
    if (!program) return std::unexpected(DialogError{"no file dialog program found (install zenity or kdialog)"});
    return *program;
}

// Three outcomes stay distinct: an error is passed on, an empty list becomes a success holding no
// path, and otherwise the first line is the choice.
PathResult one_path(std::expected<std::vector<fs::path>, DialogError> lines) {
    if (!lines) return std::unexpected(lines.error());
    if (lines->empty()) return std::optional<fs::path>{};
    return std::optional<fs::path>(lines->front());
}

}  // namespace

namespace dialogs {

std::vector<std::string> open_files_command(std::string_view program, const OpenFilesRequest& request) {
    if (is_kdialog(program)) {
        // The start folder and the filter are positional here, so "." has to fill the first place
        // when no folder is given. --separate-output prints one path per line, the form
        // answer_lines reads.
        return {std::string(program), "--title", request.title, "--getopenfilename",
                request.start_folder ? folder_text(*request.start_folder) : std::string("."),
                "", "--multiple", "--separate-output"};
    }
    // zenity would otherwise join several paths with "|"; the newline separator gives the same
    // one-path-per-line output as kdialog.
    std::vector<std::string> argv{std::string(program), "--file-selection", "--title=" + request.title, "--multiple",
                                  "--separator=\n"};
    if (request.start_folder) argv.push_back("--filename=" + folder_text(*request.start_folder));
    return argv;
}

std::vector<std::string> save_file_command(std::string_view program, const SaveFileRequest& request) {
    const std::string name = bare_name(request.file_name);
    // Relies on the final "/" from folder_text: "/home/u" and "a.txt" give "/home/u/a.txt".
    // Without a name the folder alone remains, and without a folder the bare name.
    const std::string start = request.start_folder ? folder_text(*request.start_folder) + name : name;
    if (is_kdialog(program)) {
        // kdialog takes the start as an argument of its own: without a start
        // folder a name such as "--help" would be read as an option, so it
        // goes as a path in the current folder.
        const std::string path = start.empty() ? "." : request.start_folder ? start : "./" + start;
        return {std::string(program), "--title", request.title, "--getsavefilename", path};
    }
    std::vector<std::string> argv{std::string(program), "--file-selection", "--title=" + request.title, "--save",
                                  "--confirm-overwrite"};
    // The name is joined to its option by "=", so one that begins with dashes can't be taken for
    // an option and needs no "./" in front.
    if (!start.empty()) argv.push_back("--filename=" + start);
    return argv;
}

std::vector<std::string> choose_folder_command(std::string_view program, const ChooseFolderRequest& request) {
    if (is_kdialog(program)) {
        return {std::string(program), "--title", request.title, "--getexistingdirectory",
                request.start_folder ? folder_text(*request.start_folder) : std::string(".")};
    }
    std::vector<std::string> argv{std::string(program), "--file-selection", "--title=" + request.title,
                                  "--directory"};
    // Without a start folder the option is left out and zenity picks the place itself.
    if (request.start_folder) argv.push_back("--filename=" + folder_text(*request.start_folder));
    return argv;
}

template <class Result>
PendingDialog<Result> run_async(BackgroundWork& work, std::function<Result(std::stop_token)> show,
                                std::function<void()> wake) {
    // Owned jointly by the job and the handle, so either may go first without leaving the other a
    // dangling pointer.
    auto state = std::make_shared<typename PendingDialog<Result>::State>();
    work.submit_waiting([state, show = std::move(show), wake = std::move(wake)](
                            std::stop_token stop) -> BackgroundWork::Continuation {
        // The dialog runs before the lock is taken. Holding the mutex here would block each poll()
        // of the user interface until the user had answered.
        Result answer = show(stop);
        {
            std::lock_guard l(state->mutex);
            state->answer = std::move(answer);
            state->finished = true;
        }
        // Called after the answer is stored, so a frame started by it finds the answer, and after
        // the lock is released, so that wake() itself could poll without a deadlock.
        if (wake) wake();
        return {};
    });
    return PendingDialog<Result>(state);
}

// The template's body lives in this source file, so other files can link just the result types
// instantiated here. Saving and choosing a folder share PathResult.
template PendingDialog<OpenFilesResult> run_async(BackgroundWork&, std::function<OpenFilesResult(std::stop_token)>,
                                                  std::function<void()>);
template PendingDialog<PathResult> run_async(BackgroundWork&, std::function<PathResult(std::stop_token)>,
                                             std::function<void()>);

namespace {

// One of `dialogs`' questions asked as a waiting job; the request carries the
// job's stop token so that shutdown can end the dialog.
template <class Result, class Request>
PendingDialog<Result> ask_async(BackgroundWork& work, std::shared_ptr<FileDialogs> dialogs, Request request,
                                Result (FileDialogs::*ask)(const Request&), std::function<void()> wake) {
    // Result is spelled out because it can't be deduced from a lambda that still has to become a
    // std::function.
    return run_async<Result>(
        work,
        [d = std::move(dialogs), r = std::move(request), ask](std::stop_token stop) mutable {
            // Replaces a stop token the caller may have put in the request; the job's own token is
            // the one that counts. This assignment is why the lambda is mutable.
            r.stop = stop;
            // The member pointer calls a virtual function, so the desktop or the fake
            // implementation is chosen by the object. The captured shared_ptr keeps that object
            // alive during the call.
            return ((*d).*ask)(r);
        },
        std::move(wake));
}

}  // namespace

PendingDialog<OpenFilesResult> open_files_async(BackgroundWork& work, std::shared_ptr<FileDialogs> dialogs,
                                                OpenFilesRequest request, std::function<void()> wake) {
    return ask_async(work, std::move(dialogs), std::move(request), &FileDialogs::open_files, std::move(wake));
}

PendingDialog<PathResult> save_file_async(BackgroundWork& work, std::shared_ptr<FileDialogs> dialogs,
                                          SaveFileRequest request, std::function<void()> wake) {
    return ask_async(work, std::move(dialogs), std::move(request), &FileDialogs::save_file, std::move(wake));
}

PendingDialog<PathResult> choose_folder_async(BackgroundWork& work, std::shared_ptr<FileDialogs> dialogs,
                                              ChooseFolderRequest request, std::function<void()> wake) {
    return ask_async(work, std::move(dialogs), std::move(request), &FileDialogs::choose_folder, std::move(wake));
}

}  // namespace dialogs

OpenFilesResult DesktopFileDialogs::open_files(const OpenFilesRequest& request) {
    auto program = usable_program();
    if (!program) return std::unexpected(program.error());
    auto result = run_dialog(dialogs::open_files_command(*program, request), request.stop);
    // A cancel arrives as a success and therefore leaves no warning in the log.
    if (!result) log::get("rv_platform")->warn("file dialog: {}", result.error().text());
    return result;
}

PathResult DesktopFileDialogs::save_file(const SaveFileRequest& request) {
    auto program = usable_program();
    if (!program) return std::unexpected(program.error());
    // The error from run_dialog passes through one_path unchanged, so the log and the caller get
    // the same reason.
    auto result = one_path(run_dialog(dialogs::save_file_command(*program, request), request.stop));
    if (!result) log::get("rv_platform")->warn("save dialog: {}", result.error().text());
    return result;
}

PathResult DesktopFileDialogs::choose_folder(const ChooseFolderRequest& request) {
    auto program = usable_program();
    if (!program) return std::unexpected(program.error());
    auto result = one_path(run_dialog(dialogs::choose_folder_command(*program, request), request.stop));
    if (!result) log::get("rv_platform")->warn("folder dialog: {}", result.error().text());
    return result;
}

OpenFilesResult FakeFileDialogs::open_files(const OpenFilesRequest& request) {
    std::lock_guard l(mutex_);
    // The request is recorded before the queue is looked at, so a call that ends as a cancel for
    // want of an answer is recorded too.
    requests_.push_back(request);
    if (files_.empty()) return std::vector<fs::path>{};
    auto r = std::move(files_.front());
    files_.erase(files_.begin());
    return r;
}

// The caller must hold mutex_. Locking it again here would deadlock, as std::mutex isn't
// recursive. Saving and choosing a folder draw on this one queue, so answers go out in call order,
// whichever dialog asks.
PathResult FakeFileDialogs::next_path() {
    if (paths_.empty()) return std::optional<fs::path>{};
    auto r = std::move(paths_.front());
    paths_.erase(paths_.begin());
    return r;
}

PathResult FakeFileDialogs::save_file(const SaveFileRequest& request) {
    std::lock_guard l(mutex_);
    requests_.push_back(request);
    return next_path();
}

PathResult FakeFileDialogs::choose_folder(const ChooseFolderRequest& request) {
    std::lock_guard l(mutex_);
    requests_.push_back(request);
    return next_path();
}

}  // namespace rv
