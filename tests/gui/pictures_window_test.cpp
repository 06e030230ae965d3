// The article view's pictures and attachments in a real window: the
// pictures demo on a private Xvfb display, driven with xdotool, checked by
// the files it saves, the state it reports and screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "gui/demo_window.h"

namespace rv::guitest {
namespace {

namespace fs = std::filesystem;

class PicturesWindowTest : public DemoWindowTest {
protected:
    void SetUp() override { launch(RV_PICTURES_DEMO, "Ravlo pictures demo", {}, "frame"); }

    bool open(int which) {
        const std::string id = "<pictures" + std::to_string(which) + "@example.invalid>";
        if (!display->key(std::to_string(which))) return false;
        return wait_until([&] {
            auto s = status();
            return s["open"] == id && !s["area"].empty() && !s["article"].empty();
        }, 20);
    }

    Rect rect(const std::string& key) {
        Rect r;
        float x = 0, y = 0, w = 0, h = 0;
        std::sscanf(status()[key].c_str(), "%f,%f,%f,%f", &x, &y, &w, &h);
        r = {static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h)};
        return r;
    }
    Rect on_screen(Rect r) const { return {geometry.x + r.x, geometry.y + r.y, r.w, r.h}; }

    // A control of the attachment row, which lies just above the text area
    // (two rows when it wraps): the rows are found going up one column,
    // then each is searched along.
    std::optional<std::pair<int, int>> find_control(const std::string& name) {
        const Rect a = rect("article");
        const Rect text = rect("area");
        std::vector<int> rows;
        std::string last;
        for (int y = text.y - 4; y > std::max(a.y, text.y - 90); y -= 4) {
            const std::string under = hover(a.x + 130, y);
            const bool button = under.starts_with("attachment:") || under == "save_all";
            // A new button in the column starts a new row.
            if (button && under != last) rows.push_back(y - 4);
            last = under;
        }
        if (rows.empty()) std::cerr << "no attachment row above " << text.y << " in " << status()["article"] << "\n";
        // The rows were found bottom first; the top one is searched first.
        std::reverse(rows.begin(), rows.end());
        for (int y : rows)
            for (int x = a.x + 8; x < a.x + a.w - 8; x += 20)
                if (hover(x, y) == name) return std::pair{x, y};
        return std::nullopt;
    }

