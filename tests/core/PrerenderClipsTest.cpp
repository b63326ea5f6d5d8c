/*
 * Turns note sequences recorded per track into clips named PrerenderClips::clipName, then takes
 * them away again, and checks the edit after each step. Every test builds a ThreeTracks, whose
 * sequences map is the state shared by the two calls. createClips reads the map and leaves it
 * filled, because clearClips needs it to know which tracks to look at; clearClips then empties it.
 */
#include "core/PrerenderClips.h"

#include "engine/AudioTrack.h"
#include "engine/Clip.h"
#include "engine/Edit.h"
#include "engine/Engine.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

using zarpo::PrerenderClips;
namespace engine = zarpo::engine;

namespace
{
// Answering false to both questions keeps the engine from setting up audio devices by itself, so
// the tests need no sound hardware.
struct Headless : engine::EngineBehaviour
{
    bool autoInitialiseDeviceManager() override { return false; }
    bool addSystemAudioIODeviceTypes() override { return false; }
};

/** An edit with three tracks: a and b have recorded sequences, c has none. */
struct ThreeTracks
{
    // Members are built in this order and destroyed in reverse, so the edit goes before the engine
    // it refers to, and the temporary home outlasts both.
    zarpo::testing::TempHome home;
    engine::Engine engine { "ZarpoTest", nullptr, std::make_unique<Headless>() };
    std::unique_ptr<engine::Edit> edit = engine::Edit::createEmpty (engine, {});
    engine::AudioTrack* a = edit->insertNewAudioTrack();
    engine::AudioTrack* b = edit->insertNewAudioTrack();
    engine::AudioTrack* c = edit->insertNewAudioTrack();
    PrerenderClips::Sequences sequences;

    ThreeTracks()
    {
        // Recorded out of order, as notes from several sources arrive.
        auto& recorded = sequences[a];
        // In time order the events are note 60 on at 0.0 and off at 0.5, then note 62 on at 1.0
        // and off at 2.499, just inside the 2.5 second clip used below.
        recorded.addEvent (juce::MidiMessage::noteOff (1, 60).withTimeStamp (0.5));
        recorded.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100).withTimeStamp (1.0));
        recorded.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100).withTimeStamp (0.0));
        recorded.addEvent (juce::MidiMessage::noteOff (1, 62).withTimeStamp (2.499));
        sequences[b];   // a track that was looked up but received nothing
    }

    static int countClips (const engine::AudioTrack& track, const juce::String& name)
    {
        int n = 0;
        for (auto* clip : track.getClips())
            n += clip->getName() == name ? 1 : 0;
        return n;
    }
};
} // namespace

TEST (PrerenderClips, ClipsGoOnlyToTracksThatReceivedNotes)
{
    ThreeTracks t;
    PrerenderClips::createClips (t.edit.get(), t.sequences, 2.5);

    EXPECT_EQ (ThreeTracks::countClips (*t.a, PrerenderClips::clipName), 1);
    EXPECT_TRUE (t.b->getClips().isEmpty());
    EXPECT_TRUE (t.c->getClips().isEmpty());

    auto* clip = dynamic_cast<engine::MidiClip*> (t.a->getClips().getFirst());
    ASSERT_NE (clip, nullptr);
    EXPECT_EQ (clip->getPosition().start, 0.0);
    EXPECT_EQ (clip->getPosition().end, 2.5);

    const auto& merged = clip->getSequence();
    ASSERT_EQ (merged.getNumEvents(), 4);
    for (int i = 1; i < 4; ++i)
        EXPECT_LE (merged.getEventTime (i - 1), merged.getEventTime (i));
    EXPECT_EQ (merged.getEventTime (0), 0.0);
    EXPECT_EQ (merged.getEventTime (3), 2.499);
    EXPECT_NE (merged.getEventPointer (0)->noteOffObject, nullptr);   // note-ons matched to their note-offs
    // The two entries are a and the empty one for b, so a track that got no clip keeps its entry
    // as well.
    EXPECT_EQ (t.sequences.size(), 2u);                              // kept for the clearing
}

TEST (PrerenderClips, ClearingRemovesExactlyTheExportClips)
{
    ThreeTracks t;
    t.a->insertMIDIClip ("my part", { 0.0, 4.0 });
    t.c->insertMIDIClip (PrerenderClips::clipName, { 0.0, 1.0 });   // not one of ours: c was not recorded
    PrerenderClips::createClips (t.edit.get(), t.sequences, 2.5);
    // Track a now holds two clips of this name, one made by createClips and this one. Expecting
    // none afterwards shows that clearing goes by name on the recorded tracks and does not stop at
    // the first match.
    t.a->insertMIDIClip (PrerenderClips::clipName, { 3.0, 4.0 });

    PrerenderClips::clearClips (t.edit.get(), t.sequences);
    EXPECT_EQ (ThreeTracks::countClips (*t.a, PrerenderClips::clipName), 0);
    EXPECT_EQ (ThreeTracks::countClips (*t.a, "my part"), 1);
    EXPECT_EQ (ThreeTracks::countClips (*t.c, PrerenderClips::clipName), 1);
    EXPECT_TRUE (t.sequences.empty());

    PrerenderClips::clearClips (t.edit.get(), t.sequences);   // nothing recorded: only the log line
    EXPECT_EQ (ThreeTracks::countClips (*t.a, "my part"), 1);
}

TEST (PrerenderClips, MissingEditTracksAndLengthsMakeNoClips)
{
    struct Case { const char* name; bool withEdit; bool deleteTrack; double seconds; };
    const Case cases[] = {
        { "no edit", false, false, 2.5 },
        { "track deleted since the recording", true, true, 2.5 },
        { "zero length", true, false, 0.0 },
        { "negative length", true, false, -1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ThreeTracks t;
        // After the deletion t.a survives only as a key in sequences. It must not be dereferenced
        // any more, which is why the clip checks are left out for that case.
        if (c.deleteTrack)
            t.edit->deleteTrack (t.a);
        else
            EXPECT_TRUE (t.a->getClips().isEmpty());

        PrerenderClips::createClips (c.withEdit ? t.edit.get() : nullptr, t.sequences, c.seconds);
        if (! c.deleteTrack)
            EXPECT_TRUE (t.a->getClips().isEmpty());
        // The map has to end up empty even when there is no edit or the track has gone.
        PrerenderClips::clearClips (c.withEdit ? t.edit.get() : nullptr, t.sequences);
        EXPECT_TRUE (t.sequences.empty());
    }
}
