/*
 * Checks the manual search against real files, folders and links in a temporary tree laid out like
 * an installation, then checks the folders worked out for the running program itself. The search
 * tests add files step by step to one tree, so a later expectation rests on what the earlier steps
 * left there.
 */
#include "app/manual.h"

#include <gtest/gtest.h>

#include "config/test_dirs.h"

namespace rv {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// An installation under a prefix: the program in prefix/bin, the shared
// documentation in prefix/share/doc/ravlo.
struct Install {
    TempDir dir;
    // bin and doc are built from dir, so dir must stay declared first.
    fs::path bin = dir.path() / "bin";
    fs::path doc = dir.path() / "share" / "doc" / "ravlo";
    Install() {
        fs::create_directories(bin);
        fs::create_directories(doc);
    }
    std::optional<fs::path> find() const {
        // The ".." stays in the second folder, so a manual found there has it in its path; the
        // tests compare such results in canonical form.
        const std::vector<fs::path> folders = {bin, bin / "../share/doc/ravlo"};
        return app::find_manual(folders);
    }
};

TEST(FindManual, PdfBeforeMarkdownAndFoldersBeforeNames) {
    Install in;
    EXPECT_EQ(in.find(), std::nullopt);

    write_file(in.doc / "Ravlo-Manual.pdf", "%PDF");
    EXPECT_EQ(fs::canonical(*in.find()), fs::canonical(in.doc / "Ravlo-Manual.pdf"));

    write_file(in.bin / "Ravlo-Manual.md", "# Manual");
    // The PDF in doc is still there, yet the Markdown file in bin wins: the folder decides before
    // the name.
    EXPECT_EQ(in.find(), in.bin / "Ravlo-Manual.md");

    write_file(in.bin / "Ravlo-Manual.pdf", "%PDF");
    EXPECT_EQ(in.find(), in.bin / "Ravlo-Manual.pdf");
}

TEST(FindManual, FoldersAndLinksToFoldersDoNotCount) {
    Install in;
    fs::create_directories(in.bin / "Ravlo-Manual.pdf");
    fs::create_directories(in.dir.path() / "elsewhere");
    fs::create_directory_symlink(in.dir.path() / "elsewhere", in.bin / "Ravlo-Manual.md");
    // A link to a missing file does not count either.
    fs::create_symlink(in.dir.path() / "gone.pdf", in.doc / "Ravlo-Manual.pdf");
    EXPECT_EQ(in.find(), std::nullopt);

    // A link to a file does.
    write_file(in.dir.path() / "real.md", "# Manual");
    fs::create_symlink(in.dir.path() / "real.md", in.doc / "Ravlo-Manual.md");
    EXPECT_EQ(fs::canonical(*in.find()), fs::canonical(in.dir.path() / "real.md"));
}

TEST(FindManual, LooksBesideTheProgramThenInTheSharedDocumentation) {
    const auto folders = app::manual_folders();
    ASSERT_EQ(folders.size(), 2u);
    // /proc/self/exe is Linux's link to the running program, so this test needs Linux.
    EXPECT_EQ(folders[0], fs::read_symlink("/proc/self/exe").parent_path());
    EXPECT_EQ(folders[1], folders[0].parent_path() / "share/doc/ravlo");
}

}  // namespace
}  // namespace rv
