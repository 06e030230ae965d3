/*
 * Checks drafts in three steps: the text format alone, then files in a temporary folder, then the
 * autosave rules through a fake compose window. The format tests compare exact strings and parse
 * them back, including damaged and foreign input. The file tests place things that are not drafts
 * beside real ones and block paths to force errors. The autosave tests call autosave_drafts
 * repeatedly on one window, because what it does depends on the path and text remembered from the
 * call before.
 */
#include "app/drafts.h"

#include <gtest/gtest.h>

#include <set>

#include "config/locations.h"
#include "config/test_dirs.h"

namespace rv {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::read_file;
using testing::write_file;

// Fills every field, so one that is lost or swapped makes a comparison fail. The body has an empty
// line of its own, which must not be taken for the end of the head.
Draft sample() {
    Draft d;
    d.server = "news";
    d.identity = 1;
    d.newsgroups = "alt.test, misc.test";
    d.followup_to = "alt.test";
    d.subject = "Hello";
    d.references = {"<a@x>", "<b@y>"};
    d.body = "Body line\n\n-- \nsig";
    return d;
}

TEST(Drafts, FormatWritesTheHeadThenTheBodyAsTyped) {
    EXPECT_EQ(drafts::format_draft(sample()),
              "Ravlo draft 1\nServer: news\nIdentity: 1\nNewsgroups: alt.test, misc.test\n"
              "Followup-To: alt.test\nSubject: Hello\nReferences: <a@x> <b@y>\n\n"
              "Body line\n\n-- \nsig");
    Draft d;
    d.server = "s";
    // CR LF turns into two spaces, a lone CR or LF into one. The fields left unset still give
    // their lines, each ending in a colon and a space.
    d.subject = "two\r\nlines\rand\nmore";
    EXPECT_EQ(drafts::format_draft(d),
              "Ravlo draft 1\nServer: s\nIdentity: \nNewsgroups: \nFollowup-To: \n"
              "Subject: two  lines and more\nReferences: \n\n");
}

TEST(Drafts, RoundTrips) {
    std::vector<Draft> cases;
    cases.push_back(sample());
    Draft bare;
    bare.server = "only";
    cases.push_back(bare);
    Draft leading = sample();
    leading.identity.reset();
    // After the head this makes four line feeds in a row, and the reader has to split at the first
    // pair. The CR LF inside shows that the body, unlike the head values, is not altered.
    leading.body = "\n\nstarts with empty lines\r\nand CR LF";
    cases.push_back(leading);
    Draft unicode = sample();
    unicode.subject = "Grüße \xf0\x9f\x98\x80";
    // With an empty body the text ends right after the empty line.
    unicode.body = "";
    cases.push_back(unicode);
    for (const auto& d : cases) {
        EXPECT_EQ(drafts::parse_draft_text(drafts::format_draft(d)), d) << drafts::format_draft(d);
    }
}

TEST(Drafts, ParsingIsLenientButNeedsTheFirstLineAndAServer) {
    struct Case {
        std::string text;
        std::optional<Draft> want;
    };
    // Starts from a draft with only the server set, so each case states just what differs from
    // that.
    auto draft = [](auto&& edit) {
        Draft d;
        d.server = "news";
        edit(d);
        return std::optional<Draft>(d);
    };
    // A bad identity never rejects a draft: "+3" is read as 3, while "-1", "two" and a number too
    // large give none. The empty "Identity:" line takes back the 2 on the line above it.
    const std::vector<Case> cases = {
        {"Ravlo draft 1\nServer: news\n", draft([](Draft&) {})},
        {"Ravlo draft 1\nServer: news", draft([](Draft&) {})},
        {"Ravlo draft 1\nServer: news\nIdentity: +3\n\nbody", draft([](Draft& d) {
             d.identity = 3;
             d.body = "body";
         })},
        {"Ravlo draft 1\nServer: news\nIdentity: -1\n\n", draft([](Draft&) {})},
        {"Ravlo draft 1\nServer: news\nIdentity: two\n\n", draft([](Draft&) {})},
        {"Ravlo draft 1\nServer: news\nIdentity: 99999999999999999999999\n\n", draft([](Draft&) {})},
        {"Ravlo draft 1\nServer: news\nIdentity: 2\nIdentity:\n\n", draft([](Draft&) {})},
        // Unknown names and lines without ": " are skipped; later lines win.
        {"Ravlo draft 1\nX-Other: 1\nnonsense\nSubject: a\nServer: old\nSubject: b\nServer: news\n\n",
         draft([](Draft& d) { d.subject = "b"; })},
        // Names match exactly, case included.
        {"Ravlo draft 1\nServer: news\nsubject: lower\n\n", draft([](Draft&) {})},
        // A value keeps everything after the first ": ".
        {"Ravlo draft 1\nServer: news\nSubject: Re: a: b \n\n", draft([](Draft& d) { d.subject = "Re: a: b "; })},
        {"Ravlo draft 1\nServer: news\nReferences:  <a@x>\t<b@y>\xe2\x80\x83<c@z> \n\n",
         draft([](Draft& d) { d.references = {"<a@x>", "<b@y>", "<c@z>"}; })},
        // Not drafts.
        {"Ravlo draft 2\nServer: news\n\n", std::nullopt},
        {"ravlo draft 1\nServer: news\n\n", std::nullopt},
        {"Ravlo draft 1 \nServer: news\n\n", std::nullopt},
        {"Ravlo draft 1\r\nServer: news\r\n\r\n", std::nullopt},
        {"Ravlo draft 1", std::nullopt},
        {"Ravlo draft 1\nSubject: no server\n\n", std::nullopt},
        {"Ravlo draft 1\nServer: \n\n", std::nullopt},
        {"Ravlo draft 1\nServer:\n\n", std::nullopt},
        // The rest holds no two line feeds in a row: all of it is head.
        {"Ravlo draft 1\n\nServer: news\n", draft([](Draft&) {})},
        {"Ravlo draft 1\nServer: news\n\nbad \xff byte", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(drafts::parse_draft_text(c.text), c.want) << c.text;
}

TEST(Drafts, NamesAreMillisecondsAndACounter) {
    TempDir dir;
    std::set<fs::path> names;
    // Several of these names are likely to fall in the same millisecond, where only the counter
    // keeps them apart.
    for (int i = 0; i < 50; ++i) {
        const fs::path p = drafts::new_draft_path(dir.path());
        EXPECT_EQ(p.parent_path(), dir.path());
        const std::string name = p.filename().string();
        ASSERT_TRUE(name.ends_with(".txt")) << name;
        const auto dash = name.find('-');
        ASSERT_NE(dash, std::string::npos) << name;
        // A stamp in seconds would be about a thousand times smaller and fail here, so this fixes
        // the unit.
        EXPECT_GT(std::stoll(name.substr(0, dash)), 1'600'000'000'000LL);
        // insert gives false for a name already in the set.
        EXPECT_TRUE(names.insert(p).second) << name;
    }
    Locations loc(LocationMode::CommandLine, dir.path() / "ravlo.toml", dir.path());
    EXPECT_EQ(drafts::drafts_dir(loc), dir.path() / "data" / "drafts");
}

TEST(Drafts, WrittenListedReopenedAndDeleted) {
    TempDir dir;
    const fs::path folder = drafts::drafts_dir(dir.path() / "data");
    Draft first = sample();
    Draft second = sample();
    second.server = "other";
    second.identity.reset();
    const fs::path a = folder / "1700000000000-0.txt";
    const fs::path b = folder / "1700000000001-1.txt";
    // The folder and its parents are created by the first write.
    ASSERT_FALSE(drafts::write_draft(b, second));
    // The later file was written first, so the order expected from read_all further down cannot
    // come from the order of writing.
    ASSERT_FALSE(drafts::write_draft(a, first));
    EXPECT_EQ(read_file(a), drafts::format_draft(first));
    // The temporary file was renamed to the draft and is not left beside it.
    EXPECT_FALSE(fs::exists(folder / "1700000000000-0.tmp"));

    // What is not a draft is skipped silently and left alone.
    write_file(folder / "1600000000000-9.tmp", drafts::format_draft(first));
    // This file and the next hold a valid draft and are passed over for their names alone: ".txt"
    // has an empty extension, and ".TXT" differs in case.
    write_file(folder / ".txt", drafts::format_draft(first));
    write_file(folder / "notes.TXT", drafts::format_draft(first));
    // From here on the names fit. The two files fail in parse_draft_text at their first line, and
    // the folder cannot be read as a file.
    write_file(folder / "foreign.txt", "hello\n");
    write_file(folder / "crlf.txt", "Ravlo draft 1\r\nServer: news\r\n\r\n");
    fs::create_directories(folder / "folder.txt");

    auto all = drafts::read_all(folder);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], std::pair(a, first));
    EXPECT_EQ(all[1], std::pair(b, second));
    EXPECT_TRUE(fs::exists(folder / "foreign.txt"));

    // A reopened draft goes on with the same file and is deleted from it.
    drafts::DraftFile file{all[0].first, drafts::format_draft(all[0].second)};
    // The DraftFile converts to a DraftFileRef, so clearing through the reference empties `file`
    // itself.
    drafts::delete_draft(file);
    EXPECT_EQ(file, drafts::DraftFile{});
    EXPECT_FALSE(fs::exists(a));
    ASSERT_EQ(drafts::read_all(folder).size(), 1u);

    EXPECT_TRUE(drafts::read_all(dir.path() / "missing").empty());
    EXPECT_EQ(drafts::parse_draft(dir.path() / "missing.txt"), std::nullopt);
}

// Declared here because the next test uses it ahead of its definition.
std::size_t files_in(const fs::path& dir);

TEST(Drafts, WriteFailureIsReported) {
    TempDir dir;
    // Creating the folder fails, since a plain file already has its name.
    write_file(dir.path() / "blocked", "a file where the folder should be");
    EXPECT_TRUE(drafts::write_draft(dir.path() / "blocked" / "1-0.txt", sample()));

    // A folder at the draft's name: the rename fails and no ".tmp" stays.
    fs::create_directories(dir.path() / "drafts" / "1-1.txt" / "inside");
    EXPECT_TRUE(drafts::write_draft(dir.path() / "drafts" / "1-1.txt", sample()));
    EXPECT_FALSE(fs::exists(dir.path() / "drafts" / "1-1.tmp"));
    // The one entry left is the blocking folder itself, as files_in counts folders too.
    EXPECT_EQ(files_in(dir.path() / "drafts"), 1u);
}

// A compose window as the autosave sees it.
struct FakeWindow : drafts::Window {
    // The tests set these members directly between autosave calls to play the user's edits.
    bool dirty = false;
    Draft draft = sample();
    drafts::DraftFile file;
    bool is_dirty() const override { return dirty; }
    Draft to_draft() const override { return draft; }
    // The result refers to `file` and is no copy, so what one autosave stores is seen by the next.
    drafts::DraftFileRef draft_file() override { return file; }
};

// Counts every entry of the folder. One that cannot be opened counts as 0, which lets a test ask
// about a folder that was never created.
std::size_t files_in(const fs::path& dir) {
    std::error_code ec;
    std::size_t n = 0;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); ++it) ++n;
    return n;
}

