// The spelling dictionary a new post starts with.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "spell/dictionaries.h"

namespace rv::spell {

// The dictionary for a new post in a group of a server: none when spell
// checking is off; else the language the settings give (group, identity,
// first general language) or the system's, resolved to a listed dictionary.
std::optional<std::string> language_for_post(const std::vector<DictionaryInfo>& dictionaries, const Config& config,
                                             std::string_view server_name, std::string_view group_name);

// A listed dictionary for a language name: the exact name, else the first
// with the same language part (before the first "_"), else the first one;
// "en_US" for an empty list.
std::string resolve_language(const std::vector<DictionaryInfo>& dictionaries, std::string_view language);

// A dictionary name made from the operating system's locale ("en_US" when
// it names none).
std::string default_language();

// The dictionary name for a locale name such as "en-GB", "zh-Hans-CN" or
// "de_DE.UTF-8@euro"; "en_US" for none.
std::string language_from_locale(std::optional<std::string_view> locale);

}  // namespace rv::spell
