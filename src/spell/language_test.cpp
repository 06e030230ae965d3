/*
 * Checks the steps from a locale or setting to a dictionary name, first separately and then
 * together. Two tables cover resolve_language and language_from_locale, which depend on their
 * arguments alone; the later tests set locale variables and a Config to check which source wins.
 */
#include "spell/language.h"

#include <gtest/gtest.h>

#include "base/testing.h"

namespace rv::spell {
namespace {

// Puts the four built-ins first, in the program's order, so en_US is both the first "en" match and
// the last resort. The /d/ paths serve as labels only; resolve_language reads just the names.
std::vector<DictionaryInfo> with_found(std::initializer_list<const char*> found) {
    std::vector<DictionaryInfo> list;
    for (const char* n : {"en_US", "en_GB", "en_CA", "en_AU"}) list.push_back({n, DictionaryInfo::BuiltIn{}});
    for (const char* n : found) {
        list.push_back({n, DictionaryInfo::Found{std::string("/d/") + n + ".aff", std::string("/d/") + n + ".dic"}});
    }
    return list;
}

TEST(ResolveLanguage, Table) {
    auto list = with_found({"de_DE_frami", "fr_FR"});
    struct Case {
        const char* language;
        const char* want;
    };
    // "de_AT" has no exact entry and takes the first "de" one, de_DE_frami. "FR_fr" ends at en_US
    // because its part "FR" differs from "fr", and so does the empty name, whose empty part
    // matches no entry.
    const Case cases[] = {
        {"en_GB", "en_GB"},  {"de_DE_frami", "de_DE_frami"}, {"de_AT", "de_DE_frami"},
        {"de", "de_DE_frami"}, {"en", "en_US"},             {"en_NZ", "en_US"},
        {"es", "en_US"},     {"", "en_US"},                  {"FR_fr", "en_US"},
        {"fr_CA", "fr_FR"},
    };
    for (const Case& c : cases) EXPECT_EQ(resolve_language(list, c.language), c.want) << c.language;
    EXPECT_EQ(resolve_language({}, "de_DE"), "en_US");
    EXPECT_EQ(resolve_language(with_found({}), "fr"), "en_US");
}

TEST(LanguageFromLocale, Table) {
    struct Case {
        std::optional<std::string_view> locale;
        const char* want;
    };
    // An empty locale stays empty, unlike a missing one, which gives en_US.
    const Case cases[] = {
        {"en-GB", "en_GB"},          {"de-DE", "de_DE"}, {"zh-Hans-CN", "zh_HANS"},
        {"fr", "fr"},                {"de_DE.UTF-8@euro", "de_DE"}, {std::nullopt, "en_US"},
        {"sr_RS@latin", "sr_RS"},    {"", ""},           {"EN-us", "en_US"},
    };
    for (const Case& c : cases) EXPECT_EQ(language_from_locale(c.locale), c.want) << c.locale.value_or("(none)");
}

TEST(DefaultLanguage, ReadsTheEnvironment) {
    testing::Env env;
    env.set("LC_ALL", std::nullopt);
    // Set but empty: it must be passed over so that LANG decides.
    env.set("LC_MESSAGES", "");
    env.set("LANG", "pt_BR.UTF-8");
    EXPECT_EQ(default_language(), "pt_BR");
    // LC_ALL outranks LANG, which still says pt_BR here, and the C locale counts as naming no
    // language. Passed on as a name it would have come out as "c".
    env.set("LC_ALL", "C.UTF-8");
    EXPECT_EQ(default_language(), "en_US");
    env.set("LC_ALL", std::nullopt);
    env.set("LANG", std::nullopt);
    EXPECT_EQ(default_language(), "en_US");
}

TEST(LanguageForPost, SettingsThenSystemThenResolved) {
    testing::Env env;
    env.set("LC_ALL", "de_AT.UTF-8");
    auto list = with_found({"de_DE_frami", "fr_FR"});

    Config config;
    Server server;
    server.name = "Home";
    server.group["fr.test"].spell_language = "fr_FR";
    // Gives the group an entry without a spell_language, so the lookup has to fall through to the
    // next source.
    server.group["uk.test"];
    config.server.push_back(server);

    // Nothing in the settings: the system's language, resolved.
    EXPECT_EQ(language_for_post(list, config, "Home", "uk.test"), "de_DE_frami");
    EXPECT_EQ(language_for_post(list, config, "Home", "fr.test"), "fr_FR");
    // From here the general language replaces the system's de_AT, also for a server and group the
    // settings do not know.
    config.spell.languages = {"en_GB"};
    EXPECT_EQ(language_for_post(list, config, "Home", "uk.test"), "en_GB");
    EXPECT_EQ(language_for_post(list, config, "Other", ""), "en_GB");
    config.spell.enabled = false;
    // Switching spell checking off beats even the group's own language.
    EXPECT_EQ(language_for_post(list, config, "Home", "fr.test"), std::nullopt);
}

}  // namespace
}  // namespace rv::spell
