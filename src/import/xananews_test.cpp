/*
 * Feeds XanaNews settings to the importer by three routes and compares the outcome with records
 * written out by hand. Mapping tests turn a short piece of export text into a key tree in memory
 * and pass it to map_settings, while file tests go through import_reg_file and its search for the
 * bozo bin. The live-registry test points WINEPREFIX at a temporary folder and writes a user.reg
 * there. Merge tests skip reading and hand built records to merge_into. Notes and report lines are
 * compared word for word and in order, so a change of wording or of reading order shows up here.
 */
#include "import/xananews.h"

#include <sys/stat.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "base/testing.h"
#include "filters/legacy.h"

namespace rv::xananews {
namespace {

using namespace std::literals;

const std::filesystem::path data_dir = RV_TEST_DATA;

// The XanaNews key of an export text (the header and key prefix added here).
RegKey tree(std::string_view body) {
    // Values at the top of the body, before any "[\" line, land in the XanaNews key itself because
    // its header has just been written. An empty body therefore still gives a valid, empty
    // XanaNews key.
    std::string text = "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Woozle\\XanaNews]\n";
    std::string prefix = "[HKEY_CURRENT_USER\\Software\\Woozle\\XanaNews\\";
    // "[\" in the body stands for a key below the XanaNews key.
    for (std::size_t pos = 0; pos < body.size();) {
        // The prefix already ends in a backslash, so both characters of the marker are dropped:
        // "[\Accounts\A]" becomes "[HKEY_CURRENT_USER\Software\Woozle\XanaNews\Accounts\A]". The
        // test runs at every position, not just at line starts, so a value must not contain "[\"
        // either.
        if (body.substr(pos).starts_with("[\\")) {
            text += prefix;
            pos += 2;
        } else {
            text += body[pos++];
        }
    }
    auto root = reg::parse(text);
    EXPECT_TRUE(root) << root.error().text();
    const RegKey* key = root->find_path("HKEY_CURRENT_USER\\Software\\Woozle\\XanaNews");
    // The key is returned as a copy because the parsed tree that owns it ends with this function.
    return key ? *key : RegKey{};
}

// Builds an expected filter with the same definition parser the importer's input format calls for,
// then sets its scope. Comparisons made with it check naming, scope, order and the enabled flag
// rather than the parsing of the definition. std::get throws if the definition doesn't yield a
// Filter, so pass valid ones.
Filter registry_filter(std::string_view name, std::string_view definition, std::optional<std::string> server,
                       std::vector<std::string> groups) {
    Filter f = std::get<Filter>(legacy::parse_registry_filter(name, definition));
    f.server = std::move(server);
    f.groups = std::move(groups);
    return f;
}

TEST(XanaNewsImport, FullExport) {
    testing::Env env;
    // bozo_dirs takes a folder from this variable, so clearing it keeps the real profile of the
    // machine running the test out of the search.
    env.set("LOCALAPPDATA", std::nullopt);
    auto r = import_reg_file(data_dir / "xananews.reg");
    ASSERT_TRUE(r) << r.error().text();
    const ImportedSettings& s = *r;

    Server main;
    main.name = "Main News";
    main.host = "news.main.example";
    main.port = 555;
    main.tls = Tls::Implicit;
    // For a passphrase login the username stays unset and the secret is found in the passwords
    // list alone, under the server's name.
    main.auth = Auth::Passphrase;
    main.connections = 4;
    main.identity = "Home";
    main.group["comp.lang.c"] = GroupConfig{true, "Work", std::nullopt, std::nullopt};
    main.group["alt.test"] = GroupConfig{};
    Server second;
    second.name = "Second";
    second.host = "news.second.example";
    second.port = 119;
    second.auth = Auth::UserPass;
    second.auth_when = AuthWhen::Always;
    second.username = "user";
    second.connections = 1;
    Server unnumbered;
    // An account without a usable sort index comes after the numbered ones. Its 563 is the port
    // used for SSL when none is given, and 20 is the upper limit for connections.
    unnumbered.name = "NoIndex";
    unnumbered.host = "news.noindex.example";
    unnumbered.port = 563;
    unnumbered.tls = Tls::Implicit;
    unnumbered.connections = 20;
    // Whole records are compared, so each field not set above must still hold its default in the
    // imported server.
    EXPECT_EQ(s.servers, (std::vector<Server>{main, second, unnumbered}));

    // "Work" leads as the default and the others follow in byte order: capitals come before small
    // letters, and "a.b" before "a/b" because "." sorts before "/". A display name with a comma or
    // quotes is quoted, with inner quotes escaped.
    std::vector<Identity> identities = {
        {"Work", "\"Jo \\\"JB\\\" Bloggs\" <jo@work.example>", "noreply@work.example", "Work Ltd", std::nullopt,
         std::nullopt},
        {"Home", "\"Jo Bloggs, Esq.\" <jo@home.example>", std::nullopt, std::nullopt, "signatures/Home.txt",
         std::nullopt},
        {"NoMail", "Nomad", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"a.b", "dot@x.example", std::nullopt, std::nullopt, "signatures/a_b-2.txt", std::nullopt},
        {"a/b", "Slash <s@x.example>", std::nullopt, std::nullopt, "signatures/a_b.txt", std::nullopt},
    };
    EXPECT_EQ(s.identities, identities);
    // File names are handed out in reading order, before the identities are sorted. "a/b" was read
    // first and takes a_b.txt; "a.b" reduces to the same name and gets the suffix "-2".
    EXPECT_EQ(s.signatures, (std::vector<ImportedSignature>{{"signatures/Home.txt", "Jo\nHome"},
                                                            {"signatures/a_b.txt", "one"},
                                                            {"signatures/a_b-2.txt", "two"}}));
    EXPECT_EQ(s.passwords,
              (std::vector<ImportedPassword>{{"Main News", "pass phrase"}, {"Second", "secret"}}));
    EXPECT_EQ(s.messagebase_dir, std::filesystem::path("C:\\Users\\jo\\AppData\\Local\\Woozle\\XanaNews"));

    Filter unused = registry_filter("Unused", "1,0,troll", std::nullopt, {});
    // A filter that is defined but used nowhere is still imported, without a scope and switched
    // off, so it can't start hiding articles.
    unused.enabled = false;
    // The order is group filters, then those of the account, then the global ones, then the
    // unused. One definition gives a separate record for each scope, which is why "Long lines" and
    // "No spam" both occur twice.
    std::vector<Filter> filters = {
        registry_filter("Long lines", "3,3,500", "Main News", {"alt.test"}),
        registry_filter("No spam", "0,0,buy now", "Main News", {"alt.test"}),
        registry_filter("Long lines", "3,3,500", "Main News", {}),
        registry_filter("No spam", "0,0,buy now", std::nullopt, {}),
        unused,
    };
    EXPECT_EQ(s.filters.filter, filters);
    ASSERT_EQ(s.filters.bozo.size(), 2u);
    EXPECT_EQ(s.filters.bozo[0].address, "troll@example.com");
    EXPECT_EQ(s.filters.bozo[1].action, BozoAction::Hide);
    EXPECT_TRUE(s.filters.notable.empty());
    EXPECT_EQ(s.filters.bozo_expire_days, 0u);

    // Identity notes come before account notes and the bozo bin's note is last, since the bin is
    // read after the settings are mapped. Control characters in a name are shown as U+FFFD. The
    // path in the last note is absolute even if the test data folder is given as a relative one.
    std::vector<std::string> notes = {
        "Identity \"Home\" has an X-Face picture; not supported yet",
        "Identity \"Work\" uses the signature file C:\\sigs\\work.txt; check that path works here",
        "Identity \"NoMail\" has no e-mail address; add one before posting",
        "Identity \"Bad\uFFFDName\" has control characters in its name; skipped",
        "Main News: XanaNews posted through account \"Second\"; Ravlo posts through the same server",
        "Main News: alt.test: has its own signature in XanaNews; per-group signatures aren't supported yet",
        "Filter \"Body test\" tests the message body; not supported yet, skipped",
        "Main News: the group name \"bad group\" has white space or control characters; skipped",
        "Filter \"Undefined\" is in use but isn't defined in XanaNews; skipped",
        "Account \"Second\" used identity \"Ghost\", which doesn't exist; using the default",
        "Account \"Nothing\" has no server name; skipped",
        "Bozo bin read from " + std::filesystem::absolute(data_dir / "bozos.txt").string(),
    };
    EXPECT_EQ(s.notes, notes);
}

TEST(XanaNewsImport, ExportFileFailures) {
    testing::TempDir dir;
    // Reduces a result to one string, so that each kind of failure is checked through the text the
    // user would see, and an unexpected success shows as "ok".
    auto text = [](const std::expected<ImportedSettings, ImportError>& r) { return r ? "ok"s : r.error().text(); };
    EXPECT_EQ(text(import_reg_file(dir.path() / "none.reg")),
              "could not read " + (dir.path() / "none.reg").string() + ": No such file or directory");

    std::filesystem::path big = dir.path() / "big.reg";
    testing::write_file(big, "");
    // One byte over the limit is enough to be refused, and resizing gets there without writing the
    // content out.
    std::filesystem::resize_file(big, max_export_bytes + 1);
    EXPECT_EQ(text(import_reg_file(big)), "could not read " + big.string() + ": file is too large");

    testing::write_file(dir.path() / "bad.reg", "REGEDIT4\r\n\r\n[A]\r\n\"v\"=dword:xyz\r\n");
    EXPECT_EQ(text(import_reg_file(dir.path() / "bad.reg")), "line 4: bad dword");

    // The text parses without error and even holds the parent key, but the XanaNews key itself is
    // absent. That is reported as "not found", not as a parse error.
    testing::write_file(dir.path() / "other.reg", "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Woozle]\n");
    EXPECT_EQ(text(import_reg_file(dir.path() / "other.reg")),
              "no XanaNews settings found (expected HKEY_CURRENT_USER\\Software\\Woozle\\XanaNews)");
}

TEST(XanaNewsMapping, Accounts) {
    struct Case {
        std::string values;
        std::uint16_t port;
        Tls tls;
        std::uint8_t connections;
    };
    // SSL decides which port value is read. With "SSL Required" set to the string "2", which
    // counts as true, the SSL port 0x22b (555) is taken and the NNTP port 0x10 is ignored; with it
    // set to 0, the SSL port is ignored. A port out of range falls back to 119, as with 0x11170
    // (70000) and "-1", while 0 and 0xffff (65535) are within range and kept.
    std::vector<Case> cases = {
        {"", 119, Tls::None, 4},
        {"\"SSL Required\"=dword:1\n", 563, Tls::Implicit, 4},
        {"\"SSL Required\"=dword:0\n\"SSL Port\"=dword:22b\n", 119, Tls::None, 4},
        {"\"SSL Required\"=\"2\"\n\"SSL Port\"=dword:22b\n\"NNTP Port\"=dword:10\n", 555, Tls::Implicit, 4},
        {"\"NNTP Port\"=dword:11170\n", 119, Tls::None, 4},
        {"\"NNTP Port\"=\"-1\"\n", 119, Tls::None, 4},
        {"\"NNTP Port\"=dword:0\n", 0, Tls::None, 4},
        {"\"NNTP Port\"=dword:ffff\n", 65535, Tls::None, 4},
        {"\"Max Connections\"=dword:0\n", 119, Tls::None, 1},
        {"\"Max Connections\"=dword:32\n", 119, Tls::None, 20},
        {"\"Max Connections\"=dword:ffffffff\n", 119, Tls::None, 1},
        {"\"Max Connections\"=\"7\"\n", 119, Tls::None, 7},
        {"\"Max Connections\"=\"many\"\n", 119, Tls::None, 4},
    };
    for (const auto& c : cases) {
        // The server name is needed in each case, because an account without one is skipped and
        // would leave nothing to check.
        auto s = map_settings(tree("[\\Accounts\\A]\n\"Server Name\"=\"h\"\n" + c.values));
        ASSERT_EQ(s.servers.size(), 1u) << c.values;
        EXPECT_EQ(s.servers[0].port, c.port) << c.values;
        EXPECT_EQ(s.servers[0].tls, c.tls) << c.values;
        // Counts are limited to 1 through 20: 0 becomes 1 and 0x32 (50) becomes 20. The dword
        // ffffffff gives 1, not 20, so it acts as -1 rather than as a huge number. Text that is a
        // number is accepted ("7"), and text that isn't gives the default of 4.
        EXPECT_EQ(s.servers[0].connections, c.connections) << c.values;
        EXPECT_TRUE(s.servers[0].compress);
        EXPECT_EQ(s.servers[0].max_post_bytes, std::nullopt);
    }
}

TEST(XanaNewsMapping, Logins) {
    struct Case {
        std::string values;
        Auth auth;
        AuthWhen when;
        std::optional<std::string> username;
        std::vector<ImportedPassword> passwords;
        bool no_password_note;
    };
    const std::string AN = "\"Server Account Name\"=";
    // The account name decides whether there is a login at all: when it is missing or empty, the
    // password and "Always Authenticate" are both ignored. When name and password are the same
    // text the login is a passphrase and no username is kept. That comparison is exact: "Same" and
    // "same" remain a username and a password, and the spaces in " u " are preserved.
    std::vector<Case> cases = {
        {"", Auth::None, AuthWhen::OnDemand, std::nullopt, {}, false},
        {"\"Always Authenticate\"=dword:1\n", Auth::None, AuthWhen::OnDemand, std::nullopt, {}, false},
        {AN + "\"\"\n\"Server Password\"=\"p\"\n", Auth::None, AuthWhen::OnDemand, std::nullopt, {}, false},
        {AN + "\"u\"\n", Auth::UserPass, AuthWhen::OnDemand, "u", {}, true},
        {AN + "\"u\"\n\"Server Password\"=\"\"\n", Auth::UserPass, AuthWhen::OnDemand, "u", {}, true},
        {AN + "\"u\"\n\"Server Password\"=\"p\"\n\"Always Authenticate\"=dword:1\n", Auth::UserPass,
         AuthWhen::Always, "u", {{"A", "p"}}, false},
        {AN + "\"Same\"\n\"Server Password\"=\"Same\"\n", Auth::Passphrase, AuthWhen::OnDemand, std::nullopt,
         {{"A", "Same"}}, false},
        {AN + "\"Same\"\n\"Server Password\"=\"same\"\n\"Always Authenticate\"=dword:0\n", Auth::UserPass,
         AuthWhen::OnDemand, "Same", {{"A", "same"}}, false},
        {AN + "\" u \"\n\"Server Password\"=\" u \"\n", Auth::Passphrase, AuthWhen::OnDemand, std::nullopt,
         {{"A", " u "}}, false},
    };
    for (const auto& c : cases) {
        auto s = map_settings(tree("[\\Accounts\\A]\n\"Server Name\"=\"h\"\n" + c.values));
        ASSERT_EQ(s.servers.size(), 1u) << c.values;
        EXPECT_EQ(s.servers[0].auth, c.auth) << c.values;
        EXPECT_EQ(s.servers[0].auth_when, c.when) << c.values;
        EXPECT_EQ(s.servers[0].username, c.username) << c.values;
        EXPECT_EQ(s.passwords, c.passwords) << c.values;
        // The note is searched for instead of comparing the whole list, so other notes don't
        // matter to this case.
        bool note = std::ranges::find(s.notes, "A: no password was saved in XanaNews; set it in Ravlo (Server menu)") !=
                    s.notes.end();
        EXPECT_EQ(note, c.no_password_note) << c.values;
    }
}

TEST(XanaNewsMapping, AccountOrderAndNames) {
    // Key and value names match in any case, so "ACCOUNTS" and "Accounts" are one key. The second
    // "one" section is added to the first, which gives that account the login "y". A blank account
    // name falls back to the key's name, as with "tie".
    auto s = map_settings(tree(
        "[\\ACCOUNTS\\two]\n\"sort index\"=dword:2\n\"server name\"=\"h2\"\n"
        "[\\Accounts\\none]\n\"Server Name\"=\"h0\"\n\"Sort Index\"=\"x\"\n"
        "[\\Accounts\\one]\n\"Sort Index\"=dword:1\n\"Server Name\"=\"h1\"\n"
        "[\\Accounts\\tie]\n\"Sort Index\"=dword:1\n\"Server Name\"=\"h1b\"\n\"Account Name\"=\"  \"\n"
        "[\\Accounts\\ctl]\n\"Server Name\"=\"h\"\n\"Account Name\"=\"a\x7f\"\n"
        "[\\Accounts\\dup]\n\"Server Name\"=\"h3\"\n\"Account Name\"=\"one\"\n\"Server Account Name\"=\"x\"\n"
        "\"Server Password\"=\"p1\"\n"
        "[\\Accounts\\one]\n\"Server Account Name\"=\"y\"\n\"Server Password\"=\"p2\"\n"));
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& server : s.servers) got.emplace_back(server.name, server.host);
    // Equal sort indexes keep file order, so "one" precedes "tie". A missing or non-numeric index
    // sorts last, again in file order: "none", then the account of key "dup". Two accounts may
    // share a display name; this step doesn't merge them.
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                       {"one", "h1"}, {"tie", "h1b"}, {"two", "h2"}, {"none", "h0"}, {"one", "h3"}}));
    // Passwords follow the sorted order of the servers, so "p2" comes first although "p1" stands
    // earlier in the text.
    EXPECT_EQ(s.passwords, (std::vector<ImportedPassword>{{"one", "p2"}, {"one", "p1"}}));
    EXPECT_EQ(s.notes, (std::vector<std::string>{"Account \"a\uFFFD\" has control characters in its name; skipped"}));

    auto empty = map_settings(tree("[\\Accounts\\A]\n\"Server Name\"=\" \"\n"));
    // The closing note depends on the accounts that were kept, not on the keys present, so a
    // single skipped account brings out both notes.
    EXPECT_EQ(empty.notes, (std::vector<std::string>{"Account \"A\" has no server name; skipped",
                                                     "No news server accounts were found"}));
    EXPECT_EQ(map_settings(tree("")).notes, (std::vector<std::string>{"No news server accounts were found"}));
}

