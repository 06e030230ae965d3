/*
 * Checks the attachment functions against files in temporary directories, a fake file dialog and
 * attachments made in memory. Small helpers build attachments of a given size, write files and
 * reduce a list to its names, so that one comparison covers both membership and order. Functions
 * that return an optional error are checked with EXPECT_FALSE for success and against the whole
 * text for failure, which ties the expected texts to the system's strerror wording. The last test
 * follows the files further, through a compose window and a built article back to parsed
 * attachments.
 */
#include "app/compose_attachments.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/testing.h"
#include "message/article.h"
#include "message/compose.h"

namespace rv {
namespace {

namespace fs = std::filesystem;

// Only the name and the byte count matter to the callers. The other fields keep their defaults.
Attachment sized(std::string name, std::size_t bytes) {
    Attachment a;
    a.name = std::move(name);
    a.data.assign(bytes, 'x');
    return a;
}

void write(const fs::path& path, const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the caller reads it. Binary mode keeps line endings as given.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> names(const std::vector<Attachment>& list) {
    std::vector<std::string> out;
    for (const auto& a : list) out.push_back(a.name);
    return out;
}

// The cases sit on both sides of each unit change. The unit switches at 1000 and 1000000 bytes
// while the division uses 1024: 999999 / 1024 is 976.6 KB, and 1000000 / 1048576 is 0.95, shown as
// 1.0 MB.
TEST(ComposeAttachments, LabelsGiveNameAndSize) {
    struct Case {
        std::size_t bytes;
        std::string want;
    };
    for (const Case& c : std::vector<Case>{{0, "f (0 bytes)"},
                                           {999, "f (999 bytes)"},
                                           {1000, "f (1.0 KB)"},
                                           {999999, "f (976.6 KB)"},
                                           {1000000, "f (1.0 MB)"}}) {
        EXPECT_EQ(compose::attachment_label(sized("f", c.bytes)), c.want) << c.bytes;
    }
}

TEST(ComposeAttachments, LargeTotalIsWarnedAboveSevenHundredKilobytes) {
    // Two times 358400 is 716800, exactly 700 * 1024, the largest total without a warning.
    std::vector<Attachment> list{sized("a", 358400), sized("b", 358400)};
    EXPECT_EQ(compose::total_size(list), 716800u);
    EXPECT_FALSE(compose::large_total_warning(list));
    // One byte over the limit is enough for the warning, though the rounded size still reads 700.0
    // KB.
    list[1].data += 'y';
    EXPECT_EQ(compose::large_total_warning(list),
              "700.0 KB in all: many servers refuse posts over about 1 MB, and text groups often don't take "
              "attachments at all.");
    // The total is now 1016801 bytes, which is 0.97 of 1048576 and rounds to 1.0 MB.
    list.push_back(sized("c", 300000));
    // Above 999999 bytes in all the size is given in megabytes.
    EXPECT_TRUE(compose::large_total_warning(list)->starts_with("1.0 MB in all: many servers"));
    EXPECT_FALSE(compose::large_total_warning({}));
}

TEST(ComposeAttachments, EncodingChoicesAndCaptions) {
    const auto choices = compose::attachment_encoding_choices();
    EXPECT_EQ(choices[0].encoding, AttachmentEncoding::Mime);
    EXPECT_EQ(choices[0].caption, "MIME attachments");
    EXPECT_EQ(choices[1].encoding, AttachmentEncoding::Yenc);
    EXPECT_EQ(choices[1].caption, "yEnc");
    EXPECT_EQ(compose::encoding_caption(AttachmentEncoding::Yenc), "yEnc");
    // A value-initialized enum is zero, so this pins MIME as the default transport.
    EXPECT_EQ(compose::encoding_caption(AttachmentEncoding{}), "MIME attachments");
    // Pins the number itself, so that reordering the enumerators is noticed here.
    EXPECT_EQ(static_cast<int>(AttachmentEncoding::Yenc), 1);
}

TEST(ComposeAttachments, ReadsTheWholeFileWithNameAndType) {
    testing::TempDir dir;
    // The lengths are given because the second part starts with a zero byte, where a plain C
    // string would end. The .dat name doesn't suggest an image, so the type has to come from the
    // bytes.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\xff rest", 7);
    write(dir.path() / "picture.dat", png);
    std::vector<Attachment> list;
    EXPECT_FALSE(compose::attach_path(list, dir.path() / "picture.dat"));
    // The same path a second time adds a second, equal entry; duplicates are not filtered.
    EXPECT_FALSE(compose::attach_path(list, dir.path() / "picture.dat"));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], list[1]);
    EXPECT_EQ(list[0].name, "picture.dat");
    EXPECT_EQ(list[0].mime_type, "image/png");
    EXPECT_EQ(list[0].data, png);
    EXPECT_FALSE(list[0].damage);
    EXPECT_EQ(list[0].encoding, attachment_encoding::none);

