#include "import/reg.h"

#include <gtest/gtest.h>

#include "base/testing.h"

namespace rv {
namespace {

using namespace std::literals;

std::string le16(std::u16string_view s) { return testing::utf16le(s); }

RegKey parsed(std::string_view text) {
    auto r = reg::parse(text);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().text());
    return r ? std::move(*r) : RegKey{};
}

TEST(RegData, FromRaw) {
    struct Case {
        std::uint32_t type;
        std::string bytes;
        RegData want;
    };
    std::vector<Case> cases = {
        {1, le16(u"ab\0\0"s), RegData::Str{"ab"}},
        {1, le16(u"a\0b"s), RegData::Str{"a\0b"s}},
        {1, "", RegData::Str{""}},
        {1, le16(u"abc") + "d", RegData::Str{"abc"}},  // an odd last byte is ignored
        {2, le16(u"%APPDATA%\\x\0"s), RegData::Str{"%APPDATA%\\x"}},
        {1, le16(u"\xD800z"), RegData::Str{"\uFFFDz"}},  // an unpaired surrogate
        {1, le16(u"\xFEFFx"), RegData::Str{"\uFEFFx"}},   // no byte-order mark is looked for
        {7, le16(u"a\0\0b\0\0"s), RegData::MultiStr{{"a", "b"}}},
        {4, "\x01\x02\x00\x00"s, RegData::Dword{0x0201}},
        {4, "\x01\x02\x03"s, RegData::Raw{4, "\x01\x02\x03"s}},
        {5, "\x00\x00\x00\x01"s, RegData::Raw{5, "\x00\x00\x00\x01"s}},
        {11, "\x01\x00\x00\x00\x00\x00\x00\x80"s, RegData::Qword{0x8000000000000001ull}},
        {11, "\x01"s, RegData::Raw{11, "\x01"s}},
        {3, "\xff"s, RegData::Raw{3, "\xff"s}},
        {0, "", RegData::Raw{0, ""}},
        {99, "x", RegData::Raw{99, "x"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RegData::from_raw(c.type, c.bytes), c.want) << "type " << c.type;
    }
}

TEST(RegKey, Lookups) {
    RegKey k("K");
    k.values = {
        {"Text", RegData::Str{" 42 "}},
        {"Plus", RegData::Str{"+7"}},
        {"Inner", RegData::Str{"4 2"}},
        {"HexText", RegData::Str{"0x10"}},
        {"Sign", RegData::Str{"-"}},
        {"Empty", RegData::Str{""}},
        {"Blank", RegData::Str{" \t"}},
        {"Huge", RegData::Str{"9223372036854775808"}},
        {"Min", RegData::Str{"-9223372036854775808"}},
        {"Zero", RegData::Str{"0"}},
        {"Neg", RegData::Str{"-3"}},
        {"Yes", RegData::Str{"yes"}},
        {"AllOnes", RegData::Dword{0xFFFFFFFF}},
        {"Q", RegData::Qword{0xFFFFFFFFFFFFFFFFull}},
        {"Multi", RegData::MultiStr{{"a"}}},
        {"Bin", RegData::Raw{3, "x"}},
    };
    struct Case {
        std::string name;
        std::optional<std::int64_t> int_value;
        std::optional<std::string> string_value;
        std::optional<bool> bool_value;
    };
    std::vector<Case> cases = {
        {"text", 42, " 42 ", true},
        {"Plus", 7, "+7", true},
        {"Inner", std::nullopt, "4 2", std::nullopt},
        {"HexText", std::nullopt, "0x10", std::nullopt},
        {"Sign", std::nullopt, "-", std::nullopt},
        {"Empty", std::nullopt, "", std::nullopt},
        {"Huge", std::nullopt, "9223372036854775808", std::nullopt},
        {"Min", INT64_MIN, "-9223372036854775808", true},
        {"Zero", 0, "0", false},
        {"Neg", -3, "-3", true},
        {"Yes", std::nullopt, "yes", std::nullopt},
        {"ALLONES", -1, "4294967295", true},
        {"Q", -1, "18446744073709551615", true},
        {"Multi", std::nullopt, std::nullopt, std::nullopt},
        {"Bin", std::nullopt, std::nullopt, std::nullopt},
        {"Missing", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(k.int_value(c.name), c.int_value) << c.name;
        EXPECT_EQ(k.string_value(c.name), c.string_value) << c.name;
        EXPECT_EQ(k.bool_value(c.name), c.bool_value) << c.name;
    }
    EXPECT_EQ(k.nonblank_string("Text"), " 42 ");
    EXPECT_EQ(k.nonblank_string("Blank"), std::nullopt);
    EXPECT_EQ(k.nonblank_string("Empty"), std::nullopt);
    EXPECT_EQ(k.nonblank_string("AllOnes"), "4294967295");
}

TEST(RegKey, ChildrenAndPaths) {
    RegKey root;
    RegKey& a = root.child_or_insert("Software");
    a.child_or_insert("Woozle").child_or_insert("XanaNews");
    root.child_or_insert("\xC3\x84");  // Ä
    EXPECT_EQ(&root.child_or_insert("SOFTWARE"), &root.subkeys[0]);
    EXPECT_EQ(root.subkeys[0].name, "Software");
    EXPECT_EQ(root.subkeys.size(), 2u);

    EXPECT_NE(root.child("software"), nullptr);
    EXPECT_EQ(root.child("\xC3\xA4"), nullptr);  // ä is not folded to Ä
    const RegKey* x = root.find_path("Software\\Woozle\\XanaNews");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->name, "XanaNews");
    EXPECT_EQ(root.find_path("\\software\\\\WOOZLE\\xananews\\"), x);
    EXPECT_EQ(root.find_path(""), &root);
    EXPECT_EQ(root.find_path("\\\\"), &root);
    EXPECT_EQ(root.find_path("Software\\Nobody"), nullptr);
}

TEST(RegKey, DeepTreesAreDroppedWithoutRecursion) {
    // Deep enough that a recursive destructor would run out of stack.
    auto root = std::make_unique<RegKey>("root");
    RegKey* k = root.get();
    for (int i = 0; i < 300000; ++i) k = &k->child_or_insert("k");
    root.reset();
    SUCCEED();
}

TEST(RegParse, Errors) {
    struct Case {
        std::string text;
        std::string message;
        std::uint64_t line;
    };
    std::vector<Case> cases = {
        {"REGEDIT4\n\nregedit4\n", "unexpected line: regedit4", 3},
        {"  some text here that goes on and on for more than forty chars\n",
         "unexpected line: some text here that goes on and on for m", 1},
        {"\xC3\xA9\xC3\xA9\xC3\xA9", "unexpected line: \xC3\xA9\xC3\xA9\xC3\xA9", 1},
        {"\n[\n", "unterminated key name", 2},
        {"[HKEY_CURRENT_USER\\X] ; comment", "unterminated key name", 1},
        {"[HKEY_CURRENT_USER\\X", "unterminated key name", 1},
        {"[A]\n\"name\"\n=\"x\"", "expected '=' after the value name", 2},
        {"[A]\n\"na\nme\" x", "expected '=' after the value name", 3},
        {"[A]\n@", "expected '=' after the value name", 2},
        {"[A]\n\"v\"=word\n", "expected a value", 2},
        {"[A]\n\"v\"=", "expected a value", 2},
        {"[A]\n\"v\"=qword:1", "unknown value type 'qword'", 2},
        {"[A]\n\"v\"= Hex (2) :00", "unknown value type 'hex (2)'", 2},
        {"[A]\n\"v\"=hex():00", "bad hex type", 2},
        {"[A]\n\"v\"=hex(+):00", "bad hex type", 2},
        {"[A]\n\"v\"=hex(100000000):00", "bad hex type", 2},
        {"[A]\n\"v\"=hex(-1):00", "bad hex type", 2},
        {"[A]\n\"v\"=dword:100000000", "bad dword", 2},
        {"[A]\n\"v\"=dword:", "bad dword", 2},
        {"[A]\n\"v\"=dword:-1", "bad dword", 2},
        {"[A]\n\"v\"=dword:0000000a ; ten", "bad dword", 2},
        {"[A]\r\n\r\n\r\n\r\n\r\n\r\n\"v\"=dword:zz\r\n", "bad dword", 7},
        {"[A]\r\n\r\n\r\n\r\n\r\n\r\n\"v\"=dword:zz", "bad dword", 7},
        {"[A]\n\"v\"=hex:1ff", "bad hex byte", 2},
        {"[A]\n\"v\"=hex:01,\\\n  02,\\\n[B]\n", "bad hex byte", 4},
        {"[A]\n\"v\"=hex:01,\\\n  0x2\n", "bad hex byte", 3},
        {"[A]\n\"v\"=\"abc\n\n", "unterminated string", 2},
        {"[A]\n\"abc", "unterminated string", 2},
        {"[A]\n\"v\"=\"a\nb\nc\\", "unterminated string", 4},
    };
    for (const auto& c : cases) {
        auto r = reg::parse(c.text);
        ASSERT_FALSE(r.has_value()) << c.text;
        EXPECT_EQ(r.error().message, c.message) << c.text;
        EXPECT_EQ(r.error().line, c.line) << c.text;
    }
    EXPECT_EQ((RegParseError{"bad dword", 12}.text()), "line 12: bad dword");

    std::string deep = "[";
    for (int i = 0; i < 513; ++i) deep += "k\\";
    auto too_deep = reg::parse("REGEDIT4\n\n" + deep + "]\n");
    ASSERT_FALSE(too_deep);
    EXPECT_EQ(too_deep.error(), (RegParseError{"key path too deep", 3}));
    deep.erase(deep.size() - 2);
    EXPECT_TRUE(reg::parse(deep + "]\n"));  // 512 parts are fine
}

TEST(RegParse, EmptyAndComments) {
    for (std::string_view text : {""sv, " \r\n\t\n"sv, "; only a comment\n  ;another"sv, "\xC2\xA0\xE2\x80\xA8"sv}) {
        EXPECT_EQ(parsed(text), RegKey{}) << text;
    }
}

TEST(RegParse, KeysAndHeaders) {
    RegKey root = parsed(
        "[HKEY_CURRENT_USER\\Software\\Woozle\\XanaNews]\n"
        "REGEDIT4\n"
        "Windows Registry Editor Version 5.00\n"
        "[hkey_current_user\\software\\woozle\\xananews\\Accounts]   \n"
        "[HKEY_CURRENT_USER\\\\Software\\Woozle\\\\XanaNews\\Accounts\\]\n"
        "\"x\"=\"y\"\n"
        "[]\n"
        "@=\"root default\"\n");
    ASSERT_EQ(root.subkeys.size(), 1u);
    const RegKey* x = root.find_path("HKEY_CURRENT_USER\\Software\\Woozle\\XanaNews");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->name, "XanaNews");
    ASSERT_EQ(x->subkeys.size(), 1u);
    EXPECT_EQ(x->subkeys[0].name, "Accounts");
    EXPECT_EQ(x->subkeys[0].values, (std::vector<RegValue>{{"x", RegData::Str{"y"}}}));
    EXPECT_EQ(root.values, (std::vector<RegValue>{{"", RegData::Str{"root default"}}}));
}

TEST(RegParse, ValuesThatChangeNothing) {
    RegKey root = parsed(
        "\"early\"=\"dropped\"\n"
        "[A]\n"
        "\"keep\"=\"1\"\n"
        "\"keep\"=-\n"
        "\"keep\"=- whatever\n"
        "[-A]\n"
        "\"gone\"=dword:00000001\n"
        "[A\\B]\n");
    RegKey want;
    RegKey& a = want.child_or_insert("A");
    a.values = {{"keep", RegData::Str{"1"}}};
    a.child_or_insert("B");
    EXPECT_EQ(root, want);
    // Dropped values are still checked.
    EXPECT_FALSE(reg::parse("[-A]\n\"gone\"=dword:x\n"));
}

TEST(RegParse, Values) {
    RegKey root = parsed(
        "[K]\n"
        "\"Name\"=\"first\"\n"
        "\"NAME\"=\"second\"  trailing text is ignored\n"
        "\"q\"=\"say \\\"hi\\\" \\\\ \\n\"\n"
        "\"lines\"=\"one\r\ntwo\"\n"
        "\"cont\"=\"a\\\r\nb\"\n"
        "@ = \"default\"\n"
        "\"d1\"=dword:0000000A\n"
        "\"d2\"=DWORD:ffffffff\n"
        "\"d3\" =\tdword: +00000000000001 \n"
        "\"h0\"=hex:\n"
        "\"h1\"=hex:01,,02,\n"
        "\"h2\"=hex:01,02,\\\n  03,04,\\\n  05\n"
        "\"h3\"=hex:01,\\\n\n\"after\"=\"x\"\n"
        "\"e\"=hex(2):41,00,42,00,00,00\n"
        "\"m\"=hex(7):41,00,00,00,42,00,00,00,00,00\n"
        "\"b\"=hex(b):01,00,00,00,00,00,00,00\n"
        "\"r4\"=hex(4):01,02\n"
        "\"one\"=hex(1):41,00\n"
        "\"none\"=hex(0):\n");
    const RegKey* k = root.child("k");
    ASSERT_NE(k, nullptr);
    std::vector<RegValue> want = {
        {"Name", RegData::Str{"second"}},
        {"q", RegData::Str{"say \"hi\" \\ n"}},
        {"lines", RegData::Str{"one\ntwo"}},
        {"cont", RegData::Str{"a\nb"}},
        {"", RegData::Str{"default"}},
        {"d1", RegData::Dword{10}},
        {"d2", RegData::Dword{4294967295u}},
        {"d3", RegData::Dword{1}},
        {"h0", RegData::Raw{3, ""}},
        {"h1", RegData::Raw{3, "\x01\x02"}},
        {"h2", RegData::Raw{3, "\x01\x02\x03\x04\x05"}},
        {"h3", RegData::Raw{3, "\x01"}},
        {"after", RegData::Str{"x"}},
        {"e", RegData::Str{"AB"}},
        {"m", RegData::MultiStr{{"A", "B"}}},
        {"b", RegData::Qword{1}},
        {"r4", RegData::Raw{4, "\x01\x02"}},
        {"one", RegData::Str{"A"}},
        {"none", RegData::Raw{0, ""}},
    };
    EXPECT_EQ(k->values, want);
}

// The shapes that once took time growing with the square of their size:
// many sibling keys, many values in one key (both named again in other
// letter case), and a hex list over many lines. The tree is what it was.
TEST(RegParse, ManySiblingsValuesAndLongHexListsKeepTheirOrderAndLastData) {
    constexpr int n = 3000;
    std::string text = "REGEDIT4\n";
    for (int i = 0; i < n; ++i) text += "[Top\\Key" + std::to_string(i) + "]\n\"v\"=dword:00000001\n";
    text += "[TOP\\key7]\n\"V\"=dword:00000002\n";
    text += "[Top\\Values]\n";
    for (int i = 0; i < n; ++i) text += "\"Value" + std::to_string(i) + "\"=dword:00000001\n";
    text += "\"VALUE5\"=dword:00000003\n\"Blob\"=hex:";
    std::string want_blob;
    for (int i = 0; i < n; ++i) {
        text += "0" + std::string(1, "0123456789abcdef"[i % 16]) + ",0a,\\\r\n  ";
        want_blob += static_cast<char>(i % 16);
        want_blob += '\x0a';
    }
    text += "ff\n";
    want_blob += '\xff';

    RegKey want;
    RegKey& top = want.child_or_insert("Top");
    for (int i = 0; i < n; ++i)
        top.subkeys.emplace_back("Key" + std::to_string(i)).values = {{"v", RegData::Dword{i == 7 ? 2u : 1u}}};
    RegKey& values = top.subkeys.emplace_back("Values");
    for (int i = 0; i < n; ++i) values.values.push_back({"Value" + std::to_string(i), RegData::Dword{i == 5 ? 3u : 1u}});
    values.values.push_back({"Blob", RegData::Raw{3, want_blob}});
    EXPECT_EQ(parsed(text), want);
}

TEST(RegDecode, Text) {
    struct Case {
        std::string bytes;
        std::string want;
    };
    std::vector<Case> cases = {
        {"\xFF\xFE" + le16(u"Caf\u00e9"), "Caf\xC3\xA9"},
        {"\xFF\xFE" + le16(u"\xFEFFx"), "\xEF\xBB\xBFx"},  // only one mark is taken off
        {"\xFF\xFE" + le16(u"\xDC00") + "!", "\uFFFD\uFFFD"},
        {"\xEF\xBB\xBF" "Caf\xC3\xA9", "Caf\xC3\xA9"},
        {"plain", "plain"},
        {"\xE9", "\xC3\xA9"},
        {"\x80 \x9F", "\xE2\x82\xAC \xC5\xB8"},
        {"\xEF\xBB\xBF\xEF\xBB\xBF" "a\xFF", "a\uFFFD"},
        {"\xEF\xBB\xBF\xFE\xFF\x00\x41\xFF"s, "A\uFFFD"},
        {"\xEF\xBB\xBF\xFF\xFE\x41\x00\xFF"s, "A\uFFFD"},
    };
    for (const auto& c : cases) EXPECT_EQ(reg::decode_text(c.bytes), c.want);
}

TEST(RegDecode, FixturesInThreeEncodings) {
    // One export written as UTF-16LE with a byte-order mark (what the
    // registry editor writes), as UTF-8 and as windows-1252 ("REGEDIT4").
    std::filesystem::path dir = RV_TEST_DATA;
    std::vector<RegKey> roots;
    for (const char* name : {"encoding-utf16le.reg", "encoding-utf8.reg", "encoding-1252.reg"}) {
        auto root = reg::parse(reg::decode_text(testing::read_file(dir / name)));
        ASSERT_TRUE(root) << name << ": " << root.error().text();
        roots.push_back(std::move(*root));
    }
    const RegKey* k = roots[0].find_path("HKEY_CURRENT_USER\\Software\\Woozle\\XanaNews\\Identities\\Jos\xC3\xA9");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->string_value("User Name"), "Jos\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(k->int_value("Default"), 1);
    EXPECT_EQ(roots[1], roots[0]);
    EXPECT_EQ(roots[2], roots[0]);

    // UTF-16LE without its mark is not recognised.
    std::string utf16 = testing::read_file(dir / "encoding-utf16le.reg");
    auto unmarked = reg::parse(reg::decode_text(utf16.substr(2)));
    ASSERT_FALSE(unmarked);
    EXPECT_EQ(unmarked.error().line, 1u);
    EXPECT_TRUE(unmarked.error().message.starts_with("unexpected line: "));
}

TEST(RegParse, InvalidUtf8IsReadAsReplacementCharacters) {
    RegKey root = parsed("[A\xFF]\n\"v\xC3\"=\"\xE2\x82\"\n");
    const RegKey* k = root.child("A\uFFFD");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->values, (std::vector<RegValue>{{"v\uFFFD", RegData::Str{"\uFFFD"}}}));
}

}  // namespace
}  // namespace rv
