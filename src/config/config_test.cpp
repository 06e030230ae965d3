/*
 * Checks how settings text becomes a Config and how a Config becomes text again, first in memory
 * and then through real files. The text tests feed short TOML strings to Config::from_toml and
 * compare error messages and reports word for word, so a changed wording or field order shows up
 * here. The awkward record built by full_config goes through to_toml and back, then through save
 * and load, and must come out equal both times. The file tests work in folders made by temp_dir
 * and cover log events, kinds of error, links, permissions and failed writes. Some of them change
 * limits or permissions of the process or the folder and put them back before checking results.
 */
#include "config/config.h"
#include "base/testing.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include "base/log.h"

#include "config/batches.h"
#include "config/file_util.h"
#include "config/toml_read.h"
#include "config/toml_write.h"

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <cmath>

namespace rv {
namespace {

namespace fs = std::filesystem;

// Parses text that a test expects to be good. A failure is recorded with the error text but
// doesn't stop the test, because gtest's fatal ASSERT macros can't be used in a function that
// returns a value. The caller then gets a default Config, so its own checks run on a valid object.
Config parse_ok(std::string_view text) {
    auto c = Config::from_toml(text);
    EXPECT_TRUE(c.has_value()) << (c ? "" : c.error().text());
    return c ? *c : Config{};
}

// A fresh folder under the test's temporary folder.
fs::path temp_dir(const std::string& name) {
    // The process id is part of the path, so two runs of the tests at the same time don't share a
    // folder.
    fs::path dir = fs::temp_directory_path() / ("rv_config_test_" + std::to_string(::getpid())) / name;
    // Whatever an earlier call left under the same name goes first, so a test that calls this
    // repeatedly with one name starts from an empty folder each time.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Stands after "expected " in the messages for an unknown key in [ui]. The names follow the
// declaration order of UiConfig, so a field added or moved there has to be added or moved here
// too. Lists of three or more names begin with "one of"; a list of two reads "`a` or `b`".
const std::string ui_list =
    "one of `theme`, `layout`, `font_interface`, `font_groups`, `font_articles`, `font_message`, "
    "`font_compose`, `wrap_column`, `quote_wrap_column`, `date_format`, `time_format`, "
    "`reopen_last_group`, `collapse_threads`, `sort`, `sort_ascending`, `threaded`, `show_filtered`, "
    "`show_images`, `skip_quotes`, `save_folder`";

// One faulty text and the exact message it must give. The message is a std::string because some
// are joined from a literal and ui_list.
struct ErrorCase {
    const char* text;
    std::string message;
};

// Holds the wording of the reader's messages as a contract: each text has one fault, and the
// message must match to the letter.
TEST(ConfigText, ReadErrors) {
    // "invalid type" means the wrong kind of value, "invalid value" the right kind outside the
    // range: 72.0 is refused for a u16 as a floating point although it is whole, while 65536 is an
    // integer one past the u16 maximum of 65535. Key names and enumeration names are matched with
    // their case, so `Theme` and "Dark" are unknown. In `spell = ["x"]` the array is read by
    // position, so "x" meets the first field, `enabled`, and the message asks for a boolean.
    const ErrorCase cases[] = {
        // Unknown keys, at every level.
        {"colours = 5",
         "unknown field `colours`, expected one of `ui`, `spell`, `storage`, `sync`, `colors`, `identity`, `server`"},
        {"[ui]\ncolour = 1", "unknown field `colour`, expected " + ui_list},
        {"[ui]\nTheme = \"dark\"", "unknown field `Theme`, expected " + ui_list},
        {"[ui.font_compose]\nstyle = 1", "unknown field `style`, expected `family` or `size`"},
        {"[spell]\nEnabled = true",
         "unknown field `Enabled`, expected one of `enabled`, `as_you_type`, `languages`, `dictionary_dirs`, "
         "`check_subject`, `check_before_send`, `skip_all_caps`"},
        {"[storage]\npurge_after_day = 1",
         "unknown field `purge_after_day`, expected one of `purge_after_days`, `keep_flagged`, `initial_fetch_days`"},
        {"[sync]\ncolour = 1", "unknown field `colour`, expected `auto_check` or `check_every_minutes`"},
        {"[colors]\ncolour = 1",
         "unknown field `colour`, expected one of `dark`, `light`, `base_theme`, `override_theme`"},
        {"[colors.dark]\nname = \"x\"",
         "unknown field `name`, expected one of `base`, `overrides`, `base_edits`, `override_edits`"},
        {"[[colors.base_theme]]\nitems = {}", "unknown field `items`, expected one of `name`, `mode`, `colors`"},
        {"[[colors.override_theme]]\nmode = \"dark\"", "unknown field `mode`, expected `name` or `items`"},
        {"[[identity]]\nName = \"x\"",
         "unknown field `Name`, expected one of `name`, `from`, `reply_to`, `organization`, `signature_file`, "
         "`spell_language`"},
        {"[[server]]\nhostname = \"x\"",
         "unknown field `hostname`, expected one of `name`, `host`, `port`, `tls`, `auth`, `auth_when`, `username`, "
         "`connections`, `identity`, `max_post_bytes`, `compress`, `group`"},
        {"[[server]]\n[server.group.\"a.b\"]\nbogus = 1",
         "unknown field `bogus`, expected one of `subscribed`, `identity`, `purge_after_days`, `spell_language`"},
        // A date-time where a record stands is a table with one internal key.
        {"ui = 1979-05-27", "unknown field `$__toml_private_datetime`, expected " + ui_list},
        // Wrong kinds.
        {"ui = 5", "invalid type: integer `5`, expected struct UiConfig"},
        {"spell = \"x\"", "invalid type: string \"x\", expected struct SpellConfig"},
        {"storage = true", "invalid type: boolean `true`, expected struct StorageConfig"},
        {"sync = 1.5", "invalid type: floating point `1.5`, expected struct SyncConfig"},
        {"colors = 2", "invalid type: integer `2`, expected struct ColorsConfig"},
        {"identity = [1]", "invalid type: integer `1`, expected struct Identity"},
        {"server = [\"x\"]", "invalid type: string \"x\", expected struct Server"},
        {"identity = 1", "invalid type: integer `1`, expected a sequence"},
        {"[ui]\nshow_images = \"yes\"", "invalid type: string \"yes\", expected a boolean"},
        {"[ui]\nshow_images = []", "invalid type: sequence, expected a boolean"},
        {"[ui]\nwrap_column = 72.5", "invalid type: floating point `72.5`, expected u16"},
        {"[ui]\nwrap_column = 72.0", "invalid type: floating point `72.0`, expected u16"},
        {"[ui]\nwrap_column = \"72\"", "invalid type: string \"72\", expected u16"},
        {"[ui]\nsort = 5", "invalid type: integer `5`, expected a string"},
        {"[ui]\nsort = {}", "invalid type: map, expected a string"},
        {"[ui]\ndate_format = 1979-05-27T07:32:00", "invalid type: map, expected a string"},
        {"[ui]\nfont_message = \"x\"", "invalid type: string \"x\", expected struct FontSpec"},
        {"[ui.font_message]\nsize = \"14\"", "invalid type: string \"14\", expected f32"},
        {"[ui.font_message]\nfamily = 1", "invalid type: integer `1`, expected a string"},
        {"[ui]\nsave_folder = 1", "invalid type: integer `1`, expected path string"},
        {"[spell]\nlanguages = \"en_US\"", "invalid type: string \"en_US\", expected a sequence"},
        {"[spell]\nlanguages = [\"en\", 1]", "invalid type: integer `1`, expected a string"},
        {"[spell]\ndictionary_dirs = [1]", "invalid type: integer `1`, expected path string"},
        {"[storage]\nkeep_flagged = \"true\"", "invalid type: string \"true\", expected a boolean"},
        {"[storage]\npurge_after_days = 1.5", "invalid type: floating point `1.5`, expected u32"},
        {"[[server]]\ncompress = \"false\"", "invalid type: string \"false\", expected a boolean"},
        {"[[server]]\nport = \"119\"", "invalid type: string \"119\", expected u16"},
        {"[[server]]\ngroup = 5", "invalid type: integer `5`, expected a map"},
        {"[[server]]\ngroup = { \"a\" = 5 }", "invalid type: integer `5`, expected struct GroupConfig"},
        {"[colors.dark.base_edits]\naccent = 5", "invalid type: integer `5`, expected a string"},
        {"[colors.dark]\nbase_edits = []", "invalid type: sequence, expected a map"},
        {"[colors.base_theme]\nname = \"x\"", "invalid type: map, expected a sequence"},
        {"spell = [\"x\"]", "invalid type: string \"x\", expected a boolean"},
        {"[ui]\nthreaded = \"a\\u0001\\\"b\"", "invalid type: string \"a\\u{1}\\\"b\", expected a boolean"},
        // Out of range.
        {"[ui]\nwrap_column = 65536", "invalid value: integer `65536`, expected u16"},
        {"[ui]\nquote_wrap_column = -1", "invalid value: integer `-1`, expected u16"},
        {"[[server]]\nport = 70000", "invalid value: integer `70000`, expected u16"},
        {"[[server]]\nport = -1", "invalid value: integer `-1`, expected u16"},
        {"[[server]]\nconnections = 256", "invalid value: integer `256`, expected u8"},
        {"[[server]]\nmax_post_bytes = 4294967296", "invalid value: integer `4294967296`, expected u32"},
        {"[storage]\npurge_after_days = 4294967296", "invalid value: integer `4294967296`, expected u32"},
        {"[sync]\ncheck_every_minutes = -1", "invalid value: integer `-1`, expected u32"},
        {"[[server]]\n[server.group.a]\npurge_after_days = -3", "invalid value: integer `-3`, expected u32"},
        // Enumerations.
        {"[ui]\ntheme = \"Dark\"", "unknown variant `Dark`, expected one of `light`, `dark`, `automatic`"},
        {"[ui]\nlayout = \"Three-pane\"", "unknown variant `Three-pane`, expected `three-pane` or `wide`"},
        {"[ui]\ntheme = 1", "wanted string or table"},
        {"[ui]\ntheme = [\"dark\"]", "wanted string or table"},
        {"[ui]\ntheme = 1979-05-27", "wanted string or table"},
        {"[ui]\ntheme = {}", "wanted exactly 1 element, found 0 elements"},
        {"[ui]\ntheme = { dark = {}, light = {} }", "wanted exactly 1 element, more than 1 element"},
        {"[ui]\ntheme = { Dark = {} }", "unknown variant `Dark`, expected one of `light`, `dark`, `automatic`"},
        {"[ui]\ntheme = { dark = 1 }", "expected table, found integer"},
        {"[ui]\ntheme = { dark = [1] }", "expected empty array"},
        {"[[server]]\ntls = \"TLS\"", "unknown variant `TLS`, expected one of `none`, `implicit`, `starttls`"},
        {"[[server]]\ntls = \"STARTTLS\"", "unknown variant `STARTTLS`, expected one of `none`, `implicit`, `starttls`"},
        {"[[server]]\nauth = \"user_pass\"",
         "unknown variant `user_pass`, expected one of `none`, `user-pass`, `passphrase`"},
        {"[[server]]\nauth_when = \"sometimes\"", "unknown variant `sometimes`, expected `on-demand` or `always`"},
        {"[[server]]\nauth_when = 1", "wanted string or table"},
        {"[[colors.base_theme]]\nmode = \"Dark\"", "unknown variant `Dark`, expected `dark` or `light`"},
        {"[[colors.base_theme]]\nmode = \"auto\"", "unknown variant `auto`, expected `dark` or `light`"},
        {"[[colors.base_theme]]\nmode = 1", "wanted string or table"},
        // Values the TOML reader itself refuses.
        {"a = 9223372036854775808", "integer number overflowed"},
        {"a = -9223372036854775809", "integer number overflowed"},
        {"a = 1e400", "floating-point number overflowed"},
    };
    for (const auto& c : cases) {
        auto r = Config::from_toml(c.text);
        // Must be fatal: calling error() on a result that holds a value is undefined, so the lines
        // below may run only after a failed parse.
        ASSERT_FALSE(r.has_value()) << c.text;
        EXPECT_EQ(r.error().message, c.message) << c.text;
        // The report wraps the bare message: a position line comes first, the quoted source line
        // follows, and the message ends it without a newline.
        EXPECT_TRUE(r.error().report.starts_with("TOML parse error at line ")) << r.error().report;
        EXPECT_TRUE(r.error().report.ends_with(c.message)) << r.error().report;
    }
}

// Compares whole reports, so the gutter, the column number and the run of carets are fixed as well
// as the message. The unknown key here is itself a password, which must not be echoed just because
// its line is quoted.
TEST(ConfigText, ReportShowsTheLineAndMasksSecrets) {
    auto r = Config::from_toml("[[server]]\nname = \"a\"\npassword = \"hunter2\"\n");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().report,
              "TOML parse error at line 3, column 1\n"
              "  |\n"
              "3 | password = ***\n"
              "  | ^^^^^^^^\n"
              "unknown field `password`, expected one of `name`, `host`, `port`, `tls`, `auth`, `auth_when`, "
              "`username`, `connections`, `identity`, `max_post_bytes`, `compress`, `group`");
    // `keys` names the path to the record that holds the unknown key, not the unknown key itself.
    // Compare the wrong value further down, where the path goes on to the key `wrap_column`.
    EXPECT_EQ(r.error().keys, (std::vector<std::string>{"server"}));

    // The same masking inside an inline table: the key is spelled with a capital, the value is a
    // single-quoted string with a space, and what follows the value on the line stays readable.
    auto inline_form = Config::from_toml("server = [{ name = \"a\", Password = 'x y', port = 1 }]\n");
    ASSERT_FALSE(inline_form);
    EXPECT_EQ(inline_form.error().report.find("x y"), std::string::npos) << inline_form.error().report;
    EXPECT_NE(inline_form.error().report.find("Password = ***, port = 1 }"), std::string::npos);

    auto value = Config::from_toml("[ui]\nwrap_column = 70000\n");
    ASSERT_FALSE(value);
    // For a bad value the marks stand under the value: `wrap_column = ` takes 14 characters, so
    // 70000 begins at column 15 and gets five carets.
    EXPECT_EQ(value.error().report,
              "TOML parse error at line 2, column 15\n"
              "  |\n"
              "2 | wrap_column = 70000\n"
              "  |               ^^^^^\n"
              "invalid value: integer `70000`, expected u16");
    EXPECT_EQ(value.error().keys, (std::vector<std::string>{"ui", "wrap_column"}));

    // A fault in the TOML syntax has the same report form as a fault in the settings, though only
    // the start of the message is fixed here because the column is left open.
    auto syntax = Config::from_toml("[ui\n");
    ASSERT_FALSE(syntax);
    EXPECT_TRUE(syntax.error().report.starts_with("TOML parse error at line 1, column ")) << syntax.error().report;
    EXPECT_NE(syntax.error().report.find("1 | [ui\n"), std::string::npos);
}

// The report hides every line of a multi-line secret, and its columns and
// marks are those of the masked line, so they tell nothing of the secret's
// length.
TEST(ConfigText, ReportHidesMultiLineSecretsAndTheirLength) {
    // Every text has a stray x after the closing quotes. That makes the syntax fault fall on the
    // line where the secret ends, the line the report has to quote.
    const struct {
        std::string text;
        std::string hidden;
    } cases[] = {
        {"[[server]]\nname = \"a\"\npassword = \"\"\"first\nsecond-line\"\"\" x\n", "second-line"},
        {"[[server]]\nname = \"a\"\npassword = '''first\r\nsecond-line''' x\n", "second-line"},
        {"[[server]]\npassword = \"hunter2\" x\n", "hunter2"},
        {"[[server]]\npassword = \"hunter22222222\" x\n", "hunter2"},
    };
    std::vector<std::string> reports;
    for (const auto& c : cases) {
        auto r = Config::from_toml(c.text);
        ASSERT_FALSE(r) << c.text;
        // For the multi-line texts the quoted line is the second line of the secret, which has no
        // key on it, so masking line by line from the key name would let it through.
        EXPECT_EQ(r.error().report.find(c.hidden), std::string::npos) << r.error().report;
        EXPECT_NE(r.error().report.find("*** x\n"), std::string::npos) << r.error().report;
        reports.push_back(r.error().report);
    }
    // Secrets of different lengths give the same report.
    EXPECT_EQ(reports[2], reports[3]);
    // The column is that of the masked line: `password = ` is 11 characters, the stars take 12 to
    // 14, a space is 15, and x stands at 16.
    EXPECT_TRUE(reports[2].starts_with("TOML parse error at line 2, column 16\n  |\n2 | password = *** x\n  |"
                                       "                ^"))
        << reports[2];

    // Ranges are byte offsets, first included and last excluded, and cover the quotes. `a = 1`
    // with its newline takes bytes 0 to 5 and `password = ` takes 6 to 16, so the value starts at
    // 17; its nine bytes, newline included, end before 26.
    const auto ranges = toml_read::secret_ranges("a = 1\npassword = \"\"\"x\ny\"\"\"\nb = 2\n");
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0], (std::pair<std::size_t, std::size_t>{17, 26}));
}

