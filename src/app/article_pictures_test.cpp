// The article's pictures and attachments: which are pictures, the button
// texts, safe and unique file names, saving (one or all) and copying.
#include "app/article_pictures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include <fstream>

#include "app/test_app.h"
#include "app/test_pictures.h"

namespace rv {
namespace {

namespace fs = std::filesystem;
using testing::TestApp;
using testing::TempDir;
using testing::attachment;

// A file that cannot be opened reads as an empty string, just like an empty file. A test that must
// tell the two apart therefore checks existence on its own, as the lstat in the save-all test does
// for the empty attachment.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates the file or cuts an existing one to nothing first. A failure is not reported here; it
// shows up only in the checks that follow.
void write_file(const fs::path& path, std::string_view data) {
    std::ofstream out(path, std::ios::binary);
    out << data;
}

// The directory iterator gives entries in no fixed order, so the names are sorted before they can
// be compared with a list. Every entry is listed, which also lets a caller notice a temporary file
// left behind.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The result has one slot per attachment, empty where the attachment is not a picture, so a slot's
// index is also the attachment's index.
TEST(ArticlePictures, OnlyTheFiveExactTypesArePictures) {
    const std::vector<Attachment> list = {
        attachment("a.png", "image/png", "P"),        attachment("b.pdf", "application/pdf", "D"),
        attachment("c.jpg", "image/jpeg", "J"),       attachment("d.gif", "image/gif", "G"),
        attachment("e.webp", "image/webp", "W"),      attachment("f.bmp", "image/bmp", "B"),
        attachment("g.png", "IMAGE/PNG", "U"),        attachment("h.jpg", "image/jpg", "X"),
        attachment("i.png", "image/png; x=y", "Y"),   attachment("../j k.png", "image/png", "Z"),
    };
    const auto slots = app::article_pictures("<m@x>", list);
    ASSERT_EQ(slots.size(), list.size());
    // Index 1 is a PDF. Indexes 6, 7 and 8 are near misses: upper case, "image/jpg" instead of
    // "image/jpeg", and a type with a parameter after it. Index 9 is filled because the odd file
    // name plays no part in the choice.
    const bool filled[] = {true, false, true, true, true, true, false, false, false, true};
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(slots[i].has_value(), filled[i]) << i;
    EXPECT_EQ(slots[0]->source, "bytes://<m@x>/0/a.png");
    EXPECT_EQ(*slots[0]->bytes, "P");
    // The number is the position among all attachments, 9, and not among the pictures, where this
    // one would be 5. The name has already lost its "../", so the source never carries a path from
    // the article.
    EXPECT_EQ(slots[9]->source, "bytes://<m@x>/9/j k.png");
    EXPECT_TRUE(app::article_pictures("<m@x>", {}).empty());
}

TEST(ArticlePictures, SizesLabelsHoversAndPlurals) {
    // The unit changes at powers of ten but the division is by 1024 or 1048576. So 1000 bytes is
    // 0.98 KB, shown as 1.0 KB; 999999 bytes is still 976.6 KB; and 1000000 bytes is 0.95 MB,
    // shown as 1.0 MB.
    const std::pair<std::uint64_t, const char*> sizes[] = {
        {0, "0 bytes"},          {999, "999 bytes"},      {1000, "1.0 KB"},
        {999999, "976.6 KB"},    {1000000, "1.0 MB"},     {1048576 * 3 / 2, "1.5 MB"},
    };
    for (const auto& [n, text] : sizes) EXPECT_EQ(app::size_text(n), text) << n;

    const Attachment a = attachment("photo.jpg", "image/jpeg", std::string(1000, 'x'));
    EXPECT_EQ(app::attachment_label(a), "photo.jpg (1.0 KB)");
    EXPECT_EQ(app::attachment_hover(a), "image/jpeg, 1.0 KB\nClick to save it");
    // The fourth argument is the damage note. Its line stands between the type and the click hint,
    // and the hover text above shows that the line is left out entirely when there is no note.
    const Attachment broken = attachment("f.bin", "application/octet-stream", "ab", "part 2 of 3 is missing");
    EXPECT_EQ(app::attachment_hover(broken),
              "application/octet-stream, 2 bytes\nMay be damaged: part 2 of 3 is missing\nClick to save it");

    EXPECT_EQ(app::plural(1, "file"), "1 file");
    EXPECT_EQ(app::plural(0, "file"), "0 files");
    EXPECT_EQ(app::plural(3, "file"), "3 files");
}

TEST(ArticlePictures, SafeFileNames) {
    // Each pair is a raw name and its cleaned form. Everything up to the last slash or backslash
    // goes first, so "folder/" leaves nothing and becomes "attachment". Device names match in any
    // letter case on the part before the first dot ("Aux.tar.gz"), while longer words such as
    // "com10" and "console.txt" pass unchanged. Forbidden and invisible characters turn into one
    // underscore each, and dots and spaces at either end are dropped.
    const std::pair<std::string, std::string> cases[] = {
        {"photo.jpg", "photo.jpg"},
        {"../../evil.exe", "evil.exe"},
        {"../../x", "x"},
        {"C:\\Windows\\system32\\a.dll", "a.dll"},
        {"dir/sub\\mixed/name.txt", "name.txt"},
        {"nul.txt", "_nul.txt"},
        {"CON.txt", "_CON.txt"},
        {"con", "_con"},
        {"Aux.tar.gz", "_Aux.tar.gz"},
        {"com1", "_com1"},
        {"LPT9.doc", "_LPT9.doc"},
        {"com10", "com10"},
        {"console.txt", "console.txt"},
        {"a:b?.txt", "a_b_.txt"},
        {"q\"*<>|.txt", "q_____.txt"},
        {"tab\there\x01.txt", "tab_here_.txt"},
        {"c1\xc2\x85\xc2\x9f.txt", "c1__.txt"},   // C1 controls
        {"\xc2\xa0 spaced name. . ", "spaced name"},
        {".profile", "profile"},
        {"...", "attachment"},
        {"..", "attachment"},
        {"", "attachment"},
        {"folder/", "attachment"},
        {"  ", "attachment"},
        {"caf\xc3\xa9.png", "caf\xc3\xa9.png"},
        {"bad\xff.png", "bad\xef\xbf\xbd.png"},
        // Shown as "exe.jpg", written as an .exe: the override is no longer invisible.
        {"\xe2\x80\xae" "gpj.exe", "_gpj.exe"},
        {"a\xe2\x81\xa6" "b\xe2\x80\x8b.txt", "a_b_.txt"},
        {"COM\xc2\xb9", "_COM\xc2\xb9"},
        {"CONIN$.txt", "_CONIN$.txt"},
        {"conout$", "_conout$"},
        {"C:evil.exe", "C_evil.exe"},  // a colon never names a drive
    };
    for (const auto& [name, safe] : cases) EXPECT_EQ(app::safe_file_name(name), safe) << name;
}

TEST(ArticlePictures, LongNamesAreCutToTheLimitKeepingTheExtension) {
    // 305 bytes in all. The extension takes 5 of the 255 allowed, which leaves 250 letters for the
    // stem.
    const std::string long_name = std::string(300, 'a') + ".jpeg";
    const std::string safe = app::safe_file_name(long_name);
    EXPECT_EQ(safe.size(), 255u);
    EXPECT_TRUE(safe.ends_with("a.jpeg"));
    // Cut at a character boundary: "é" is two bytes.
    std::string accents;
    // 400 bytes of two-byte characters. With 4 bytes for ".txt" there is room for 251, but an odd
    // count would split a character, so 125 of them stay: 250 + 4 = 254 bytes, one under the
    // limit.
    for (int i = 0; i < 200; ++i) accents += "\xc3\xa9";
    const std::string cut = app::safe_file_name(accents + ".txt");
    EXPECT_LE(cut.size(), 255u);
    EXPECT_TRUE(cut.ends_with("\xc3\xa9.txt"));
    EXPECT_EQ(cut.size(), 254u);
    // An extension that leaves no room is cut with the rest.
    EXPECT_EQ(app::safe_file_name("a." + std::string(400, 'b')).size(), 255u);

    // A clash still fits: the number replaces the end of the stem.
    TempDir dir;
    write_file(dir.path() / safe, "x");
    // The raw long name is passed, not the cleaned one: the function cleans it itself and arrives
    // at the name that was just written.
    const fs::path next = app::unique_file_path(dir.path(), long_name);
    EXPECT_EQ(next.filename().string().size(), 255u);
    // The stem shrinks to make room for the number: 246 letters, 4 bytes for " (2)" and 5 for
    // ".jpeg" make 255 again. Adding the number after the cut would give 259 bytes, more than the
    // limit.
    EXPECT_TRUE(next.filename().string().ends_with("a (2).jpeg"));
}

TEST(ArticlePictures, UniquePathsCountUpFromTwo) {
    TempDir dir;
    // The call only finds a free name and creates nothing, so the test has to write each file
    // itself before the next call can give a higher number.
    EXPECT_EQ(app::unique_file_path(dir.path(), "photo.jpg"), dir.path() / "photo.jpg");
    write_file(dir.path() / "photo.jpg", "1");
    EXPECT_EQ(app::unique_file_path(dir.path(), "photo.jpg"), dir.path() / "photo (2).jpg");
    write_file(dir.path() / "photo (2).jpg", "2");
    // Cleaning comes before the search: "../photo.jpg" becomes "photo.jpg", and with that name and
    // number 2 both taken the answer is 3, inside the folder and not above it.
    EXPECT_EQ(app::unique_file_path(dir.path(), "../photo.jpg"), dir.path() / "photo (3).jpg");
    write_file(dir.path() / "README", "r");
    // Without an extension the number goes at the very end. The directory below shows that
    // anything under the name blocks it, not just a regular file.
    EXPECT_EQ(app::unique_file_path(dir.path(), "README"), dir.path() / "README (2)");
    fs::create_directory(dir.path() / "sub");
    EXPECT_EQ(app::unique_file_path(dir.path(), "sub"), dir.path() / "sub (2)");
    // A link counts as taken, even one that leads nowhere.
    fs::create_symlink(dir.path() / "nowhere", dir.path() / "link.txt");
    EXPECT_EQ(app::unique_file_path(dir.path(), "link.txt"), dir.path() / "link (2).txt");
}

TEST(ArticlePictures, SaveAllWritesNewFilesOnly) {
    TempDir top;
    TempDir outside;
    // Two levels down, so that "../../x" would land in `top`.
    struct Folder {
        fs::path p;
        // Has the same path() call as TempDir, so the rest of the test reads alike for both kinds
        // of folder.
        const fs::path& path() const { return p; }
    } dir{top.path() / "a" / "b"};
    fs::create_directories(dir.path());
    write_file(dir.path() / "photo.jpg", "already here");
    // A link under a name that is about to be used leads outside: it is
    // neither followed nor replaced.
    fs::create_symlink(outside.path() / "target.txt", dir.path() / "notes.txt");
    const std::string png = testing::png_bytes(3, 3);
    // Holds each byte value once, including zero and both line-end bytes, so a write that stopped
    // at a zero byte or translated line ends would change the contents.
    std::string binary(256, '\0');
    for (int i = 0; i < 256; ++i) binary[static_cast<std::size_t>(i)] = static_cast<char>(i);
    const std::vector<Attachment> list = {
        attachment("photo.jpg", "image/jpeg", "first"), attachment("photo.jpg", "image/jpeg", "second"),
        attachment("../../x", "application/octet-stream", binary), attachment("CON.txt", "text/plain", "device"),
        attachment("notes.txt", "text/plain", "notes"), attachment("p.png", "image/png", png),
        attachment("empty", "text/plain", ""),
    };
    auto saved = app::save_all_attachments(dir.path(), list);
    ASSERT_TRUE(saved) << saved.error().message();
    // The two attachments named photo.jpg show that a name is chosen only after the file before it
    // exists: the old file pushes the first to number 2, and that new file pushes the second to
    // number 3. Choosing all names up front would give both the same path.
    const std::vector<fs::path> expected = {dir.path() / "photo (2).jpg", dir.path() / "photo (3).jpg",
                                            dir.path() / "x",           dir.path() / "_CON.txt",
                                            dir.path() / "notes (2).txt", dir.path() / "p.png",
                                            dir.path() / "empty"};
    EXPECT_EQ(*saved, expected);
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(read_file(expected[i]), list[i].data) << expected[i];
        struct stat st {};
        // lstat looks at the entry itself. A plain stat would follow a link and report its target
        // as a regular file, hiding exactly what this checks for.
        ASSERT_EQ(::lstat(expected[i].c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // None of the three execute bits (owner, group, others) may be set, whatever type the
        // attachment claims.
        EXPECT_EQ(st.st_mode & 0111, 0u) << expected[i];
    }
    EXPECT_EQ(read_file(dir.path() / "photo.jpg"), "already here");
    // The link's target must not have come into being, which would mean that a write went through
    // the link. The empty listing below also rules out a file there under another name.
    EXPECT_FALSE(fs::exists(outside.path() / "target.txt"));
    EXPECT_TRUE(names_in(outside.path()).empty());
    // This is where "../../x" would have ended up from two levels down.
    EXPECT_FALSE(fs::exists(top.path() / "x"));
}

TEST(ArticlePictures, SaveAllStopsAtTheFirstError) {
    TempDir dir;
    // The folder itself is not created on the way: a missing one is an error, which reaches the
    // caller from the first attachment.
    auto missing = app::save_all_attachments(dir.path() / "gone", {attachment("a", "text/plain", "a")});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);

    // The collector keeps what came before the error and stops there.
    std::vector<std::size_t> ran;
    // The result type is named because it cannot be deduced from the callable. `ran` notes each
    // index before the outcome is known, so it must end with 2, the call that fails; 3 and 4 must
    // not run at all.
    auto r = app::collect_io_results<int>(5, [&](std::size_t i) -> std::expected<int, std::error_code> {
        ran.push_back(i);
        if (i == 2) return std::unexpected(std::make_error_code(std::errc::io_error));
        return static_cast<int>(i);
    });
    EXPECT_FALSE(r);
    EXPECT_EQ(ran, (std::vector<std::size_t>{0, 1, 2}));
}

TEST(ArticlePictures, ReplaceFileSwapsWholeFiles) {
    TempDir dir;
    const fs::path path = dir.path() / "a.bin";
    // Nothing is at the path yet, so the function also serves to create a file.
    ASSERT_TRUE(app::replace_file(path, "new file"));
    EXPECT_EQ(read_file(path), "new file");
    // Starts from mode 0700 so that the replacement can show both halves of the rule: the result
    // is 0600, with read and write carried over and execute gone.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec);
    ASSERT_TRUE(app::replace_file(path, "second"));
    EXPECT_EQ(read_file(path), "second");
    // It keeps its permissions, less the right to run it.
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    // A path that cannot take a file leaves what is there, and no leftovers.
    fs::create_directory(dir.path() / "folder");
    write_file(dir.path() / "folder" / "inside", "kept");
    // A file cannot take the place of a directory, so this fails whatever the directory holds.
    EXPECT_FALSE(app::replace_file(dir.path() / "folder", "data"));
    EXPECT_EQ(read_file(dir.path() / "folder" / "inside"), "kept");
    EXPECT_FALSE(app::replace_file(dir.path() / "gone" / "a", "data"));
    // The listing covers both failures above. A half-finished file beside the target would appear
    // as a third name.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.bin", "folder"}));
}

// An App with an open article, fake dialogs and a fake clipboard.
struct ViewedArticle {
    TestApp t;
    // The test shares ownership of both fakes with the app, so it can queue answers beforehand and
    // look at the requests or the copied image afterwards.
    std::shared_ptr<FakeFileDialogs> dialogs = std::make_shared<FakeFileDialogs>();
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::vector<Attachment> attachments;

