// The application with its Dictionaries window open, for the tests in a real
// window. The settings folder is DIR; the folder dialog is answered by the
// test: it waits for a file DIR/answer holding a path, "cancel", or
// "fail:" and a reason. After every frame the program writes what it shows
// to DIR/status (key=value lines).
#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "app/app.h"
#include "gui/dicts_dialog.h"
#include "gui/style.h"
#include "gui/window_host.h"
#include "platform/credential_store.h"
#include "demo_main.h"

namespace {

namespace fs = std::filesystem;
using namespace rv;

// The folder dialog, answered through a file.
class FileAnsweredDialogs final : public FileDialogs {
public:
    explicit FileAnsweredDialogs(fs::path data) : data_(std::move(data)) {}
    OpenFilesResult open_files(const OpenFilesRequest&) override { return {}; }
    PathResult save_file(const SaveFileRequest&) override { return std::optional<fs::path>{}; }
    // Blocks its caller until the test answers, while the test reads "waiting=1" from the status
    // before answering, so frames have to go on being drawn meanwhile. "asked" is written first:
    // it tells the test that the question is open.
    PathResult choose_folder(const ChooseFolderRequest& request) override {
        std::ofstream(data_ / "asked") << request.title;
        const auto answer = data_ / "answer";
        // 6000 rounds of 10 ms give the test about a minute; after that the missing file reads as
        // empty text, which counts as a cancel.
        for (int i = 0; i < 6000 && !fs::exists(answer); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(answer);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        // A leftover answer would settle the next question at once.
        fs::remove(answer);
        // The match is exact: "cancel" with a line end after it would be taken for a path.
        if (text.empty() || text == "cancel") return std::optional<fs::path>{};
        // Drops the five characters of the prefix: "fail:no tool" becomes the error "no tool".
        if (text.starts_with("fail:")) return std::unexpected(DialogError{text.substr(5)});
        return std::optional<fs::path>(text);
    }

private:
    fs::path data_;
};

class DictsDemo final : public gui::HostApp {
public:
    DictsDemo(gui::WindowHost& host, fs::path data) : data_(std::move(data)) {
        app_ = App::create(host, Locations(LocationMode::CommandLine, data_ / "ravlo.toml", data_), Config{},
                           credentials_);
        app_->file_dialogs = std::make_shared<FileAnsweredDialogs>(data_);
        // Notices from the start are dropped, so that the test can take the first one it sees as
        // the result of its own action.
        app_->notices.clear();
        dicts_dialog::open(app_->dialogs.dictionaries);
    }

    void update(gui::WindowHost& host) override {
        app_->update(host);
        gui::install_look(app_->colors, look_);
        ImGui::SetNextWindowPos(ImVec2(20, 20), ImGuiCond_FirstUseEver);
        gui::show_dictionaries_window(*app_, host);
        // Last, so that the status already holds what this frame's clicks changed.
        write_status();
    }
    // With no saved layout, the first-use position above holds at each start, and the test looks
    // for the buttons from there.
    bool persist_imgui_settings() const override { return false; }

private:
    void write_status() {
        const auto& choice = app_->dialogs.dictionaries;
        std::ostringstream out;
        out << "open=" << choice.is_open() << "\nwaiting=" << choice.waiting() << "\nfound=" << app_->spell.dictionaries.size()
            << "\ndirs=";
        for (std::size_t i = 0; i < app_->config.spell.dictionary_dirs.size(); ++i)
            out << (i ? "|" : "") << app_->config.spell.dictionary_dirs[i].string();
        out << "\nnotices=";
        for (std::size_t i = 0; i < app_->notices.size(); ++i) out << (i ? "|" : "") << app_->notices[i];
        // The test finds buttons on screenshots by this colour. Adding 0.5 rounds to the nearest
        // byte: 0.7 gives 178.5 + 0.5 = 179, not 178.
        const ImVec4 button = ImGui::GetStyle().Colors[ImGuiCol_Button];
        out << "\nbutton=" << int(button.x * 255 + 0.5f) << "," << int(button.y * 255 + 0.5f) << ","
            << int(button.z * 255 + 0.5f) << "\nframe=" << ++frames_ << "\n";
        guitest::write_status_file(data_, out.str());
    }

    fs::path data_;
    // Declared before app_, so it is destroyed after the App that was given it.
    MemoryCredentialStore credentials_;
    std::unique_ptr<App> app_;
    gui::InstalledLook look_;
    long frames_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    gui::WindowOptions options;
    options.title = "Ravlo dictionaries demo";
    // Leaves room beside the window, which the test takes to end at 580,440, to park the pointer
    // at 700,500.
    options.width = 800;
    options.height = 560;
    return guitest::run_data_demo<DictsDemo>(argc, argv, "rv_dicts_demo", options);
}