TEST(ConfigText, MaskSecrets) {
    // An escaped quote doesn't end the secret, and the comment after the value is kept.
    EXPECT_EQ(toml_read::mask_secrets("password = \"a\\\"b\" # note"), "password = *** # note");
    // The key need not be exactly "password": a longer name that ends in "passphrase" is masked
    // too, and missing spaces round the equals sign stay missing.
    EXPECT_EQ(toml_read::mask_secrets("nntp_passphrase='q'"), "nntp_passphrase=***");
    // A quoted key counts like a bare one, and a value is hidden even when it isn't valid TOML, as
    // the bare x here.
    EXPECT_EQ(toml_read::mask_secrets("\"password\" = x"), "\"password\" = ***");
    // Only the key decides; the word "password" as a value is left alone.
    EXPECT_EQ(toml_read::mask_secrets("name = \"password\""), "name = \"password\"");
}

TEST(ConfigText, EmptyTextAndCommentGiveDefaults) {
    // Every key is optional, so no text at all is a valid settings file.
    EXPECT_EQ(parse_ok(""), Config{});
    EXPECT_EQ(parse_ok(std::string(config_header) + "\n"), Config{});
    Config sync_only = parse_ok("[sync]\nauto_check = true\n");
    Config expected;
    expected.sync.auto_check = true;
    EXPECT_EQ(sync_only, expected);
    // Naming one key of a record leaves its other keys at their defaults instead of setting them
    // to zero.
    EXPECT_EQ(sync_only.sync.check_every_minutes, 15u);
}

