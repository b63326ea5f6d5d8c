/*
 * Tests the two source cards that follow an audio node, an envelope follower and an audio
 * sidechain. The fixture supplies a node list and a meter lookup through SourcePanelDeps; a card
 * is built on a source from the fixture's matrix, then operated through its controls, and the
 * source is read back. The input-box rules are the same for both cards and run through one
 * template. The other tests cover knobs, layout, mode toggles and stored values beyond a control's
 * range.
 */
#include "engine/plugins/LevelMeasurer.h"
#include "modulation/AudioSidechainSource.h"
#include "modulation/EnvelopeFollowerSource.h"
#include "ui/glyphs/LiveScopeStrip.h"
#include "ui/modulation/AudioSidechainSourceCard.h"
#include "ui/modulation/EnvelopeFollowerSourceCard.h"
#include "ui/modulation/ModulationCardFixture.h"
#include "ui/modulation/SourceCardTestSupport.h"

#include <gtest/gtest.h>

namespace zarpo
{
using namespace zarpo::testing;

namespace
{
/** Two audio nodes: "a" with a level meter, "b" without one. */
struct AudioNodesFixture : ModulationCardFixture
{
    // Both callbacks capture this, so the fixture must stay at one address and outlive the card.
    // They read the members when called, so a test can still change nodes after construction.
    AudioNodesFixture()
    {
        deps.listAudioSourceNodes = [this] { return nodes; };
        // The return type is spelled out because the lambda returns either a meter's address or
        // nullptr.
        deps.getLevelMeasurer = [this] (const juce::String& id) -> engine::LevelMeasurer*
        {
            ++measurerQueries;
            return id == "a" ? &meterA : nullptr;
        };
    }

