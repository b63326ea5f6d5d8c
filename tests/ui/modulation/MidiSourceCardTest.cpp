/*
 * Checks a MIDI card's mode tiles, channel box, status line and learn button against its source.
 * Here learning is a flag on the source itself, and the matrix, on receiving a controller message,
 * hands it to a learning source or else to the matching listeners. Clicks write to the source at
 * once, but the status line is brought up to date by refreshFromSource, so the tests check it
 * before and after that call.
 */
#include "ui/modulation/MidiSourceCard.h"

#include "modulation/MidiSource.h"
#include "ui/glyphs/LiveScopeStrip.h"
#include "ui/modulation/ModulationCardFixture.h"
#include "ui/modulation/SourceCardTestSupport.h"

#include <gtest/gtest.h>

namespace zarpo
{
using namespace zarpo::testing;

namespace
{
struct MidiFixture : ModulationCardFixture
{
    // Adds a source to the matrix and returns the matrix's pointer. A controller number of -1
    // means that none has been learned, and the order of calls becomes the source order that
    // matters for learning.
    MidiSource* addMidi (MidiSource::Mode mode, int cc = -1)
    {
        auto* m = matrix.addMidi ("MIDI");
        m->setMode (mode);
        m->setCCNumber (cc);
        return m;
    }
    std::unique_ptr<MidiSourceCard> makeCard (MidiSource* m)
    {
        auto card = std::make_unique<MidiSourceCard> (m, &matrix, SourcePanelDeps {});
        layOutCard (*card);
        return card;
    }
};
} // namespace

TEST (MidiSourceCard, ModeToggleSetsTheModeAndTheStatusFollowsOnRefresh)
{
    MidiFixture f;
    auto* midi = f.addMidi (MidiSource::Mode::CC);
    midi->setChannel (4);
    auto card = f.makeCard (midi);
    EXPECT_EQ (card->statusLabel.getText(), "(unlearned  -  click Learn)");
    EXPECT_FALSE (card->getScope().isBipolar());

    clickTile (*card->modeToggles[2]);
    EXPECT_EQ (midi->getMode(), MidiSource::Mode::Aftertouch);
    // Tile index and mode number agree, so exactly the clicked tile may be lit.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (card->modeToggles[k]->isActive(), k == 2);
    EXPECT_EQ (card->statusLabel.getText(), "(unlearned  -  click Learn)"); // a click leaves the line
    card->refreshFromSource();
    EXPECT_EQ (card->statusLabel.getText(), "Channel pressure");
    EXPECT_EQ (card->channelBox.getText(), "Ch 4");
    EXPECT_EQ (midi->channel.load(), 4);
}

TEST (MidiSourceCard, StatusTexts)
{
    struct Case { int mode, cc; const char* text; };
    // The controller number counts only in mode 0: the 74 in mode 1 and the 5 in mode 3 must not
    // show up in the text.
    for (const auto& c : { Case { 0, -1, "(unlearned  -  click Learn)" }, Case { 0, 74, "CC 74" }, Case { 1, 74, "Note velocity" },
                           Case { 2, -1, "Channel pressure" }, Case { 3, 5, "Pitch wheel" } })
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (MidiSourceCard::statusText (c.mode, c.cc), c.text);
    }
}

TEST (MidiSourceCard, ChannelBoxShowsAndStoresTheFilter)
{
    struct Case { const char* name; int stored; const char* shown; int chosenId; int channelAfter; };
    // Id 1 is Omni, stored as -1, and channel n has id n + 1, so id 11 stores 10. Omni and sixteen
    // channels make 17 items.
    const Case cases[] = {
        { "stored 5 shows Ch 5; channel 10 chosen", 5, "Ch 5", 11, 10 },
        { "stored -1 shows Omni; Omni chosen after Ch 1", -1, "Omni", 1, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MidiFixture f;
        auto* midi = f.addMidi (MidiSource::Mode::CC, 7);
        midi->setChannel (c.stored);
        auto card = f.makeCard (midi);
        EXPECT_EQ (card->channelBox.getText(), c.shown);
        EXPECT_EQ (card->channelBox.getNumItems(), 17);
        // Omni is already shown in this case, so Ch 1 is chosen first to make going back to Omni a
        // real change.
        if (c.chosenId == 1)
            choose (card->channelBox, 2);
        choose (card->channelBox, c.chosenId);
        EXPECT_EQ (midi->channel.load(), c.channelAfter);
    }

    MidiFixture f;
    auto* midi = f.addMidi (MidiSource::Mode::CC, 7);
    auto card = f.makeCard (midi);
    choose (card->channelBox, 11);
    // Right controller but wrong channel, so the target stays at 0. The same message on channel 10
    // passes the filter, and 127 maps to 1.0.
    f.matrix.processMidiCC (7, 127, 3);
    EXPECT_FLOAT_EQ (midi->targetValue.load(), 0.0f);
    f.matrix.processMidiCC (7, 127, 10);
    EXPECT_FLOAT_EQ (midi->targetValue.load(), 1.0f);
}

TEST (MidiSourceCard, LearnArmsTheSourceItselfAndTheFirstLearningSourceTakesTheController)
{
    MidiFixture f;
    auto* velocity = f.addMidi (MidiSource::Mode::NoteVelocity);
    auto* first = f.addMidi (MidiSource::Mode::CC);
    auto* second = f.addMidi (MidiSource::Mode::CC);
    // Bound to controller 7 beforehand, this one would react to the message below if nothing were
    // learning.
    auto* listener = f.addMidi (MidiSource::Mode::CC, 7);
    auto velocityCard = f.makeCard (velocity);

    clickButton (velocityCard->learnButton);
    EXPECT_TRUE (velocity->learning.load());
    f.matrix.processMidiCC (7, 127, 1);
    EXPECT_TRUE (velocity->learning.load());        // not in controller mode: learns nothing
    EXPECT_EQ (velocity->ccNumber.load(), -1);
    EXPECT_FLOAT_EQ (listener->targetValue.load(), 0.0f); // and meanwhile no one else gets controllers
    // Disarms the velocity source again, as it would otherwise go on holding controllers back from
    // the others.
    clickButton (velocityCard->learnButton);
    EXPECT_FALSE (velocity->learning.load());

    auto firstCard = f.makeCard (first), secondCard = f.makeCard (second);
    // Armed in the reverse of their source order, so the result shows that position in the matrix
    // decides and not which button was clicked first.
    clickButton (secondCard->learnButton);
    clickButton (firstCard->learnButton);
    f.matrix.processMidiCC (12, 90, 1);
    EXPECT_EQ (first->ccNumber.load(), 12);         // earlier in the source order
    EXPECT_FALSE (first->learning.load());
    EXPECT_FLOAT_EQ (first->targetValue.load(), 0.0f); // the learning message's value is not applied
    EXPECT_TRUE (second->learning.load());
    EXPECT_EQ (second->ccNumber.load(), -1);
    EXPECT_TRUE (firstCard->learnButton.getToggleState()); // stays down until clicked
    // The learn happened in the matrix, behind the card's back, so the status line needs this
    // refresh to show the new number.
    firstCard->refreshFromSource();
    EXPECT_EQ (firstCard->statusLabel.getText(), "CC 12");
}
} // namespace zarpo