TEST(ConfigText, PositionalAndTableForms) {
    // A record given as an array is read by position; surplus elements are not read.
    Config c = parse_ok("[colors]\ndark = [\"Slate\"]\nlight = [\"A\", \"B\", {x = \"1\"}, {}, 5]\n");
    // An array shorter than the record is accepted: one element fills `base`, and the fields after
    // it keep their defaults.
    EXPECT_EQ(c.colors.dark.base, "Slate");
    EXPECT_EQ(c.colors.dark.overrides, "");
    EXPECT_EQ(c.colors.light.base, "A");
    EXPECT_EQ(c.colors.light.overrides, "B");
    // The third element goes to base_edits and the fourth to override_edits. The record has four
    // fields, so the 5 at the end is not looked at and its wrong kind raises no error.
    EXPECT_EQ(c.colors.light.base_edits, (TextTable{{"x", "1"}}));
    // Enumerations written as a table of one empty entry.
    EXPECT_EQ(parse_ok("[ui]\ntheme = { dark = {} }").ui.theme, Theme::Dark);
    // The entry's value may be an empty array as well as an empty table; ReadErrors covers the
    // forms with content, which are refused.
    EXPECT_EQ(parse_ok("[ui]\nlayout = { wide = [] }").ui.layout, Layout::Wide);
    // A positional server reads its keys in declaration order.
    Config s = parse_ok("server = [[\"News\", \"news.example\", 563, \"implicit\"]]");
    // Four elements fill name, host, port and tls in that order. Moving a field within Server
    // therefore changes the meaning of files written in this form.
    ASSERT_EQ(s.server.size(), 1u);
    EXPECT_EQ(s.server[0].host, "news.example");
    EXPECT_EQ(s.server[0].port, 563);
    EXPECT_EQ(s.server[0].tls, Tls::Implicit);
    // The fifth and later fields were not given, so the default of 3 connections stands.
    EXPECT_EQ(s.server[0].connections, 3);
}

