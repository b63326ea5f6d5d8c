#include "ui/MainComponent.h"

#include "composition/Pattern.h"
#include "core/ZarpoProject.h"
#include "support/TempHome.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/canvas/NodeComponent.h"
#include "ui/support/ScopedLookAndFeel.h"

#include <gtest/gtest.h>

using zarpo::MainComponent;

namespace
{
class MainComponentPlacementTest : public ::testing::Test
{
protected:
    zarpo::testing::TempHome home;
    zarpo::testing::ScopedLookAndFeel lookAndFeel;
    MainComponent main;

    zarpo::CompositionNode* addPattern (const juce::String& name)
    {
        auto pattern = std::make_unique<zarpo::Pattern>();
        pattern->name = name;
        auto* node = main.getProject()->addNode (std::move (pattern));
        main.getCanvas()->addNode (node);
        return node;
    }
};
} // namespace

TEST_F (MainComponentPlacementTest, NumberedNamesCountTheNamesThatExist)
{
    EXPECT_EQ (main.getNumberedName ("Pattern"), "Pattern 1");
    auto* first = addPattern (main.getNumberedName ("Pattern"));
    addPattern (main.getNumberedName ("Pattern"));
    EXPECT_EQ (main.getProject()->getNodes().back()->name, "Pattern 2");

    // With Pattern 1 gone and Pattern 2 left, the next is Pattern 2 again: names may repeat.
    main.getCanvas()->removeNode (first);
    main.getProject()->removeNode (first);
    EXPECT_EQ (main.getNumberedName ("Pattern"), "Pattern 2");

    addPattern ("Patterns");   // a longer name with the same start counts too
    EXPECT_EQ (main.getNumberedName ("Pattern"), "Pattern 3");
    EXPECT_EQ (main.getNumberedName ("Mixer"), "Mixer 2");
}

TEST_F (MainComponentPlacementTest, NewNodesStepDownTheCanvasOrSitBesideTheSelection)
{
    for (int i = 1; i < 9; ++i)
        addPattern ("Pattern " + juce::String (i));
    ASSERT_EQ (main.getProject()->getNodes().size(), 9u);   // the Mixer and eight patterns
    EXPECT_EQ (main.getNewNodePosition(), juce::Point<float> (280.0f, 330.0f));

    auto* selected = main.getCanvas()->getNodeComponents().back().get();
    main.getCanvas()->selectNode (selected);
    const auto b = selected->getBounds();
    EXPECT_EQ (main.getNewNodePosition(), juce::Point<float> ((float) b.getRight() + 40.0f, (float) b.getY()));
}

TEST_F (MainComponentPlacementTest, TheStartUpScaleOnLinux)
{
    struct Case
    {
        const char* name;
        MainComponent::StartupScale in;
        std::optional<float> applied;
    };
    using S = MainComponent::StartupScale;
    const Case cases[] = {
        { "ZARPO_SCALE", S { 1.5f, true, false, 1.0f, false, 1.0f }, 1.5f },
        { "ZARPO_SCALE 3", S { 3.0f, true, false, 1.0f, false, 1.0f }, 3.0f },
        { "ZARPO_SCALE beyond the limit", S { 4.0f, true, false, 1.0f, false, 1.0f }, 3.0f },
        { "Wayland HiDPI fallback", S { 2.0f, false, true, 1.0f, false, 1.0f }, 2.0f },
        { "the display scales already", S { 2.0f, false, true, 2.0f, false, 1.0f }, std::nullopt },
        { "not Wayland", S { 2.0f, false, false, 1.0f, false, 1.0f }, std::nullopt },
        { "the user chose a scale", S { 2.0f, false, true, 1.0f, true, 1.0f }, std::nullopt },
        { "a scale is in force", S { 2.0f, false, true, 1.0f, false, 1.25f }, std::nullopt },
        { "content scale 1", S { 1.0f, false, true, 1.0f, false, 1.0f }, std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (MainComponent::initialLinuxUIScaleFor (c.in), c.applied);
    }
}

TEST_F (MainComponentPlacementTest, AScaleKeepsTheWindowFilled)
{
    auto* owned = new MainComponent();
    juce::ResizableWindow window ("Zarpo", juce::Colours::black, false);
    window.setContentNonOwned (owned, false);
    window.setSize (1600, 1000);
    struct Case
    {
        float asked, applied;
        bool identity;
        int width, height;
    };
    const Case cases[] = { { 4.0f, 3.0f, false, 533, 333 }, { 2.0f, 2.0f, false, 800, 500 }, { 1.005f, 1.005f, true, 1592, 995 }, { 1.25f, 1.25f, false, 1280, 800 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.asked);
        owned->setUIScale (c.asked, true);
        EXPECT_FLOAT_EQ (owned->getUIScale(), c.applied);
        EXPECT_EQ (owned->getTransform().isIdentity(), c.identity);
        EXPECT_EQ (owned->getWidth(), c.width);
        EXPECT_EQ (owned->getHeight(), c.height);
    }
    window.clearContentComponent();
    delete owned;
}