    bool right_click() { return static_cast<bool>(display->run({"xdotool", "click", "3"})); }

    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST_F(PicturesWindowTest, PicturesShowBelowTheTextAndTheFaceBesideTheHeaders) {
    ASSERT_TRUE(open(1));
    // Four pictures decode (the GIF too); the one claiming 30000 pixels does not.
    ASSERT_TRUE(wait_status("face", "x-face"));
    ASSERT_TRUE(wait_until([&] { return std::atoi(status()["textures"].c_str()) >= 6; }, 20)) << status()["textures"];
    const Rect article = on_screen(rect("article"));
    const Rect text = on_screen(rect("area"));
    // The all-ink X-Face: a black square at the top right of the headers.
    const Rect face{article.x + article.w - 64, article.y + 4, 60, 56};
    const fs::path png = data.path() / "pictures_article.png";
    auto shown = display->screenshot_when(png, [&](const Image& i) { return i.fraction_near(face, Rgb{0, 0, 0}, 30) > 0.4; });
    ASSERT_TRUE(shown) << shown.error();
    const Image image = std::move(*shown);
    if (const char* keep = std::getenv("RV_GUI_SHOTS"))
        fs::copy_file(png, fs::path(keep) / "pictures_article.png", fs::copy_options::overwrite_existing);
    EXPECT_GT(image.fraction_near(face, Rgb{0, 0, 0}, 30), 0.4);
    // The pictures' red corner and green corner, somewhere in the text area.
    EXPECT_GT(image.fraction_near(text, Rgb{255, 0, 64}, 40), 0.0001);
    EXPECT_GT(image.fraction_near(text, Rgb{0, 255, 64}, 40), 0.0001);
    // No picture failed to show or save (the demo's group is not in its
    // message base, which is a notice of its own).
    EXPECT_EQ(status()["notices"].find("Couldn't"), std::string::npos) << status()["notices"];
}

TEST_F(PicturesWindowTest, TheWindowAnswersWhileAFaceBombArticlesPicturesDecode) {
    // A Face of 11500 pixels square and eight pictures of 8192: the face is
    // refused from its header, the pictures are decoded one after another
    // off the window's thread.
    ASSERT_TRUE(open(3));
    ASSERT_TRUE(wait_until([&] { return std::atoi(status()["decoding"].c_str()) > 0; }, 20)) << status()["decoding"];
    shot("pictures_decoding");
    // Meanwhile the window answers: the pointer is followed over the
    // attachment buttons, found one position after another.
    const auto button = find_control("attachment:0");
    ASSERT_TRUE(button);
    auto seen = status();
    EXPECT_EQ(seen["hovered"], "attachment:0");
    EXPECT_GT(std::atoi(seen["decoding"].c_str()), 0) << "the pictures were decoded before the window was tried";
    EXPECT_LT(std::atoi(seen["textures"].c_str()), 8);
    // Then each picture is filled in; the face never is.
    ASSERT_TRUE(wait_status("decoding", "0", 240));
    ASSERT_TRUE(wait_status("textures", "8"));
    EXPECT_EQ(status()["face"], "face");
    EXPECT_EQ(status()["notices"].find("Couldn't"), std::string::npos) << status()["notices"];
}

TEST_F(PicturesWindowTest, SaveAllWritesEveryAttachmentIntoTheChosenFolder) {
    ASSERT_TRUE(open(1));
    const auto save_all = find_control("save_all");
    ASSERT_TRUE(save_all);
    shot("pictures_buttons");
    ASSERT_TRUE(click_at(*save_all));
    const fs::path out = data.path() / "out";
    ASSERT_TRUE(wait_status("status_text", "Saved 9 files in " + out.string())) << status()["notices"];
    EXPECT_EQ(status()["save_folder"], out.string());
    const char* names[] = {"picture (2).png", "photo.jpg", "tiny.gif", "drawing.webp", "bitmap.bmp",
                           "x",               "_CON.txt",  "broken.zip", "huge.png"};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(read(out / names[i]), read(data.path() / "original" / std::to_string(i))) << names[i];
    EXPECT_EQ(read(out / "picture.png"), "already here");
    EXPECT_FALSE(fs::exists(data.path() / "x"));
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(out)) ++files;
    EXPECT_EQ(files, 10u);
}

TEST_F(PicturesWindowTest, AnAttachmentsMenuCopiesItsPicture) {
    ASSERT_TRUE(open(1));
    const auto button = find_control("attachment:0");
    ASSERT_TRUE(button);
    ASSERT_TRUE(hover(button->first, button->second) == "attachment:0");
    ASSERT_TRUE(right_click());
    // The menu opens at the pointer: its entries lie below it.
    std::optional<std::pair<int, int>> copy;
    for (int y = button->second; y < button->second + 80 && !copy; y += 4)
        if (hover(button->first + 30, y) == "Copy picture") copy = std::pair{button->first + 30, y};
    ASSERT_TRUE(copy);
    shot("pictures_attachment_menu");
    ASSERT_TRUE(click_at(*copy));
    ASSERT_TRUE(wait_status("status_text", "Copied the picture")) << status()["notices"];
    EXPECT_EQ(status()["clipboard"], "160x100");

    // The attachment that is no picture offers no "Copy picture".
    const auto other = find_control("attachment:6");
    ASSERT_TRUE(other);
    ASSERT_TRUE(hover(other->first, other->second) == "attachment:6");
    ASSERT_TRUE(right_click());
    bool save_as = false;
    for (int y = other->second + 6; y < other->second + 60; y += 6) {
        const std::string under = hover(other->first + 30, y);
        EXPECT_NE(under, "Copy picture");
        save_as |= under == "Save as\u2026";
    }
    EXPECT_TRUE(save_as);
}

TEST_F(PicturesWindowTest, APicturesMenuCopiesIt) {
    ASSERT_TRUE(open(1));
    ASSERT_TRUE(wait_until([&] { return std::atoi(status()["textures"].c_str()) >= 6; }, 20));
    // The first picture follows the one line of text.
    const Rect text = rect("area");
    const std::pair<int, int> at{text.x + 40, text.y + 90};
    hover(at.first, at.second);
    ASSERT_TRUE(right_click());
    std::optional<std::pair<int, int>> copy;
    bool save = false;
    for (int y = at.second + 2; y < at.second + 60 && !copy; y += 4) {
        const std::string under = hover(at.first + 30, y);
        save |= under == "Save picture as\u2026";
        if (under == "Copy picture") copy = std::pair{at.first + 30, y};
    }
    EXPECT_TRUE(save);
    ASSERT_TRUE(copy);
    shot("pictures_picture_menu");
    ASSERT_TRUE(click_at(*copy));
    ASSERT_TRUE(wait_status("status_text", "Copied the picture")) << status()["notices"];
    EXPECT_EQ(status()["clipboard"], "160x100");
}

TEST_F(PicturesWindowTest, AFacePictureAndASingleAttachment) {
    ASSERT_TRUE(open(1));
    ASSERT_TRUE(wait_until([&] { return std::atoi(status()["textures"].c_str()) >= 6; }, 20));
    ASSERT_TRUE(open(2));
    ASSERT_TRUE(wait_status("face", "face"));
    // The first article's pictures are let go: only this face is held.
    ASSERT_TRUE(wait_status("textures", "1")) << status()["textures"];
    EXPECT_TRUE(find_control("attachment:0"));
    // One attachment: no "Save all…".
    EXPECT_FALSE(find_control("save_all"));
    shot("pictures_face");
}

}  // namespace
}  // namespace rv::guitest