// Both keys are unknown, and `aaa` sorts before `zzz`. A reader that walked the sorted table would
// name `aaa`, although `zzz` stands first in the file.
TEST(ConfigText, FirstErrorInFileOrderWins) {
    // toml++ keeps keys sorted; the reader must still meet them in file order.
    auto r = Config::from_toml("[ui]\nzzz = 1\naaa = 2\n");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message.starts_with("unknown field `zzz`"));
}

TEST(ConfigText, FloatForm) {
    // The ".0" keeps the value a float in TOML, where a plain 13 would be an integer.
    EXPECT_EQ(toml_write::f32(13.0f), "13.0");
    // Written with the digits of the float, not of the double it widens to, which would show as
    // 14.1000003...
    EXPECT_EQ(toml_write::f32(14.1f), "14.1");
    EXPECT_EQ(toml_write::f32(0.1f), "0.1");
    EXPECT_EQ(toml_write::f32(-2.5f), "-2.5");
    EXPECT_EQ(toml_write::f32(std::numeric_limits<float>::infinity()), "inf");
    EXPECT_EQ(toml_write::f32(-std::numeric_limits<float>::infinity()), "-inf");
    EXPECT_EQ(toml_write::f32(std::numeric_limits<float>::quiet_NaN()), "nan");
    // Extremes that a writer with too few digits would lose, such as the largest float and the
    // smallest normal one. 16777217 is 2^24 + 1, which a float can't hold, so the literal is
    // already rounded to 16777216 before the test compares it.
    for (float f : {1e20f, 3.4028235e38f, 1e-30f, 1.17549435e-38f, 16777217.0f, 0.0f, -0.0f, 123456.79f}) {
        Config c;
        c.ui.font_message.size = f;
        Config back = parse_ok(c.to_toml());
        ASSERT_TRUE(back.ui.font_message.size);
        EXPECT_EQ(*back.ui.font_message.size, f) << toml_write::f32(f);
        // 0.0 and -0.0 compare equal, so the sign of zero needs its own check.
        EXPECT_EQ(std::signbit(*back.ui.font_message.size), std::signbit(f));
    }
    Config nan;
    nan.ui.font_groups.size = std::numeric_limits<float>::quiet_NaN();
    // NaN is unequal to itself, so comparing the value or the whole Config would fail even after a
    // correct round trip.
    EXPECT_TRUE(std::isnan(*parse_ok(nan.to_toml()).ui.font_groups.size));
}

