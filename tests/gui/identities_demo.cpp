// The application with its Identities window open, drawn by the dialog
// host, for the tests in a real window. The settings folder is DIR; its
// ravlo.toml, when there is one, is read at the start. After every frame
// the program writes to DIR/status what the window shows and edits and
// where its rows, buttons and fields are (points from the main window's
// inner top left corner), so that the test can click them.
//
// Usage: rv_identities_demo --data DIR [--prompt [--waiting]]
// (--waiting: a post waits for the window, as when one was started without
// a usable identity)
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/app.h"
#include "app/identities_dialog.h"
#include "app/replies.h"
#include "gui/dialog_host.h"
#include "gui/list_editor.h"
#include "gui/style.h"
#include "gui/window_host.h"
#include "platform/credential_store.h"
#include "demo_main.h"

namespace {

namespace fs = std::filesystem;
using namespace rv;

// Holds an App and redraws it each frame; the status is written from the same App and from ImGui's
// own window records, so text and coordinates describe the frame just laid out.
class IdentitiesDemo final : public gui::HostApp {
public:
    IdentitiesDemo(gui::WindowHost& host, fs::path data, bool prompt, bool waiting) : data_(std::move(data)) {
        Config config;
        // When nothing can be loaded, the default Config stays and the program starts without the
        // file's settings.
        if (auto loaded = Config::load(data_ / "ravlo.toml")) config = std::move(loaded->config);
        // The path comes from data_, since the parameter has been moved from by now.
        app_ = App::create(host, Locations(LocationMode::CommandLine, data_ / "ravlo.toml", data_), std::move(config),
                           credentials_);
        // Notices raised while the App was created are dropped, so the count in the status starts
        // from zero here.
        app_->notices.clear();
        app_->show_setup_guide = false;
        app_->identity_check_pending = false;
        if (prompt) app::open_identity_prompt(*app_, waiting ? std::string(app::post_identity_prompt)
                                                             : std::string("You need an identity to be able to post."));
        else app_->dialogs.identities = identities_dialog::open(app_->config.identity, data_, std::nullopt);
        // Both branches above must have filled dialogs.identities, because it is dereferenced here
        // unchecked.
        app_->dialogs.identities->post_waiting = waiting;
    }

    // The order matters: the dialogs have to be drawn before write_status, which reads the
    // positions they were given in this frame.
    void update(gui::WindowHost& host) override {
        app_->update(host);
        gui::install_look(app_->colors, look_);
        ImGui::SetNextWindowPos(ImVec2(20, 20), ImGuiCond_FirstUseEver);
        gui::show_dialogs(*app_, host);
        write_status();
    }
    // Without kept ImGui settings, the first-use position set in update applies at every start,
    // whatever an earlier run did.
    bool persist_imgui_settings() const override { return false; }

private:
    void write_status() {
        std::ostringstream out;
        const auto& ids = app_->config.identity;
        // Joins one field of every identity with "|": names Me and Work give "Me|Work", and no
        // identities give an empty value.
        auto list = [&](auto field) {
            std::string s;
            for (std::size_t i = 0; i < ids.size(); ++i) s += (i ? "|" : "") + field(ids[i]);
            return s;
        };
        out << "open=" << app_->dialogs.identities.has_value();
        out << "\nnames=" << list([](const Identity& i) { return i.name; });
        out << "\nfroms=" << list([](const Identity& i) { return i.from; });
        // "-" marks an identity with no signature file.
        out << "\nsignature_files=" << list([](const Identity& i) {
            return i.signature_file ? i.signature_file->generic_string() : std::string("-");
        });
        out << "\nservers=";
        // A server named inn with no identity whose group a.b uses Me is written as
        // "inn=-,a.b=Me"; "|" separates servers.
        for (std::size_t i = 0; i < app_->config.server.size(); ++i) {
            const auto& s = app_->config.server[i];
            out << (i ? "|" : "") << s.name << "=" << s.identity.value_or("-");
            for (const auto& [name, group] : s.group) out << "," << name << "=" << group.identity.value_or("-");
        }
        out << "\nspelling=" << list([](const Identity& i) { return i.spell_language.value_or("-"); });
        out << "\ndictionaries=";
        const auto dictionaries = app_->spell.dictionary_names();
        for (std::size_t i = 0; i < dictionaries.size(); ++i) out << (i ? "|" : "") << dictionaries[i];
        out << "\nnotices=" << app_->notices.size();
        if (const auto& d = app_->dialogs.identities) {
            out << "\nselected=" << d->selected << "\nconfirm=" << d->confirm_delete << "\nsignature="
                << (d->selected < d->edits.size() ? d->edits[d->selected].signature : std::string());
            // The status has one key per line, so line breaks become slashes here: a signature of
            // "A", a break and "B" reads "A/B".
            std::string s = d->edits.size() > d->selected ? d->edits[d->selected].signature : "";
            for (auto& c : s)
                if (c == '\n') c = '/';
            out << "\nsignature_line=" << s;
            points(out, *d);
        }
        // Counts from 1 and rises with every write, so a reader can tell a newer status from one
        // it has already seen.
        out << "\nframe=" << ++frames_ << "\n";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the rename puts it in place; a reader does not meet a half-written status.
        std::ofstream(data_ / "status.tmp", std::ios::trunc) << out.str();
        fs::rename(data_ / "status.tmp", data_ / "status");
    }

