// Validation, lookups and server presets.
#include <gtest/gtest.h>

#include "config/config.h"

namespace rv {
namespace {

Identity identity(std::string name, std::optional<std::string> spell = std::nullopt) {
    Identity id;
    id.name = std::move(name);
    id.spell_language = std::move(spell);
    return id;
}

// The default host lets a server pass the host check, so that a test needs to set only what it is
// about.
Server server(std::string name, std::string host = "news.example") {
    Server s;
    s.name = std::move(name);
    s.host = std::move(host);
    return s;
}

// Folds both outcomes into one string, so a test can compare either with a single EXPECT_EQ and a
// mismatch prints the actual message. Warnings are dropped; tests that need them call validate()
// themselves.
std::string error_of(const Config& c) {
    auto r = c.validate();
    return r ? std::string("(valid)") : r.error().text();
}

// Neither a server nor an identity is required. On success validate() gives the list of warnings,
// which is empty here.
TEST(Validate, EmptyConfigIsValid) {
    auto r = Config{}.validate();
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->empty());
}

// Long lists of servers and identities validate in linear time; the first
// duplicate in order is the one reported.
TEST(Validate, LongListsFindTheFirstDuplicate) {
    // Comparing every pair of names would take about 5 billion comparisons for each list at this
    // size, so a quadratic check shows up as a very slow test.
    constexpr int n = 100000;
    Config c;
    for (int i = 0; i < n; ++i) {
        c.identity.push_back(identity("id" + std::to_string(i)));
        c.server.push_back(server("s" + std::to_string(i)));
        // The references run backwards: s0 names id99999 and s99999 names id0. Searching the
        // identity list from the front for each server would take about 50000 steps on average.
        c.server.back().identity = "id" + std::to_string(n - 1 - i);
    }
    EXPECT_EQ(error_of(c), "(valid)");
    // The repeat of s7 comes before the repeat of s3, so s7 is reported even though the original
    // s3 stands earlier in the list.
    c.server.push_back(server("s7"));
    c.server.push_back(server("s3"));
    EXPECT_EQ(error_of(c), "invalid configuration: duplicate server 's7'");
    // The duplicate servers are still there, so this also shows that identities are checked before
    // servers.
    c.identity.push_back(identity("id5"));
    EXPECT_EQ(error_of(c), "invalid configuration: duplicate identity 'id5'");
    c.identity.pop_back();
    // Drops the two repeated servers again, which leaves s99999 as the last one.
    c.server.resize(n);
    c.server.back().identity = "nobody";
    EXPECT_EQ(error_of(c), "invalid configuration: server 's99999': server refers to unknown identity 'nobody'");
}

TEST(Validate, Errors) {
    struct Case {
        const char* what;
        Config config;
        std::string text;
    };
    std::vector<Case> cases;
    // Each case starts from a default Config and changes only what its lambda touches. Where a
    // case holds two faults, the expected text fixes which check comes first.
    auto add = [&](const char* what, auto&& change, std::string text) {
        Config c;
        change(c);
        cases.push_back({what, std::move(c), std::move(text)});
    };
    add("blank identity", [](Config& c) { c.identity = {identity("   ")}; },
        "invalid configuration: an [[identity]] has no name");
    add("empty identity", [](Config& c) { c.identity = {identity("Home"), identity("")}; },
        "invalid configuration: an [[identity]] has no name");
    // Names are compared with case: "home" does not clash with "Home", and only the third entry is
    // a duplicate.
    add("duplicate identity", [](Config& c) { c.identity = {identity("Home"), identity("home"), identity("Home")}; },
        "invalid configuration: duplicate identity 'Home'");
    // U+00A0 and U+2003 count as blanks, so the name is empty in effect. The host is empty too,
    // and the name is the fault reported.
    add("unicode blank server", [](Config& c) { c.server = {server("\u00a0\u2003", "")}; },
        "invalid configuration: a [[server]] has no name");
    // Blanks only matter for deciding whether a name is empty. Otherwise the name is neither
    // trimmed for the comparison nor in the message.
    add("duplicate server", [](Config& c) { c.server = {server(" A "), server(" A ")}; },
        "invalid configuration: duplicate server ' A '");
    add("no host", [](Config& c) { c.server = {server(" A ", "  ")}; },
        "invalid configuration: server ' A ' has no host");
    add("port 0 before connections", [](Config& c) {
        c.server = {server("A")};
        c.server[0].port = 0;
        c.server[0].connections = 0;
    }, "invalid configuration: server 'A' has port 0");
    add("no connections", [](Config& c) {
        c.server = {server("A")};
        c.server[0].connections = 0;
    }, "invalid configuration: server 'A' needs at least 1 connection");
    add("user-pass without username", [](Config& c) {
        c.server = {server("A")};
        c.server[0].auth = Auth::UserPass;
    }, "invalid configuration: server 'A' uses auth = \"user-pass\" but has no username");
    // A username that is set but empty counts as missing.
    add("user-pass with empty username", [](Config& c) {
        c.server = {server("A")};
        c.server[0].auth = Auth::UserPass;
        c.server[0].username = "";
    }, "invalid configuration: server 'A' uses auth = \"user-pass\" but has no username");
    add("server names a missing identity", [](Config& c) {
        c.server = {server("A")};
        c.server[0].identity = "Ghost";
    }, "invalid configuration: server 'A': server refers to unknown identity 'Ghost'");
    // The groups are added as b, a, 0 but visited in key order. "0.ok" comes first and passes,
    // then "a.group" fails before "b.group" is reached.
    add("groups checked in name order", [](Config& c) {
        c.identity = {identity("Home")};
        c.server = {server("A")};
        c.server[0].group["b.group"].identity = "B";
        c.server[0].group["a.group"].identity = "Alpha";
        c.server[0].group["0.ok"].identity = "Home";
    }, "invalid configuration: server 'A': group 'a.group' refers to unknown identity 'Alpha'");
    // Server A alone would give a warning, for a username without user-pass. The fault in B turns
    // the whole result into an error, and its text does not mention A.
    add("a later fault drops earlier warnings", [](Config& c) {
        c.server = {server("A"), server("B", "")};
        c.server[0].username = "x";
    }, "invalid configuration: server 'B' has no host");
    for (const auto& c : cases) EXPECT_EQ(error_of(c.config), c.text) << c.what;
}

// Settings that look doubtful but must pass with neither error nor warning.
TEST(Validate, AcceptedEdges) {
    Config c;
    c.identity = {identity("Home"), identity("home"), identity("Work")};
    c.server = {server("Work")};  // shares its name with an identity
    c.server[0].auth = Auth::UserPass;
    // A single blank is enough for a username, unlike for names and hosts, where blanks count as
    // empty.
    c.server[0].username = " ";
    c.server[0].tls = Tls::Implicit;
    // With implicit TLS the port has to be set: the default of 119 would add a warning and the
    // list would not be empty.
    c.server[0].port = 563;
    c.server[0].max_post_bytes = 0;
    auto r = c.validate();
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_TRUE(r->empty());
}

TEST(Validate, Warnings) {
    Config c;
    c.server = {server("A"), server("B"), server("C")};
    c.server[0].username = "";  // set, even empty, with auth none
    c.server[1].auth = Auth::Passphrase;
    c.server[1].username = "me";
    // The port is left at its default, which the warning text below shows to be 119. Server C sets
    // the same number explicitly and gets the same kind of warning.
    c.server[1].tls = Tls::Implicit;
    c.server[2].tls = Tls::Implicit;
    c.server[2].port = 119;
    auto r = c.validate();
    ASSERT_TRUE(r) << r.error().text();
    // Warnings come server by server, and within one server the username comes before the port:
    // one for A, two for B, one for C.
    ASSERT_EQ(r->size(), 4u);
    EXPECT_EQ((*r)[0], ConfigWarning(ConfigWarning::UsernameIgnored{"A"}));
    EXPECT_EQ((*r)[0].text(),
              "server 'A': `username` is only used with auth = \"user-pass\" and will be ignored");
    EXPECT_EQ((*r)[1].text(),
              "server 'B': `username` is only used with auth = \"user-pass\" and will be ignored");
    EXPECT_EQ((*r)[2].text(), "server 'B': tls = \"implicit\" on port 119, which is normally plain NNTP");
    EXPECT_EQ((*r)[3], ConfigWarning(ConfigWarning::ImplicitTlsOnPlainPort{"C", 119}));
}

// The text sets no auth, so the username is unused. Loading still succeeds, the warning comes from
// validate(), and the username is written back, so saving does not lose what the user typed.
TEST(Validate, LoadKeepsWarningsAndUsername) {
    auto c = Config::from_toml("[[server]]\nname = \"A\"\nhost = \"h\"\nusername = \"me\"\n");
    ASSERT_TRUE(c);
    auto r = c->validate();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), 1u);
    EXPECT_NE(c->to_toml().find("username = \"me\""), std::string::npos);
}