// A Config with every key set away from its default and awkward texts.
Config full_config() {
    // Shared by the text round trip and the save test. A new settings key needs a value here that
    // differs from its default, otherwise a writer that forgets it would go unnoticed.
    Config c;
    c.ui.theme = Theme::Light;
    c.ui.layout = Layout::Wide;
    c.ui.font_interface = {"DejaVu Sans", 14.1f};
    c.ui.font_groups = {std::nullopt, 12.0f};
    // An empty family and an absent one are different values, and the text has to keep them apart.
    c.ui.font_articles = {"", std::nullopt};
    // Both parts are absent here, while the default for this font is monospace 13. It comes back
    // right only if the writer puts out the empty [ui.font_message] table and the reader takes
    // that table as a fresh FontSpec; with no table the default would return.
    c.ui.font_message = {};
    c.ui.font_compose = {"Noto \"Mono\"\\", 0.0f};
    c.ui.wrap_column = 0;
    c.ui.quote_wrap_column = 65535;
    c.ui.date_format = "";
    c.ui.time_format = "%H:%M";
    c.ui.reopen_last_group = true;
    c.ui.collapse_threads = true;
    // Not one of sort_names because of its capital. The text must still come back as it was given,
    // not replaced by "date".
    c.ui.sort = "Subject";
    c.ui.sort_ascending = true;
    c.ui.threaded = false;
    c.ui.show_filtered = true;
    c.ui.show_images = false;
    c.ui.skip_quotes = true;
    c.ui.save_folder = fs::path("/home/jø/Down loads");
    // The repeated and the empty language must both survive, so the list may not be tidied on the
    // way.
    c.spell = {false, false, {"en_US", "en_US", ""}, {"/a", "b c"}, false, true, false};
    c.storage = {0, false, 4294967295u};
    // 0 minutes is kept as 0 in the record and the file, even though it is taken as 1 in use.
    c.sync = {true, 0};
    // The empty key and the key with a dot must be written in quotes: a bare link.hover would be
    // read as a table `link` holding `hover`.
    c.colors.dark = {"Slate", "Quiet", {{"accent", "#ff8800"}, {"", "x"}}, {{"link.hover", "accent"}}};
    // A tab in a key and a line break in a value need escapes in the written text.
    c.colors.light = {"", "", {}, {{"a\tb", "line\nbreak"}}};
    c.colors.base_theme = {{"Mine", ColorMode::Light, {{"bg", "#fff"}}}, {"", ColorMode::Dark, {}}};
    c.colors.override_theme = {{"Q", {}}, {"R", {{"quote1", "weak"}}}};
    // The second identity has an empty From. Reading and load both accept it, as SaveThenLoad
    // shows.
    c.identity = {{"Home", "Jo <jo@example.org>", "r@example.org", "Org \u00e9", fs::path("sig/home.txt"), "en_GB"},
                  {"Work", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
    Server s;
    s.name = "Example";
    s.host = "news.example.org";
    s.port = 65535;
    s.tls = Tls::Starttls;
    s.auth = Auth::Passphrase;
    s.auth_when = AuthWhen::Always;
    // Present but empty, which differs from the absent username of the second server.
    s.username = "";
    s.connections = 255;
    s.identity = "Home";
    s.max_post_bytes = 4294967295u;
    s.compress = false;
    s.group["misc.test"] = {false, std::nullopt, std::nullopt, std::nullopt};
    // The purge value 0 is present here, so it must be written and not mistaken for "not set".
    s.group["alt.test"] = {true, "Work", 0, "de_DE"};
    // An empty group name is a legal key when quoted, and a group with only default settings still
    // needs its table, or the entry would vanish from the map.
    s.group[""] = {};
    s.group["a \"quoted\" group"] = {};
    Server plain;
    plain.name = "Plain";
    plain.host = "localhost";
    c.server = {s, plain};
    return c;
}

TEST(ConfigText, RoundTripOfAFullConfig) {
    Config c = full_config();
    std::string text = c.to_toml();
    Config back = parse_ok(text);
    EXPECT_EQ(back, c) << text;
    // Writing what was read gives the same bytes, so repeated saves don't alter the file.
    EXPECT_EQ(back.to_toml(), text);
    // The default Config too.
    EXPECT_EQ(parse_ok(Config{}.to_toml()), Config{});
}

TEST(ConfigText, WrittenForm) {
    Config c;
    std::string text = c.to_toml();
    // wrap_column follows layout directly although the fonts are declared between them. The fonts
    // are tables, and in TOML a plain key after the header [ui.font_interface] would belong to
    // that table, so the plain keys of [ui] come first.
    EXPECT_TRUE(text.starts_with("[ui]\ntheme = \"automatic\"\nlayout = \"three-pane\"\nwrap_column = 72\n")) << text;
    // Empty lists of records and absent optional values leave no trace in the text, unlike empty
    // lists of strings, which are written as `[]`.
    EXPECT_EQ(text.find("[[identity]]"), std::string::npos);
    EXPECT_EQ(text.find("[[server]]"), std::string::npos);
    EXPECT_EQ(text.find("base_theme"), std::string::npos);
    EXPECT_EQ(text.find("date_format"), std::string::npos);
    // Font tables get their header even with nothing in them.
    EXPECT_NE(text.find("[ui.font_interface]\n\n[ui.font_groups]"), std::string::npos) << text;
    EXPECT_NE(text.find("[ui.font_message]\nfamily = \"monospace\"\nsize = 13.0\n"), std::string::npos);
    EXPECT_NE(text.find("[colors.dark]\n\n[colors.light]\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[spell]\nenabled = true\nas_you_type = true\nlanguages = []\ndictionary_dirs = []\n"),
              std::string::npos);
    // Records in declared order.
    std::size_t last = 0;
    // Each header must be found no earlier than the one before it; the header's brackets keep
    // [colors] from matching [colors.dark].
    for (const char* h : {"[ui]", "[spell]", "[storage]", "[sync]", "[colors]"}) {
        std::size_t at = text.find(h);
        ASSERT_NE(at, std::string::npos) << h;
        EXPECT_GE(at, last) << h;
        last = at;
    }
}

TEST(ConfigText, ReadingAHandWrittenFile) {
    Config c = parse_ok(testing::read_file(fs::path(RV_TEST_DATA) / "full.toml"));
    EXPECT_EQ(c.ui.theme, Theme::Dark);
    EXPECT_EQ(c.ui.font_interface.size, 14.1f);
    // Only the size is given in the file, so the family stays absent.
    EXPECT_EQ(c.ui.font_groups, (FontSpec{std::nullopt, 12.0f}));
    EXPECT_EQ(c.ui.font_message, FontSpec{});
    EXPECT_EQ(c.ui.time_format, std::optional<std::string>(""));
    EXPECT_EQ(c.colors.dark.base_edits.begin()->first, "accent");
    ASSERT_EQ(c.server.size(), 1u);
    std::vector<std::string> groups;
    for (const auto& [name, g] : c.server[0].group) groups.push_back(name);
    // The order comes from the map, which sorts by name, whatever order the file uses.
    EXPECT_EQ(groups, (std::vector<std::string>{"alt.test", "comp.lang.c", "misc.test"}));
    EXPECT_EQ(c.identity.size(), 2u);
    EXPECT_EQ(c.colors.base_theme.size(), 2u);
    EXPECT_EQ(c.colors.base_theme[1].mode, ColorMode::Dark);
}

// ---------------------------------------------------------------- load and save

TEST(ConfigFile, MissingFileGivesDefaults) {
    fs::path dir = temp_dir("missing");
    // Has to exist before load runs, so that the event is caught.
    testing::LogCapture log("rv_config");
    auto r = Config::load(dir / "ravlo.toml");
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->config, Config{});
    EXPECT_TRUE(r->warnings.empty());
    // Loading only reads; a missing file is not created with the defaults.
    EXPECT_FALSE(fs::exists(dir / "ravlo.toml"));
    // The whole captured text is compared, so a second event would fail the test too.
    EXPECT_EQ(log.text(), "info no config file; using defaults path=" + (dir / "ravlo.toml").string() + "\n");
}

TEST(ConfigFile, EmptyFileGivesDefaultsWithoutEvent) {
    fs::path dir = temp_dir("empty");
    testing::write_file(dir / "empty.toml", "");
    testing::write_file(dir / "comment.toml", std::string(config_header) + "\n");
    testing::LogCapture log("rv_config");
    for (const char* name : {"empty.toml", "comment.toml"}) {
        auto r = Config::load(dir / name);
        ASSERT_TRUE(r) << r.error().text();
        EXPECT_EQ(r->config, Config{});
    }
    // An existing file without settings is an ordinary file; the "using defaults" event is for a
    // missing one.
    EXPECT_EQ(log.text(), "");
}

TEST(ConfigFile, LoadErrors) {
    fs::path dir = temp_dir("errors");
    testing::write_file(dir / "bad.toml", "ui = 5\n");
    auto parse = Config::load(dir / "bad.toml");
    ASSERT_FALSE(parse);
    // The kind tells the caller which stage failed: Parse for text that was read but isn't good
    // settings, Io for a file that couldn't be read as text.
    EXPECT_TRUE(std::holds_alternative<ConfigError::Parse>(parse.error().kind));
    EXPECT_EQ(parse.error().text(), "could not parse " + (dir / "bad.toml").string() +
                                        ": TOML parse error at line 1, column 6\n  |\n1 | ui = 5\n  |      ^\n"
                                        "invalid type: integer `5`, expected struct UiConfig");

    // The byte E9 followed by a quote is not valid UTF-8. That counts as a reading fault, found
    // before the TOML reader could report a position.
    testing::write_file(dir / "latin1.toml", "[ui]\nsort = \"\xe9\"\n");
    auto io = Config::load(dir / "latin1.toml");
    ASSERT_FALSE(io);
    EXPECT_TRUE(std::holds_alternative<ConfigError::Io>(io.error().kind));
    EXPECT_TRUE(io.error().text().starts_with("could not read " + (dir / "latin1.toml").string() + ": "));

    // A folder exists, so it must not pass for a missing file and yield the defaults.
    auto folder = Config::load(dir);
    ASSERT_FALSE(folder);
    EXPECT_TRUE(std::holds_alternative<ConfigError::Io>(folder.error().kind));

    // This text parses, because an absent host is just an empty string; it is validation, run by
    // load after parsing, that refuses it.
    testing::write_file(dir / "invalid.toml", "[[server]]\nname = \"a\"\n");
    auto invalid = Config::load(dir / "invalid.toml");
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().text(), "invalid configuration: server 'a' has no host");
}

