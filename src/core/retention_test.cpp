/*
 * Builds Config values in memory, turns them into RetentionSettings with from_config and checks
 * what days_for answers for pairs of server and group. Both halves are tested together: which
 * group entries are taken over, and when a lookup falls back to the storage default. No message
 * base is opened.
 */
#include "core/retention.h"

#include <gtest/gtest.h>

namespace rv {
namespace {

Server server_with(std::string name, std::map<std::string, GroupConfig> groups) {
    Server s;
    s.name = std::move(name);
    s.host = "news.example";
    s.group = std::move(groups);
    return s;
}

// Passing nullopt gives a group that is configured but has no value of its own. That differs from
// 0, which is a value and must win over the default.
GroupConfig days(std::optional<std::uint32_t> d) {
    GroupConfig g;
    g.purge_after_days = d;
    return g;
}

TEST(Retention, LooksUpGroupsThroughServerAndGroupSettings) {
    Config config;
    config.storage.purge_after_days = 14;
    config.storage.keep_flagged = false;
    config.server.push_back(server_with("alpha", {{"alt.forever", days(0)},
                                                  {"alt.own", days(3)},
                                                  {"alt.plain", days(std::nullopt)}}));
    config.server.push_back(server_with("beta", {{"alt.other", days(30)}}));
    // A later server of the same name overrides the earlier one's entry.
    config.server.push_back(server_with("alpha", {{"alt.own", days(5)}}));

    RetentionSettings r = RetentionSettings::from_config(config);
    EXPECT_FALSE(r.keep_flagged);
    EXPECT_EQ(r.purge_after_days, 14u);
    // Five group entries go in and three remain: alt.plain has no value to store, and the second
    // alpha/alt.own replaces the first under the same key.
    EXPECT_EQ(r.per_group.size(), 3u);

    struct Case {
        const char* server;
        const char* group;
        std::uint32_t days;
    };
    const Case cases[] = {
        {"alpha", "alt.forever", 0},   // 0 is stored like any value: keep forever
        {"alpha", "alt.own", 5},       // the later duplicate wins
        {"alpha", "alt.plain", 14},    // no own value: the default
        {"alpha", "alt.other", 14},    // another server's entry does not apply
        {"beta", "alt.other", 30},
        {"beta", "alt.own", 14},
        {"Alpha", "alt.own", 14},      // names compare exactly
        {"alpha", "ALT.OWN", 14},
        {"gamma", "alt.own", 14},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(r.days_for(c.server, c.group), c.days) << c.server << " " << c.group;
    }
}

TEST(Retention, NoServersGiveTheDefaultEverywhere) {
    Config config;
    config.storage.purge_after_days = 7;
    RetentionSettings r = RetentionSettings::from_config(config);
    EXPECT_TRUE(r.per_group.empty());
    // Nothing above sets keep_flagged, so this checks the value a fresh Config brings along.
    EXPECT_TRUE(r.keep_flagged);
    EXPECT_EQ(r.days_for("any", "group"), 7u);
}

}  // namespace
}  // namespace rv
