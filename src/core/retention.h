// How many days the core keeps each group's articles, and whether flagged
// articles survive every purge. 0 days means keep forever; the callers
// interpret it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "config/config.h"

namespace rv {

struct RetentionSettings {
    // (server name, group name) -> days, for every group that sets its own.
    std::map<std::pair<std::string, std::string>, std::uint32_t> per_group;
    std::uint32_t purge_after_days = 14;
    bool keep_flagged = true;

    bool operator==(const RetentionSettings&) const = default;

    static RetentionSettings from_config(const Config& config);

    // The group's own value when set (names compared exactly), else the default.
    std::uint32_t days_for(std::string_view server, std::string_view group) const;
};

}  // namespace rv
