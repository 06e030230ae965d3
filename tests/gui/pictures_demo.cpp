// The main window with a real application object and two articles handed
// to it as the core hands them over: key 1 opens one with an X-Face and an
// attachment of every kind (a picture of each of the five formats, a file
// named "../../x", one named "CON.txt", a damaged one and a PNG that claims
// to be 30000 pixels square); key 2 one with a Face picture and a single
// attachment; key 3 one whose Face claims 11500 pixels square (all its data
// there) with eight pictures of 8192 pixels square, which take a while to
// decode. The save dialogs are answered with DIR/out (which already
// holds "picture.png") and pictures go to a clipboard of the demo's own.
// The attachments' bytes are written to DIR/original/<index> at start.
// After every frame DIR/status holds: the frame count, the open article,
// the control under the pointer, the status line, the notices, the
// remembered folder, the clipboard's picture size, the article area's and
// the text area's places, the number of textures and of pictures waiting to
// be decoded. Ctrl+Q closes.
//
// Usage: rv_pictures_demo --data DIR
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/app.h"
#include "app/test_pictures.h"
#include "gui/app_window.h"
#include "gui/texture_cache.h"
#include "gui/window_host.h"
#include "message/compose.h"
#include "demo_main.h"

namespace {

namespace fs = std::filesystem;
using namespace rv;
using testing::attachment;
using testing::inked_xface;

std::vector<Attachment> first_attachments() {
    return {attachment("picture.png", "image/png", testing::png_bytes(160, 100)),
            attachment("photo.jpg", "image/jpeg", testing::jpeg_bytes(160, 100)),
            attachment("tiny.gif", "image/gif", testing::gif_bytes()),
            attachment("drawing.webp", "image/webp", testing::webp_bytes(160, 100)),
            attachment("bitmap.bmp", "image/bmp", testing::bmp_bytes(160, 100)),
            attachment("../../x", "application/octet-stream", std::string("\0\1\2\3binary", 10)),
            attachment("CON.txt", "text/plain", "a device name\n"),
            attachment("broken.zip", "application/zip", "PK\3\4cut short", "the CRC does not match"),
            attachment("huge.png", "image/png", testing::png_claiming(30000, 30000))};
}

constexpr int bomb_pictures = 8;

std::vector<Attachment> bomb_attachments() {
    const std::string big = testing::blank_png(8192, 8192);
    std::vector<Attachment> out;
    for (int i = 0; i < bomb_pictures; ++i)
        out.push_back(attachment("large-" + std::to_string(i) + ".png", "image/png", big));
    return out;
}

std::string article_text(int which) {
    std::string head = "From: Ann Example <ann@example.invalid>\r\nNewsgroups: misc.test\r\n"
                       "Date: Tue, 01 Dec 2026 10:00:00 +0000\r\nMessage-ID: <pictures" +
                       std::to_string(which) + "@example.invalid>\r\n";
    if (which == 1)
        return head + "Subject: Pictures of every kind\r\nX-Face: " + std::string(inked_xface) +
               "\r\n\r\nHere are the pictures.\r\n";
    if (which == 3)
        return head + "Subject: A face bomb\r\nFace: " + compose::base64(testing::blank_png(11500, 11500)) +
               "\r\n\r\nLarge pictures.\r\n";
    return head + "Subject: A face\r\nFace: " + compose::base64(testing::png_bytes(48, 48)) +
           "\r\n\r\nOne file only.\r\n";
}

class PicturesDemo final : public guitest::MainWindowDemo {
public:
    PicturesDemo(gui::WindowHost& host, fs::path data) : MainWindowDemo(std::move(data)) {
        fs::create_directories(data_ / "out");
        fs::create_directories(data_ / "original");
        std::ofstream(data_ / "out" / "picture.png") << "already here";
        const auto list = first_attachments();
        for (std::size_t i = 0; i < list.size(); ++i)
            std::ofstream(data_ / "original" / std::to_string(i), std::ios::binary) << list[i].data;
        Locations at(LocationMode::CommandLine, data_ / "ravlo.toml", data_);
        auto app = guitest::demo_app(host, at, Config{}, credentials_);
        app_ = app.get();
        app_->file_dialogs = dialogs_;
        app_->clipboard = clipboard_;
        guitest::open_demo_group(*app_);
        window_ = std::make_unique<gui::AppWindow>(host, std::move(app));
    }