TEST(XanaNewsMapping, Identities) {
    struct Case {
        std::string values;
        std::string from;
    };
    // Name and address are trimmed, and the name is quoted when it holds characters with a meaning
    // in a mail header. The fourth case has two layers of escaping: the registry text a\\b\"c
    // stands for a\b"c, which is escaped again inside the quoted name. An identity with neither
    // value is still imported, with an empty sender.
    std::vector<Case> cases = {
        {"\"User Name\"=\" Jo \"\n\"EMail Address\"=\" jo@x \"\n", "Jo <jo@x>"},
        {"\"EMail Address\"=\"jo@x\"\n", "jo@x"},
        {"\"User Name\"=\"Doe, Jo\"\n\"EMail Address\"=\"jo@x\"\n", "\"Doe, Jo\" <jo@x>"},
        {"\"User Name\"=\"a\\\\b\\\"c\"\n\"EMail Address\"=\"jo@x\"\n", "\"a\\\\b\\\"c\" <jo@x>"},
        {"\"User Name\"=\"J. (x) <y> [z]: ; @\"\n\"EMail Address\"=\"jo@x\"\n", "\"J. (x) <y> [z]: ; @\" <jo@x>"},
        {"\"User Name\"=\"Jo\"\n", "Jo"},
        {"", ""},
    };
    for (const auto& c : cases) {
        auto s = map_settings(tree("[\\Identities\\I]\n" + c.values));
        ASSERT_EQ(s.identities.size(), 1u) << c.values;
        EXPECT_EQ(s.identities[0].from, c.from) << c.values;
    }

    // Defaults: the flag "Default" counts only when Globals names no identity.
    auto by_flag = map_settings(tree(
        "[\\Identities\\b]\n\"Default\"=dword:1\n[\\Identities\\c]\n[\\Identities\\a]\n"
        "[\\Identities\\d]\n\"Default\"=\"2\"\n[\\Identities\\e]\n\"Default\"=dword:0\n"));
    std::vector<std::string> names;
    for (const auto& id : by_flag.identities) names.push_back(id.name);
    // "b" and "d" carry the flag, the string "2" counting as true, and so come first. "e" has the
    // flag set to 0 and is sorted by name with the others.
    EXPECT_EQ(names, (std::vector<std::string>{"b", "d", "a", "c", "e"}));
    auto by_globals =
        map_settings(tree("[\\Globals]\n\"Identity\"=\"C\"\n[\\Identities\\b]\n\"Default\"=dword:1\n[\\Identities\\c]\n"));
    // The name in Globals is matched without regard to case, so "C" finds "c". The flag on "b"
    // then has no effect, or "b" would have come first.
    EXPECT_EQ(by_globals.identities[0].name, "c");
    EXPECT_EQ(by_globals.identities[1].name, "b");
}

