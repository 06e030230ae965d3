/*
 * Checks the font list against DejaVu Sans, a family expected on the machine, and against a name
 * that no font has.
 */
#include "platform/installed_fonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace rv::platform {
namespace {

// DejaVu (fonts-dejavu-core) is on every machine the tests run on.
TEST(InstalledFonts, ListsDejaVuOnceAndFindsItIgnoringCase) {
    InstalledFonts fonts;
    const auto& names = fonts.family_names();
    // The family has several faces, so a count of one shows that its name is not repeated for
    // each.
    EXPECT_EQ(std::ranges::count(names, "DejaVu Sans"), 1);
    auto faces = fonts.faces_of("dejavu sans");
    ASSERT_FALSE(faces.empty());
    // Other styles may be listed too, so every face is looked at.
    bool regular = false, bold = false;
    for (const auto& f : faces) {
        EXPECT_TRUE(std::filesystem::exists(f.file)) << f.file;
        if (f.slant == FontSlant::Upright && f.weight_min == 400) regular = true;
        if (f.slant == FontSlant::Upright && f.weight_min == 700) bold = true;
    }
    EXPECT_TRUE(regular);
    EXPECT_TRUE(bold);
    EXPECT_TRUE(fonts.faces_of("No Such Family 1234").empty());
}

}  // namespace
}  // namespace rv::platform
