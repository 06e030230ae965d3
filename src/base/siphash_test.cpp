/*
 * Checks the keyed hash against fixed results, and that either key half affects it.
 */
#include "base/siphash.h"

#include <gtest/gtest.h>

#include <string>

namespace rv {
namespace {

TEST(SipHash13, KnownVectors) {
    EXPECT_EQ(siphash::hash13({0, 0}, ""), 0xd1fba762150c532cULL);
    std::string bytes;
    // Twenty bytes cover both paths: two whole blocks and a four-byte tail.
    for (int i = 0; i < 20; ++i) bytes.push_back(static_cast<char>(i));
    EXPECT_EQ(siphash::hash13({0, 0}, bytes), 0x639e355ae68c0100ULL);
}

TEST(SipHash13, KeyChangesResultAndRandomKeysDiffer) {
    EXPECT_NE(siphash::hash13({1, 0}, "abc"), siphash::hash13({0, 0}, "abc"));
    EXPECT_NE(siphash::hash13({0, 1}, "abc"), siphash::hash13({0, 0}, "abc"));
    const auto a = siphash::random_key();
    const auto b = siphash::random_key();
    // Fails only if both halves match.
    EXPECT_FALSE(a.k0 == b.k0 && a.k1 == b.k1);
}

}  // namespace
}  // namespace rv
