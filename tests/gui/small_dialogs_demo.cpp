// The application with one of its small windows open, for the tests in a
// real window: --open raw (an article's raw text), about, goto (the text
// "4", as after a digit typed in the main window), or cancel (an article
// of a group on a news server, opened and then offered for cancelling; with
// --server HOST:PORT --group NAME --article MESSAGE-ID). The settings folder
// is DIR; after every frame the program writes what it shows to DIR/status
// (key=value lines).
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/article_actions.h"
#include "app/small_dialogs.h"
#include "gui/dialog_host.h"
#include "gui/style.h"
#include "gui/window_host.h"
#include "platform/credential_store.h"

namespace {

namespace fs = std::filesystem;
using namespace rv;

// A raw article as a server sends it, with a "##" in its subject.
constexpr std::string_view sample_raw =
    "Path: news.example!not-for-mail\n"
    "From: Ann Example <ann@example.invalid>\n"
    "Newsgroups: misc.test,alt.test\n"
    "Subject: Tabs ## and 100% {} braces\n"
    "Message-ID: <raw.1@example.invalid>\n"
    "Date: Tue, 01 Dec 2026 10:00:00 +0000\n"
    "X-Long-Header: a header line far longer than the window is wide, so that the text has to scroll sideways to "
    "be read to its very end\n"
    "\n"
    "Hello,\n"
    "\n"
    "this is the body.\n"
    "-- \n"
    "Ann\n";

using Args = std::map<std::string, std::string>;

class SmallDialogsDemo final : public gui::HostApp {
public:
    SmallDialogsDemo(gui::WindowHost& host, Args args) : args_(std::move(args)), data_(args_["--data"]) {
        Config config;
        const std::string mode = args_["--open"];
        if (mode == "cancel") {
            const std::string server = args_["--server"];
            Server s;
            s.name = "inn";
            s.host = server.substr(0, server.rfind(':'));
            s.port = static_cast<std::uint16_t>(std::stoi(server.substr(server.rfind(':') + 1)));
            s.compress = false;
            GroupConfig g;
            g.subscribed = true;
            s.group[args_["--group"]] = g;
            config.server.push_back(s);
        }
        app_ = App::create(host, Locations(LocationMode::CommandLine, data_ / "ravlo.toml", data_), std::move(config),
                           credentials_);
        app_->show_setup_guide = false;
        // These windows are shown without an identity: no identity prompt over them.
        app_->identity_check_pending = false;
        app_->notices.clear();
        if (mode == "raw") {
            app_->current_group = std::pair{std::string("news"), std::string("misc.test")};
            app_->open_article = OpenArticle{"<raw.1@example.invalid>", article::parse_article(sample_raw)};
            app::show_raw_message(*app_);
            std::ofstream(data_ / "raw.txt", std::ios::binary) << app_->dialogs.raw_message->raw;
        } else if (mode == "about") {
            app_->dialogs.about = true;
        } else if (mode == "goto") {
            app_->dialogs.go_to_article = "4";
        } else if (mode == "cancel") {
            app::open_group(*app_, "inn", args_["--group"]);
        }
    }

    void update(gui::WindowHost& host) override {
        app_->update(host);
        pending_before_ = app_->pending_cancels.size();
        gui::install_look(app_->colors, look_);
        if (args_["--open"] == "cancel") offer_cancel();
        gui::show_dialogs(*app_, host);
        sent_ += app_->pending_cancels.size() > pending_before_;
        pending_before_ = app_->pending_cancels.size();
        write_status();
    }
    bool persist_imgui_settings() const override { return false; }

private:
    // Opens the article once the group has loaded, then the cancel window on it.
    void offer_cancel() {
        if (offered_) return;
        const std::string& id = args_["--article"];
        if (app_->open_article && app_->open_article->message_id == id) {
            offered_ = app::open_cancel_post(*app_);
            return;
        }
        if (!app_->selected)
            if (auto index = app::find_article_row(*app_, id)) app::select_article(*app_, *index);
    }

    void write_status() {
        const auto& d = app_->dialogs;
        std::ostringstream out;
        out << "raw=" << d.raw_message.has_value() << "\nabout=" << d.about << "\ngoto=" << d.go_to_article.has_value()
            << "\ngoto_text=" << d.go_to_article.value_or("") << "\ncancel=" << d.cancel_post.has_value()
            << "\noffered=" << offered_ << "\npending=" << app_->pending_cancels.size() << "\nsent=" << sent_ << "\nserver_status=";
        // Every text the server's status line has shown (later work replaces it).
        if (auto s = app_->status_texts.find("inn"); s != app_->status_texts.end())
            if (statuses_.empty() || statuses_.back() != s->second) statuses_.push_back(s->second);
        for (std::size_t i = 0; i < statuses_.size(); ++i) out << (i ? "|" : "") << statuses_[i];
        out << "\nconfig=" << app_->locations.config_file.string() << "\ndata=" << app_->locations.data_dir.string()
            << "\nlogs=" << app_->locations.logs_dir.string() << "\nnotices=";
        for (std::size_t i = 0; i < app_->notices.size(); ++i) out << (i ? "|" : "") << app_->notices[i];
        // The body of the open window (below its title bar), inside the main window.
        out << "\nbody=";
        for (const char* name : {"###ravlo_raw_message", "About Ravlo", "Go to article #", "Cancel your post"}) {
            const ImGuiWindow* w = ImGui::FindWindowByName(name);
            if (!w || !w->Active) continue;
            const ImVec2 origin = ImGui::GetMainViewport()->Pos;
            const float title = w->TitleBarHeight();
            out << int(w->Pos.x - origin.x) << "," << int(w->Pos.y - origin.y + title) << "," << int(w->Size.x) << ","
                << int(w->Size.y - title);
        }
        const ImVec4 button = ImGui::GetStyle().Colors[ImGuiCol_Button];
        out << "\nbutton=" << int(button.x * 255 + 0.5f) << "," << int(button.y * 255 + 0.5f) << ","
            << int(button.z * 255 + 0.5f) << "\nframe=" << ++frames_ << "\n";
        std::ofstream(data_ / "status.tmp", std::ios::trunc) << out.str();
        fs::rename(data_ / "status.tmp", data_ / "status");
    }

    Args args_;
    fs::path data_;
    MemoryCredentialStore credentials_;
    std::unique_ptr<App> app_;
    gui::InstalledLook look_;
    bool offered_ = false;
    // Cancels handed to the core so far.
    int sent_ = 0;
    std::size_t pending_before_ = 0;
    std::vector<std::string> statuses_;
    long frames_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    Args args;
    for (int i = 1; i + 1 < argc; i += 2) args[argv[i]] = argv[i + 1];
    if (args["--data"].empty() || args["--open"].empty()) {
        std::fprintf(stderr,
                     "usage: rv_small_dialogs_demo --data DIR --open raw|about|goto|cancel "
                     "[--server HOST:PORT --group NAME --article ID]\n");
        return 2;
    }
    gui::WindowOptions options;
    options.title = "Ravlo small dialogs demo";
    options.width = 1000;
    options.height = 700;
    auto result =
        gui::run(options, [&](gui::WindowHost& host) { return std::make_unique<SmallDialogsDemo>(host, args); });
    if (!result) {
        std::fprintf(stderr, "rv_small_dialogs_demo: %s\n", result.error().c_str());
        return 1;
    }
    return 0;
}