TEST(XanaNewsMapping, Signatures) {
    auto s = map_settings(tree(
        "[\\Identities\\..]\n\"Signature\"=\"x\"\n\"SigFile\"=\"ignored.txt\"\n"
        "[\\Identities\\Caf\xC3\xA9 1]\n\"Signature\"=\"a\r\nb\r\"\n"
        "[\\Identities\\__]\n\"Signature\"=\"y\"\n"
        "[\\Identities\\__-2]\n\"Signature\"=\"z\"\n"
        "[\\Identities\\ZZ]\n\"Signature\"=\"  \"\n\"SigFile\"=\"sigs/zz.txt\"\n"
        "[\\Identities\\Up]\n\"SigFile\"=\"sigs\\\\..\\\\..\\\\up.txt\"\n"
        "[\\Identities\\Abs]\n\"SigFile\"=\"/etc/passwd\"\n"
        "[\\Identities\\Drive]\n\"SigFile\"=\"d:sig.txt\"\n"));
    // Characters unfit for a file name become "_", so ".." turns into "__" and can't lead out of
    // the signatures folder, while letters such as é stay. Clashes are settled against names
    // already given: "__" is taken, so the next is "__-2", and the identity really called "__-2"
    // has to become "__-2-2". CR LF becomes LF, but a lone CR is kept.
    EXPECT_EQ(s.signatures, (std::vector<ImportedSignature>{{"signatures/__.txt", "x"},
                                                            {"signatures/Caf\xC3\xA9_1.txt", "a\nb\r"},
                                                            {"signatures/__-2.txt", "y"},
                                                            {"signatures/__-2-2.txt", "z"}}));
    // Identities are sorted, not in the order of the text above, so they are looked up by name.
    std::map<std::string, std::optional<std::filesystem::path>> files;
    for (const auto& id : s.identities) files[id.name] = id.signature_file;
    // A signature of blanks counts as none, so the signature file is used. A plain relative path
    // is kept, whereas one that climbs with "..", an absolute one or one with a drive letter is
    // left unset and just mentioned in a note.
    EXPECT_EQ(files["ZZ"], std::filesystem::path("sigs/zz.txt"));
    EXPECT_EQ(files["Up"], std::nullopt);
    EXPECT_EQ(files["Abs"], std::nullopt);
    EXPECT_EQ(files["Drive"], std::nullopt);
    // The four are ZZ, Up, Abs and Drive. The identity ".." has a signature text, which takes
    // precedence, so its file is neither used nor noted.
    EXPECT_EQ(std::ranges::count_if(s.notes, [](const std::string& n) { return n.find("uses the signature file") != std::string::npos; }),
              4);
    EXPECT_NE(std::ranges::find(s.notes, "Identity \"Up\" uses the signature file sigs\\..\\..\\up.txt; check that path works here"),
              s.notes.end());
}

