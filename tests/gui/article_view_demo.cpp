// The main window with a real application object whose open group takes
// posts, and six articles handed to it as the core hands them over (plain,
// quoted several levels deep, signed, opening with a long quote, non-Latin
// text, a 1 MB body). The keys 1 to 6 open them; 7 switches the Message
// font's size; Ctrl+Q closes. After every
// frame it writes to DIR/status: the frame count, the open article, the
// skip bar, the remembered offset, whether the end is in view, the reply
// selection, compose windows, where the article area and its text are,
// the quote colours, the longest frame of the open article, how many menus
// are open and the menu entry under the pointer; and the body of the
// newest compose window to DIR/compose.
//
// Usage: rv_article_view_demo --data DIR
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/app.h"
#include "app/article_view.h"
#include "gui/app_window.h"
#include "gui/fonts.h"
#include "gui/window_host.h"
#include "demo_main.h"

namespace {

namespace fs = std::filesystem;
using namespace rv;

std::string numbered(std::string_view prefix, int count) {
    std::string out;
    for (int i = 1; i <= count; ++i) out += std::string(prefix) + "Line " + std::to_string(i) + " of the text.\r\n";
    return out;
}

// About a megabyte of ordinary text: paragraphs with a quoted part now and then.
std::string megabyte() {
    static constexpr std::string_view words[] = {"news", "reader", "article", "thread", "server", "quote",
                                                 "message", "group", "header", "the", "a", "of", "with", "and"};
    std::string out;
    std::size_t n = 0;
    int line = 0;
    while (out.size() < (1u << 20)) {
        ++line;
        if (line % 40 < 3) out += "> ";
        std::string text;
        while (text.size() < 66) {
            text += words[(n * 7 + n / 3) % std::size(words)];
            text += ' ';
            ++n;
        }
        out += "[" + std::to_string(line) + "] " + text + "\r\n";
        if (line % 12 == 0) out += "\r\n";
    }
    return out;
}

std::string article_text(int which) {
    std::string head = "From: Ann Example <ann@example.invalid>\r\nNewsgroups: misc.test,alt.test\r\n"
                       "Date: Tue, 01 Dec 2026 10:00:00 +0000\r\nMessage-ID: <demo" +
                       std::to_string(which) + "@example.invalid>\r\n";
    switch (which) {
        case 1:
            return head + "Subject: A plain article\r\n\r\nHello everyone,\r\n\r\nthis is a plain article with "
                          "a link to https://example.org/page and nothing quoted.\r\n\r\nAnn\r\n";
        case 2:
            return head + "Subject: Re: Levels\r\n\r\nBob wrote:\r\n> First level.\r\n> > Second level.\r\n"
                          "> > > Third level.\r\n> > > > Fourth level.\r\n>>>>>>> Seventh level.\r\n  | Bar quote.\r\n"
                          "\r\nMy answer at level zero.\r\n";
        case 3:
            return head + "Subject: Signed\r\n\r\nA short text.\r\n\r\n-- \r\nAnn Example\r\n> not a quote here\r\n";
        case 4:
            return head + "Subject: Re: Long quote\r\n\r\nBob wrote:\r\n" + numbered("> ", 80) +
                   "\r\nMy own words start here.\r\n" + numbered("", 40);
        case 5:
            return head +
                   "Subject: =?UTF-8?B?0J/RgNC40LLQtdGCLCDOus+Mz4POvM61?=\r\nContent-Type: text/plain; "
                   "charset=UTF-8\r\n\r\n\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82, \xd0\xbc\xd0\xb8\xd1\x80! "
                   "\xce\x93\xce\xb5\xce\xb9\xce\xac \xcf\x83\xce\xbf\xcf\x85 \xce\xba\xcf\x8c\xcf\x83\xce\xbc\xce\xb5.\r\n"
                   "> \xc3\x9c\xc3\xb6\xc3\xa4 \xc3\xa7\xc3\xa9\xc3\xa8 \xc3\xb8\xc3\xa5.\r\n";
        default:
            return head + "Subject: A megabyte\r\n\r\n" + megabyte();
    }
}

class ArticleViewDemo final : public guitest::MainWindowDemo {
public:
    ArticleViewDemo(gui::WindowHost& host, fs::path data) : MainWindowDemo(std::move(data)) {
        Config config;
        config.ui.skip_quotes = true;
        auto app = start_app(host, std::move(config));
        window_ = std::make_unique<gui::AppWindow>(host, std::move(app));
    }

