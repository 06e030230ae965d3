// The application with one compose window whose body holds misspelled words,
// for the spelling tests in a real window. The settings folder is DIR, with
// two identities whose signatures are "Alice" and "Bob". A file DIR/identity
// holding an index makes the window's From that identity. After every frame
// the program writes what the window shows to DIR/status (key=value lines):
// its texts in hexadecimal, the popup and menu, the ignored words, and the
// name of the spelling control under the pointer.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "app/app.h"
#include "app/compose_spelling.h"
#include "gui/compose_spelling.h"
#include "gui/compose_window.h"
#include "gui/fonts.h"
#include "gui/style.h"
#include "gui/window_host.h"
#include "platform/credential_store.h"
#include "demo_main.h"

namespace {

namespace fs = std::filesystem;
using namespace rv;

// Encodes each byte as two lowercase digits, so the line breaks in a body or signature can't split
// a status line: "A" and a newline become "410a".
std::string hex(std::string_view text) {
    std::string out;
    // The unsigned type keeps bytes above 127 positive; as a negative char they would index before
    // the start of the digit string.
    for (unsigned char c : text) {
        out += "0123456789abcdef"[c >> 4];
        out += "0123456789abcdef"[c & 15];
    }
    return out;
}

// The order of the identities matters: the number in DIR/identity is an index into this list, 0
// for Alice and 1 for Bob. Each stream is a temporary that closes at the end of its statement, so
// both signature files are complete before the application exists to read them.
Config demo_config(const fs::path& data) {
    std::ofstream(data / "alice.txt") << "Alice";
    std::ofstream(data / "bob.txt") << "Bob";
    Config config;
    config.identity.push_back(Identity{"Alice", "Alice <alice@example.invalid>", {}, {}, "alice.txt", {}});
    config.identity.push_back(Identity{"Bob", "Bob <bob@example.invalid>", {}, {}, "bob.txt", {}});
    return config;
}

class ComposeSpellingDemo final : public gui::HostApp {
public:
    ComposeSpellingDemo(gui::WindowHost& host, fs::path data) : data_(std::move(data)) {
        app_ = App::create(host, Locations(LocationMode::CommandLine, data_ / "ravlo.toml", data_),
                           demo_config(data_), credentials_);
        app_->notices.clear();
        // The application must exist by now, because the signature of identity 0 is read through
        // it.
        auto window = ComposeWindow::create("news", 0, {"misc.test"}, "Spelling", {},
                                            "Helo wrld, this is teh test.", app::read_signature(*app_, 0));
        window.dictionary = "en_US";
        window.focus_body = true;
        app_->compose_windows.push_back(std::move(window));
    }

    void before_frame(gui::WindowHost& host) override { fonts::update_fonts(host, app_->config.ui, app_->font_library); }

