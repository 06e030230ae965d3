/*
 * Pins the exact wording of text() for four errors, file failures in both directions included.
 */
#include "config/error.h"

#include <gtest/gtest.h>

namespace rv {
namespace {

TEST(ConfigError, Texts) {
    EXPECT_EQ(ConfigError(ConfigError::NoConfigDir{}).text(),
              "could not determine a configuration directory for this platform");
    EXPECT_EQ(ConfigError(ConfigError::Invalid{"a [[server]] has no name"}).text(),
              "invalid configuration: a [[server]] has no name");
    // Omitting the third initializer leaves saving false, which selects the read wording.
    ConfigError io = ConfigError::Io{"/x/ravlo.toml", std::make_error_code(std::errc::permission_denied)};
    // The part after the path is the standard library's message for the code.
    EXPECT_EQ(io.text(), "could not read /x/ravlo.toml: Permission denied");
    ConfigError save = ConfigError::Io{"/x/ravlo.toml", std::make_error_code(std::errc::permission_denied), true};
    EXPECT_EQ(save.text(), "could not save /x/ravlo.toml: Permission denied");
}

}  // namespace
}  // namespace rv
