// A group's docked panel: what the group holds, never over the group, and a double-click on a
// group low on the canvas still goes into it. Clicks reach whatever is on top at their point, as
// the display would hand them out.
#include "composition/Generator.h"
#include "composition/GroupInputNode.h"
#include "composition/GroupNode.h"
#include "composition/Pattern.h"
#include "ui/editors/GroupContentsPanel.h"
#include "ui/lookandfeel/Theme.h"
#include "ui/support/CanvasWindowTest.h"
#include "ui/support/ManualUiTime.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/TextContrast.h"
#include "ui/support/UiSnapshot.h"

namespace zarpo
{
namespace
{
using namespace zarpo::testing;

class GroupPanelTest : public CanvasWindowTest
{
protected:
    GroupPanelTest()
    {
        main.setSize (1400, 900);
        main.setVisible (true);   // so what is on top at a point can be found
        bass = add<Pattern> ("Bass Line", 200.0f, 200.0f);
        melody = add<Generator> ("Melody", 400.0f, 200.0f);
        melody->displayName = "Lead Tune";
        pin = add<GroupInputNode> ("Group In", 100.0f, 200.0f);
        group = add<GroupNode> ("Group 1");
        for (auto* member : { (CompositionNode*) bass, (CompositionNode*) melody, (CompositionNode*) pin })
        {
            member->groupId = group->id.toString();
            group->addChild (member->id.toString());
        }
        canvas.applyGroupVisibility();
        // The group's box sits at the bottom of the canvas.
        auto* box = canvas.findNodeComponentForNode (group);
        group->posX = 600.0f;
        group->posY = canvas.screenToWorld ({ 0.0f, (float) (canvas.getHeight() - box->getHeight() - 6) }).y;
        canvas.updateNodeTransforms();
    }

    ~GroupPanelTest() override { ZarpoLookAndFeel::resetThemeForTesting(); }

    /** The centre of the group's box, in the window. */
    juce::Point<float> groupCentre() const
    {
        auto* box = canvas.findNodeComponentForNode (group);
        return main.getLocalPoint (box, box->getLocalBounds().getCentre()).toFloat();
    }

    /** A press and release at the window's point, handed to what is on top there. */
    void clickAt (juce::Point<float> point, int clicks)
    {
        auto* under = main.getComponentAt (point.roundToInt());
        ASSERT_NE (under, nullptr);
        SyntheticMouse (*under).click (under->getLocalPoint (&main, point), juce::ModifierKeys::leftButtonModifier, clicks);
    }

    /** A first click, then the second one of a double-click a moment later at the same point. */
    void doubleClickAt (juce::Point<float> point)
    {
        clickAt (point, 1);
        clock.advance (150.0);
        clickAt (point, 2);
    }

    GroupContentsPanel* panel() const { return dynamic_cast<GroupContentsPanel*> (main.getCurrentEditor()); }
    bool inside() const { return canvas.getOpenGroupId() == group->id.toString(); }

    ManualUiTime clock;
    Pattern* bass = nullptr;
    Generator* melody = nullptr;
    GroupInputNode* pin = nullptr;
    GroupNode* group = nullptr;
};
} // namespace

TEST_F (GroupPanelTest, ADoubleClickGoesIntoAGroupLowOnTheCanvas)
{
    const auto point = groupCentre();
    ASSERT_TRUE (canvas.getBounds().contains (point.roundToInt()));

    doubleClickAt (point);

    EXPECT_TRUE (inside());
    EXPECT_EQ (main.getStatusText(), "Inside: Group 1");
    clock.advance (2000.0);
    EXPECT_EQ (main.getCurrentEditor(), nullptr) << "no panel of the group docks once inside it";
}

TEST_F (GroupPanelTest, ASingleClickDocksTheGroupsMembersBelowTheGroupNotOverIt)
{
    clickAt (groupCentre(), 1);
    EXPECT_EQ (canvas.getPrimarySelection(), canvas.findNodeComponentForNode (group));
    EXPECT_EQ (main.getStatusText(), "Editing: Group 1");
    clock.advance (juce::MouseEvent::getDoubleClickTimeout() + 100.0);

    ASSERT_NE (panel(), nullptr);
    EXPECT_EQ (panel()->getMemberNames(), juce::StringArray ({ "Bass Line", "Lead Tune" })) << "display names, no pins";
    EXPECT_EQ (panel()->getHeight(), panel()->getPreferredHeight());
    EXPECT_LE (panel()->getHeight(), NodeEditorPanel::headerHeight + 2 * GroupContentsPanel::rowHeight + 12);
    auto* box = canvas.findNodeComponentForNode (group);
    EXPECT_TRUE (canvas.getLocalBounds().contains (box->getBoundsInParent())) << "scrolled into view above the panel";

    // Looked at in every theme: the member names read on the panel.
    const std::pair<const char*, ThemeId> themes[] { { "dark", ThemeId::Dark }, { "light", ThemeId::Light },
                                                     { "high-contrast", ThemeId::HighContrast }, { "midnight", ThemeId::Midnight } };
    for (const auto& [name, id] : themes)
    {
        SCOPED_TRACE (name);
        main.applyTheme ((int) id);
        deliverPostedMessages();
        saveShot (snapshotOf (main), "GroupPanel", juce::String ("docked-") + name);
        const auto shot = magnifiedSnapshotOf (*panel(), 2);
        for (int row : { 0, 1 })
        {
            const auto reading = readText (shot, panel()->getRowBounds (row).withTrimmedLeft (20) * 2);
            EXPECT_GT (reading.inkPixels, 0);
            EXPECT_GE (reading.ratio, 4.5) << reading.text.toDisplayString (false) << " on " << reading.background.toDisplayString (false);
        }
    }

    // The group where it now is still takes a double-click.
    doubleClickAt (groupCentre());
    EXPECT_TRUE (inside());
}

TEST_F (GroupPanelTest, AClickOnAMemberGoesIntoTheGroupAtThatMember)
{
    clickAt (groupCentre(), 1);
    clock.advance (1000.0);
    ASSERT_NE (panel(), nullptr);
    const auto row = panel()->getRowBounds (1);
    clickAt (main.getLocalPoint (panel(), row.getCentre()).toFloat(), 1);
    deliverPostedMessages();

    EXPECT_TRUE (inside());
    ASSERT_NE (canvas.getPrimarySelection(), nullptr);
    EXPECT_EQ (canvas.getPrimarySelection()->getNode(), melody);
    EXPECT_EQ (main.getStatusText(), "Editing: Melody");
    ASSERT_NE (main.getCurrentEditor(), nullptr);
    EXPECT_EQ (main.getCurrentEditor()->node, melody);
}

TEST_F (GroupPanelTest, AnEmptyGroupSaysSoInOneRow)
{
    auto* empty = add<GroupNode> ("Group 2", 300.0f, 100.0f);
    canvas.selectNode (canvas.findNodeComponentForNode (empty));
    clock.advance (1000.0);
    ASSERT_NE (panel(), nullptr);
    EXPECT_TRUE (panel()->getMemberNames().isEmpty());
    EXPECT_EQ (panel()->getHeight(), NodeEditorPanel::headerHeight + GroupContentsPanel::rowHeight + 12);
    saveShot (snapshotOf (*panel()), "GroupPanel", "empty");
}
} // namespace zarpo