TEST(XanaNewsMapping, IdentityReferencesAndGroups) {
    auto s = map_settings(tree(
        "[\\Identities\\Me]\n\"EMail Address\"=\"me@x\"\n"
        "[\\Accounts\\A]\n\"Server Name\"=\"h\"\n\"Identity\"=\"me\"\n"
        "[\\Accounts\\A\\Subscribed Groups\\g1]\n\"Identity\"=\"Me\"\n\"Signature Override\"=\" \"\n"
        "[\\Accounts\\A\\Subscribed Groups\\G1]\n"
        "[\\Accounts\\A\\Subscribed Groups\\g\xC2\xA0x]\n"
        "[\\Accounts\\A\\Subscribed Groups\\g\x01y]\n"));
    ASSERT_EQ(s.servers.size(), 1u);
    // Unlike the default named in Globals, an account's reference must match in case as well: "me"
    // doesn't find "Me", and the account falls back to the default with a note.
    EXPECT_EQ(s.servers[0].identity, std::nullopt);
    // Group names are kept as written: g1 and G1 are two groups (the
    // parser already folded the second key line into the first).
    ASSERT_EQ(s.servers[0].group.size(), 1u);
    EXPECT_EQ(s.servers[0].group.at("g1").identity, "Me");
    // A no-break space counts as white space in a group name and is shown as it is, whereas the
    // control character is replaced by U+FFFD. The blank "Signature Override" of g1 brings no
    // note.
    EXPECT_EQ(s.notes, (std::vector<std::string>{
                           "Account \"A\" used identity \"me\", which doesn't exist; using the default",
                           "A: the group name \"g\xC2\xA0x\" has white space or control characters; skipped",
                           "A: the group name \"g\uFFFDy\" has white space or control characters; skipped",
                       }));
}

