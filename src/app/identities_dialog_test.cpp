// The identities window's headless parts: the From helpers, validation,
// the names "Add" picks, signature files, and renames and deletes that
// follow through servers and groups.
#include "app/identities_dialog.h"

#include <gtest/gtest.h>

#include "base/testing.h"

namespace rv {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// With only a name given, From is empty and no signature file is set, which is also what
// add_identity appends. Such an identity fails validate for lack of an address.
Identity identity(std::string name, std::string from = "", std::optional<fs::path> signature = {}) {
    Identity i;
    i.name = std::move(name);
    i.from = std::move(from);
    i.signature_file = std::move(signature);
    return i;
}

// Without an identity name the reference stays unset, which differs from a reference to an empty
// name. The host is under the reserved "invalid" domain, which never resolves.
Server server(std::string name, std::optional<std::string> identity_name = {}) {
    Server s;
    s.name = std::move(name);
    s.host = "news.example.invalid";
    s.identity = std::move(identity_name);
    return s;
}

// The table covers trimming, each way a name can force quotes, and an empty name or address. A dot
// or a letter outside ASCII doesn't force quotes, so "A. Smith" and "Ånn Ölund" stay bare.
TEST(IdentitiesDialogHelpers, JoinFrom) {
    struct Case {
        std::string name, address, from;
    };
    for (const auto& c : std::vector<Case>{
             {"Ann Smith", "ann@example.invalid", "Ann Smith <ann@example.invalid>"},
             {"  Ann  ", "  ann@x  ", "Ann <ann@x>"},
             {"", "ann@x", "ann@x"},
             {" \t", " ann@x ", "ann@x"},
             {"Smith, Ann", "ann@x", "\"Smith, Ann\" <ann@x>"},
             {"Ann \"the\" Smith", "ann@x", "\"Ann the Smith\" <ann@x>"},
             {"A. Smith", "ann@x", "A. Smith <ann@x>"},
             {"Ann (home)", "ann@x", "\"Ann (home)\" <ann@x>"},
             {"a@b", "ann@x", "\"a@b\" <ann@x>"},
             {"x;y", "a@x", "\"x;y\" <a@x>"},
             {"[x]", "a@x", "\"[x]\" <a@x>"},
             {"Ann", "", "Ann <>"},
             {"Ånn Ölund", "a@x", "Ånn Ölund <a@x>"},
         }) {
        EXPECT_EQ(identities_dialog::join_from(c.name, c.address), c.from) << c.name << " / " << c.address;
    }
    // What join_from writes splits back into what was typed (trimmed, quotes gone).
    for (auto [name, address] : std::vector<std::pair<std::string, std::string>>{
             {"Smith, Ann", "ann@x"}, {"Ann", "a@x"}, {"", "a@x"}}) {
        // The comma puts "Smith, Ann" in quotes and split_from takes them off again. A name with
        // quotes inside would not survive the round trip, because join_from drops them.
        EXPECT_EQ(identities_dialog::split_from(identities_dialog::join_from(name, address)),
                  std::make_pair(name, address));
    }
}

// Pins the order of the checks, and that names are compared byte for byte: "home" and "Home " are
// both different from "Home". In "me@x <nobody>" the "@" is in the name part, so the address still
// counts as missing.
TEST(IdentitiesDialogHelpers, Validate) {
    struct Case {
        std::vector<Identity> list;
        std::size_t i;
        std::optional<std::string> message;
    };
    const std::optional<std::string> none;
    for (const auto& c : std::vector<Case>{
             {{identity("Home", "Me <me@x>")}, 0, none},
             {{identity("Home", "me@x")}, 0, none},
             {{identity(" \t", "me@x")}, 0, "Give this identity a name (it's how you pick it)."},
             {{identity("", "")}, 0, "Give this identity a name (it's how you pick it)."},
             {{identity("Home", "me@x"), identity("Home", "you@x")}, 0, none},
             {{identity("Home", "me@x"), identity("Home", "you@x")}, 1, "There's already an identity called \"Home\"."},
             {{identity("Home", "me@x"), identity("home", "you@x")}, 1, none},
             {{identity("Home", "me@x"), identity("Home ", "you@x")}, 1, none},
             // The duplicate name comes before the missing address.
             {{identity("Home", "me@x"), identity("Home", "")}, 1, "There's already an identity called \"Home\"."},
             {{identity("Home", "Me <>")}, 0, "Fill in your email address."},
             {{identity("Home", "")}, 0, "Fill in your email address."},
             {{identity("Home", "me@x <nobody>")}, 0, "Fill in your email address."},
             {{identity("Home", "me@x")}, 3, none},
         }) {
        // The failure text reads the first identity, so every case needs a list that isn't empty,
        // even the one that asks for index 3.
        EXPECT_EQ(identities_dialog::validate(c.list, c.i), c.message) << c.list[0].name << " " << c.i;
    }
    // An empty list has nothing to fail, so it is valid.
    EXPECT_TRUE(identities_dialog::all_valid({}));
    EXPECT_TRUE(identities_dialog::all_valid({identity("A", "a@x"), identity("B", "b@x")}));
    // Both addresses are fine here; the repeated name at index 1 alone makes the list invalid.
    EXPECT_FALSE(identities_dialog::all_valid({identity("A", "a@x"), identity("A", "b@x")}));
}

// A relative path is joined to the settings folder and an absolute one is kept. For stems, "../.."
// turns into five underscores, one per character, so neither a dot nor a separator is left to lead
// out of the folder.
TEST(IdentitiesDialogHelpers, SignaturePathAndStem) {
    struct Case {
        fs::path file, full;
    };
    for (const auto& c : std::vector<Case>{
             {"signatures/Home.txt", "/cfg/signatures/Home.txt"},
             {"sig.txt", "/cfg/sig.txt"},
             {"/elsewhere/sig.txt", "/elsewhere/sig.txt"},
         }) {
        EXPECT_EQ(identities_dialog::signature_path("/cfg", c.file), c.full) << c.file;
    }
    for (auto [name, stem] : std::vector<std::pair<std::string, std::string>>{
             {"Home", "Home"},
             {"My Home/PC", "My_Home_PC"},
             {"", "identity"},
             {" ", "_"},
             {"../..", "_____"},
             {"a-b_c", "a-b_c"},
             {"Ölund 日本 ٣", "Ölund_日本_٣"},
             {"Home!", "Home_"},
         }) {
        // Different names can share a stem, as "Home!" and "Home_" would; keeping the files apart
        // is up to default_signature_file.
        EXPECT_EQ(identities_dialog::signature_stem(name), stem) << name;
    }
}

TEST(IdentitiesDialogHelpers, SpellingChoicesAndNewNames) {
    using Choice = identities_dialog::SpellingChoice;
    const std::vector<std::string> dicts{"en_US", "de_DE"};
    EXPECT_EQ(identities_dialog::spelling_choices(dicts),
              (std::vector<Choice>{{"Default", std::nullopt}, {"en_US", "en_US"}, {"de_DE", "de_DE"}}));
    // Without dictionaries the list still has "Default", so there is always an entry to choose.
    EXPECT_EQ(identities_dialog::spelling_choices({}), (std::vector<Choice>{{"Default", std::nullopt}}));

    struct Case {
        std::vector<std::string> names;
        std::string next;
    };
    // Counting starts at the size of the list plus one, not at the first gap. "Home" alone
    // therefore gives "Identity 2", and "Identity 2" alone gives "Identity 3" as 2 is taken.
    // "identity 2" doesn't take the name, since case counts.
    for (const auto& c : std::vector<Case>{
             {{}, "Me"},
             {{"Me"}, "Identity 2"},
             {{"Home"}, "Identity 2"},
             {{"Me", "Identity 3"}, "Identity 4"},
             {{"Identity 2"}, "Identity 3"},
             {{"Identity 2", "Identity 3"}, "Identity 4"},
             {{"identity 2"}, "Identity 2"},
         }) {
        std::vector<Identity> list;
        for (const auto& n : c.names) list.push_back(identity(n));
        EXPECT_EQ(identities_dialog::new_identity_name(list), c.next) << c.names.size();
    }
    // The first added name, when the one identity is not named Me.
    EXPECT_EQ(identities_dialog::new_identity_name({}), "Me");
}

// Holds a configuration, the window state over it and a folder that stands for the settings
// folder. Each test gets a fresh one, as GoogleTest builds a new fixture object per test.
class IdentitiesDialogState : public ::testing::Test {
protected:
    // Builds the records from the identities as they are now, so a test fills config.identity
    // before calling it. A second call replaces the whole state, like closing and reopening the
    // window.
    void open() { dialog = identities_dialog::open(config.identity, dir.path(), std::nullopt); }

