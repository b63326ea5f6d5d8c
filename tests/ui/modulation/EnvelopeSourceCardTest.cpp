/*
 * Checks that an envelope card mirrors its source and writes user edits back. The trigger box is
 * filled from a node list that the dependencies supply, and the shape editor reports each stage by
 * name. The tests set up the source first, then build the card, and call refreshFromSource when
 * something changes behind its back. What the card shows may differ from what the source stores,
 * and showing it must not alter the stored value.
 */
#include "ui/modulation/EnvelopeSourceCard.h"

#include "modulation/EnvelopeSource.h"
#include "ui/glyphs/LiveScopeStrip.h"
#include "ui/modulation/ModulationCardFixture.h"
#include "ui/modulation/SourceCardTestSupport.h"

#include <gtest/gtest.h>

namespace zarpo
{
using namespace zarpo::testing;

namespace
{
// The list callback reads nodes afresh on every call, so a test can edit the list after building a
// card. It captures this, so the fixture has to outlive the card.
struct EnvelopeFixture : ModulationCardFixture
{
    EnvelopeFixture()
    {
        envelope = matrix.addEnvelope ("Envelope");
        deps.listNoteSourceNodes = [this] { return nodes; };
    }

    SourcePanelDeps::NodeList nodes = nodeList ({ { "n1", "Bass" }, { "n2", "Lead" } });
    SourcePanelDeps deps;
    EnvelopeSource* envelope = nullptr;
};
} // namespace

TEST (EnvelopeSourceCard, TriggerBoxSelectsTheTriggerNodeAndStoresTheChoice)
{
    EnvelopeFixture f;
    f.envelope->triggerNodeId = "n2";
    EnvelopeSourceCard card (f.envelope, &f.matrix, f.deps);
    // Item ids run one ahead of the node index, with (none) in front: (none) is 1, Bass 2 and Lead
    // 3.
    EXPECT_EQ (card.triggerBox.getNumItems(), 3);
    EXPECT_EQ (card.triggerBox.getItemText (0), "(none)");
    EXPECT_EQ (card.triggerBox.getText(), "Lead");
    EXPECT_EQ (card.triggerBox.getSelectedId(), 3);

    choose (card.triggerBox, 2);
    EXPECT_EQ (f.envelope->triggerNodeId, "n1");
    choose (card.triggerBox, 1);
    EXPECT_EQ (f.envelope->triggerNodeId, "");
}

TEST (EnvelopeSourceCard, GoneTriggerNodeShowsNoneAfterARefreshWhileTheSourceKeepsIt)
{
    EnvelopeFixture f;
    f.envelope->triggerNodeId = "n2";
    EnvelopeSourceCard card (f.envelope, &f.matrix, f.deps);
    // Drops Lead, the node the source still names. The refresh falls back to (none) on screen
    // without storing that choice.
    f.nodes.remove (1);
    card.refreshFromSource();
    EXPECT_EQ (card.triggerBox.getText(), "(none)");
    EXPECT_EQ (card.triggerBox.getNumItems(), 2);
    EXPECT_EQ (f.envelope->triggerNodeId, "n2");
}

TEST (EnvelopeSourceCard, TriggerListEdges)
{
    struct Case { const char* name; SourcePanelDeps::NodeList nodes; bool provider; const char* shown; int items; };
    // With a repeated id both entries stay in the list, so (none) plus two makes 3 items, and the
    // selection lands on the later one.
    const Case cases[] = {
        { "no provider: (none) alone", nodeList ({ { "n1", "Bass" } }), false, "(none)", 1 },
        { "repeated id: the last match", nodeList ({ { "n1", "First" }, { "n1", "Second" } }), true, "Second", 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EnvelopeFixture f;
        f.nodes = c.nodes;
        // Must happen before the card is built, because nothing refreshes it afterwards.
        if (! c.provider)
            f.deps.listNoteSourceNodes = nullptr;
        f.envelope->triggerNodeId = "n1";
        EnvelopeSourceCard card (f.envelope, &f.matrix, f.deps);
        EXPECT_EQ (card.triggerBox.getText(), c.shown);
        EXPECT_EQ (card.triggerBox.getNumItems(), c.items);
    }
}

TEST (EnvelopeSourceCard, ShapeEditorTakesTimesUpToTenSecondsAndWritesEachStage)
{
    EnvelopeFixture f;
    f.envelope->attackTime = 8.0f;
    f.envelope->releaseTime = 12.0f;
    EnvelopeSourceCard card (f.envelope, &f.matrix, f.deps);
    layOutCard (card);
    EXPECT_FLOAT_EQ (card.shapeEditor.getAttack(), 8.0f);
    EXPECT_FLOAT_EQ (card.shapeEditor.getRelease(), 10.0f);
    EXPECT_FLOAT_EQ (f.envelope->releaseTime.load(), 12.0f); // shown clamped, not written back
    EXPECT_FALSE (card.getScope().isBipolar());
    EXPECT_EQ (card.shapeEditor.getTooltip(), "Drag the four points to set Attack, Decay, Sustain, Release");

    // Calls the editor's callback directly instead of dragging points. The last name matches no
    // stage, and only now does an edit replace the stored release of 12.
    for (const auto* stage : { "attack", "decay", "sustain", "release", "other" })
        card.shapeEditor.onChange (stage, 0.42f);
    EXPECT_FLOAT_EQ (f.envelope->attackTime.load(), 0.42f);
    EXPECT_FLOAT_EQ (f.envelope->decayTime.load(), 0.42f);
    EXPECT_FLOAT_EQ (f.envelope->sustainLevel.load(), 0.42f);
    EXPECT_FLOAT_EQ (f.envelope->releaseTime.load(), 0.42f);

    EXPECT_EQ (card.shapeEditor.getHeight(), 110);
    EXPECT_EQ (card.triggerLabel.getWidth(), 54);
    EXPECT_EQ (card.triggerBox.getY(), card.shapeEditor.getBottom() + 4);
}
} // namespace zarpo