    // The order decides the item ids in the box: 1 is (none), 2 is "a" and 3 is "b".
    SourcePanelDeps::NodeList nodes = nodeList ({ { "a", "Bass" }, { "b", "Pad" } });
    SourcePanelDeps deps;
    // No node leads to meterElsewhere, so a source still attached to it was left alone by the
    // card.
    engine::LevelMeasurer meterA, meterElsewhere;
    int measurerQueries = 0;
};

/** Runs the same input-box cases over either audio card. */
template <typename Card, typename Source>
void checkInputBox (Source* (ModulationMatrix::*add) (const juce::String&))
{
    // One row: the state before the card is built, the choice made, and what the source must hold
    // afterwards.
    struct Case
    {
        const char* name;
        const char* storedId;
        bool startAttached, provider, listed;
        int chosenId;          // 0: the box reports its current choice again; -1: no choice
        const char* shownBefore;
        const char* idAfter;
        // A pointer to member, since the table exists before the fixture that each row creates.
        // Null means that the source must have no measurer.
        engine::LevelMeasurer AudioNodesFixture::*measurerAfter;
    };
    // In the second row the lookup would give meterA for "a", so finding meterElsewhere afterwards
    // proves that repeating a choice does no new lookup. Choosing (none) or a node without a meter
    // must detach, whereas a missing lookup leaves the old measurer in place.
    const Case cases[] = {
        { "no audio nodes: (none) only", "", false, true, false, 0, "(none)", "", nullptr },
        { "the same item again does not detach", "a", true, true, true, 0, "Bass", "a", &AudioNodesFixture::meterElsewhere },
        { "(none) stores an empty id and detaches", "a", true, true, true, 1, "Bass", "", nullptr },
        { "a node with a meter attaches", "", false, true, true, 2, "(none)", "a", &AudioNodesFixture::meterA },
        { "a node without a meter: id stored, detached", "a", true, true, true, 3, "Bass", "b", nullptr },
        { "a stale id shows (none) and keeps its measurer", "gone", true, true, true, -1, "(none)", "gone", &AudioNodesFixture::meterElsewhere },
        { "without the measurer provider only the id changes", "", true, false, true, 3, "(none)", "b", &AudioNodesFixture::meterElsewhere },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AudioNodesFixture f;
        if (! c.listed)
            f.nodes.clear();
        // The changes to the fixture and the source come before the card is built, so the card
        // starts from them.
        if (! c.provider)
            f.deps.getLevelMeasurer = nullptr;
        auto* source = (f.matrix.*add) ("In");
        source->inputNodeId = c.storedId;
        if (c.startAttached)
            source->attachToMeasurer (&f.meterElsewhere);
        // Declared after the fixture and so destroyed first, while the matrix and meters it was
        // given still exist.
        Card card (source, &f.matrix, f.deps);
        layOutCard (card);
        EXPECT_EQ (card.inputBox.getText(), c.shownBefore);
        EXPECT_EQ (card.inputBox.getNumItems(), c.listed ? 3 : 1);
        // Calls the handler directly, with the selection unchanged. A value of -1 skips both
        // branches and checks the effect of construction alone.
        if (c.chosenId == 0)
            card.inputBox.onChange();
        else if (c.chosenId > 0)
            choose (card.inputBox, c.chosenId);
        EXPECT_EQ (source->inputNodeId, c.idAfter);
        EXPECT_EQ (source->getMeasurer(), c.measurerAfter != nullptr ? &(f.*c.measurerAfter) : nullptr);
        EXPECT_FALSE (card.getScope().isBipolar());
    }
}
} // namespace

TEST (EnvelopeFollowerSourceCard, InputBoxChoosesTheFollowedNodeAndItsMeasurer)
{
    // The card type is named; the source type is deduced from the member function passed in.
    checkInputBox<EnvelopeFollowerSourceCard> (&ModulationMatrix::addEnvelopeFollower);
}

TEST (AudioSidechainSourceCard, InputBoxChoosesTheFollowedNodeAndItsMeasurer)
{
    checkInputBox<AudioSidechainSourceCard> (&ModulationMatrix::addAudioSidechain);
}

TEST (EnvelopeFollowerSourceCard, KnobsAndLayout)
{
    AudioNodesFixture f;
    auto* follower = f.matrix.addEnvelopeFollower ("Follow");
    // Set before the card exists, so the check after layout shows that building the knob does not
    // write its own limit back.
    follower->attackTime = 3.0f; // above the knob's 1 s: kept
    EnvelopeFollowerSourceCard card (follower, &f.matrix, f.deps);
    layOutCard (card);
    EXPECT_FLOAT_EQ (follower->attackTime.load(), 3.0f);
    turn (card.attackKnob.knob, 0.2);
    turn (card.releaseKnob.knob, 0.5);
    turn (card.sensitivityKnob.knob, 2.5);
    EXPECT_FLOAT_EQ (follower->attackTime.load(), 0.2f);
    EXPECT_FLOAT_EQ (follower->releaseTime.load(), 0.5f);
    EXPECT_FLOAT_EQ (follower->sensitivity.load(), 2.5f);
    EXPECT_EQ (card.attackKnob.knob.getTooltip(), "Attack");

    EXPECT_EQ (card.getDesiredHeight(), 146);
    EXPECT_EQ (card.inputLabel.getWidth(), 54);
    EXPECT_EQ (card.inputBox.getHeight(), 22);
    EXPECT_EQ (card.attackKnob.getY(), card.inputBox.getBottom() + 4);
    EXPECT_EQ (card.attackKnob.getHeight(), 46);
    // Integer division: 284 / 3 is 94, and 94 - 8 is 86.
    EXPECT_EQ (card.attackKnob.getWidth(), 284 / 3 - 8);
    EXPECT_EQ (card.sensitivityKnob.getRight(), card.inputBox.getRight() - 4);
}

TEST (AudioSidechainSourceCard, EnvAndGateTogglesSetTheMode)
{
    AudioNodesFixture f;
    auto* side = f.matrix.addAudioSidechain ("Side");
    AudioSidechainSourceCard card (side, &f.matrix, f.deps);
    layOutCard (card);
    struct Case { const char* name; GlyphToggle AudioSidechainSourceCard::*toggle; int mode; };
    // The second click on Gate must leave mode 1 set: the toggles choose a mode and do not switch
    // it off.
    for (const auto& c : { Case { "Gate", &AudioSidechainSourceCard::gateToggle, 1 }, Case { "Gate again", &AudioSidechainSourceCard::gateToggle, 1 },
                           Case { "Env", &AudioSidechainSourceCard::envToggle, 0 } })
    {
        SCOPED_TRACE (c.name);
        clickTile (card.*c.toggle);
        EXPECT_EQ (side->mode.load(), c.mode);
        EXPECT_EQ (card.gateToggle.isActive(), c.mode == 1);
        EXPECT_EQ (card.envToggle.isActive(), c.mode == 0);
    }
    EXPECT_EQ (card.envToggle.getWidth(), 40);
    EXPECT_EQ (card.thresholdKnob.getX(), card.gateToggle.getRight() + 2 + 4);
    EXPECT_EQ (card.adsrEditor.getHeight(), 80);
    turn (card.thresholdKnob.knob, -35.5);
    EXPECT_FLOAT_EQ (side->threshold.load(), -35.5f);
}

TEST (AudioSidechainSourceCard, StoredLongAttackShowsAtFiveSecondsAndStaysInTheSource)
{
    AudioNodesFixture f;
    auto* side = f.matrix.addAudioSidechain ("Side");
    side->attackTime = 8.0f;
    AudioSidechainSourceCard card (side, &f.matrix, f.deps);
    // The editor stops at 5 while the source keeps 8, so opening a card does not change the stored
    // sound.
    EXPECT_FLOAT_EQ (card.adsrEditor.getAttack(), 5.0f);
    EXPECT_FLOAT_EQ (side->attackTime.load(), 8.0f);
    // Stands in for a user's edit by calling the editor's callback; only now is the stored value
    // replaced.
    card.adsrEditor.onChange ("attack", 2.0f);
    EXPECT_FLOAT_EQ (side->attackTime.load(), 2.0f);
}
} // namespace zarpo
