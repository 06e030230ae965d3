// A fixture for window tests of the tools demo (the Filters and Batches
// windows): starts it on one of its windows, clicks the points it reports
// and reads the files the application saves.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/testing.h"
#include "gui/demo_window.h"
#include "gui/gui_harness.h"

namespace rv::guitest {

class ToolsWindowTest : public DemoWindowTest {
protected:
    void start(const std::string& which, const std::string& ready_key) {
        launch(RV_TOOLS_DEMO, "Ravlo tools demo", {"--window", which}, ready_key);
    }

    void click(const std::string& key, int step = 0, const std::string& step_key = "") {
        ASSERT_TRUE(wait_reported(key)) << key;
        DemoWindowTest::click(key, step, step_key);
    }
    std::string file(const char* name) const {
        const std::filesystem::path path = data.path() / name;
        return std::filesystem::exists(path) ? rv::testing::read_file(path) : std::string();
    }
    bool wait_for_file(const char* name, const std::string& part, double timeout = 10) {
        return wait_until([&] { return file(name).find(part) != std::string::npos; }, timeout);
    }
    // Replaces the condition's value. xdotool can lose a character before it
    // reaches X; a value that did not arrive whole is typed again.
    void type_value(const std::string& text) {
        const std::string saved = "value = \"" + text + "\"";
        for (int attempt = 0; attempt < 3; ++attempt) {
            click("cond_value");
            ASSERT_TRUE(display->key("ctrl+a"));
            ASSERT_TRUE(display->type(text));
            if (wait_for_file("filters.toml", saved, 4)) return;
        }
        FAIL() << "typed " << text << ", saved:\n" << file("filters.toml");
    }

    // Away from the windows, so that nothing is drawn hovered.
    Image shot(const std::string& name) { return shot_parked(name, {810, 530}); }
};

}  // namespace rv::guitest
