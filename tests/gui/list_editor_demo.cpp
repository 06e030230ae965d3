// A small program with one list-and-editor window on the window host, for
// the tests in a real window. It edits a list of names (the first two
// given on the command line, the rest added with "Add") and writes after
// every frame, to DIR/status: the names, the selection, whether the delete
// confirmation is shown, how many frames reported a change or a closing,
// and where the rows and buttons are on the window (points from the
// window's inner top left corner), so the test can click them.
//
// Usage: rv_list_editor_demo --data DIR [--immediate] [NAME...]
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gui/list_editor.h"
#include "gui/widgets.h"
#include "gui/window_host.h"
#include "demo_main.h"

namespace {

namespace fs = std::filesystem;
using namespace rv;

class ListEditorDemo final : public gui::HostApp {
public:
    ListEditorDemo(fs::path data, bool immediate, std::vector<std::string> names)
        : data_(std::move(data)), immediate_(immediate), names_(std::move(names)) {}

    void update(gui::WindowHost&) override {
        ImGui::SetNextWindowPos(ImVec2(20, 20), ImGuiCond_Always);
        gui::ListEditorParams params;
        params.title = "Things";
        params.default_size = ImVec2(640, 360);
        params.upper_floor = 160;
        params.list_width = 180;
        params.list_scrolls = !immediate_;
        params.new_label = "Add";
        params.confirming_delete = !immediate_;
        params.footer_note = "Changes are kept as you make them.";

        gui::ListEditorModel model;
        model.size = [&] { return names_.size(); };
        model.name = [&](std::size_t i) { return names_[i]; };
        model.add = [&] {
            names_.push_back("Thing " + std::to_string(names_.size() + 1));
            return true;
        };
        model.remove = [&](std::size_t i) { names_.erase(names_.begin() + static_cast<std::ptrdiff_t>(i)); };
        model.row_prefix = immediate_ ? std::function<bool(std::size_t)>{} : [&](std::size_t i) {
            bool on = i % 2 == 0;
            ImGui::Checkbox("##on", &on);
            gui::hover_text("On / off");
            return false;
        };
        model.introduction = [&] { gui::weak_text_wrapped("A short list of things to try the window with."); };
        model.empty_list = [&] { gui::weak_text("Nothing yet."); };
        model.empty_editor = [&] { ImGui::TextUnformatted("Click Add to make one."); };
        model.editor = [&](std::size_t i) {
            editor_x_ = ImGui::GetCursorScreenPos().x;
            gui::strong_text("Name");
            ImGui::TextUnformatted(names_[i].c_str());
            gui::warning_text("A warning line.");
            return false;
        };
        // Where the list's rows start: the upper area's top left corner.
        const ImGuiStyle& style = ImGui::GetStyle();
        const auto r = gui::list_editor(state_, params, model);
        if (r.changed) ++changed_;
        if (r.closed) ++closed_;

        if (ImGuiWindow* w = ImGui::FindWindowByName("Things")) upper_ = ImVec2(w->Pos.x, w->Pos.y);
        write_status(style);
    }

private:
    void write_status(const ImGuiStyle& style) {
        const float font = ImGui::GetFontSize();
        const float frame = ImGui::GetFrameHeight();
        const float line = font + style.ItemSpacing.y;
        // The window's content starts under its title bar and the introduction line.
        const float title = frame;
        const float content_x = upper_.x + style.WindowPadding.x;
        const float content_y = upper_.y + title + style.WindowPadding.y + line;
        const float rows_y = content_y;
        const float prefix = immediate_ ? 0.0f : frame + style.ItemSpacing.x;
        const float buttons_y = rows_y + (names_.empty() ? line
                                                         : static_cast<float>(names_.size()) *
                                                               (immediate_ ? line : frame + style.ItemSpacing.y));
        const float add_w = ImGui::CalcTextSize("Add").x + style.FramePadding.x * 2;
        const float del_w = ImGui::CalcTextSize("Delete").x + style.FramePadding.x * 2;
        const float editor_x = content_x + 180 + style.ItemSpacing.x + 1 + style.ItemSpacing.x;
        std::string question;
        if (!names_.empty()) question = gui::delete_question(names_[std::min(state_.selected, names_.size() - 1)]);
        const float question_w = ImGui::CalcTextSize(question.c_str()).x;
        const float row_h = immediate_ ? line : frame + style.ItemSpacing.y;

        std::ofstream out(data_ / "status.tmp", std::ios::trunc);
        out << "frame=" << ++frames_ << "\nnames=";
        for (std::size_t i = 0; i < names_.size(); ++i) out << (i ? "|" : "") << names_[i];
        out << "\nselected=" << state_.selected << "\nconfirm=" << state_.confirm_delete << "\nchanged=" << changed_
            << "\nclosed=" << closed_ << "\n";
        auto point = [&](const char* key, float x, float y) {
            out << key << "=" << static_cast<int>(x) << "," << static_cast<int>(y) << "\n";
        };
        point("row0", content_x + prefix + 40, rows_y + row_h / 2);
        point("row_step", 0, row_h);
        point("add", content_x + add_w / 2, buttons_y + frame / 2);
        point("delete", content_x + add_w + style.ItemSpacing.x + del_w / 2, buttons_y + frame / 2);
        point("confirm_delete", editor_x + question_w + style.ItemSpacing.x + del_w / 2, content_y + frame / 2);
        point("editor", editor_x_ > 0 ? editor_x_ : editor_x, content_y);
        // The upper area leaves 40 points above the window's bottom padding
        // for the separator and the footer.
        const float close_w = ImGui::CalcTextSize("Close").x + style.FramePadding.x * 2;
        point("close", content_x + close_w / 2,
              upper_.y + 360 - style.WindowPadding.y - 40 + style.ItemSpacing.y * 2 + frame / 2);
        out.close();
        fs::rename(data_ / "status.tmp", data_ / "status");
    }

    fs::path data_;
    bool immediate_;
    std::vector<std::string> names_;
    ListEditorState state_;
    int changed_ = 0;
    int closed_ = 0;
    long frames_ = 0;
    ImVec2 upper_{0, 0};
    float editor_x_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || std::string(argv[1]) != "--data") {
        std::fprintf(stderr, "usage: rv_list_editor_demo --data DIR [--immediate] [NAME...]\n");
        return 2;
    }
    bool immediate = false;
    std::vector<std::string> names;
    for (int i = 3; i < argc; ++i) {
        if (std::string(argv[i]) == "--immediate") immediate = true;
        else names.emplace_back(argv[i]);
    }
    gui::WindowOptions options;
    options.title = "Ravlo list editor demo";
    options.width = 700;
    options.height = 420;
    return guitest::run_demo("rv_list_editor_demo", options, [&](gui::WindowHost&) {
        return std::make_unique<ListEditorDemo>(argv[2], immediate, names);
    });
}
