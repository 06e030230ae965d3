// Keys, defaults and written form of the settings records.
#include <gtest/gtest.h>

#include "config/config.h"

namespace rv {
namespace {

// Uses EXPECT because ASSERT can't stand in a function that returns a value. A failed parse is
// reported with its message and the test goes on with a default Config.
Config parse_ok(std::string_view text) {
    auto c = Config::from_toml(text);
    EXPECT_TRUE(c.has_value()) << (c ? "" : c.error().text());
    return c ? *c : Config{};
}

bool has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

TEST(ServerRecord, DefaultsAndWrittenForm) {
    Config c = parse_ok("[[server]]\nname = \"N\"\nhost = \"h\"\n");
    ASSERT_EQ(c.server.size(), 1u);
    const Server& s = c.server[0];
    // Starting from a default Server makes the comparison cover fields not named here. The values
    // checked one by one below pin the defaults themselves, which this comparison can't do.
    Server expected;
    expected.name = "N";
    expected.host = "h";
    EXPECT_EQ(s, expected);
    EXPECT_EQ(s.port, 119);
    EXPECT_EQ(s.tls, Tls::None);
    EXPECT_EQ(s.auth, Auth::None);
    EXPECT_EQ(s.auth_when, AuthWhen::OnDemand);
    EXPECT_EQ(s.connections, 3);
    EXPECT_TRUE(s.compress);
    std::string text = c.to_toml();
    // One unbroken text, so it also fixes the order of the keys and that nothing is written
    // between them.
    EXPECT_TRUE(has(text, "[[server]]\nname = \"N\"\nhost = \"h\"\nport = 119\ntls = \"none\"\nauth = \"none\"\n"
                          "auth_when = \"on-demand\"\nconnections = 3\n"))
        << text;
    // Settings that are unset or at these defaults are not written. The line break before
    // "identity" ties the search to a key at the start of a line.
    for (const char* left_out : {"compress", "username", "\nidentity", "max_post_bytes", "server.group", "[[identity]]"})
        EXPECT_FALSE(has(text, left_out)) << left_out;
    c.server[0].compress = false;
    EXPECT_TRUE(has(c.to_toml(), "compress = false"));
}

// The ends of the ranges: 65535 is the largest 16-bit value, 255 the largest 8-bit one and
// 4294967295 the largest 32-bit one. Zero is accepted for the port and the connections.
TEST(ServerRecord, Ranges) {
    EXPECT_EQ(parse_ok("[[server]]\nport = 65535").server[0].port, 65535);
    EXPECT_EQ(parse_ok("[[server]]\nport = 0").server[0].port, 0);
    EXPECT_EQ(parse_ok("[[server]]\nconnections = 255").server[0].connections, 255);
    EXPECT_EQ(parse_ok("[[server]]\nconnections = 0").server[0].connections, 0);
    EXPECT_EQ(parse_ok("[[server]]\nmax_post_bytes = 4294967295").server[0].max_post_bytes, 4294967295u);
    // Only tls is compared, but parse_ok also fails the test when the auth or auth_when spelling
    // is refused.
    EXPECT_EQ(parse_ok("[[server]]\ntls = \"starttls\"\nauth = \"user-pass\"\nauth_when = \"always\"").server[0].tls,
              Tls::Starttls);
}

TEST(ServerRecord, Groups) {
    // Sections, inline tables and dotted keys all mean the same.
    const char* forms[] = {
        "[[server]]\n[server.group.b]\n[server.group.a]\nidentity = \"X\"\n",
        "[[server]]\ngroup = { b = {}, a = { identity = \"X\" } }\n",
        "[[server]]\ngroup.b = {}\ngroup.a.identity = \"X\"\n",
    };
    // The first two forms name b before a, and all three must give the same two entries.
    for (const char* text : forms) {
        Config c = parse_ok(text);
        ASSERT_EQ(c.server.size(), 1u) << text;
        const auto& g = c.server[0].group;
        ASSERT_EQ(g.size(), 2u) << text;
        // Groups are held and written in name order, not in the order of the file.
        EXPECT_EQ(g.begin()->first, "a");
        EXPECT_EQ(g.at("a").identity, "X");
        // An empty table still makes an entry, with each field at its default.
        EXPECT_EQ(g.at("b"), GroupConfig{});
        std::string out = c.to_toml();
        // "subscribed" is written even at its default, whereas an identity that isn't set leaves
        // no line.
        EXPECT_TRUE(has(out, "[server.group.a]\nsubscribed = true\nidentity = \"X\"\n\n[server.group.b]\nsubscribed = true\n"))
            << out;
    }
    // A group name with dots is a quoted key; an empty group table writes nothing.
    Config dotted = parse_ok("[[server]]\n[server.group.\"comp.lang.c\"]\nsubscribed = false\npurge_after_days = 0\n");
    EXPECT_FALSE(dotted.server[0].group.at("comp.lang.c").subscribed);
    EXPECT_EQ(dotted.server[0].group.at("comp.lang.c").purge_after_days, 0u);
    Config empty = parse_ok("[[server]]\nname = \"x\"\ngroup = {}\n");
    EXPECT_TRUE(empty.server[0].group.empty());
    EXPECT_FALSE(has(empty.to_toml(), "server.group"));
    // A failing group names itself in the key path.
    auto bad = Config::from_toml("[[server]]\n[server.group.\"a.b\"]\nsubscribed = 1\n");
    ASSERT_FALSE(bad);
    // The group name stays one element although it has a dot in it, so the path can't be mistaken
    // for nested tables. The position in the server list is not part of the path.
    EXPECT_EQ(bad.error().keys, (std::vector<std::string>{"server", "group", "a.b", "subscribed"}));
}

TEST(IdentityRecord, DefaultsAndWrittenForm) {
    Config c = parse_ok("[[identity]]\nfrom = \"a@b\"\n[[identity]]\nname = \"W\"\nsignature_file = \"sig/w.txt\"\n");
    ASSERT_EQ(c.identity.size(), 2u);
    // A missing name reads as empty text and is still written as such. A missing reply_to reads as
    // no value and leaves no line.
    EXPECT_EQ(c.identity[0].name, "");
    EXPECT_EQ(c.identity[0].reply_to, std::nullopt);
    EXPECT_EQ(c.identity[1].signature_file, std::filesystem::path("sig/w.txt"));
    std::string text = c.to_toml();
    EXPECT_TRUE(has(text, "[[identity]]\nname = \"\"\nfrom = \"a@b\"\n\n[[identity]]\nname = \"W\"\nfrom = \"\"\n"
                          "signature_file = \"sig/w.txt\"\n"))
        << text;
    EXPECT_FALSE(has(text, "reply_to"));
    EXPECT_FALSE(has(text, "organization"));
    EXPECT_FALSE(has(text, "spell_language"));
}

TEST(SpellStorageSync, Defaults) {
    Config c = parse_ok("[spell]\n[storage]\n[sync]\n");
    EXPECT_TRUE(c.spell.enabled);
    EXPECT_TRUE(c.spell.as_you_type);
    EXPECT_TRUE(c.spell.languages.empty());
    EXPECT_TRUE(c.spell.dictionary_dirs.empty());
    EXPECT_TRUE(c.spell.check_subject);
    EXPECT_FALSE(c.spell.check_before_send);
    EXPECT_TRUE(c.spell.skip_all_caps);
    EXPECT_EQ(c.storage.purge_after_days, 14u);
    EXPECT_TRUE(c.storage.keep_flagged);
    EXPECT_EQ(c.storage.initial_fetch_days, 14u);
    EXPECT_FALSE(c.sync.auto_check);
    EXPECT_EQ(c.sync.check_every_minutes, 15u);
    // Section headers without keys change nothing: the result equals a Config that was never read
    // from text.
    EXPECT_EQ(c, Config{});
}

// The reader does not tidy lists or limit numbers: doubles, empty entries and zeros survive, and
// so does the largest 32-bit value.
TEST(SpellStorageSync, ValuesKeptAsWritten) {
    Config c = parse_ok(
        "[spell]\nlanguages = [\"en_US\", \"en_US\", \"\"]\ndictionary_dirs = [\"a b\", \"\"]\n"
        "[storage]\npurge_after_days = 4294967295\ninitial_fetch_days = 0\n"
        "[sync]\ncheck_every_minutes = 0\n");
    EXPECT_EQ(c.spell.languages, (std::vector<std::string>{"en_US", "en_US", ""}));
    EXPECT_EQ(c.spell.dictionary_dirs, (std::vector<std::filesystem::path>{"a b", ""}));
    EXPECT_EQ(c.storage.purge_after_days, 4294967295u);
    EXPECT_EQ(c.storage.initial_fetch_days, 0u);
    EXPECT_EQ(c.sync.check_every_minutes, 0u);
    // Writing and reading back must give an equal Config, so the writer may not drop the empty or
    // doubled entries either.
    EXPECT_EQ(parse_ok(c.to_toml()), c);
    std::string text = Config{}.to_toml();
    EXPECT_TRUE(has(text, "[storage]\npurge_after_days = 14\nkeep_flagged = true\ninitial_fetch_days = 14\n"));
    EXPECT_TRUE(has(text, "[sync]\nauto_check = false\ncheck_every_minutes = 15\n"));
}

}  // namespace
}  // namespace rv
