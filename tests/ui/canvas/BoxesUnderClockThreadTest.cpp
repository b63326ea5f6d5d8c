#include "composition/Pattern.h"
#include "composition/transformers/Arpeggiator.h"
#include "ui/canvas/PatternNodeComponent.h"
#include "ui/canvas/TransformerNodeComponent.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zarpo
{
namespace
{
NoteEvent noteEvent (int pitch, bool on)
{
    NoteEvent e;
    e.note.pitch = pitch;
    e.note.velocity = 0.7f;
    e.note.duration = 0.5;
    e.noteOn = on;
    return e;
}
} // namespace

// The boxes read what the clock thread rewrites: a Pattern's notes under mutation, its active
// state as a sequencer switches it, and an Arpeggiator's sequence as notes come and go. They copy under try-locks and never wait, so
// ticking and painting while the clock works is free of data races (run under ThreadSanitizer).
TEST (BoxesUnderClockThread, PaintAndTickWhileNotesAndHeldNotesChange)
{
    juce::CriticalSection clockLock;
    Pattern pattern;
    pattern.connectionLock = &clockLock;
    auto& state = pattern.states[0];
    for (int i = 0; i < 16; ++i)
    {
        Note n;
        n.start = 0.25 * i;
        n.duration = 0.2;
        n.pitch = 48 + i;
        state.notes.push_back (n);
    }
    state.mutation.enabled = true;
    state.mutation.noteAdd = 1.0f;
    state.mutation.noteDrop = 0.3f;
    state.mutation.pitchDrift = 0.5f;
    pattern.duplicateState (0);
    pattern.reserveStorage();

    Arpeggiator arp;
    arp.connectionLock = &clockLock;
    arp.onNoteEvent = [] (const NoteEvent&) {};

    PatternNodeComponent patternBox (&pattern);
    TransformerNodeComponent arpBox (&arp);

    std::atomic<bool> done { false };
    std::thread clock ([&] {
        for (int step = 0; step < 10000; ++step)
        {
            const juce::ScopedLock sl (clockLock);
            pattern.applyMutation();
            if (step % 50 == 0)
                pattern.setActiveState ((step / 50) % 2);
            arp.receiveNoteEvent (noteEvent (60 + step % 24, step % 3 != 2));
            arp.process (0.1);
            pattern.lanes[0].position = 0.001 * (step % 4000);
        }
        done = true;
    });

    int frames = 0;
    while (! done.load() || frames < 10)
    {
        patternBox.animationTick (1.0f / 60.0f);
        arpBox.animationTick (1.0f / 60.0f);
        if (frames % 4 == 0)
        {
            zarpo::testing::snapshotOf (patternBox);
            zarpo::testing::snapshotOf (arpBox);
        }
        ++frames;
    }
    clock.join();
    EXPECT_GE (frames, 10);
}
} // namespace zarpo