TEST(ConfigFile, SaveThenLoad) {
    fs::path dir = temp_dir("save");
    fs::path path = dir / "new" / "deeper" / "ravlo.toml";  // folders made by save
    Config c = full_config();
    ASSERT_TRUE(c.save(path));
    std::string text = testing::read_file(path);
    // The header line and a blank line come from save; to_toml itself starts at [ui].
    EXPECT_TRUE(text.starts_with("# Ravlo configuration. See PLAN.md \xc2\xa7" "5 for the format.\n\n[ui]\n")) << text;
    EXPECT_FALSE(fs::exists(dir / "new" / "deeper" / "ravlo.toml.tmp"));
    auto loaded = Config::load(path);
    ASSERT_TRUE(loaded) << loaded.error().text();
    EXPECT_EQ(loaded->config, c);
    ASSERT_TRUE(loaded->config.save(path));
    // Saving what was loaded gives an identical file, header included, so the header is not
    // doubled.
    EXPECT_EQ(testing::read_file(path), text);
}

TEST(ConfigFile, SaveRewritesAHandWrittenFile) {
    fs::path dir = temp_dir("rewrite");
    fs::copy_file(fs::path(RV_TEST_DATA) / "full.toml", dir / "ravlo.toml");
    auto loaded = Config::load(dir / "ravlo.toml");
    ASSERT_TRUE(loaded) << loaded.error().text();
    ASSERT_TRUE(loaded->config.save(dir / "ravlo.toml"));
    std::string text = testing::read_file(dir / "ravlo.toml");
    // The file is written from the Config alone, so comments in the old one are not carried over.
    EXPECT_EQ(text.find("hand-written"), std::string::npos);
    EXPECT_EQ(text.find("# the name"), std::string::npos);
    EXPECT_LT(text.find("[ui]"), text.find("[[identity]]"));
    EXPECT_LT(text.find("[[identity]]"), text.find("[[server]]"));
    // Group names are looked for with their quotes, which they need because of their dots.
    EXPECT_LT(text.find("\"alt.test\""), text.find("\"comp.lang.c\""));
    EXPECT_LT(text.find("\"comp.lang.c\""), text.find("\"misc.test\""));
    EXPECT_NE(text.find("compress = false"), std::string::npos);
    auto again = Config::load(dir / "ravlo.toml");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->config, loaded->config);
}

