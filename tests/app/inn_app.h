// The fixture of the application tests against the private INN server: an
// App with its real core in a temporary folder (testing::TestApp), driven
// like the window drives it, one update per frame, over groups the test
// makes and posts to on the server.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "app/test_app.h"
#include "reading/reading_support.h"

namespace rv::app_inn_test {

using namespace std::chrono_literals;
using reading_test::article_text;
using reading_test::unique;

class InnAppTest : public ::testing::Test, public testing::TestApp {
protected:
    // The server's answers take longer under load than the unit tests' own.
    InnAppTest() { patience = 30s; }

    // Makes the groups on the server and posts the articles (whole texts).
    void post(const std::vector<std::string>& groups, const std::vector<std::string>& articles) {
        for (const auto& group : groups) reading_test::new_group(group);
        reading_test::post(dir, articles);
    }

    // The server's settings under `name`, with the groups subscribed.
    static Server inn_server(std::string name, const std::vector<std::string>& groups) {
        std::map<std::string, GroupConfig> subscribed;
        for (const auto& group : groups) subscribed.emplace(group, reading_test::subscribed_group());
        return reading_test::inn_server_config(std::move(name), std::move(subscribed));
    }

    // Starts the App on `config`; the test stops when its core did not start.
    void start_app() {
        start();
        ASSERT_TRUE(app->core) << ::testing::PrintToString(app->notices);
    }

    // The usual start: the groups made and the articles posted on the
    // server, which the settings name "inn" with the groups subscribed, and
    // the App started on it.
    void start_on_inn(const std::vector<std::string>& groups, const std::vector<std::string>& articles) {
        post(groups, articles);
        config.server.push_back(inn_server("inn", groups));
        start_app();
    }
};

}  // namespace rv::app_inn_test
