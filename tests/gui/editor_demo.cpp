// A small program with one text box on the window host, for the tests in a
// real window: it writes the box's text (hex) to DIR/status after every
// frame; F5 makes an edit of the program's own (one undo step).
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "gui/text_editor.h"
#include "gui/window_host.h"

namespace {

namespace fs = std::filesystem;
using namespace rv;

const WidgetId kBox = WidgetId::named("demo_body");

class EditorDemo final : public gui::HostApp {
public:
    explicit EditorDemo(fs::path data) : data_(std::move(data)) {}

    void update(gui::WindowHost& host) override {
        ImGuiIO& io = ImGui::GetIO();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("Editor", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImGui::TextUnformatted("Text editor demo");
        if (auto* s = gui::text_editor_state(host.memory(), kBox); s && ImGui::IsKeyPressed(GLFW_KEY_F5, false)) {
            s->editor.remember_for_undo();
            s->editor.replace({0, 0}, "Program text. ");
        }
        ImGui::SetCursorPos(ImVec2(20, 40));
        gui::TextEditorOptions options;
        options.size = ImVec2(600, 300);
        const auto r = gui::text_editor(host.memory(), kBox, text_, options);
        if (r.submitted) ++submitted_;
        ImGui::End();
        std::ofstream out(data_ / "status.tmp", std::ios::trunc);
        out << "submitted=" << submitted_ << "\ntext=";
        for (unsigned char c : text_) out << "0123456789abcdef"[c >> 4] << "0123456789abcdef"[c & 15];
        out << "\n";
        out.close();
        fs::rename(data_ / "status.tmp", data_ / "status");
    }

private:
    fs::path data_;
    std::string text_;
    int submitted_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::string(argv[1]) != "--data") {
        std::fprintf(stderr, "usage: rv_editor_demo --data DIR\n");
        return 2;
    }
    gui::WindowOptions options;
    options.title = "Ravlo editor demo";
    options.width = 800;
    options.height = 500;
    auto result = gui::run(options, [&](gui::WindowHost&) { return std::make_unique<EditorDemo>(argv[2]); });
    if (!result) {
        std::fprintf(stderr, "rv_editor_demo: %s\n", result.error().c_str());
        return 1;
    }
    return 0;
}
