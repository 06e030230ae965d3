/*
 * Chooses the dictionary for a new post by turning settings or the system locale into a language
 * name and matching that against the listed dictionaries. language_for_post takes the configured
 * language if there is one, otherwise default_language, and passes either through
 * resolve_language. The locale path normalises separators and case first, because the matching is
 * case-sensitive.
 */
#include "spell/language.h"

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/text.h"
#include "platform/user_locale.h"

namespace rv::spell {

namespace {

// Without a "_", find gives npos and substr returns the whole name, so "de" and "de_AT" both yield
// "de".
std::string_view language_part(std::string_view name) { return name.substr(0, name.find('_')); }

std::string to_upper(std::string_view s) {
    // Full Unicode upper-case mapping, root locale.
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    u.toUpper(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

}  // namespace

std::optional<std::string> language_for_post(const std::vector<DictionaryInfo>& dictionaries, const Config& config,
                                             std::string_view server_name, std::string_view group_name) {
    if (!config.spell.enabled) return std::nullopt;
    std::optional<std::string> language = config.spell_language_for(server_name, group_name);
    return resolve_language(dictionaries, language ? *language : default_language());
}

std::string resolve_language(const std::vector<DictionaryInfo>& dictionaries, std::string_view language) {
    for (const DictionaryInfo& d : dictionaries) {
        if (d.name == language) return d.name;
    }
    std::string_view part = language_part(language);
    // Runs only after the exact pass has failed for the whole list, so an exact name later in the
    // list beats an earlier one that shares just the language part.
    for (const DictionaryInfo& d : dictionaries) {
        if (language_part(d.name) == part) return d.name;
    }
    if (!dictionaries.empty()) return dictionaries.front().name;
    return "en_US";
}

std::string language_from_locale(std::optional<std::string_view> locale) {
    if (!locale) return "en_US";
    // Cuts the encoding and modifier: "de_DE.UTF-8@euro" becomes "de_DE". With neither sign
    // present the whole name is kept.
    std::string rest(locale->substr(0, locale->find_first_of(".@")));
    std::replace(rest.begin(), rest.end(), '-', '_');
    std::size_t cut = rest.find('_');
    if (cut == std::string::npos) return text::to_lower(rest);
    std::string_view second = std::string_view(rest).substr(cut + 1);
    // Keeps only the second part: "zh_Hans_CN" has cut = 2, second becomes "Hans", and the result
    // is "zh_HANS".
    second = second.substr(0, second.find('_'));
    return text::to_lower(rest.substr(0, cut)) + "_" + to_upper(second);
}

std::string default_language() {
    std::optional<std::string> locale = user_locale::language_name();
    if (!locale) return language_from_locale(std::nullopt);
    return language_from_locale(*locale);
}

}  // namespace rv::spell