    // The program's fonts, built from the settings as in the program.
    void before_frame(gui::WindowHost& host) override { window_->before_frame(host); }

    void update(gui::WindowHost& host) override {
        guitest::on_digit_keys(6, [&](int k) { deliver(k); });
        // 7 switches the Message font between 13 and 20 points, as the Fonts window would.
        if (ImGui::IsKeyPressed(GLFW_KEY_7, false)) {
            auto& size = app_->config.ui.font_message.size;
            size = size == 20.0f ? 13.0f : 20.0f;
            ImGui::GetIO().InputQueueCharacters.resize(0);
        }
        const auto start = std::chrono::steady_clock::now();
        window_->update(host);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (frames_of_article_++ == 0) first_ms_ = ms;
        else longest_ms_ = std::max(longest_ms_, ms);
        guitest::close_on_ctrl_q(host);
        write_status(host);
    }

private:
    void deliver(int which) {
        guitest::deliver_article(*app_, std::make_unique<Article>(article::parse_article(article_text(which))));
        frames_of_article_ = 0;
        longest_ms_ = 0;
    }

    void write_status(gui::WindowHost& host) {
        std::ofstream out(data_ / "status.tmp", std::ios::trunc);
        out << "frame=" << host.frame_count() << "\n";
        out << "fonts=" << fonts::installed_generation() << "\n";
        const std::string id = app_->open_article ? app_->open_article->message_id : "";
        out << "open=" << id << "\n";
        out << "skip_shown=" << (app_->skip_shown ? 1 : 0) << "\n";
        out << "offset=" << app::get_message_scroll(host.memory(), id).value_or(-1) << "\n";
        out << "at_end=" << (app_->article_end_visible ? 1 : 0) << "\n";
        out << "reply_selection=" << app_->quote_text.value_or("") << "\n";
        out << "compose=" << app_->compose_windows.size() << "\n";
        out << "first_ms=" << first_ms_ << "\nlongest_ms=" << longest_ms_ << "\n";
        out << "menus=" << GImGui->OpenPopupStack.size() << "\nhovered=" << hovered_entry() << "\n";
        for (ImGuiWindow* w : GImGui->Windows) {
            const std::string_view name = w->Name;
            if (!w->Active) continue;
            if (name.find("##message_area") != std::string_view::npos && name.find("##text") == std::string_view::npos)
                guitest::write_rect(out, "area", *w);
        }
        if (auto palette = colors::current_palette(app_->colors)) {
            for (auto [key, item] : {std::pair{"text", ColorItem::MessageText}, std::pair{"quote1", ColorItem::Quote1},
                                     std::pair{"quote2", ColorItem::Quote2}, std::pair{"signature", ColorItem::Signature}}) {
                const Color32 c = palette->item_color(item);
                out << key << "=" << int(c.r) << "," << int(c.g) << "," << int(c.b) << "\n";
            }
        }
        out.close();
        // The compose body is in place before the status says a compose
        // window exists, so a test that saw the status reads the whole body.
        if (!app_->compose_windows.empty()) {
            {
                std::ofstream body(data_ / "compose.tmp", std::ios::trunc);
                body << app_->compose_windows.back().body;
            }
            fs::rename(data_ / "compose.tmp", data_ / "compose");
        }
        fs::rename(data_ / "status.tmp", data_ / "status");
    }

    // The text menu's entry under the pointer, in any open menu: its label,
    // or "link0" / "visit0" for the first link's entries.
    static std::string hovered_entry() {
        ImGuiContext& g = *GImGui;
        if (g.HoveredId == 0) return {};
        for (const ImGuiPopupData& popup : g.OpenPopupStack) {
            ImGuiWindow* w = popup.Window;
            if (!w) continue;
            for (const char* label : {"Reply quoting selection", "Links", "Copy", "Visit", "Select All"})
                if (w->GetID(label) == g.HoveredId) return label;
            if (ImHashStr("##copy", 0, w->GetID(0)) == g.HoveredId) return "link0";
            if (ImHashStr("##visit", 0, w->GetID(0)) == g.HoveredId) return "visit0";
        }
        return {};
    }

    int frames_of_article_ = 0;
    double first_ms_ = 0;
    double longest_ms_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    gui::WindowOptions options;
    options.title = "Ravlo article view demo";
    options.width = 1100;
    options.height = 800;
    return guitest::run_data_demo<ArticleViewDemo>(argc, argv, "rv_article_view_demo", options);
}