    // The file is read once: later changes do not reach the attachment.
    write(dir.path() / "picture.dat", "changed");
    EXPECT_EQ(list[0].data, png);
}

TEST(ComposeAttachments, NamesComeFromTheLastPathComponent) {
    EXPECT_EQ(compose::attachment_name("/a/b/notes.txt"), "notes.txt");
    EXPECT_EQ(compose::attachment_name("/a/b/"), "attachment");
    EXPECT_EQ(compose::attachment_name(""), "attachment");
    // The lone byte e9 is not valid UTF-8 and becomes U+FFFD, encoded as ef bf bd.
    EXPECT_EQ(compose::attachment_name("/a/caf\xe9.txt"), "caf\xef\xbf\xbd.txt");

    testing::TempDir dir;
    write(dir.path() / "caf\xe9.txt", "x");
    std::vector<Attachment> list;
    // The file is opened by its raw path, and only the attachment's name gets the replacement.
    // Opening by the converted name would look for a different file.
    EXPECT_FALSE(compose::attach_path(list, dir.path() / "caf\xe9.txt"));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "caf\xef\xbf\xbd.txt");
    EXPECT_EQ(list[0].mime_type, "text/plain");
}

TEST(ComposeAttachments, UnreadableFilesLeaveTheListAsItWas) {
    testing::TempDir dir;
    const fs::path fifo = dir.path() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path missing = dir.path() / "missing.bin";
    struct Case {
        fs::path path;
        std::string want;
    };
    // Neither the endless device nor the pipe without a writer may hang or
    // fill the memory.
    const std::vector<Case> cases{
        {"/dev/zero", "Couldn't read /dev/zero: not a regular file"},
        {fifo, "Couldn't read " + fifo.string() + ": not a regular file"},
        {missing, "Couldn't read " + missing.string() + ": No such file or directory"},
        {dir.path(), "Couldn't read " + dir.path().string() + ": Is a directory"},
    };
    // Starting with one entry shows that a failure neither adds to the list nor clears it.
    std::vector<Attachment> list{sized("kept", 3)};
    for (const auto& c : cases) {
        EXPECT_EQ(compose::attach_path(list, c.path), c.want);
        EXPECT_EQ(names(list), std::vector<std::string>{"kept"});
    }
}

TEST(ComposeAttachments, UnreadableFileWithoutPermission) {
    // Permission bits don't stop root from reading, so the expected error would not come.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    testing::TempDir dir;
    const fs::path locked = dir.path() / "locked";
    write(locked, "secret");
    fs::permissions(locked, fs::perms::none);
    std::vector<Attachment> list;
    EXPECT_EQ(compose::attach_path(list, locked), "Couldn't read " + locked.string() + ": Permission denied");
    EXPECT_TRUE(list.empty());
}

TEST(ComposeAttachments, DialogFilesAreAttachedInOrderPastAFailure) {
    testing::TempDir dir;
    write(dir.path() / "one.txt", "1");
    write(dir.path() / "three.txt", "333");
    FakeFileDialogs dialogs;
    // two.txt is never written. Placing it in the middle shows that the files after a failure are
    // still attached.
    dialogs.answer_files(std::vector<fs::path>{dir.path() / "one.txt", dir.path() / "two.txt", dir.path() / "three.txt"});
    std::vector<Attachment> list;
    EXPECT_EQ(compose::attach_from_dialog(list, dialogs),
              "Couldn't read " + (dir.path() / "two.txt").string() + ": No such file or directory");
    EXPECT_EQ(names(list), (std::vector<std::string>{"one.txt", "three.txt"}));
    const auto requests = dialogs.requests();
    ASSERT_EQ(requests.size(), 1u);
    // get_if gives null for another kind of request, so the pointer is asserted before its title
    // is read.
    const auto* request = std::get_if<OpenFilesRequest>(&requests[0]);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->title, "Attach files");

    // The last failure is the one reported.
    dialogs.answer_files(std::vector<fs::path>{dir.path() / "a", dir.path() / "one.txt", dir.path() / "b"});
    // Both "a" and "b" are missing, but only the text for "b" comes back.
    EXPECT_EQ(compose::attach_from_dialog(list, dialogs),
              "Couldn't read " + (dir.path() / "b").string() + ": No such file or directory");
    EXPECT_EQ(names(list), (std::vector<std::string>{"one.txt", "three.txt", "one.txt"}));
}

