#include "graphics/Png.h"
#include "shell/resources/Resources.h"
#include "toolkit/Manifest.h"

#include "support/Printers.h"
#include "support/Scene.h"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

namespace {

using graphics::ARGB;

using testsupport::Colour;
using testsupport::kGreen;
using testsupport::kLightBlue;
using testsupport::kWhite;

TEST(Manifest, TheProgramsOwnManifestAsksForThemedControlsAsInvoker) {
    const toolkit::Manifest m = toolkit::parseManifest(resources::manifest());
    EXPECT_TRUE(m.commonControls6);
    EXPECT_EQ(m.executionLevel, "asInvoker");
    EXPECT_FALSE(m.uiAccess);
}

TEST(Icon, CarriesThreeSizesOfTheTwoCirclesOnWhite) {
    const auto icons = resources::icons();
    ASSERT_EQ(icons.size(), 3u);
    const int sizes[] = {16, 32, 48};
    for (std::size_t i = 0; i < icons.size(); ++i) {
        const graphics::Surface& icon = icons[i];
        const int n = sizes[i];
        SCOPED_TRACE(n);
        ASSERT_EQ(icon.size(), (graphics::SizeI{n, n}));
        const int mid = n / 2;
        // Left crescent light blue, the lens and the right circle green (green lies on top),
        // white above the circles, the rounded corners (almost) transparent.
        EXPECT_EQ(Colour{icon.pixel(n / 4, mid)}, Colour{kLightBlue});
        EXPECT_EQ(Colour{icon.pixel(mid, mid)}, Colour{kGreen});
        EXPECT_EQ(Colour{icon.pixel(n * 11 / 16, mid)}, Colour{kGreen});
        EXPECT_EQ(Colour{icon.pixel(mid, n * 3 / 16)}, Colour{kWhite});
        EXPECT_LT(graphics::alphaOf(icon.pixel(0, 0)), 0x20);
        EXPECT_LT(graphics::alphaOf(icon.pixel(n - 1, n - 1)), 0x20);
        // Anti-aliased: some opaque pixels are neither of the artwork's flat colours.
        int blended = 0;
        for (const ARGB p : icon.pixels())
            blended += graphics::alphaOf(p) == 0xFF && p != kLightBlue && p != kGreen && p != kWhite &&
                       p != 0xFF9A9A9A;
        EXPECT_GT(blended, n / 2);
    }
}

TEST(Icon, TheWindowsIconIsThePictureTheIconThemeGets) {
    // The window carries raw pixels and the theme PNGs of the same drawing: they must not drift.
    const auto icons = resources::icons();
    ASSERT_EQ(icons.size(), 3u);
    for (const graphics::Surface& icon : icons) {
        const std::string path = std::string(REGION_DEMO_ICON_DIR) + "/region-demo-" + std::to_string(icon.width()) + ".png";
        SCOPED_TRACE(path);
        std::string error;
        const auto themed = graphics::readPngFile(path, &error);
        ASSERT_TRUE(themed) << error;
        ASSERT_EQ(themed->size(), icon.size());
        EXPECT_TRUE(std::equal(icon.pixels().begin(), icon.pixels().end(), themed->pixels().begin()));
    }
}

} // namespace
