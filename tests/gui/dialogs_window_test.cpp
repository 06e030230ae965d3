// The import window and the folder move window in a real window: the
// dialogs demo on a private Xvfb display, driven with xdotool, checked by
// the state it reports, the files it wrote and screenshots.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "base/testing.h"
#include "gui/demo_window.h"
#include "gui/gui_harness.h"

namespace rv::guitest {
namespace {

namespace fs = std::filesystem;

class DialogsWindowTest : public DemoWindowTest {
protected:
    // Whatever a test wants the demo to find must be in the data folder before this call, because
    // the demo builds its locations and settings from it at startup. launch() puts --data and the
    // folder first, so the demo's main() finds the folder in argv[2] and `which` in argv[4].
    void start(const std::string& which) { launch(RV_DIALOGS_DEMO, "Ravlo dialogs demo", {"--window", which}); }
};

TEST_F(DialogsWindowTest, ImportReadsAnExportShowsThePreviewAndReports) {
    // Settings that already hold "Main News" on another host.
    testing::write_file(data.path() / "home/ravlo.toml",
                        "[[identity]]\nname = \"Me\"\nfrom = \"Me <me@example.com>\"\n\n"
                        "[[server]]\nname = \"Main News\"\nhost = \"127.0.0.1\"\nport = 9\n");
    fs::copy_file(fs::path(RV_SOURCE_DIR) / "src/import/testdata/xananews.reg", data.path() / "x.reg");
    start("import");
    ASSERT_TRUE(wait_status("open", "1"));
    EXPECT_EQ(status()["reading"], "0");
    EXPECT_EQ(status()["servers"], "1");

    // The window sits at (40, 40); its export-file box is in its upper part.
    auto box = find("##import_path", 300, 60, 260);
    ASSERT_TRUE(box) << "no path box found";
    // The click gives the box the keyboard, so the path typed next lands in it.
    ASSERT_TRUE(click_at(*box));
    ASSERT_TRUE(display->type((data.path() / "x.reg").string()));
    // Read stands in the same row as the box, so the search runs along x from 420 to 640 at the
    // height the box was found. If the pointer first hit the box at y = 100, find() gave 104, and
    // that is the row scanned here.
    auto read = find("Read", 420, box->second, 640, true);
    ASSERT_TRUE(read) << "no Read button found";
    ASSERT_TRUE(click_at(*read));
    ASSERT_TRUE(wait_status("reading", "1")) << demo->output();
    // Taken before Import is clicked, since this picture is the baseline the report is compared
    // with further down.
    const Image preview = shot("import_preview");
    EXPECT_GT(preview.width(), 0);

    auto import = find("Import", 60, read->second + 20, 560);
    ASSERT_TRUE(import) << "no Import button found";
    ASSERT_TRUE(click_at(*import));
    // "report" is 0 until there is a report and is left out once the window is gone; atoi() makes
    // 0 of a missing value too, so both keep the wait going.
    ASSERT_TRUE(wait_until([&] { return std::atoi(status()["report"].c_str()) > 10; }, 20));
    EXPECT_EQ(status()["servers"], "3");
    // The demo stored this password for "Main News" before the import, so the import must neither
    // drop nor replace it.
    EXPECT_EQ(status()["password"], "mine");
    // The server count above comes from the application's memory; reading the file shows that the
    // import was saved as well.
    const std::string saved = testing::read_file(data.path() / "home/ravlo.toml");
    EXPECT_NE(saved.find("news.second.example"), std::string::npos);
    EXPECT_TRUE(fs::exists(data.path() / "home/filters.toml"));
    EXPECT_TRUE(fs::exists(data.path() / "home/signatures/Home.txt"));
    // The report replaces the form from the next frame on.
    const Rect form{geometry.x + 40, geometry.y + 60, 500, 300};
    const auto png = data.path() / "import_report.png";
    // Both pictures are compared over the same 500 x 300 = 150000 pixels of the screen, so a small
    // change such as a button's highlight should not pass for the report.
    auto report = display->screenshot_when(
        png, [&](const Image& image) { return image.count_different(form, preview, form) > 1000; });
    ASSERT_TRUE(report) << report.error();
    EXPECT_GT(report->count_different(form, preview, form), 1000);
    // Without overwrite_existing, copy_file() would throw when an earlier run left a picture of
    // this name.
    if (const char* keep = std::getenv("RV_GUI_SHOTS"))
        fs::copy_file(png, fs::path(keep) / "import_report.png", fs::copy_options::overwrite_existing);

    auto close = find("Close", 60, 80, 560);
    ASSERT_TRUE(close) << "no Close button found";
    ASSERT_TRUE(click_at(*close));
    EXPECT_TRUE(wait_status("open", "0"));
}

TEST_F(DialogsWindowTest, MoveShowsTheGridAndMovesToPortable) {
    const fs::path config_dir = data.path() / "roaming/ravlo/config";
    const fs::path data_dir = data.path() / "local/ravlo/data";
    testing::write_file(config_dir / "ravlo.toml", "[[identity]]\nname = \"Me\"\nfrom = \"me@example.com\"\n");
    testing::write_file(config_dir / "user.dic", "Ravlo\n");
    // The Subject here returns in the title of the compose window looked up below, so the two must
    // change together.
    testing::write_file(data_dir / "drafts/1-0.txt",
                        "Ravlo draft 1\nServer: news\nIdentity: \nNewsgroups: alt.test\nFollowup-To: \n"
                        "Subject: Unsent\nReferences: \n\nhalf written\n");
    start("move");
    ASSERT_TRUE(wait_status("state", "confirm"));
    // The recovered post opens its own compose window, which a display
    // without a window manager puts over the demo's: move it aside and
    // give the demo's window the keyboard back.
    auto compose = display->find_window("New post: Unsent \u2014 Ravlo");
    ASSERT_TRUE(compose);
    // The demo's window is 1000 wide and stands at the left edge, so x = 1000 is the first column
    // clear of it.
    ASSERT_TRUE(display->move_window(*compose, 1000, 500));
    ASSERT_TRUE(display->focus(window));
    EXPECT_EQ(status()["plan"], "3");
    // Taken only after the compose window is out of the way, because it is the baseline for the
    // "done" picture.
    const Image confirm = shot("move_confirm");

    auto move = find("Move", 60, 60, 400);
    ASSERT_TRUE(move) << "no Move button found";
    ASSERT_TRUE(click_at(*move));
    ASSERT_TRUE(wait_status("state", "done")) << demo->output();
    EXPECT_EQ(status()["config_dir"], (data.path() / "stick").string());
    EXPECT_EQ(status()["core"], "1");
    EXPECT_EQ(testing::read_file(data.path() / "stick/user.dic"), "Ravlo\n");
    EXPECT_TRUE(fs::exists(data.path() / "stick/data/drafts/1-0.txt"));
    // The test wrote no ravlo.db, so this one comes from the running program.
    EXPECT_TRUE(fs::exists(data.path() / "stick/data/ravlo.db"));
    EXPECT_FALSE(fs::exists(config_dir / "ravlo.toml"));
    const Rect dialog{geometry.x + 40, geometry.y + 40, 560, 200};
    const auto png = data.path() / "move_done.png";
    auto done = display->screenshot_when(
        png, [&](const Image& image) { return image.count_different(dialog, confirm, dialog) > 1000; });
    ASSERT_TRUE(done) << done.error();
    if (const char* keep = std::getenv("RV_GUI_SHOTS"))
        fs::copy_file(png, fs::path(keep) / "move_done.png", fs::copy_options::overwrite_existing);

    // At exit the window state is written into the new data folder, and the
    // old one is not made again.
    ASSERT_TRUE(display->key("ctrl+q"));
    // The key went straight to the display, as the fixture's key() would wait for further frames
    // from a demo that is closing. The checks below need the finished exit, since the state file
    // is written then.
    ASSERT_TRUE(demo->wait_exit(20)) << demo->output();
    // main() named the state file in the installed data folder, so finding it here shows that the
    // program switched to the new folder while running.
    EXPECT_TRUE(fs::exists(data.path() / "stick/data/ui-state.ron"));
    EXPECT_FALSE(fs::exists(data_dir));
}

TEST_F(DialogsWindowTest, AMoveThatFailsHalfWayShowsWhyAndKeepsTheOldFolders) {
    const fs::path config_dir = data.path() / "roaming/ravlo/config";
    const fs::path data_dir = data.path() / "local/ravlo/data";
    testing::write_file(config_dir / "ravlo.toml", "[[identity]]\nname = \"Me\"\nfrom = \"me@example.com\"\n");
    testing::write_file(config_dir / "user.dic", "Ravlo\n");
    // The settings are copied before the data folder, whose pipe can't be.
    fs::create_directories(data_dir);
    // Without the pipe the move could succeed and "failed" would never be reported, so the test
    // stops here if it can't be made.
    ASSERT_EQ(::mkfifo((data_dir / "pipe").c_str(), 0600), 0);
    start("move");
    ASSERT_TRUE(wait_status("state", "confirm"));
    // No draft was written in this test, so no compose window has to be moved aside first.
    const Image confirm = shot("move_confirm_fails");
    auto move = find("Move", 60, 60, 400);
    ASSERT_TRUE(move) << "no Move button found";
    ASSERT_TRUE(click_at(*move));
    // The demo writes "failed" for any state other than Confirm and Done.
    ASSERT_TRUE(wait_status("state", "failed")) << demo->output();
    EXPECT_EQ(status()["config_dir"], config_dir.string());
    EXPECT_EQ(status()["core"], "1");
    EXPECT_TRUE(fs::exists(config_dir / "ravlo.toml"));
    // The settings were copied before the data folder failed, so their absence here shows that the
    // copies were taken back.
    EXPECT_FALSE(fs::exists(data.path() / "stick/ravlo.toml"));
    EXPECT_FALSE(fs::exists(data.path() / "stick/user.dic"));
    const Rect dialog{geometry.x + 40, geometry.y + 40, 560, 200};
    const auto png = data.path() / "move_failed.png";
    auto failed = display->screenshot_when(
        png, [&](const Image& image) { return image.count_different(dialog, confirm, dialog) > 1000; });
    ASSERT_TRUE(failed) << failed.error();
    if (const char* keep = std::getenv("RV_GUI_SHOTS"))
        fs::copy_file(png, fs::path(keep) / "move_failed.png", fs::copy_options::overwrite_existing);
    auto close = find("Close", 60, 60, 300);
    ASSERT_TRUE(close) << "no Close button found";
    ASSERT_TRUE(click_at(*close));
    EXPECT_TRUE(wait_status("open", "0"));
}

}  // namespace
}  // namespace rv::guitest