    void update(gui::WindowHost& host) override {
        app_->update(host);
        gui::install_look(app_->colors, look_);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("demo", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImGui::TextUnformatted("Compose spelling demo");
        ImGui::End();
        // With no compose window left the status file is no longer rewritten and keeps its last
        // contents.
        if (app_->compose_windows.empty()) return;
        ComposeWindow& window = app_->compose_windows.front();
        if (fs::exists(data_ / "identity")) {
            std::ifstream in(data_ / "identity");
            std::size_t index = 0;
            in >> index;
            // Closed before the removal, since Windows can refuse to delete a file that is still
            // open.
            in.close();
            // Removing the file makes it a single request; left in place, it would set the
            // identity again on every frame.
            fs::remove(data_ / "identity");
            window.identity = index;
        }
        // As the application's frame does before it shows a compose window.
        if (window.identity != window.signature_identity) {
            auto boxes = gui::compose::boxes_of(window, host.memory());
            window.update_signature(boxes, app::read_signature(*app_, window.identity));
        }
        // Held in a local for the rest of the frame, because the inputs below carry only a raw
        // pointer to the palette.
        const auto palette = colors::current_palette(app_->colors);
        gui::compose::ComposeInputs inputs;
        inputs.identities = &app_->config.identity;
        inputs.spell = &app_->spell;
        inputs.spell_config = &app_->config.spell;
        inputs.palette = palette.get();
        inputs.layout_key = app_->colors.generation;
        gui::ViewportOptions options;
        options.title = compose::window_title(window);
        options.width = 720;
        options.height = 560;
        host.show_viewport(window.id, options, [&](gui::ViewportFrame& frame) {
            gui::compose::viewport_frame(window, host, inputs, frame);
            // Taken inside the callback because the lookup reads ImGui's current context, which
            // outside it is not the compose window's.
            hovered_ = hovered_control(window);
        });
        write_status(window, host);
        // The test speaks through files: look again soon.
        host.request_repaint_after(0.2);
    }
    bool persist_imgui_settings() const override { return false; }

private:
    // The spelling control under the pointer in the compose window's own
    // context: a suggestion, "add" or "ignore", in the popup or the menu.
    static std::string hovered_control(const ComposeWindow& window) {
        ImGuiContext& g = *GImGui;
        // The previous frame's id fills in when no control has claimed the pointer yet in this
        // one.
        const ImGuiID hovered = g.HoveredId ? g.HoveredId : g.HoveredIdPreviousFrame;
        if (!hovered) return {};
        std::vector<std::pair<std::string, ImGuiWindow*>> places;
        // The name must match the popup's own, with the window id in hexadecimal: id 26 gives
        // "##spelling_popup1a".
        if (auto* popup = ImGui::FindWindowByName(fmt::format("##spelling_popup{:x}", window.id.value).c_str()))
            places.emplace_back("popup", popup);
        // A popup that was opened but not yet begun has a null window here.
        for (const auto& open : g.OpenPopupStack)
            if (open.Window) places.emplace_back("menu", open.Window);
        for (const auto& [place, w] : places) {
            // An ImGui id is a hash of the label seeded with the window's id, so these labels must
            // equal the ones the controls are drawn with.
            if (hovered == w->GetID("Add to dictionary")) return place + ":add";
            if (hovered == w->GetID("Ignore")) return place + ":ignore";
            for (int i = 0; i < 16; ++i)
                if (hovered == ImHashStr("##suggestion", 0, ImHashData(&i, sizeof(i), w->ID)))
                    return fmt::format("{}:suggestion{}", place, i);
        }
        return {};
    }

    // Every piece starts with a line break and leaves its line open for the next one, so a new key
    // needs a leading break too.
    void write_status(const ComposeWindow& window, gui::WindowHost& host) {
        std::ostringstream out;
        // The count goes up before it is printed, so the first status says frame=1. An identity of
        // 99 means that none is set.
        out << "frame=" << ++frames_ << "\nbody=" << hex(window.body) << "\nsubject=" << hex(window.subject)
            << "\nsignature=" << hex(window.signature) << "\nidentity=" << window.identity.value_or(99)
            << "\nbody_ranges=" << window.body_scan.ranges.size() << "\nsubject_ranges="
            << window.subject_scan.ranges.size() << "\nhovered=" << hovered_ << "\nignored=";
        // Each word is followed by a comma, the last one too, so ignoring "wrld" alone reads
        // "wrld,".
        for (const auto& w : window.ignored_words) out << w << ",";
        if (const auto& p = window.spelling_popup) {
            out << "\npopup=" << p->word << "\npopup_search=" << p->from_search << "\npopup_suggestions="
                << p->suggestions.size() << "\npopup_rect=" << p->rect[0] << "," << p->rect[1] << "," << p->rect[2]
                << "," << p->rect[3];
            if (!p->suggestions.empty()) out << "\npopup_first=" << p->suggestions.front();
        } else {
            // The key is written even without a popup, since the tests wait for an empty value and
            // look the key up as one that must exist.
            out << "\npopup=";
        }
        out << "\nmenu=" << (window.spelling_menu ? window.spelling_menu->word : "");
        // Without an editor state for the body, both the cursor and the focus lines are left out.
        if (auto* s = gui::text_editor_state(host.memory(), window.editor_id(ComposeField::Body))) {
            const auto c = s->editor.cursor_or_end();
            out << "\nbody_cursor=" << c.start << "," << c.end << "\nbody_focused=" << s->focused();
        }
        out << "\nwindow=1\n";
        guitest::write_status_file(data_, out.str());
    }

    fs::path data_;
    // Declared before the application that is given it, so it is destroyed after it.
    MemoryCredentialStore credentials_;
    std::unique_ptr<App> app_;
    gui::InstalledLook look_;
    std::string hovered_;
    long frames_ = 0;
};

}  // namespace

// The small window set up here is only the host's; the compose window gets its own viewport and
// size in update.
int main(int argc, char** argv) {
    gui::WindowOptions options;
    options.title = "Ravlo compose spelling demo";
    options.width = 400;
    options.height = 200;
    return guitest::run_data_demo<ComposeSpellingDemo>(argc, argv, "rv_compose_spelling_demo", options);
}