// Lookup works on a Config that validate() would refuse: of two servers named "A" the first one
// wins. The match is exact, with case and blanks counting.
TEST(Lookups, FindServer) {
    Config c;
    c.server = {server("A", "first"), server("a"), server("A", "second")};
    ASSERT_NE(c.find_server("A"), nullptr);
    EXPECT_EQ(c.find_server("A")->host, "first");
    EXPECT_EQ(c.find_server(" A"), nullptr);
    EXPECT_EQ(c.find_server("b"), nullptr);
}

// The group's identity goes before the server's, and the first identity in the list is used only
// when neither names one. A name that matches no identity gives null, so callers must be ready for
// that even when identities exist.
TEST(Lookups, IdentityFor) {
    Config c;
    EXPECT_EQ(c.identity_for("A", "g"), nullptr);
    c.identity = {identity("Home"), identity("Work"), identity("Club")};
    Server a = server("A");
    a.identity = "Work";
    a.group["club.group"].identity = "Club";
    a.group["ghost.group"].identity = "Ghost";
    // An entry for the group that names no identity acts like no entry: the server's identity
    // applies.
    a.group["plain.group"] = {};
    Server b = server("B");
    b.identity = "Nobody";
    c.server = {a, b};
    EXPECT_EQ(c.identity_for("Z", "club.group")->name, "Home");  // unknown server: the first identity
    EXPECT_EQ(c.identity_for("A", "club.group")->name, "Club");
    EXPECT_EQ(c.identity_for("A", "plain.group")->name, "Work");
    EXPECT_EQ(c.identity_for("A", "other")->name, "Work");
    EXPECT_EQ(c.identity_for("A", "ghost.group"), nullptr);  // no fall-back to the first
    EXPECT_EQ(c.identity_for("B", "x"), nullptr);
    // With neither the group nor the server naming an identity, the first in the list is used.
    c.server[0].identity.reset();
    EXPECT_EQ(c.identity_for("A", "plain.group")->name, "Home");
}