TEST(XanaNewsMapping, Filters) {
    auto s = map_settings(tree(
        "[\\Accounts\\A]\n\"Server Name\"=\"h\"\n"
        "[\\Accounts\\A\\Subscribed Groups\\g1\\Display Filters]\n\"F\"=\"\"\n"
        "[\\Accounts\\A\\Subscribed Groups\\g2\\Display Filters]\n\"F\"=\"\"\n"
        "[\\Accounts\\A\\Subscribed Groups\\g2\\Active Filters]\n\"F\"=\"\"\n\"Missing\"=\"\"\n"
        "[\\Globals\\Active Filters]\n\"Missing\"=\"\"\n\"Bin\"=\"\"\n"
        "[\\Filters]\n\"F\"=\"0,0,x\"\n\"Other\"=\"1,0,y\"\n\"Bad\"=\"9,9\"\n\"Bin\"=hex:01\n\"Num\"=dword:5\n"));
    // g2 names "F" under both Display Filters and Active Filters but gets one record, as an equal
    // filter isn't added twice. g1 and g2 each get their own record because their scope differs.
    // "Bad" and "Num" can't be read as filters and are in use nowhere, so they are dropped without
    // a note.
    std::vector<Filter> want = {
        registry_filter("F", "0,0,x", "A", {"g1"}),
        registry_filter("F", "0,0,x", "A", {"g2"}),
        registry_filter("Other", "1,0,y", std::nullopt, {}),
    };
    want[2].enabled = false;
    EXPECT_EQ(s.filters.filter, want);
    // The missing filter is noted once for each place that uses it: first g2, then Globals. "Bin"
    // exists but isn't text, so using it is reported the same way as using an undefined name.
    EXPECT_EQ(s.notes, (std::vector<std::string>{
                           "Filter \"Missing\" is in use but isn't defined in XanaNews; skipped",
                           "Filter \"Missing\" is in use but isn't defined in XanaNews; skipped",
                           "Filter \"Bin\" is in use but isn't defined in XanaNews; skipped",
                       }));
}