TEST(ComposeAttachments, CancelledOrFailedDialogAttachesNothing) {
    FakeFileDialogs dialogs;
    std::vector<Attachment> list{sized("kept", 1)};
    EXPECT_FALSE(compose::attach_from_dialog(list, dialogs));  // nothing queued: a cancel
    // A dialog that can't be shown is an error with a reason, unlike the cancel above, which
    // reports nothing.
    dialogs.answer_files(std::unexpected(DialogError{"zenity and kdialog are not installed"}));
    EXPECT_EQ(compose::attach_from_dialog(list, dialogs),
              "Couldn't open the file dialog: zenity and kdialog are not installed");
    EXPECT_EQ(names(list), std::vector<std::string>{"kept"});
}

TEST(ComposeAttachments, RemovingMovesTheLaterOnesUp) {
    std::vector<Attachment> list{sized("a", 1), sized("b", 1), sized("c", 1)};
    compose::remove_attachment(list, 1);
    EXPECT_EQ(names(list), (std::vector<std::string>{"a", "c"}));
    // Two entries are left, so index 5 is out of range and the call changes nothing.
    compose::remove_attachment(list, 5);
    EXPECT_EQ(names(list), (std::vector<std::string>{"a", "c"}));
    // "c" moves to index 0 once "a" is gone, so two removals at 0 empty the list.
    compose::remove_attachment(list, 0);
    compose::remove_attachment(list, 0);
    EXPECT_TRUE(list.empty());
}

// Files attached to a window travel in the transport chosen there and come
// back byte for byte when the built post is parsed.
TEST(ComposeAttachments, AttachedFilesReachThePostInTheChosenTransport) {
    testing::TempDir dir;
    std::string bytes;
    // Every byte value once, including zero, CR and LF, which a text transport can't carry as they
    // are. The counter is an int because an eight-bit one could not reach 256.
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    write(dir.path() / "bytes.bin", bytes);
    // A line holding only a dot marks the end of an article in NNTP, and the mixed CRLF and LF
    // endings would show any newline conversion.
    write(dir.path() / "notes.txt", "first\r\n.\r\nlast\n");
    std::vector<Identity> identities(1);
    identities[0].name = "Ann";
    identities[0].from = "Ann <ann@example.com>";
    ComposeWindow window = ComposeWindow::create("inn", 0, {"alt.test"}, "Files", {}, "", "");
    // Checked before attaching, so that the change to dirty further down is due to the attachments
    // alone.
    EXPECT_FALSE(window.is_dirty());
    EXPECT_FALSE(window.attach_path(dir.path() / "bytes.bin"));
    // A failure between two good files must leave no trace: the parsed article has two
    // attachments, not three.
    EXPECT_EQ(window.attach_path("/dev/zero"), "Couldn't read /dev/zero: not a regular file");
    EXPECT_FALSE(window.attach_path(dir.path() / "notes.txt"));
    EXPECT_TRUE(window.is_dirty());
    // The same window is prepared once per transport, so prepare_post has to leave the attachments
    // in place for the second round.
    for (const auto encoding : {AttachmentEncoding::Mime, AttachmentEncoding::Yenc}) {
        window.encoding = encoding;
        auto post = window.prepare_post(identities);
        ASSERT_TRUE(post) << post.error();  // the files alone are enough to send
        const Article parsed = article::parse_article(compose::build_article(*post, "<a@example.com>", 1700000000, "UA"));
        ASSERT_EQ(parsed.attachments.size(), 2u);
        EXPECT_EQ(parsed.attachments[0].name, "bytes.bin");
        EXPECT_EQ(parsed.attachments[0].data, bytes);
        EXPECT_EQ(parsed.attachments[1].name, "notes.txt");
        EXPECT_EQ(parsed.attachments[1].data, "first\r\n.\r\nlast\n");
        const auto content_type = parsed.header("Content-Type");
        ASSERT_TRUE(content_type);
        // Compares two truth values: the type must be multipart/mixed for MIME and must not be for
        // yEnc.
        EXPECT_EQ(content_type->starts_with("multipart/mixed"), encoding == AttachmentEncoding::Mime) << *content_type;
    }
}

}  // namespace
}  // namespace rv
