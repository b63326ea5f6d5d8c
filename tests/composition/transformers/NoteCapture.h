#pragma once

#include "composition/transformers/Transformer.h"

#include <array>
#include <vector>

namespace zarpo::testing
{
/** The tree as it comes back from a saved file. */
inline juce::ValueTree throughXml (const juce::ValueTree& tree)
{
    return juce::ValueTree::fromXml (*tree.createXml());
}

/** The same saved text twice means nothing was lost or changed on the way. */
inline juce::String savedText (const CompositionNode& node)
{
    return node.getState().toXmlString();
}

/** A note-on event as a pattern would send it. */
inline NoteEvent noteOn (int pitch, float velocity = 0.8f, int port = 0)
{
    NoteEvent e;
    e.note.pitch = pitch;
    e.note.velocity = velocity;
    e.note.duration = 0.5;
    e.noteOn = true;
    e.beat = 1.0;
    e.port = port;
    return e;
}

inline NoteEvent noteOff (int pitch, int port = 0)
{
    auto e = noteOn (pitch, 0.0f, port);
    e.noteOn = false;
    return e;
}

/** Records what a transformer emits, with the simulated clock position of each event, and plays
    it into a pitch-keyed receiver to find notes left hanging. */
struct NoteCapture
{
    struct Captured
    {
        NoteEvent event;
        double atBeat = 0.0;
    };

    explicit NoteCapture (Transformer& t) : transformer (t)
    {
        events.reserve (8192);  // so recording allocates nothing inside a counted scope
        t.onNoteEvent = [this] (const NoteEvent& e) { events.push_back ({ e, beat }); };
    }

    /** Ticks the transformer's clock in equal steps (exact binary fractions keep beats exact). */
    void run (double beats, double step = 1.0 / 64.0)
    {
        const auto ticks = (int) (beats / step + 0.5);
        for (int i = 0; i < ticks; ++i)
        {
            beat += step;
            transformer.process (step);
        }
    }

    std::vector<int> pitches (bool on) const
    {
        std::vector<int> result;
        for (const auto& c : events)
            if (c.event.noteOn == on)
                result.push_back (c.event.note.pitch);
        return result;
    }

    std::vector<double> beats (bool on) const
    {
        std::vector<double> result;
        for (const auto& c : events)
            if (c.event.noteOn == on)
                result.push_back (c.atBeat);
        return result;
    }

    /** Plays every event into a receiver that releases by pitch, as an instrument does. */
    struct Receiver
    {
        std::array<int, 128> sounding {};
        int strayNoteOffs = 0;      // note-offs of a pitch that was not sounding

        int hanging() const
        {
            int n = 0;
            for (const int s : sounding)
                n += s;
            return n;
        }
    };

    Receiver receiver() const
    {
        Receiver r;
        for (const auto& c : events)
        {
            auto& s = r.sounding[(std::size_t) c.event.note.pitch];
            if (c.event.noteOn)
                ++s;
            else if (s > 0)
                --s;
            else
                ++r.strayNoteOffs;
        }
        return r;
    }

    void clear() { events.clear(); }

    Transformer& transformer;
    std::vector<Captured> events;
    double beat = 0.0;
};
} // namespace zarpo::testing