TEST(XanaNewsMapping, FilterEquality) {
    Filter a = registry_filter("F", "0,0,x", "A", {"g"});
    std::vector<Filter> list = {a};
    EXPECT_TRUE(filters_equal(a, list));
    // Each call changes a fresh copy of the filter, so every line below tests a single field and
    // changes don't add up.
    auto differs = [&](auto change) {
        Filter b = a;
        change(b);
        return !filters_equal(b, list);
    };
    EXPECT_TRUE(differs([](Filter& f) { f.name = "f"; }));
    EXPECT_TRUE(differs([](Filter& f) { f.enabled = false; }));
    EXPECT_TRUE(differs([](Filter& f) { f.server.reset(); }));
    EXPECT_TRUE(differs([](Filter& f) { f.groups.push_back("h"); }));
    EXPECT_TRUE(differs([](Filter& f) { f.match = Match::Any; }));
    EXPECT_TRUE(differs([](Filter& f) { f.conditions[0].case_sensitive = true; }));
    EXPECT_TRUE(differs([](Filter& f) { f.conditions[0].value = "X"; }));
    // The longer list begins with the same condition, so this fails if just the common part is
    // compared without the lengths.
    EXPECT_TRUE(differs([](Filter& f) { f.conditions.push_back(f.conditions[0]); }));
    EXPECT_TRUE(differs([](Filter& f) { f.action = Action::MarkRead; }));
    EXPECT_TRUE(differs([](Filter& f) { f.whole_thread = true; }));
}

TEST(XanaNewsBozoBin, SearchOrder) {
    testing::TempDir dir;
    testing::Env env;
    auto beside = dir.path() / "export";
    auto base = dir.path() / "base";
    auto local = dir.path() / "local";
    testing::write_file(beside / "x.reg",
                        "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Woozle\\XanaNews]\n\"Messagebase Directory\"=\"" +
                            base.string() + "\"\n");
    testing::write_file(base / "bozos.txt", "Base::~110~0\n");
    testing::write_file(local / "Woozle" / "XanaNews" / "bozos.txt", "Local::~110~0\n");
    env.set("LOCALAPPDATA", local.string());

    // Runs the whole import again, so each call sees the files as they are at that moment. The
    // bozo bin's note is added last, which makes back() the one to check.
    auto first = [&] {
        auto r = import_reg_file(beside / "x.reg");
        EXPECT_TRUE(r);
        return std::pair(r->filters.bozo.empty() ? "" : r->filters.bozo[0].name, r->notes.back());
    };
    EXPECT_EQ(first(), std::pair("Base"s, "Bozo bin read from " + (base / "bozos.txt").string()));
    // The file in the message base folder is still there, so this shows that the folder of the
    // export file is searched before it.
    testing::write_file(beside / "bozos.txt", "Beside::~110~0\n");
    EXPECT_EQ(first().first, "Beside");
    // A folder of that name is passed over.
    std::filesystem::remove(beside / "bozos.txt");
    std::filesystem::create_directory(beside / "bozos.txt");
    EXPECT_EQ(first().first, "Base");
    std::filesystem::remove(base / "bozos.txt");
    EXPECT_EQ(first().first, "Local");

    // A file that can't be read ends the search: later folders are not tried.
    std::filesystem::remove(beside / "bozos.txt");
    // With no writer, an ordinary open of a pipe for reading would block, so the loader has to
    // turn it down without waiting. The copy below LOCALAPPDATA still exists and would give
    // "Local" if the search went on.
    ASSERT_EQ(::mkfifo((beside / "bozos.txt").c_str(), 0600), 0);
    const std::string none =
        "No bozos.txt found, so no bozo bin was imported (with a .reg export, put a copy of XanaNews' "
        "bozos.txt beside it)";
    EXPECT_EQ(first(), std::pair(""s, none));
    std::filesystem::remove(beside / "bozos.txt");
    testing::write_file(beside / "bozos.txt", "");
    // The limit is 4 << 20, or 4194304 bytes, and one byte more makes the file count as
    // unreadable. It too ends the search while "Local" is still available.
    std::filesystem::resize_file(beside / "bozos.txt", max_bozo_bytes + 1);
    EXPECT_EQ(first(), std::pair(""s, none));

    env.set("LOCALAPPDATA", std::nullopt);
    ImportedSettings s;
    s.messagebase_dir = base;
    // Without LOCALAPPDATA the message base folder is the one entry; without a message base
    // folder, the entry is Woozle/XanaNews below LOCALAPPDATA. Neither source is required.
    EXPECT_EQ(bozo_dirs(s), std::vector<std::filesystem::path>{base});
    env.set("LOCALAPPDATA", "/l");
    EXPECT_EQ(bozo_dirs(ImportedSettings{}), std::vector<std::filesystem::path>{"/l/Woozle/XanaNews"});
}