    // Where things are, worked out from the window's layout.
    void points(std::ostringstream& out, const IdentitiesDialog& d) {
        // Null until the window has been drawn once; the status then simply has no point keys.
        ImGuiWindow* window = ImGui::FindWindowByName("Identities");
        if (!window) return;
        ImGuiWindow* upper = nullptr;
        for (ImGuiWindow* w : GImGui->Windows)
            if (w->ParentWindow == window && std::string_view(w->Name).find("/upper") != std::string_view::npos)
                upper = w;
        if (!upper) return;
        const ImGuiStyle& style = ImGui::GetStyle();
        const float frame = ImGui::GetFrameHeight();
        // The distance from one list row to the next, not just the height of its text.
        const float line = ImGui::GetTextLineHeight() + style.ItemSpacing.y;
        const ImVec2 top = upper->Pos;
        const std::size_t n = app_->config.identity.size();
        auto point = [&](const char* key, float x, float y) {
            out << "\n" << key << "=" << static_cast<int>(x) << "," << static_cast<int>(y);
        };
        point("row0", top.x + 40, top.y + line / 2);
        // An offset, not a place: row 2 lies at row0 plus twice this step.
        point("row_step", 0, line);
        // The buttons follow the n rows and a gap of 6. With two rows, a line of 20 and a spacing
        // of 4, they start 50 below the top.
        const float buttons_y = top.y + static_cast<float>(n) * line + 6 + style.ItemSpacing.y;
        const float add_w = ImGui::CalcTextSize("Add").x + style.FramePadding.x * 2;
        const float del_w = ImGui::CalcTextSize("Delete").x + style.FramePadding.x * 2;
        point("add", top.x + add_w / 2, buttons_y + frame / 2);
        point("delete", top.x + add_w + style.ItemSpacing.x + del_w / 2, buttons_y + frame / 2);
        const float editor_x = top.x + 170 + style.ItemSpacing.x + 1 + style.ItemSpacing.x;
        std::string question;
        // The selection is clamped to the last identity, and n is tested first because n - 1 would
        // wrap around on an empty list.
        if (n > 0) question = gui::delete_question(app_->config.identity[std::min(d.selected, n - 1)].name);
        point("confirm_delete", editor_x + ImGui::CalcTextSize(question.c_str()).x + style.ItemSpacing.x + del_w / 2,
              top.y + frame / 2);
        // The grid's fields, under the confirmation row when it shows.
        const float grid_y = top.y + (d.confirm_delete ? frame + style.ItemSpacing.y : 0);
        const float field_x = window->Pos.x + window->Size.x - 80;
        point("name_field", field_x, grid_y + 3 + frame / 2);
        // Each field row is a frame high with 3 above and 3 below, which is also why name_field
        // starts 3 down.
        point("field_step", 0, frame + 6);
        // Under the grid: the signature's label, its box, then "Make this the default".
        if (ImGuiTable* grid = ImGui::TableFindByID(upper->GetID("identity_grid"))) {
            const std::string& signature = d.edits.size() > d.selected ? d.edits[d.selected].signature : "";
            // Breaks plus one gives the line count, and the box is at least four lines high: two
            // lines still take four, six take six.
            const int lines = 1 + static_cast<int>(std::count(signature.begin(), signature.end(), '\n'));
            const float box = static_cast<float>(std::max(lines, 4)) * ImGui::GetTextLineHeight() +
                              style.FramePadding.y * 2;
            const float button_y =
                grid->OuterRect.Max.y + style.ItemSpacing.y + line + box + style.ItemSpacing.y;
            point("make_default", editor_x + 30, button_y + frame / 2);
        }
        // The open Spelling list's first entry.
        if (ImGuiWindow* combo = ImGui::FindWindowByName("##Combo_00"); combo && combo->Active)
            point("spelling_entry0", combo->Pos.x + 40, combo->Pos.y + style.WindowPadding.y + line / 2);
        const float close_w = ImGui::CalcTextSize("Close").x + style.FramePadding.x * 2;
        point("close", top.x + close_w / 2, top.y + upper->Size.y + style.ItemSpacing.y * 2 + 1 + frame / 2);
        point("window", window->Pos.x, window->Pos.y);
        point("window_size", window->Size.x, window->Size.y);
    }

    fs::path data_;
    // Declared before app_, so it is destroyed after the App that was created with it.
    MemoryCredentialStore credentials_;
    std::unique_ptr<App> app_;
    gui::InstalledLook look_;
    long frames_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || std::string(argv[1]) != "--data") {
        std::fprintf(stderr, "usage: rv_identities_demo --data DIR [--prompt [--waiting]]\n");
        return 2;
    }
    // The options are positional: --waiting is looked at only in the place after --prompt's, and
    // anything unknown is ignored.
    const bool prompt = argc > 3 && std::string(argv[3]) == "--prompt";
    const bool waiting = argc > 4 && std::string(argv[4]) == "--waiting";
    gui::WindowOptions options;
    options.title = "Ravlo identities demo";
    options.width = 720;
    options.height = 540;
    return guitest::run_demo("rv_identities_demo", options, [&](gui::WindowHost& host) {
        return std::make_unique<IdentitiesDemo>(host, argv[2], prompt, waiting);
    });
}