// The language comes from the group if it sets one, then from the identity that applies to the
// group, then from the first entry of the spell languages. With none of these there is no
// language.
TEST(Lookups, SpellLanguageFor) {
    Config c;
    EXPECT_EQ(c.spell_language_for("A", "g"), std::nullopt);
    c.spell.languages = {"en_GB", "de_DE"};
    EXPECT_EQ(c.spell_language_for("A", "g"), "en_GB");
    c.identity = {identity("Home"), identity("Work", " fr_FR")};
    Server a = server("A");
    a.identity = "Work";
    a.group["de.test"].spell_language = "de_DE";
    // This group changes only the identity. Home replaces Work for it, so the language of Work
    // must not leak through.
    a.group["nl.test"].identity = "Home";
    c.server = {a};
    EXPECT_EQ(c.spell_language_for("A", "de.test"), "de_DE");
    EXPECT_EQ(c.spell_language_for("A", "other"), " fr_FR");   // the server's identity, unchanged
    EXPECT_EQ(c.spell_language_for("A", "nl.test"), "en_GB");  // Home has none: the first language
    c.spell.languages.clear();
    EXPECT_EQ(c.spell_language_for("A", "nl.test"), std::nullopt);
}

TEST(Presets, Properties) {
    auto presets = Server::presets();
    ASSERT_EQ(presets.size(), 2u);
    EXPECT_EQ(presets[0], Server::preset_plain());
    EXPECT_EQ(presets[1], Server::preset_tls());

    const Server plain = Server::preset_plain();
    EXPECT_FALSE(plain.name.empty());
    EXPECT_FALSE(plain.host.empty());
    EXPECT_EQ(plain.port, 119);
    EXPECT_EQ(plain.tls, Tls::None);
    EXPECT_EQ(plain.auth, Auth::Passphrase);
    EXPECT_EQ(plain.auth_when, AuthWhen::OnDemand);
    // A username here would be ignored with passphrase auth and would give a warning, as for
    // server B in the Warnings test.
    EXPECT_EQ(plain.username, std::nullopt);
    EXPECT_EQ(plain.connections, 3);
    EXPECT_EQ(plain.identity, std::nullopt);
    EXPECT_EQ(plain.max_post_bytes, 20480u);
    EXPECT_TRUE(plain.compress);
    EXPECT_TRUE(plain.group.empty());

    const Server tls = Server::preset_tls();
    EXPECT_FALSE(tls.name.empty());
    EXPECT_NE(tls.host, plain.host);
    EXPECT_EQ(tls.port, 563);
    EXPECT_EQ(tls.tls, Tls::Implicit);
    EXPECT_EQ(tls.auth, Auth::UserPass);
    EXPECT_EQ(tls.auth_when, AuthWhen::Always);
    EXPECT_EQ(tls.username, std::nullopt);
    EXPECT_EQ(tls.connections, 3);
    EXPECT_EQ(tls.identity, std::nullopt);
    EXPECT_EQ(tls.max_post_bytes, std::nullopt);
    EXPECT_TRUE(tls.compress);
    EXPECT_TRUE(tls.group.empty());

    // The plain preset is valid as it stands; the TLS one needs the user's name.
    Config c;
    c.server = {plain};
    // Only success is checked: warnings would not make this line fail.
    EXPECT_TRUE(c.validate());
    c.server = {tls};
    EXPECT_EQ(error_of(c), "invalid configuration: server '" + tls.name +
                               "' uses auth = \"user-pass\" but has no username");
}

}  // namespace
}  // namespace rv
