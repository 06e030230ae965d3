// A small program with one text box on the window host, for the tests in a
// real window: it writes the box's text (hex) to DIR/status after every
// frame; F5 makes an edit of the program's own (one undo step). The box has
// the text menu; a paste asked for by "Paste as Quotation" is quoted as the
// program's paste filter does. The status also names the menu entry under
// the pointer and the last entry chosen.
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/app.h"
#include "gui/text_editor.h"
#include "gui/text_menu.h"
#include "gui/window_host.h"
#include "demo_main.h"

namespace {

namespace fs = std::filesystem;
using namespace rv;

const WidgetId kBox = WidgetId::named("demo_body");

class EditorDemo final : public gui::HostApp {
public:
    explicit EditorDemo(gui::WindowHost& host, fs::path data) : host_(host), data_(std::move(data)) {}

    // As the program's paste filter: line ends as LF, quoted when asked.
    void filter_paste(std::string& text) override {
        if (text_menu::take_quote_next_paste(host_.memory())) {
            text = app::quote_paste(text);
            return;
        }
        for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
    }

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
        const auto before = text_menu::editor_selection(host.memory(), kBox);
        const auto r = gui::text_editor(host.memory(), kBox, text_, options);
        text_menu::remember_selection(host, r, kBox, before, false);
        if (auto chosen = text_menu::show_plain(host, r, kBox, true)) chosen_ = *chosen;
        if (r.submitted) ++submitted_;
        ImGui::End();
        // The entry of the open menu under the pointer.
        std::string hovered;
        ImGuiContext& g = *GImGui;
        if (!g.OpenPopupStack.empty() && g.OpenPopupStack.back().Window)
            for (const char* label : {"Cut", "Copy", "Paste", "Paste as Quotation", "Select All"})
                if (g.HoveredId != 0 && g.OpenPopupStack.back().Window->GetID(label) == g.HoveredId) hovered = label;
        std::ofstream out(data_ / "status.tmp", std::ios::trunc);
        if (!g.OpenPopupStack.empty() && g.OpenPopupStack.back().Window) {
            const ImGuiWindow* menu = g.OpenPopupStack.back().Window;
            out << "menu_pos=" << static_cast<int>(menu->Pos.x) << "," << static_cast<int>(menu->Pos.y) << "\n";
        }
        out << "frame=" << host.frame_count() << "\nmenu=" << g.OpenPopupStack.size() << "\nhovered=" << hovered
            << "\nchosen=" << chosen_ << "\nfocused=" << (r.focused ? 1 : 0) << "\n";
        out << "submitted=" << submitted_ << "\ntext=";
        for (unsigned char c : text_) out << "0123456789abcdef"[c >> 4] << "0123456789abcdef"[c & 15];
        out << "\n";
        out.close();
        fs::rename(data_ / "status.tmp", data_ / "status");
    }

private:
    gui::WindowHost& host_;
    fs::path data_;
    std::string text_;
    std::string chosen_;
    int submitted_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    gui::WindowOptions options;
    options.title = "Ravlo editor demo";
    options.width = 800;
    options.height = 500;
    return guitest::run_data_demo<EditorDemo>(argc, argv, "rv_editor_demo", options);
}