TEST(ConfigFile, TemporaryPath) {
    EXPECT_EQ(file_util::temporary_path("/a/ravlo.toml"), fs::path("/a/ravlo.toml.tmp"));
    // The extension is replaced, not added to: settings.cfg gives settings.toml.tmp, and a name
    // without an extension gets the same ending.
    EXPECT_EQ(file_util::temporary_path("/a/settings.cfg"), fs::path("/a/settings.toml.tmp"));
    EXPECT_EQ(file_util::temporary_path("/a/settings"), fs::path("/a/settings.toml.tmp"));
}

// Saving replaces the file the settings path names, never something a link
// planted at the temporary path leads to; keeps a linked settings file a
// link and the old file's permissions; removes a temporary file it could not
// write. The settings and the batches files share the one save.
TEST(ConfigFile, SaveReplacesOnlyTheSettingsFile) {
    using Save = std::function<bool(const fs::path&)>;
    // Both kinds of file go through one loop, so a change to the shared save is tried with each
    // writer.
    const std::pair<std::string, Save> savers[] = {
        {"ravlo.toml", [](const fs::path& p) { return Config{}.save(p).has_value(); }},
        {"batches.toml", [](const fs::path& p) { return Batches{}.save(p).has_value(); }},
    };
    for (const auto& [name, save] : savers) {
        SCOPED_TRACE(name);
        const fs::path dir = temp_dir("links");
        const fs::path file = dir / name;
        const fs::path tmp = file_util::temporary_path(file);

        // A link planted at the temporary path is replaced, not written through.
        testing::write_file(dir / "victim", "precious");
        fs::create_symlink(dir / "victim", tmp);
        ASSERT_TRUE(save(file));
        EXPECT_EQ(testing::read_file(dir / "victim"), "precious");
        // If the link had been opened for writing and then renamed, the settings path would now be
        // a link to the victim.
        EXPECT_FALSE(fs::is_symlink(file));
        // symlink_status looks at the entry itself. A plain exists follows links and would say
        // "no" for a link whose target is gone.
        EXPECT_FALSE(fs::exists(fs::symlink_status(tmp)));

        // A settings file that is a (relative) link stays one; the file it
        // names gets the new text, with its permissions.
        fs::create_directories(dir / "real");
        testing::write_file(dir / "real" / "kept.toml", "# old\n");
        // Owner-only access differs from what a new file gets under the usual umask, so the check
        // below shows that the old mode was carried over.
        fs::permissions(dir / "real" / "kept.toml", fs::perms::owner_read | fs::perms::owner_write);
        fs::remove(file);
        // The target is relative to the link's own folder, not to the working directory, and save
        // has to resolve it that way.
        fs::create_symlink(fs::path("real") / "kept.toml", file);
        ASSERT_TRUE(save(file));
        EXPECT_TRUE(fs::is_symlink(file));
        EXPECT_NE(testing::read_file(dir / "real" / "kept.toml"), "# old\n");
        EXPECT_EQ(fs::status(dir / "real" / "kept.toml").permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_FALSE(fs::exists(dir / "real" / tmp.filename()));

        // A write that fails (here past the file size limit) leaves the old
        // file and no temporary file.
        const std::string before = testing::read_file(file);
        struct rlimit old_limit{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
        // Going past the size limit raises SIGXFSZ, which ends the process by default. With the
        // signal ignored, the write returns an error that save can handle.
        const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old_limit;
        // Only the soft limit is lowered, since a process may raise that again up to the hard
        // limit. Four bytes is less than even the header line of the settings file needs.
        small.rlim_cur = 4;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        // The result is kept and checked only after the limit and the handler are restored,
        // because the limit holds for every file the process writes, including any test output.
        const bool saved = save(file);
        ::setrlimit(RLIMIT_FSIZE, &old_limit);
        std::signal(SIGXFSZ, old_handler);
        EXPECT_FALSE(saved);
        EXPECT_EQ(testing::read_file(file), before);
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "real" / tmp.filename())));
    }
}

