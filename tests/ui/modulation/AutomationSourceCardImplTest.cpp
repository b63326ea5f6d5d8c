/*
 * Lays out an automation card built on a source from the fixture's matrix and pins its geometry:
 * the lane panel is bound to that same source and takes the body from the name label down, while
 * the scope stays hidden.
 */
#include "ui/modulation/AutomationSourceCardImpl.h"

#include "modulation/AutomationSource.h"
#include "ui/arrangement/AutomationLanePanel.h"
#include "ui/glyphs/LiveScopeStrip.h"
#include "ui/modulation/ModulationCardFixture.h"
#include "ui/modulation/SourceCardTestSupport.h"

#include <gtest/gtest.h>

namespace zarpo
{
using namespace zarpo::testing;

TEST (AutomationSourceCardImpl, LanePanelFillsTheWholeBodyWithoutAScope)
{
    ModulationCardFixture f;
    auto* automation = f.matrix.addAutomation ("Auto");
    AutomationSourceCardImpl card (automation, &f.matrix);
    layOutCard (card);
    EXPECT_EQ (card.getDesiredHeight(), 162);
    ASSERT_NE (card.lanePanel, nullptr);
    EXPECT_EQ (card.lanePanel->getSource(), automation);
    // Only a lower bound, because the exact height follows from the top and bottom edges checked
    // below.
    EXPECT_GE (card.lanePanel->getHeight(), 120);
    EXPECT_EQ (card.lanePanel->getBottom(), card.getHeight() - 6); // down to the frame's margin
    EXPECT_EQ (card.lanePanel->getWidth(), 284);
    EXPECT_EQ (card.lanePanel->getY(), card.nameLabel.getBottom());
    EXPECT_FALSE (card.getScope().isVisible());
}
} // namespace zarpo