    TempDir dir{"rv-identities"};
    Config config;
    IdentitiesDialog dialog;
};

// Adds once to an empty list and once to a list where the next number is already taken.
TEST_F(IdentitiesDialogState, AddPicksAFreeNameAndSelectsIt) {
    open();
    // Set beforehand to show that adding drops a question that was about another identity.
    dialog.confirm_delete = true;
    identities_dialog::add_identity(dialog, config);
    ASSERT_EQ(config.identity.size(), 1u);
    // Compares the whole identity, so From must be empty and the optional fields unset, not just
    // the name right.
    EXPECT_EQ(config.identity[0], identity("Me"));
    EXPECT_EQ(dialog.edits, std::vector<IdentityEdit>(1));
    EXPECT_EQ(dialog.selected, 0u);
    EXPECT_FALSE(dialog.confirm_delete);

    config.identity[0].name = "Me";
    config.identity.push_back(identity("Identity 3", "x@y"));
    // The identity above was added behind the window's back, so its record is added by hand to
    // keep the two lists parallel.
    dialog.edits.emplace_back();
    identities_dialog::add_identity(dialog, config);
    // Two identities make counting start at 3, which is taken, so the new one gets 4.
    EXPECT_EQ(config.identity.back().name, "Identity 4");
    EXPECT_EQ(dialog.selected, 2u);
    EXPECT_EQ(dialog.edits.size(), 3u);
    // Not valid until it has an address.
    EXPECT_EQ(identities_dialog::validate(config.identity, 2), "Fill in your email address.");
}

// Covers references from servers and from groups, including a group whose server has no identity
// of its own. "Work" and "work" differ only in case, so deleting the first must leave the second's
// reference alone.
TEST_F(IdentitiesDialogState, DeleteUnsetsTheReferencesToTheName) {
    config.identity = {identity("Home", "me@x"), identity("Work", "me@work"), identity("work", "me@w2")};
    config.server = {server("a", "Work"), server("b", "work"), server("c")};
    config.server[0].group["misc.test"].identity = "Work";
    config.server[1].group["misc.test"].identity = "Home";
    config.server[2].group["alt.test"].identity = "Work";
    open();
    // Marks the last record, so that the test can tell which record was erased: after deleting
    // index 1, the mark must be at index 1.
    dialog.edits[2].signature = "marker";

    identities_dialog::delete_identity(dialog, config, 1);
    ASSERT_EQ(config.identity.size(), 2u);
    EXPECT_EQ(config.identity[1].name, "work");
    ASSERT_EQ(dialog.edits.size(), 2u);
    EXPECT_EQ(dialog.edits[1].signature, "marker");
    EXPECT_EQ(config.server[0].identity, std::nullopt);
    EXPECT_EQ(config.server[1].identity, "work");  // case counts
    EXPECT_EQ(config.server[0].group["misc.test"].identity, std::nullopt);
    EXPECT_EQ(config.server[1].group["misc.test"].identity, "Home");
    EXPECT_EQ(config.server[2].group["alt.test"].identity, std::nullopt);
    // The server now posts as the default identity.
    ASSERT_NE(config.identity_for("a", "misc.test"), nullptr);
    // Both the group's and the server's reference are gone, so the lookup ends at the first
    // identity in the list.
    EXPECT_EQ(config.identity_for("a", "misc.test")->name, "Home");

    identities_dialog::delete_identity(dialog, config, 5);  // no such identity: nothing happens
    EXPECT_EQ(config.identity.size(), 2u);
}

// The other two must keep their order, which a plain swap of the first and third would not do:
// that would give C, B, A.
TEST_F(IdentitiesDialogState, MakeDefaultMovesTheIdentityAndItsRecordToTheFront) {
    config.identity = {identity("A", "a@x"), identity("B", "b@x"), identity("C", "c@x")};
    open();
    dialog.selected = 2;
    identities_dialog::make_default(dialog, config, 2);
    std::vector<std::string> names;
    for (const auto& i : config.identity) names.push_back(i.name);
    EXPECT_EQ(names, (std::vector<std::string>{"C", "A", "B"}));
    // The addresses show that the records moved together with the identities.
    EXPECT_EQ(dialog.edits[0].address, "c@x");
    EXPECT_EQ(dialog.edits[2].address, "b@x");
    EXPECT_EQ(dialog.selected, 0u);
}

// The typed name passes through "Home", another identity's name, and "Homer", which server c
// refers to. Going by name alone, the next keystroke would carry those references along; the note
// taken at the start limits the change to server b and its group.
TEST_F(IdentitiesDialogState, RenameFollowsOnlyTheReferencesTheIdentityHadWhenEditingBegan) {
    config.identity = {identity("Home", "me@x"), identity("Work", "me@work")};
    config.server = {server("a", "Home"), server("b", "Work"), server("c", "Homer")};
    config.server[0].group["misc.test"].identity = "Home";
    config.server[1].group["misc.test"].identity = "Work";
    open();

    // "Work" typed over, one keystroke a frame, through "Home" and on to "Home2".
    identities_dialog::begin_rename(dialog, config, 1, "Work");
    std::string before = "Work";
    // The empty step matters: the references become empty text, not unset, and so are found again
    // at "H".
    for (std::string name : {"Wor", "", "H", "Home", "Homer", "Home", "Home2"}) {
        config.identity[1].name = name;
        identities_dialog::follow_rename(dialog, config, 1, before);
        // Each call needs the name as the previous frame left it, not the name editing began with.
        before = name;
        EXPECT_EQ(config.server[1].identity, name);
        EXPECT_EQ(config.server[1].group["misc.test"].identity, name);
    }
    // Home's references stayed with Home; the one to "Homer" never followed.
    EXPECT_EQ(config.server[0].identity, "Home");
    EXPECT_EQ(config.server[0].group["misc.test"].identity, "Home");
    EXPECT_EQ(config.server[2].identity, "Homer");

    // Without a note, the references to the old name follow.
    dialog.renaming.reset();
    // By now server b refers to "Home2", so only server a and its group still say "Home" and
    // follow.
    config.identity[0].name = "House";
    identities_dialog::follow_rename(dialog, config, 0, "Home");
    EXPECT_EQ(config.server[0].identity, "House");
    EXPECT_EQ(config.server[0].group["misc.test"].identity, "House");
}

// White space alone and an empty text both unset the field, so a stored value is never blank.
TEST_F(IdentitiesDialogState, OptionalTextsAndFrom) {
    std::optional<std::string> field = "old";
    identities_dialog::set_optional_text(field, "  reply@x \t");
    EXPECT_EQ(field, "reply@x");
    identities_dialog::set_optional_text(field, "   ");
    EXPECT_EQ(field, std::nullopt);
    identities_dialog::set_optional_text(field, "");
    EXPECT_EQ(field, std::nullopt);

    Identity i = identity("Home");
    // The comma forces quotes into the From value, and is_usable then has to find the address
    // behind them.
    identities_dialog::set_from(i, IdentityEdit{"Smith, Ann", "ann@x", ""});
    EXPECT_EQ(i.from, "\"Smith, Ann\" <ann@x>");
    EXPECT_TRUE(i.is_usable());
}

// Follows one signature file through a first write, a rename of the identity, an emptied text and
// a reopened window.
TEST_F(IdentitiesDialogState, SignatureIsWrittenAtEveryEdit) {
    config.identity = {identity("My Home/PC", "me@x")};
    open();
    // Only white space at the very end goes: the two spaces after "at home" and the line ends. The
    // indent at the start of the second line stays.
    identities_dialog::write_signature(config, 0, "Me\n  at home  \n\n", dir.path());
    EXPECT_EQ(config.identity[0].signature_file, fs::path("signatures/My_Home_PC.txt"));
    EXPECT_EQ(read_file(dir.path() / "signatures" / "My_Home_PC.txt"), "Me\n  at home\n");
    EXPECT_FALSE(fs::exists(dir.path() / "signatures" / "My_Home_PC.txt.tmp"));

    // A later rename keeps the path; an emptied signature leaves a line end.
    config.identity[0].name = "Elsewhere";
    identities_dialog::write_signature(config, 0, "", dir.path());
    EXPECT_EQ(config.identity[0].signature_file, fs::path("signatures/My_Home_PC.txt"));
    EXPECT_EQ(read_file(dir.path() / "signatures" / "My_Home_PC.txt"), "\n");

    // Reopened, the record reads the file back without trailing white space.
    identities_dialog::write_signature(config, 0, "Hello\n", dir.path());
    // write_signature changes the file and the configuration but not the record, so the window is
    // reopened to read the text back.
    open();
    EXPECT_EQ(dialog.edits[0].signature, "Hello");

    // An absolute path is written where it points.
    TempDir elsewhere{"rv-identities-abs"};
    config.identity.push_back(identity("Abs", "a@x", elsewhere.path() / "sig.txt"));
    // Needs no editing record for the new identity, since write_signature works on the
    // configuration alone.
    identities_dialog::write_signature(config, 1, "Away", dir.path());
    EXPECT_EQ(read_file(elsewhere.path() / "sig.txt"), "Away\n");
    EXPECT_EQ(config.identity[1].signature_file, elsewhere.path() / "sig.txt");
}

// The first three names all have the stem "Home_". The first gets the plain name, the second skips
// that and the foreign "-2" file and gets "-3", and the third gets "-4".
TEST_F(IdentitiesDialogState, DefaultSignatureFilesAreUnique) {
    // Home! and Home? give the same stem; an existing file is never taken over.
    config.identity = {identity("Home!", "a@x"), identity("Home?", "b@x"), identity("Home_", "c@x"),
                       identity("", "d@x"), identity("CON", "e@x")};
    write_file(dir.path() / "signatures" / "Home_-2.txt", "someone else's\n");
    open();
    // Goes in list order, as each write sets a path and creates a file that the following
    // identities must avoid.
    for (std::size_t i = 0; i < config.identity.size(); ++i)
        identities_dialog::write_signature(config, i, "sig " + std::to_string(i), dir.path());
    EXPECT_EQ(config.identity[0].signature_file, fs::path("signatures/Home_.txt"));
    EXPECT_EQ(config.identity[1].signature_file, fs::path("signatures/Home_-3.txt"));
    EXPECT_EQ(config.identity[2].signature_file, fs::path("signatures/Home_-4.txt"));
    EXPECT_EQ(config.identity[3].signature_file, fs::path("signatures/identity.txt"));
    EXPECT_EQ(config.identity[4].signature_file, fs::path("signatures/_CON.txt"));
    EXPECT_EQ(read_file(dir.path() / "signatures" / "Home_-2.txt"), "someone else's\n");
    EXPECT_EQ(read_file(dir.path() / "signatures" / "Home_-3.txt"), "sig 1\n");

    // A very long name still gives one file in the folder.
    config.identity.push_back(identity(std::string(400, 'x'), "f@x"));
    identities_dialog::write_signature(config, 5, "long", dir.path());
    ASSERT_TRUE(config.identity[5].signature_file);
    EXPECT_EQ(config.identity[5].signature_file->parent_path(), fs::path("signatures"));
    EXPECT_EQ(read_file(dir.path() / *config.identity[5].signature_file), "long\n");
}

// Nothing can exist below a plain file, so the first candidate counts as free and is stored before
// the write fails. The identity keeps that path, and a later edit tries the same file again.
TEST_F(IdentitiesDialogState, AFailedWriteStillSetsThePath) {
    config.identity = {identity("Home", "a@x")};
    // A file where the folder should be: the folder can't be made.
    write_file(dir.path() / "signatures", "not a folder");
    open();
    identities_dialog::write_signature(config, 0, "sig", dir.path());
    EXPECT_EQ(config.identity[0].signature_file, fs::path("signatures/Home.txt"));
}

// Goes through the frame calls: nothing changed, a change from outside, a change by the window
// itself, and a state that never had records.
TEST_F(IdentitiesDialogState, RecordsAreRebuiltWhenTheSettingsChangeUnderTheWindow) {
    config.identity = {identity("A", "Ann <a@x>")};
    open();
    // Does nothing, because open has already remembered this list.
    identities_dialog::follow_settings(dialog, config.identity, dir.path());
    dialog.edits[0].display_name = "typed";  // the window's own record stays while nothing changes elsewhere
    identities_dialog::follow_settings(dialog, config.identity, dir.path());
    EXPECT_EQ(dialog.edits[0].display_name, "typed");

    // An import added identities and changed one.
    config.identity = {identity("A", "Ann Other <a@x>"), identity("B", "b@x")};
    // A rename note for index 0 of the old list; the rebuild has to drop it.
    dialog.renaming = IdentityRename{0, {"a"}, {}};
    identities_dialog::follow_settings(dialog, config.identity, dir.path());
    ASSERT_EQ(dialog.edits.size(), 2u);
    EXPECT_EQ(dialog.edits[0].display_name, "Ann Other");
    EXPECT_EQ(dialog.edits[1].address, "b@x");
    EXPECT_FALSE(dialog.renaming);

    // Changes the window makes itself are remembered and don't rebuild.
    config.identity[1].from = "B <b@x>";
    // The trailing space is what a rebuild would lose, since split_from trims the name to "B".
    // Without remember_settings before the next frame, a space would vanish as soon as it was
    // typed.
    dialog.edits[1].display_name = "B ";
    identities_dialog::remember_settings(dialog, config.identity);
    identities_dialog::follow_settings(dialog, config.identity, dir.path());
    EXPECT_EQ(dialog.edits[1].display_name, "B ");

    // A state made without the records (a default one) gets them.
    IdentitiesDialog empty;
    // Its remembered list is empty and differs from the two identities, which is enough to trigger
    // the rebuild.
    identities_dialog::follow_settings(empty, config.identity, dir.path());
    EXPECT_EQ(empty.edits.size(), 2u);
}

}  // namespace
}  // namespace rv
