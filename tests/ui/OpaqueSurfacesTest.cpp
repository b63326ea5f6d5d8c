#include "ui/MainComponent.h"

#include "support/TempHome.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

namespace zarpo
{
namespace
{
using namespace zarpo::testing;

/** Pixels of the image that are not fully covered, counted; the snapshot starts transparent. */
int uncoveredPixels (const juce::Image& image)
{
    int uncovered = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            uncovered += image.getPixelAt (x, y).getAlpha() < 255 ? 1 : 0;
    return uncovered;
}

struct OpaqueSurfacesTest : ::testing::Test
{
    ~OpaqueSurfacesTest() override { ZarpoLookAndFeel::resetThemeForTesting(); }

    TempHome home;
    ScopedLookAndFeel lookAndFeel;
};
} // namespace

// What says it is opaque is painted over by nothing behind it, so it must cover every pixel.
TEST_F (OpaqueSurfacesTest, TheCanvasIsOpaqueAndCoversItselfInEveryTheme)
{
    for (const auto& [name, id] : { std::pair { "dark", ThemeId::Dark }, std::pair { "light", ThemeId::Light },
                                    std::pair { "high-contrast", ThemeId::HighContrast }, std::pair { "midnight", ThemeId::Midnight } })
    {
        SCOPED_TRACE (name);
        ZarpoLookAndFeel::setActiveThemeById (id);
        NodeCanvas canvas { nullptr, nullptr };
        canvas.setSize (320, 200);
        EXPECT_TRUE (canvas.isOpaque());
        EXPECT_EQ (uncoveredPixels (snapshotOf (canvas)), 0);
    }
}

TEST_F (OpaqueSurfacesTest, TheMainComponentIsOpaqueAndCoversItself)
{
    MainComponent main;
    main.setSize (1400, 900);
    deliverPostedMessages();
    EXPECT_TRUE (main.isOpaque());
    EXPECT_TRUE (main.getCanvas()->isOpaque());
    EXPECT_EQ (uncoveredPixels (snapshotOf (main)), 0);
}
} // namespace zarpo