    explicit ViewedArticle(std::vector<Attachment> list) : attachments(std::move(list)) {
        t.start();
        t.app->file_dialogs = dialogs;
        t.app->clipboard = clipboard;
        // The first half, "news", is the key under which status() looks for the status text.
        t.app->current_group = std::pair<std::string, std::string>{"news", "misc.test"};
        Article article;
        article.attachments = attachments;
        // The app gets its own copy of the attachments. The copy kept here is what act() passes in
        // and what the tests compare files with.
        t.app->open_article = OpenArticle{"<m@x>", std::move(article)};
    }
    App& app() { return *t.app; }
    // Carries the action out, with what it left to the background threads.
    void act(AttachmentAction action) {
        app::apply_attachment_action(app(), attachments, action);
        // A job that never ends must not hang the test run, so the wait gives up after 60 seconds
        // and the caller's checks then fail. The finished work is taken up here, on the test's own
        // thread, once the wait is over.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (app().background.pending() > 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        app().background.run_finished();
    }
    // Looking up a missing key inserts an empty text, so "" means that no status has been set.
    std::string status() { return app().status_texts["news"]; }
    fs::path settings() const { return t.locations().config_file; }
};

TEST(ArticlePicturesActions, SaveAllIntoAChosenFolder) {
    const std::string png = testing::png_bytes(5, 4);
    ViewedArticle v({attachment("photo.jpg", "image/jpeg", testing::jpeg_bytes(8, 8)),
                     attachment("photo.jpg", "image/jpeg", "second"), attachment("p.png", "image/png", png)});
    TempDir folder;
    write_file(folder.path() / "photo.jpg", "mine");
    // Answers are queued before the action, because the dialog is asked while act() runs.
    v.dialogs->answer_path(std::optional<fs::path>(folder.path()));
    v.act(AttachmentAction{AttachmentAction::SaveAll{}});

    const auto requests = v.dialogs->requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto* asked = std::get_if<ChooseFolderRequest>(&requests[0]);
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->title, "Save all attachments in");
    EXPECT_EQ(read_file(folder.path() / "photo.jpg"), "mine");
    EXPECT_EQ(read_file(folder.path() / "photo (2).jpg"), v.attachments[0].data);
    EXPECT_EQ(read_file(folder.path() / "photo (3).jpg"), "second");
    EXPECT_EQ(read_file(folder.path() / "p.png"), png);
    EXPECT_EQ(v.status(), "Saved 3 files in " + folder.path().string());
    EXPECT_TRUE(v.app().notices.empty());
    // The folder is remembered and saved with the settings …
    EXPECT_EQ(v.app().config.ui.save_folder, folder.path());
    ASSERT_TRUE(fs::exists(v.settings()));
    EXPECT_NE(read_file(v.settings()).find("save_folder"), std::string::npos);