TEST(ConfigFile, SaveFailures) {
    fs::path dir = temp_dir("fail");
    // A folder that cannot be made: a file stands where it should be.
    testing::write_file(dir / "file", "x");
    // The parent path is a regular file, so making the folders fails before there is anything to
    // write.
    auto r = Config{}.save(dir / "file" / "ravlo.toml");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "could not save " + (dir / "file" / "ravlo.toml").string() + ": Not a directory");

    // A folder that cannot be written (not for root, who may write anywhere).
    if (::geteuid() != 0) {
        fs::create_directories(dir / "ro");
        // Read and search are allowed but not write, so the folder can be entered while the
        // temporary file can't be created in it.
        fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
        auto ro = Config{}.save(dir / "ro" / "ravlo.toml");
        // Restored before the check, because a failed ASSERT returns at once and would leave the
        // folder read-only.
        fs::permissions(dir / "ro", fs::perms::owner_all);
        ASSERT_FALSE(ro);
        EXPECT_EQ(ro.error().text(), "could not save " + (dir / "ro" / "ravlo.toml").string() + ": Permission denied");
    }

    // A failed rename leaves the old entry whole and removes the temporary file.
    fs::create_directories(dir / "busy.toml" / "inside");
    // The temporary file can be written here; it is the rename that fails, as a file can't replace
    // a folder.
    auto busy = Config{}.save(dir / "busy.toml");
    ASSERT_FALSE(busy);
    EXPECT_TRUE(busy.error().text().starts_with("could not save " + (dir / "busy.toml").string() + ": "));
    EXPECT_TRUE(fs::is_directory(dir / "busy.toml" / "inside"));
    EXPECT_FALSE(fs::exists(dir / "busy.toml.tmp"));

    // Text that is not UTF-8 cannot be written as TOML: refused, nothing written.
    Config bad;
    // The byte FF occurs nowhere in valid UTF-8.
    bad.ui.sort = "\xff";
    auto lossy = bad.save(dir / "lossy.toml");
    ASSERT_FALSE(lossy);
    EXPECT_FALSE(fs::exists(dir / "lossy.toml"));
    Config bad_key;
    bad_key.server.resize(1);
    // Keys are checked as well as values: the bad byte here is in a group name, which becomes part
    // of a table header.
    bad_key.server[0].group["alt.\xe9"] = {};
    EXPECT_FALSE(bad_key.save(dir / "lossy.toml"));
    EXPECT_FALSE(fs::exists(dir / "lossy.toml"));
}

}  // namespace
}  // namespace rv