TEST(XanaNewsBozoBin, Decoding) {
    testing::TempDir dir;
    // UTF-16 text, low byte first, with its byte order mark: "José::~110". The s suffix is needed
    // because the text has zero bytes in it. In \0001 the escape takes three octal digits, giving
    // a zero byte followed by the character "1". The entry has neither a last field nor a line end
    // and is still accepted.
    testing::write_file(dir.path() / "bozos.txt", "\xFF\xFE" "J\0o\0s\0\xE9\0:\0:\0~\0001\0001\0000\0"s);
    ImportedSettings s;
    // The missing first folder is passed over. The time is handed in as 0, so the result doesn't
    // depend on the clock.
    auto path = load_bozo_bin(s, {dir.path() / "missing", dir.path()}, 0);
    EXPECT_EQ(path, dir.path() / "bozos.txt");
    ASSERT_EQ(s.filters.bozo.size(), 1u);
    EXPECT_EQ(s.filters.bozo[0].name, "Jos\xC3\xA9");
}

class WinePrefix : public ::testing::Test {
protected:
    void SetUp() override {
        // The registry reader takes user.reg from this folder, so nothing from a real Wine setup
        // gets in. The folder starts out empty, which is the state of a computer without XanaNews.
        env.set("WINEPREFIX", dir.path().string());
        env.set("LOCALAPPDATA", std::nullopt);
    }

    testing::TempDir dir;
    testing::Env env;
};

TEST_F(WinePrefix, ReadsTheLiveRegistry) {
    // No user.reg exists yet, and that counts as "not found" rather than as a failure to read the
    // registry.
    EXPECT_FALSE(is_installed());
    auto missing = import_registry();
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(),
              "no XanaNews settings found (expected HKEY_CURRENT_USER\\Software\\Woozle\\XanaNews)");

    // Wine's own format differs from an export: keys are relative to the user's root, backslashes
    // in key names are doubled, and a time stamp follows the bracket. The password has the escape
    // \x00e9, which must arrive as é in UTF-8. The message base folder is this same folder, which
    // is how the bozo bin written below gets found.
    testing::write_file(dir.path() / "user.reg",
                        "WINE REGISTRY Version 2\n"
                        ";; All keys relative to \\\\User\\\\S-1-5-21-1-2-3-1000\n\n#arch=win64\n\n"
                        "[Software\\\\Woozle\\\\XanaNews] 1700000000\n#time=1da\n"
                        "\"Messagebase Directory\"=\"" + dir.path().string() + "\"\n"
                        "[Software\\\\Woozle\\\\XanaNews\\\\Accounts\\\\News] 1700000000\n"
                        "\"Server Name\"=\"news.example.org\"\n"
                        "\"Max Connections\"=dword:00000006\n"
                        "\"Server Account Name\"=\"jo\"\n"
                        "\"Server Password\"=\"pw\\x00e9\"\n"
                        "[Software\\\\Woozle\\\\XanaNews\\\\Accounts\\\\News\\\\Subscribed Groups\\\\alt.test] 1\n"
                        "[Software\\\\Woozle\\\\XanaNews\\\\Identities\\\\Jo] 1700000000\n"
                        "\"EMail Address\"=\"jo@example.org\"\n"
                        "\"Default\"=dword:00000001\n");
    testing::write_file(dir.path() / "bozos.txt", "Troll::~110~0\n");
    EXPECT_TRUE(is_installed());

    // The local name hides the helper function tree() for the rest of this test. The tree begins
    // at the XanaNews key itself, so paths are given from there.
    auto tree = reg::read_key_tree(key_path);
    ASSERT_TRUE(tree) << tree.error().text();
    EXPECT_EQ(tree->name, "XanaNews");
    const RegKey* news = tree->find_path("Accounts\\News");
    ASSERT_NE(news, nullptr);
    EXPECT_EQ(news->int_value("Max Connections"), 6);

    auto r = import_registry();
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_EQ(r->servers.size(), 1u);
    EXPECT_EQ(r->servers[0].name, "News");
    EXPECT_EQ(r->servers[0].connections, 6);
    EXPECT_EQ(r->servers[0].group.count("alt.test"), 1u);
    EXPECT_EQ(r->passwords, (std::vector<ImportedPassword>{{"News", "pw\xC3\xA9"}}));
    ASSERT_EQ(r->identities.size(), 1u);
    EXPECT_EQ(r->identities[0].from, "jo@example.org");
    ASSERT_EQ(r->filters.bozo.size(), 1u);
    EXPECT_EQ(r->notes.back(), "Bozo bin read from " + (dir.path() / "bozos.txt").string());

    // A registry that can't be read is a fault of its own, not "not installed".
    std::filesystem::remove(dir.path() / "user.reg");
    // A folder in the place of user.reg exists but can't be read as a file, which brings out the
    // error for the registry instead of "not found".
    std::filesystem::create_directory(dir.path() / "user.reg");
    auto broken = import_registry();
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().text(),
              "could not read the registry: " + (dir.path() / "user.reg").string() + " is not a regular file");
    // is_installed has just two answers, so an unreadable registry comes out as false;
    // import_registry is the one that tells the two cases apart.
    EXPECT_FALSE(is_installed());
}

