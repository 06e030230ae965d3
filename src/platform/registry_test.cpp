/*
 * Checks registry reading against Wine text held in string literals and in a temporary prefix
 * folder. The first tests parse a text straight into a hive and look at its nodes; the later ones
 * go the whole way from the environment through user.reg to an open key. Both routes meet in the
 * hive: its index lists fix the order of keys and values, and its name index serves lookups in any
 * letter case.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include "base/testing.h"

namespace rv::registry {
namespace {

using namespace std::literals;

// Registry strings are stored as UTF-16LE with their terminator, so callers end the literal with
// \0 and the sv suffix, which keeps that NUL in the view's length.
std::string le16(std::u16string_view s) { return testing::utf16le(s); }

// Walks from the root by exact spelling, unlike Key::open, so a hit also proves that the key kept
// the letter case of its first mention. The pointer aims into the hive and lives no longer than
// its nodes; an empty path gives the root.
const Hive::Node* find(const Hive& hive, std::vector<std::string> path) {
    std::size_t node = 0;
    for (const auto& part : path) {
        bool found = false;
        for (std::size_t c : hive.nodes[node].children) {
            if (hive.nodes[c].name == part) {
                node = c;
                found = true;
                break;
            }
        }
        if (!found) return nullptr;
    }
    return &hive.nodes[node];
}

// Four backslashes here are two in the text and one separator once parsed. The text mixes good
// lines with ones that must leave no value: one before any key, a bad dword and a name with no
// closing quote. It also mixes LF and CRLF line ends.
constexpr std::string_view sample =
    "WINE REGISTRY Version 2\n"
    ";; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n"
    "\n"
    "#arch=win64\n"
    "\"early\"=\"dropped\"\n"
    "\n"
    "[Software\\\\Woozle\\\\XanaNews] 1700000000\n"
    "#time=1da1b2c3d4e5f60\n"
    "@=\"default\"\n"
    "\"Messagebase Directory\"=\"C:\\\\Users\\\\me\\\\XanaNews\"\n"
    "\"Escapes\"=\"tab\\there \\\"q\\\" \\x00e9\\x20ac \\101 \\xd83d\\xde00\"\n"
    "\"Expand\"=str(2):\"%APPDATA%\\\\x\"\n"
    "\"Multi\"=str(7):\"a\\0b\\0\\0\"\n"
    "\"Count\"=dword:0000002a\n"
    "\"count\"=dword:0000002b\n"
    "\"Blob\"=hex:01,02,\\\n"
    "  03,04\n"
    "\"Typed\"=hex(b):01,00,00,00,00,00,00,00\n"
    "\"Broken\"=dword:xyz\n"
    "\"Unterminated\n"
    "\r\n"
    "[software\\\\woozle\\\\xananews\\\\Accounts\\\\News] 1700000000\r\n"
    "\"Server Name\"=\"news.example.org\"\r\n"
    "[Software\\\\Woozle\\\\XanaNews\\\\Br\\]acket] 1700000000\n";

TEST(WineRegistry, Parse) {
    Hive hive = parse_wine_registry(sample);
    const Hive::Node* x = find(hive, {"Software", "Woozle", "XanaNews"});
    ASSERT_NE(x, nullptr);
    // "Count" is named twice: the later data (2b) wins, but the first spelling and place stay. In
    // "Escapes", \101 is octal for 65, the letter A, and \xd83d\xde00 is a surrogate pair for one
    // character. "Multi" ends in three NULs: two written in the text and the terminator added to
    // each string.
    std::vector<RawValue> want = {
        {"", 1, le16(u"default\0"sv)},
        {"Messagebase Directory", 1, le16(u"C:\\Users\\me\\XanaNews\0"sv)},
        {"Escapes", 1, le16(u"tab\there \"q\" \u00e9\u20ac A \xd83d\xde00\0"sv)},
        {"Expand", 2, le16(u"%APPDATA%\\x\0"sv)},
        {"Multi", 7, le16(u"a\0b\0\0\0"sv)},
        {"Count", 4, "\x2b\0\0\0"s},
        {"Blob", 3, "\x01\x02\x03\x04"},
        {"Typed", 11, "\x01\0\0\0\0\0\0\0"s},
    };
    EXPECT_EQ(x->values, want);
    // Keys named again in other letter case are the same key.
    ASSERT_EQ(x->children.size(), 2u);
    const Hive::Node* news = find(hive, {"Software", "Woozle", "XanaNews", "Accounts", "News"});
    ASSERT_NE(news, nullptr);
    EXPECT_EQ(news->values, (std::vector<RawValue>{{"Server Name", 1, le16(u"news.example.org\0"sv)}}));
    EXPECT_NE(find(hive, {"Software", "Woozle", "XanaNews", "Br]acket"}), nullptr);
    // The "early" line stands before the first key header, so it must not land in the root.
    EXPECT_TRUE(hive.nodes[0].values.empty());
}

TEST(WineRegistry, DeepKeysAreLeftOut) {
    // With a limit of 3, d would be a fourth part. Its value "w" must vanish with it and not fall
    // to c, the last key accepted, hence the single value below.
    Hive hive = parse_wine_registry("[a\\\\b\\\\c]\n\"v\"=\"1\"\n[a\\\\b\\\\c\\\\d]\n\"w\"=\"2\"\n", 3);
    const Hive::Node* c = find(hive, {"a", "b", "c"});
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->values.size(), 1u);
    EXPECT_TRUE(c->children.empty());
}

// A generated file of the shapes that once took time growing with the
// square of their size: many sibling keys, many values in one key (both
// named again in other letter case), and a hex list over many lines.
TEST(WineRegistry, ManySiblingsValuesAndLongHexListsKeepTheirOrderAndLastData) {
    constexpr int n = 3000;
    std::string text = "WINE REGISTRY Version 2\n";
    for (int i = 0; i < n; ++i) text += "[Top\\\\Key" + std::to_string(i) + "] 1\n\"v\"=dword:00000001\n";
    text += "[TOP\\\\key7] 1\n\"V\"=dword:00000002\n";  // the same key and value again
    text += "[Top\\\\Values] 1\n";
    for (int i = 0; i < n; ++i) text += "\"Value" + std::to_string(i) + "\"=dword:00000001\n";
    text += "\"VALUE5\"=dword:00000003\n";
    text += "\"Blob\"=hex:";
    std::string want_blob;
    for (int i = 0; i < n; ++i) {
        // For i = 11 this adds "0b,0a,\" and then a blank, a CR, the line feed and two more
        // blanks, so a continuation must survive white space on both sides of the break.
        text += "0" + std::string(1, "0123456789abcdef"[i % 16]) + ",0a,\\ \r\n  ";
        want_blob += static_cast<char>(i % 16);
        want_blob += '\x0a';
    }
    text += "ff\n";
    want_blob += '\xff';

    Hive hive = parse_wine_registry(text);
    const Hive::Node* top = find(hive, {"Top"});
    ASSERT_NE(top, nullptr);
    // 3000 numbered keys plus "Values"; the second mention of key7 adds no child.
    ASSERT_EQ(top->children.size(), static_cast<std::size_t>(n + 1));
    for (int i = 0; i < n; ++i) ASSERT_EQ(hive.nodes[top->children[i]].name, "Key" + std::to_string(i));
    EXPECT_EQ(hive.nodes[top->children[7]].values, (std::vector<RawValue>{{"v", 4, "\x02\0\0\0"s}}));
    const Hive::Node* values = find(hive, {"Top", "Values"});
    ASSERT_NE(values, nullptr);
    ASSERT_EQ(values->values.size(), static_cast<std::size_t>(n + 1));
    for (int i = 0; i < n; ++i) ASSERT_EQ(values->values[i].name, "Value" + std::to_string(i));
    EXPECT_EQ(values->values[5].bytes, "\x03\0\0\0"s);
    EXPECT_EQ(values->values[n], (RawValue{"Blob", 3, want_blob}));

    // Opening goes by the index, in any letter case.
    Key root(std::make_shared<const Hive>(std::move(hive)), 0);
    // The hive was moved into the key above, so the checks from here on go through Key and not
    // through hive.
    auto key = root.open("top");
    ASSERT_TRUE(key);
    auto last = key->open("KEY2999");
    ASSERT_TRUE(last);
    EXPECT_EQ((*last->value_at(0))->bytes, "\x01\0\0\0"s);
}

// Points WINEPREFIX at a fresh folder with no user.reg in it, so a test that skips write() sees a
// prefix without a registry.
class WinePrefix : public ::testing::Test {
protected:
    void SetUp() override { env.set("WINEPREFIX", dir.path().string()); }
    void write(std::string_view text) { testing::write_file(dir.path() / "user.reg", text); }

    testing::TempDir dir;
    testing::Env env;
};

TEST_F(WinePrefix, OpensKeysCaseInsensitively) {
    write(sample);
    auto key = open_current_user("SOFTWARE\\woozle\\XanaNews");
    ASSERT_TRUE(key) << key.error().text();
    auto first = key->value_at(0);
    ASSERT_TRUE(first && *first);
    EXPECT_EQ((*first)->bytes, le16(u"default\0"sv));
    // The sample key holds eight values, 0 to 7. Index 8 is a success holding nothing, which is
    // how a listing loop learns where to stop; an error would mean a failed read.
    EXPECT_EQ(*key->value_at(8), std::nullopt);
    EXPECT_EQ(*key->subkey_at(0), "Accounts");
    EXPECT_EQ(*key->subkey_at(2), std::nullopt);
    auto accounts = key->open("ACCOUNTS");
    ASSERT_TRUE(accounts);
    EXPECT_EQ(*accounts->subkey_at(0), "News");
    auto missing = key->open("Nothing");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().not_found);
}

TEST_F(WinePrefix, MissingThings) {
    // No user.reg at all, then a file without the key: both "not found".
    auto none = open_current_user("Software\\Woozle\\XanaNews");
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().not_found);
    write("WINE REGISTRY Version 2\n[Software\\\\Wine] 1\n");
    auto absent = open_current_user("Software\\Woozle\\XanaNews");
    ASSERT_FALSE(absent);
    EXPECT_TRUE(absent.error().not_found);
    EXPECT_TRUE(open_current_user("Software\\Wine"));

    // A folder where the file should be is a fault, not a missing key.
    std::filesystem::remove(dir.path() / "user.reg");
    std::filesystem::create_directory(dir.path() / "user.reg");
    auto folder = open_current_user("Software\\Wine");
    ASSERT_FALSE(folder);
    EXPECT_FALSE(folder.error().not_found);
    EXPECT_NE(folder.error().text().find("user.reg is not a regular file"), std::string::npos);
}

TEST_F(WinePrefix, AFileAboveTheCapIsRefused) {
    write("[Software\\\\Wine] 1\n");
    // Growing the file pads it with zero bytes after the key header, giving 67108865 bytes, one
    // above the cap.
    std::filesystem::resize_file(dir.path() / "user.reg", max_file_bytes + 1);
    auto big = open_current_user("Software\\Wine");
    ASSERT_FALSE(big);
    EXPECT_FALSE(big.error().not_found);
    EXPECT_EQ(big.error().text(), (dir.path() / "user.reg").string() + ": file is too large");
    std::filesystem::resize_file(dir.path() / "user.reg", max_file_bytes);
    EXPECT_TRUE(open_current_user("Software\\Wine"));  // at the cap: read
}

TEST_F(WinePrefix, ChangedFileIsReadAgain) {
    write("[Software\\\\One] 1\n");
    EXPECT_TRUE(open_current_user("Software\\One"));
    // The second text has 34 bytes against 18, so the change shows in the size even if both writes
    // fall within one tick of the file time.
    write("[Software\\\\Two] 1\n\"longer\"=\"text\"\n");
    EXPECT_FALSE(open_current_user("Software\\One"));
    EXPECT_TRUE(open_current_user("Software\\Two"));
}

TEST(WineRegistryFile, FromTheEnvironment) {
    testing::Env env;
    env.set("WINEPREFIX", "/opt/prefix");
    EXPECT_EQ(current_user_file(), std::filesystem::path("/opt/prefix/user.reg"));
    // An empty WINEPREFIX counts as unset and lets HOME decide. It stays empty for the last check,
    // where HOME is gone too and no path can be formed.
    env.set("WINEPREFIX", "");
    env.set("HOME", "/home/me");
    EXPECT_EQ(current_user_file(), std::filesystem::path("/home/me/.wine/user.reg"));
    env.set("HOME", std::nullopt);
    EXPECT_EQ(current_user_file(), std::nullopt);
}

}  // namespace
}  // namespace rv::registry
