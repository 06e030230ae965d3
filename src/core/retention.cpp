#include "core/retention.h"

namespace rv {

RetentionSettings RetentionSettings::from_config(const Config& config) {
    RetentionSettings settings;
    for (const Server& server : config.server) {
        for (const auto& [name, group] : server.group) {
            if (group.purge_after_days) {
                // Two servers of one name: the later one's value wins.
                settings.per_group.insert_or_assign(std::pair{server.name, name}, *group.purge_after_days);
            }
        }
    }
    settings.purge_after_days = config.storage.purge_after_days;
    settings.keep_flagged = config.storage.keep_flagged;
    return settings;
}

std::uint32_t RetentionSettings::days_for(std::string_view server, std::string_view group) const {
    // Heterogeneous lookup would need a pair of views; the copy is two short strings.
    auto it = per_group.find(std::pair<std::string, std::string>{server, group});
    return it == per_group.end() ? purge_after_days : it->second;
}

}  // namespace rv