// ---------------------------------------------------------------- merging

Server server(std::string name, std::string host, std::vector<std::string> groups = {}) {
    Server s;
    s.name = std::move(name);
    s.host = std::move(host);
    for (auto& g : groups) s.group[g] = GroupConfig{};
    return s;
}

// The fixed sender "x@y" marks an identity that a merge has left alone, in contrast to one whose
// sender the test changes.
Identity identity(std::string name) { return Identity{std::move(name), "x@y", {}, {}, {}, {}}; }

TEST(XanaNewsMerge, Servers) {
    Config config;
    config.server = {server("Home", "news.home.example", {"a", "b"}), server("Work", "NEWS.work.example")};
    // The identity and the port stand for the user's own changes, which have to be unchanged after
    // the merge.
    config.server[0].group["a"].identity = "Mine";
    config.server[0].port = 8119;
    ImportedSettings imported;
    // A server counts as known if its name or its host matches, ignoring case. "HOME" matches by
    // name despite another host, and "Elsewhere" matches "Work" by host. "Again" matches "New",
    // added just two steps earlier, so each server is compared with the list as it stands by then.
    // Group names do respect case: with "a" present, "A" and "c" are the 2 added.
    imported.servers = {
        server("HOME", "other.example", {"a", "A", "c"}),
        server("Elsewhere", "news.WORK.example", {"w"}),
        server("New", "new.example", {"n1", "n2"}),
        server("Again", "New.Example", {"n2", "n3"}),
        server("home", "x", {"b"}),
    };
    // The user's own "a" is subscribed, so this would change it if a known group were overwritten
    // instead of skipped.
    imported.servers[0].group["a"].subscribed = false;
    auto lines = merge_into(config, imported);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "HOME: already set up as \"Home\"; added 2 groups",
                         "Elsewhere: already set up as \"Work\"; added 1 groups",
                         "New: added (new.example, 2 groups)",
                         "Again: already set up as \"New\"; added 1 groups",
                         "home: already set up as \"Home\"; added 0 groups",
                     }));
    ASSERT_EQ(config.server.size(), 3u);
    const Server& home = config.server[0];
    EXPECT_EQ(home.port, 8119);
    EXPECT_EQ(home.group.size(), 4u);  // a, b, A, c
    EXPECT_EQ(home.group.at("a").identity, "Mine");
    EXPECT_TRUE(home.group.at("a").subscribed);
    EXPECT_EQ(config.server[1].group.size(), 1u);
    EXPECT_EQ(config.server[2].name, "New");
    // n1 and n2 came with "New" and n3 with "Again"; the n2 they share isn't counted twice.
    EXPECT_EQ(config.server[2].group.size(), 3u);
}

TEST(XanaNewsMerge, Identities) {
    ImportedSettings imported;
    imported.identities = {identity("Work"), identity("home")};
    imported.identities[0].from = "imported@x";

    Config mine;
    mine.identity = {identity("Home"), identity("Work")};
    // Identity names are compared with case, unlike server names, so "home" is added next to
    // "Home". The last line appears because the user already had a first identity, which is the
    // default; new ones go after it.
    EXPECT_EQ(merge_into(mine, imported), (std::vector<std::string>{
                                              "Identity \"Work\": already exists; kept yours",
                                              "Identity \"home\": added",
                                              "Your existing default identity \"Home\" stays the default",
                                          }));
    EXPECT_EQ(mine.identity.size(), 3u);
    EXPECT_EQ(mine.identity[1].from, "x@y");

    Config empty;
    EXPECT_EQ(merge_into(empty, imported),
              (std::vector<std::string>{"Identity \"Work\": added", "Identity \"home\": added"}));
    // With no identity of the user's own, the first imported one becomes the default, so the order
    // of the import matters, and the line about keeping the default is left out.
    EXPECT_EQ(empty.identity.front().name, "Work");

    Config untouched = mine;
    // An empty import reports nothing, not even the line about the default identity, and leaves
    // the settings equal to what they were.
    EXPECT_TRUE(merge_into(untouched, ImportedSettings{}).empty());
    EXPECT_EQ(untouched, mine);
}

}  // namespace
}  // namespace rv::xananews