    // … and the next dialog opens there; the same folder writes nothing.
    fs::remove(v.settings());
    v.dialogs->answer_path(std::optional<fs::path>(folder.path()));
    v.act(AttachmentAction{AttachmentAction::SaveAll{}});
    const auto again = v.dialogs->requests();
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(std::get<ChooseFolderRequest>(again[1]).start_folder, folder.path());
    // The plain name and numbers 2 and 3 are taken from the first round, so the same attachment
    // now becomes number 4.
    EXPECT_EQ(read_file(folder.path() / "photo (4).jpg"), v.attachments[0].data);
    EXPECT_FALSE(fs::exists(v.settings()));
}

TEST(ArticlePicturesActions, SaveAllCancelledOrFailed) {
    ViewedArticle v({attachment("a.txt", "text/plain", "a"), attachment("b.txt", "text/plain", "b")});
    // Cancelling is not an error, so neither a notice nor a status text appears.
    v.act(AttachmentAction{AttachmentAction::SaveAll{}});  // no answer queued: cancelled
    EXPECT_TRUE(v.app().notices.empty());
    EXPECT_EQ(v.status(), "");

    TempDir folder;
    const fs::path gone = folder.path() / "gone";
    v.dialogs->answer_path(std::optional<fs::path>(gone));
    v.act(AttachmentAction{AttachmentAction::SaveAll{}});
    ASSERT_EQ(v.app().notices.size(), 1u);
    EXPECT_EQ(v.app().notices[0], "Couldn't save in " + gone.string() + ": " +
                                      std::make_error_code(std::errc::no_such_file_or_directory).message());
    // A folder is remembered only once saving into it has worked; the failed choice leaves the
    // setting empty.
    EXPECT_FALSE(v.app().config.ui.save_folder);

    // A dialog that could not open is told apart from a cancelled one and does produce a notice.
    // Notices pile up, so this one is the second.
    v.dialogs->answer_path(std::unexpected(DialogError{"zenity is not installed"}));
    v.act(AttachmentAction{AttachmentAction::SaveAll{}});
    ASSERT_EQ(v.app().notices.size(), 2u);
    EXPECT_EQ(v.app().notices[1], "Couldn't open the folder dialog: zenity is not installed");
}

TEST(ArticlePicturesActions, SaveOneToAChosenPath) {
    ViewedArticle v({attachment("../../x", "application/octet-stream", "payload")});
    TempDir folder;
    const fs::path path = folder.path() / "chosen.bin";
    // Unlike saving all, a path picked in the save dialog is replaced, so the old contents must be
    // gone and no numbered copy is made.
    write_file(path, "old contents");
    v.dialogs->answer_path(std::optional<fs::path>(path));
    v.act(AttachmentAction{AttachmentAction::Save{0}});
    const auto requests = v.dialogs->requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& asked = std::get<SaveFileRequest>(requests[0]);
    // The dialog is offered the cleaned name, not the "../../x" from the article.
    EXPECT_EQ(asked.file_name, "x");
    EXPECT_EQ(read_file(path), "payload");
    EXPECT_EQ(v.status(), "Saved " + path.string());
    // The folder of the chosen path is remembered, not the path itself.
    EXPECT_EQ(v.app().config.ui.save_folder, folder.path());

    // An index outside the list does nothing, not even a dialog.
    v.act(AttachmentAction{AttachmentAction::Save{1}});
    EXPECT_EQ(v.dialogs->requests().size(), 1u);
    EXPECT_TRUE(v.app().notices.empty());

    // A failed write names the path; the remembered folder stays.
    const fs::path bad = folder.path() / "none" / "y.bin";
    v.dialogs->answer_path(std::optional<fs::path>(bad));
    v.act(AttachmentAction{AttachmentAction::Save{0}});
    ASSERT_EQ(v.app().notices.size(), 1u);
    EXPECT_TRUE(v.app().notices[0].starts_with("Couldn't save " + bad.string() + ": "));
    EXPECT_EQ(v.app().config.ui.save_folder, folder.path());
}

TEST(ArticlePicturesActions, TheStartFolderIsTheRememberedOneElseDownloads) {
    ViewedArticle v({attachment("a.txt", "text/plain", "a")});
    TempDir home;
    const char* old_home = std::getenv("HOME");
    const char* old_config = std::getenv("XDG_CONFIG_HOME");
    // Copied into strings because the pointers from getenv may no longer be valid once the
    // environment is changed. Afterwards the pointers only tell whether a variable was set at all.
    const std::string saved_home = old_home ? old_home : "";
    const std::string saved_config = old_config ? old_config : "";
    ::setenv("HOME", home.path().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");

    // No Downloads folder: the dialog's own default.
    v.app().config.ui.save_folder = home.path() / "no such folder";
    // The remembered folder does not exist and the new home has no Downloads folder, so both
    // choices fall through. Creating Downloads next makes the second one work.
    EXPECT_EQ(app::save_start_folder(v.app()), std::nullopt);
    fs::create_directory(home.path() / "Downloads");
    EXPECT_EQ(app::save_start_folder(v.app()), home.path() / "Downloads");
    v.app().config.ui.save_folder = home.path();
    EXPECT_EQ(app::save_start_folder(v.app()), home.path());

    // Later tests in the same process share the environment, so it is put back. The checks above
    // use EXPECT for the same reason: a failing ASSERT would return before reaching this.
    if (old_home) ::setenv("HOME", saved_home.c_str(), 1);
    else ::unsetenv("HOME");
    if (old_config) ::setenv("XDG_CONFIG_HOME", saved_config.c_str(), 1);
}

TEST(ArticlePicturesActions, CopyPicturePutsItsPixelsOnTheClipboard) {
    // Two readable pictures come first, then a PNG that claims 30000 by 30000 pixels, which at
    // four bytes each would need 3.6 GB, and last a file that is no picture.
    ViewedArticle v({attachment("p.png", "image/png", testing::png_bytes(6, 2)),
                     attachment("w.webp", "image/webp", testing::webp_bytes(3, 3)),
                     attachment("huge.png", "image/png", testing::png_claiming(30000, 30000)),
                     attachment("doc.pdf", "application/pdf", "%PDF-1.4")});
    v.act(AttachmentAction{AttachmentAction::CopyPicture{0}});
    auto image = v.clipboard->image();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 6u);
    EXPECT_EQ(image->height, 2u);
    EXPECT_EQ(image->pixels, testing::pattern(6, 2));
    EXPECT_EQ(v.status(), "Copied the picture");

    v.act(AttachmentAction{AttachmentAction::CopyPicture{1}});
    EXPECT_EQ(v.clipboard->image()->width, 3u);

    // Unreadable, not a picture, or no such attachment: a notice each time.
    for (std::size_t i : {std::size_t{2}, std::size_t{3}, std::size_t{9}}) {
        // Cleared each time so that the comparison shows exactly one notice per attempt.
        v.app().notices.clear();
        v.act(AttachmentAction{AttachmentAction::CopyPicture{i}});
        EXPECT_EQ(v.app().notices, std::vector<std::string>{"Couldn't read that picture"}) << i;
    }
    // The failed copies left the clipboard alone: it still holds the 3 pixel wide picture from
    // before.
    EXPECT_EQ(v.clipboard->image()->width, 3u);
}

TEST(ArticlePicturesActions, NothingHappensWithoutAnOpenArticle) {
    ViewedArticle v({attachment("a.txt", "text/plain", "a")});
    // act() still passes the attachment list, so it is the missing open article alone that stops
    // the actions. The queued answer stays unused, as the empty request list shows.
    v.app().open_article.reset();
    v.dialogs->answer_path(std::optional<fs::path>(fs::path("/tmp")));
    v.act(AttachmentAction{AttachmentAction::SaveAll{}});
    v.act(AttachmentAction{AttachmentAction::CopyPicture{0}});
    EXPECT_TRUE(v.dialogs->requests().empty());
    EXPECT_TRUE(v.app().notices.empty());
}

}  // namespace
}  // namespace rv