    void update(gui::WindowHost& host) override {
        guitest::on_digit_keys(3, [&](int k) { deliver(k); });
        window_->update(host);
        guitest::close_on_ctrl_q(host);
        write_status(host);
    }

private:
    void deliver(int which) {
        auto parsed = std::make_unique<Article>(article::parse_article(article_text(which)));
        if (which == 1) parsed->attachments = first_attachments();
        else if (which == 3) parsed->attachments = bomb_attachments();
        else parsed->attachments = {attachment("notes.txt", "text/plain", "notes\n")};
        // Every save dialog is answered with the out folder.
        for (int i = 0; i < 4; ++i) dialogs_->answer_path(std::optional<fs::path>(data_ / "out"));
        guitest::deliver_article(*app_, std::move(parsed));
    }

    // The name of the article view's control under the pointer.
    static std::string hovered() {
        const ImGuiContext& g = *GImGui;
        ImGuiWindow* under = g.HoveredWindow;
        if (!under || g.HoveredId == 0) return {};
        const ImGuiID row = ImHashStr("attachments", 0, under->ID);
        for (int i = 0; i < 16; ++i) {
            const ImGuiID item = ImHashStr("##attachment", 0, ImHashData(&i, sizeof i, row));
            if (item == g.HoveredId) return "attachment:" + std::to_string(i);
        }
        if (ImHashStr("Save all\u2026", 0, row) == g.HoveredId) return "save_all";
        for (const char* entry : {"Save as\u2026", "Copy picture", "Save picture as\u2026"})
            if (under->GetID(entry) == g.HoveredId) return entry;
        return {};
    }

    void write_status(gui::WindowHost& host) {
        std::ofstream out(data_ / "status.tmp", std::ios::trunc);
        out << "frame=" << host.frame_count() << "\n";
        out << "open=" << (app_->open_article ? app_->open_article->message_id : "") << "\n";
        out << "hovered=" << hovered() << "\n";
        out << "status_text=" << app_->status_texts["news"] << "\n";
        std::string notices;
        for (const auto& n : app_->notices) notices += (notices.empty() ? "" : " | ") + n;
        out << "notices=" << notices << "\n";
        out << "save_folder=" << (app_->config.ui.save_folder ? app_->config.ui.save_folder->string() : "") << "\n";
        if (auto image = clipboard_->image()) out << "clipboard=" << image->width << "x" << image->height << "\n";
        out << "textures=" << host.textures().size() << "\n";
        out << "decoding=" << app_->picture_jobs.waiting() << "\n";
        out << "face=" << (app_->face_cache.picture ? (app_->face_cache.picture->from_xface ? "x-face" : "face") : "")
            << "\n";
        for (ImGuiWindow* w : GImGui->Windows) {
            if (!w->Active) continue;
            const std::string_view name = w->Name;
            if (name.ends_with("/##article_") || name.find("/##article_") != std::string_view::npos) {
                if (name.find("##message_area") == std::string_view::npos) guitest::write_rect(out, "article", *w);
            }
            if (name.find("##message_area") != std::string_view::npos && name.find("##text") == std::string_view::npos)
                guitest::write_rect(out, "area", *w);
        }
        out.close();
        fs::rename(data_ / "status.tmp", data_ / "status");
    }

    std::shared_ptr<FakeFileDialogs> dialogs_ = std::make_shared<FakeFileDialogs>();
    std::shared_ptr<FakeClipboard> clipboard_ = std::make_shared<FakeClipboard>();
};

}  // namespace

int main(int argc, char** argv) {
    gui::WindowOptions options;
    options.title = "Ravlo pictures demo";
    options.width = 1500;
    options.height = 900;
    return guitest::run_data_demo<PicturesDemo>(argc, argv, "rv_pictures_demo", options);
}
