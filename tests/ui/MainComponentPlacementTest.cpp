/*
 * Drives a real main window in a temporary home and pins three rules: how numbered names are
 * formed, where new nodes land on the canvas, and which UI scale is taken at start-up and how the
 * content's size follows it. Nodes arrive in two ways: through the window's own commands, which
 * choose a place, or through a fixture helper that puts them straight into project and canvas.
 * Distances are compared in world units, with the position read from the node and the size from
 * its canvas component.
 */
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

    // Bypasses the window's own add command, so name and position stay under the test's control.
    // The project takes ownership and the returned pointer only borrows; it is dead once the
    // project removes the node. The canvas comes second because it needs the node the project now
    // holds.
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
    // The canvas lets go of the node first: the project owns it, and removing it there would leave
    // a canvas component pointing at a dead node.
    main.getProject()->removeNode (first);
    EXPECT_EQ (main.getNumberedName ("Pattern"), "Pattern 2");

    addPattern ("Patterns");   // a longer name with the same start counts too
    EXPECT_EQ (main.getNumberedName ("Pattern"), "Pattern 3");
    // Nothing here added a mixer, yet the number is 2: the new project already holds one node
    // named "Mixer", and one existing name plus one gives 2.
    EXPECT_EQ (main.getNumberedName ("Mixer"), "Mixer 2");
}

TEST_F (MainComponentPlacementTest, NewNodesGoToAFreePlaceBesideTheSelectionOrAtTheViewsCentre)
{
    // The canvas gets its size from the window's layout; without one, the view's centre used below
    // would mean nothing.
    main.setSize (1400, 900);
    auto* canvas = main.getCanvas();
    ASSERT_FALSE (canvas->getLocalBounds().isEmpty());
    auto worldBox = [] (const zarpo::NodeComponent& c)
    {
        return juce::Rectangle<float> (c.getNode()->posX, c.getNode()->posY, (float) c.getWidth(), (float) c.getHeight());
    };
    auto expectRoomBetweenAllBoxes = [&]
    {
        const auto& boxes = canvas->getNodeComponents();
        for (size_t i = 0; i < boxes.size(); ++i)
            for (size_t j = i + 1; j < boxes.size(); ++j)
            {
                const auto a = worldBox (*boxes[i]), b = worldBox (*boxes[j]);
                // Growing one box by 39 leaves one unit of slack for a gap of 40: with a right
                // edge at 200, a neighbour at 240 passes (239 < 240) and one at 230 fails.
                EXPECT_FALSE (a.expanded (39.0f).intersects (b)) << boxes[i]->getNode()->name << " " << a.toString() << " and "
                                                                  << boxes[j]->getNode()->name << " " << b.toString();
            }
    };

    // Nothing selected: the first lands at the view's centre, the next ones around it.
    canvas->deselectAll();
    main.addPattern();
    const auto centre = canvas->screenToWorld (canvas->getLocalBounds().getCentre().toFloat());
    const auto first = worldBox (*canvas->findNodeComponentForNode (main.getProject()->getNodes().back().get()));
    EXPECT_LT (first.getCentre().getDistanceFrom (centre), 60.0f) << first.toString() << " " << centre.toString();
    for (int i = 0; i < 9; ++i)
    {
        // Clearing the selection in each round keeps the placement on the view's centre, whatever
        // the previous addition left selected.
        canvas->deselectAll();
        main.addRhythm();
    }
    expectRoomBetweenAllBoxes();

    // Beside the selection when that place is free, elsewhere near it when not.
    auto* selected = canvas->findNodeComponentForNode (addPattern ("Far Pattern"));
    selected->getNode()->posX = -2000.0f;
    selected->getNode()->posY = -1500.0f;
    canvas->selectNode (selected);
    const auto beside = worldBox (*selected);
    // The expected place is 40 units right of the selected box with the same top edge: for a width
    // of 200 it would be x = -2000 + 200 + 40 = -1760 and y = -1500.
    EXPECT_EQ (main.getNewNodePosition(), juce::Point<float> (beside.getRight() + 40.0f, beside.getY()));
    auto* blocker = addPattern ("Blocker");
    // The blocker takes exactly the preferred place, so the same question must now give another
    // answer, still less than 400 units from the selected box.
    blocker->posX = beside.getRight() + 40.0f;
    blocker->posY = beside.getY();
    canvas->selectNode (selected);
    const auto place = main.getNewNodePosition();
    EXPECT_NE (place, juce::Point<float> (beside.getRight() + 40.0f, beside.getY()));
    EXPECT_LT (place.getDistanceFrom (beside.getPosition()), 400.0f) << place.toString();
    for (int i = 0; i < 5; ++i)
    {
        canvas->selectNode (selected);
        main.addGenerator();
    }
    expectRoomBetweenAllBoxes();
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
    // The values are positional, and each refusal changes one condition of the accepted Wayland
    // case. A forced 4.0 is cut to 3.0; an empty optional means that no scale is applied.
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
    // The window doesn't own the content here, so the test clears it from the window before
    // deleting it.
    window.setContentNonOwned (owned, false);
    window.setSize (1600, 1000);
    struct Case
    {
        float asked, applied;
        bool identity;
        int width, height;
    };
    // The size is the window's divided by the applied scale: 1600 x 1000 at 3.0 gives 533 x 333,
    // and at 1.25 gives 1280 x 800. Asking for 4.0 is cut to 3.0 first.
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