TEST(AutosaveDrafts, WritesChangesOnceAndDeletesWhenUnchangedAgain) {
    TempDir dir;
    const fs::path folder = drafts::drafts_dir(dir.path());
    FakeWindow w;

    // An unchanged new window writes nothing.
    app::autosave_drafts(w, folder);
    EXPECT_EQ(w.file, drafts::DraftFile{});
    EXPECT_EQ(files_in(folder), 0u);

    w.dirty = true;
    app::autosave_drafts(w, folder);
    ASSERT_TRUE(w.file.path);
    const fs::path path = *w.file.path;
    EXPECT_EQ(path.parent_path(), folder);
    EXPECT_EQ(read_file(path), drafts::format_draft(w.draft));
    // The remembered text is the whole file text, head included, so a changed subject counts as a
    // change just as the body does.
    EXPECT_EQ(w.file.last_written, drafts::format_draft(w.draft));

    // The same text is not written again (seen by a changed file on disk
    // staying as it is).
    write_file(path, "touched");
    app::autosave_drafts(w, folder);
    // The comparison uses the text in memory and not the file, so the edit made on disk goes
    // unnoticed.
    EXPECT_EQ(read_file(path), "touched");

    // A change goes to the same file.
    w.draft.body = "changed";
    app::autosave_drafts(w, folder);
    EXPECT_EQ(w.file.path, path);
    EXPECT_EQ(drafts::parse_draft(path)->second, w.draft);
    // Still one entry: the change replaced the old file and left no temporary one.
    EXPECT_EQ(files_in(folder), 1u);

    // Back to unchanged: the draft is gone.
    w.dirty = false;
    app::autosave_drafts(w, folder);
    EXPECT_EQ(w.file, drafts::DraftFile{});
    // Going back to clean removes the file from disk, and the window also forgets its path. A
    // later change would start under a new name.
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(drafts::read_all(folder).empty());
}

TEST(AutosaveDrafts, AFailedWriteWaitsForTheNextChange) {
    TempDir dir;
    const fs::path folder = dir.path() / "blocked" / "drafts";
    // The parent of the drafts folder is a plain file, so the folders cannot be made and the first
    // write fails.
    write_file(dir.path() / "blocked", "a file where the folder should be");
    FakeWindow w;
    w.dirty = true;
    app::autosave_drafts(w, folder);
    // The path was chosen before the write was tried, and it stays set after the failure.
    ASSERT_TRUE(w.file.path);
    EXPECT_EQ(w.file.last_written, drafts::format_draft(w.draft));

    // The way is free now, but nothing changed: no new try.
    fs::remove(dir.path() / "blocked");
    app::autosave_drafts(w, folder);
    // The remembered text equals the current one, so autosave returned before any write.
    EXPECT_FALSE(fs::exists(*w.file.path));
    w.draft.subject = "again";
    // The new subject makes the text differ. The write now creates the folders and uses the path
    // picked at the failed try.
    app::autosave_drafts(w, folder);
    EXPECT_EQ(drafts::parse_draft(*w.file.path)->second, w.draft);
}

}  // namespace
}  // namespace rv
