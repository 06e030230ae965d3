// The article view over articles posted to the private INN server: the
// application reads them through its real core, and the view is drawn in
// headless frames: a reply that opens with a long quote is skipped to its
// last quoted line, quote levels and the signature get their colours, and
// non-Latin text arrives whole.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "app/inn_app.h"
#include "gui/article_view.h"
#include "gui/headless_imgui.h"
#include "gui/style.h"
#include "gui/text_editor.h"

namespace rv::app_inn_test {
namespace {

std::string numbered(std::string_view prefix, int count) {
    std::string out;
    for (int i = 1; i <= count; ++i) out += std::string(prefix) + "Line " + std::to_string(i) + "\r\n";
    return out;
}

class ArticleViewInnTest : public InnAppTest {
protected:
    guitest::HeadlessImGui imgui;
    std::string group = unique("view.test");
    std::string quoted = fmt::format("<{}@quoted>", unique("q"));
    std::string levels = fmt::format("<{}@levels>", unique("l"));
    std::string cyrillic = fmt::format("<{}@cyrillic>", unique("c"));

    void SetUp() override {
        config.ui.skip_quotes = true;
        ASSERT_NO_FATAL_FAILURE(start_on_inn(
            {group},
            {article_text(group, quoted, "Re: Long",
                          "Bob wrote:\r\n" + numbered("> ", 50) + "\r\nMy own words.\r\n" + numbered("", 50)),
             article_text(group, levels, "Levels",
                          "Text\r\n> one\r\n> > two\r\n> > > three\r\n>>>> four\r\n-- \r\nsig\r\n"),
             "Content-Type: text/plain; charset=UTF-8\r\n" +
                 article_text(group, cyrillic, "Cyrillic",
                              "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82, \xd0\xbc\xd0\xb8\xd1\x80!\r\n")}));
        app::apply_colors(*app);
    }

    // A frame of the application and the view; a discarded frame is drawn again.
    void frame() override {
        for (int pass = 0; pass < 3; ++pass) {
            host.next_frame(host.time + 1.0 / 60);
            app->update(host);
            imgui.window_frame("view", [&] { app::show_article_view(*app, host, nullptr); }, ImVec2(800, 400));
            if (host.discards.empty()) return;
        }
    }
    bool show(const std::string& id) {
        auto index = app::find_article_row(*app, id);
        if (!index) return false;
        app::select_article(*app, *index);
        return frames_until([&] { return app->open_article && app->open_article->message_id == id; });
    }
    ImGuiWindow* area() {
        for (ImGuiWindow* w : GImGui->Windows) {
            const std::string_view name = w->Name;
            if (w->Active && name.find("##message_area") != name.npos && name.find("##text") == name.npos) return w;
        }
        return nullptr;
    }
};

TEST_F(ArticleViewInnTest, PostedArticlesShowSkippedColouredAndWhole) {
    ASSERT_TRUE(frames_until([&] {
        for (const auto& g : app->group_lists["inn"])
            if (g.name == group && g.unread == 3) return true;
        return false;
    })) << ::testing::PrintToString(app->notices);
    app::open_group(*app, "inn", group);
    ASSERT_TRUE(frames_until([&] { return app->group_view && app->group_view->articles.size() == 3; }));

    // The long quote: the view opens at its last line, with the bar.
    ASSERT_TRUE(show(quoted));
    frame();
    EXPECT_EQ(app->skip_shown, quoted);
    ASSERT_NE(area(), nullptr);
    auto* state = gui::text_editor_state(host.memory(), app::article_text_id(quoted));
    ASSERT_NE(state, nullptr);
    const auto& layout = state->editor.layout();
    const std::size_t last = state->editor.text().find("> Line 50");
    ASSERT_NE(last, std::string::npos);
    EXPECT_NEAR(area()->Scroll.y, layout.rows()[layout.row_of_byte(last)].top + ImGui::GetStyle().FramePadding.y, 1);

    // Levels and the signature.
    ASSERT_TRUE(show(levels));
    frame();
    EXPECT_EQ(app->skip_shown, std::nullopt);
    state = gui::text_editor_state(host.memory(), app::article_text_id(levels));
    ASSERT_NE(state, nullptr);
    const Palette& palette = *colors::current_palette(app->colors);
    const ColorItem expected[] = {ColorItem::MessageText, ColorItem::Quote1, ColorItem::Quote2,
                                  ColorItem::Quote3,      ColorItem::Quote4, ColorItem::Signature,
                                  ColorItem::Signature};
    std::vector<editor::Glyph> glyphs;
    for (std::size_t row = 0; row < std::size(expected); ++row) {
        state->editor.layout().row_glyphs(state->editor.buffer(), row, glyphs);
        ASSERT_FALSE(glyphs.empty()) << row;
        EXPECT_EQ(glyphs.back().color, gui::to_imu32(palette.item_color(expected[row]))) << row;
    }

    // Non-Latin text arrives and is shown as sent.
    ASSERT_TRUE(show(cyrillic));
    frame();
    state = gui::text_editor_state(host.memory(), app::article_text_id(cyrillic));
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->editor.text(), "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82, \xd0\xbc\xd0\xb8\xd1\x80!\n");
}

}  // namespace
}  // namespace rv::app_inn_test
