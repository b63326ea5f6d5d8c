#pragma once

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include "support/AllocationCounter.h"

namespace zarpo::testing
{
/** A named stretch of MIDI that plays keys into a 16-channel synthesiser. */
struct MPETestSequence
{
    const char* name;
    juce::MidiBuffer midi;
    int lengthSamples;
};

/** Chords, more keys than voices, expression, pedals, repeated keys and panic messages, plus a
    seeded random mixture of all of them; each lasts a few thousand samples. */
inline std::vector<MPETestSequence> mpeTestSequences()
{
    using M = juce::MidiMessage;
    std::vector<MPETestSequence> all;
    const auto add = [&] (const char* name, int length, const std::function<void (juce::MidiBuffer&)>& fill)
    {
        MPETestSequence s { name, {}, length };
        fill (s.midi);
        all.push_back (std::move (s));
    };

    add ("a chord of 16 struck one by one, released in the reverse order", 6000, [] (juce::MidiBuffer& m)
    {
        for (int k = 0; k < 16; ++k)
            m.addEvent (M::noteOn (1, 40 + 3 * k, (juce::uint8) (20 + 6 * k)), 10 + 97 * k);
        for (int k = 15; k >= 0; --k)
            m.addEvent (M::noteOff (1, 40 + 3 * k, (juce::uint8) (5 * k)), 3000 + 61 * (15 - k));
    });
    add ("more keys than voices, some released, released voices stolen first", 8000, [] (juce::MidiBuffer& m)
    {
        for (int k = 0; k < 28; ++k)
        {
            const auto pitch = 30 + (k * 7) % 60;
            m.addEvent (M::noteOn (1 + k % 3, pitch, (juce::uint8) (30 + k)), 50 + 131 * k);
            if (k % 4 == 1)
                m.addEvent (M::noteOff (1 + k % 3, pitch), 120 + 131 * k);
        }
        m.addEvent (M::noteOn (1, 30, (juce::uint8) 90), 4000);   // a note number already sounding
        m.addEvent (M::allNotesOff (1), 6000);
        m.addEvent (M::allNotesOff (2), 6100);
        m.addEvent (M::allNotesOff (3), 6200);
    });
    add ("pitch bend, pressure and timbre on several channels", 6000, [] (juce::MidiBuffer& m)
    {
        m.addEvent (M::pitchWheel (2, 12000), 0);            // before the key: its starting bend
        m.addEvent (M::channelPressureChange (2, 33), 0);
        for (int ch = 1; ch <= 4; ++ch)
            m.addEvent (M::noteOn (ch, 50 + ch, (juce::uint8) 80), 100 + ch);
        m.addEvent (M::noteOn (1, 70, (juce::uint8) 70), 200);   // the channel's newest key takes expression
        for (int t = 0; t < 20; ++t)
        {
            m.addEvent (M::pitchWheel (1 + t % 4, 8192 + (t - 10) * 700), 300 + 150 * t);
            m.addEvent (M::channelPressureChange (1 + t % 3, 5 * t), 310 + 150 * t);
            m.addEvent (M::controllerEvent (1 + t % 2, 74, 3 * t), 320 + 150 * t);
            m.addEvent (M::controllerEvent (3, 106, 17), 330 + 150 * t);   // lower bits of timbre
            m.addEvent (M::controllerEvent (3, 74, 4 * t), 331 + 150 * t);
            m.addEvent (M::controllerEvent (4, 70, 6 * t), 340 + 150 * t);
        }
        m.addEvent (M::pitchWheel (1, 8192), 3500);              // same value again: no callback
        m.addEvent (M::noteOff (1, 70), 3600);                   // the older key on 1 takes over
        m.addEvent (M::pitchWheel (1, 100), 3700);
        m.addEvent (M::aftertouchChange (1, 51, 99), 3800);      // ignored without a master channel
        m.addEvent (M::controllerEvent (1, 121, 0), 4000);       // reset all controllers
    });
    add ("sustain and sostenuto pedals", 9000, [] (juce::MidiBuffer& m)
    {
        m.addEvent (M::noteOn (1, 60, (juce::uint8) 100), 0);
        m.addEvent (M::noteOn (1, 64, (juce::uint8) 100), 10);
        m.addEvent (M::controllerEvent (1, 64, 127), 200);
        m.addEvent (M::noteOff (1, 60), 400);
        m.addEvent (M::noteOn (1, 67, (juce::uint8) 90), 600);   // struck under the pedal
        m.addEvent (M::noteOff (1, 67), 700);
        m.addEvent (M::noteOn (1, 60, (juce::uint8) 50), 800);   // a sustained key struck again
        m.addEvent (M::controllerEvent (2, 64, 127), 900);       // another channel's pedal
        m.addEvent (M::noteOn (2, 48, (juce::uint8) 60), 950);
        m.addEvent (M::controllerEvent (1, 64, 0), 1500);
        m.addEvent (M::noteOff (2, 48), 1600);
        m.addEvent (M::controllerEvent (2, 64, 0), 2500);
        m.addEvent (M::noteOn (1, 72, (juce::uint8) 80), 3000);
        m.addEvent (M::controllerEvent (1, 66, 127), 3100);
        m.addEvent (M::noteOn (1, 74, (juce::uint8) 80), 3200);  // not held by sostenuto
        m.addEvent (M::noteOff (1, 72), 3300);
        m.addEvent (M::noteOff (1, 74), 3400);
        m.addEvent (M::controllerEvent (1, 66, 0), 4500);
        m.addEvent (M::noteOff (1, 60), 4600);
        m.addEvent (M::noteOff (1, 64), 4700);
    });
    add ("a released voice is stolen before an older one the pedal holds", 3000, [] (juce::MidiBuffer& m)
    {
        m.addEvent (M::controllerEvent (1, 64, 127), 0);
        m.addEvent (M::noteOn (1, 60, (juce::uint8) 100), 10);
        m.addEvent (M::noteOff (1, 60), 20);
        m.addEvent (M::noteOn (2, 50, (juce::uint8) 100), 100);
        m.addEvent (M::noteOn (2, 80, (juce::uint8) 100), 110);
        m.addEvent (M::noteOn (2, 65, (juce::uint8) 100), 120);
        m.addEvent (M::noteOff (2, 65), 130);   // still sounding its tail when 70 comes
        m.addEvent (M::noteOn (2, 70, (juce::uint8) 100), 140);
        m.addEvent (M::noteOn (2, 71, (juce::uint8) 100), 1000);
        m.addEvent (M::controllerEvent (1, 64, 0), 2000);
    });
    add ("repeated keys, zero velocity and note-offs of keys never struck", 5000, [] (juce::MidiBuffer& m)
    {
        m.addEvent (M::noteOff (1, 61), 0);
        m.addEvent (M::noteOn (1, 61, (juce::uint8) 100), 50);
        m.addEvent (M::noteOn (1, 61, (juce::uint8) 40), 300);
        m.addEvent (M::noteOn (1, 61, (juce::uint8) 0), 600);
        m.addEvent (M::noteOn (5, 61, (juce::uint8) 70), 700);
        m.addEvent (M::noteOff (1, 61), 900);
        m.addEvent (M::noteOff (5, 62), 950);
        m.addEvent (M::programChange (5, 7), 1000);
        m.addEvent (M::controllerEvent (5, 123, 0), 1200);
    });
    add ("a random mixture on all channels", 20000, [] (juce::MidiBuffer& m)
    {
        juce::Random random (1234);
        for (int i = 0; i < 900; ++i)
        {
            const auto ch = 1 + random.nextInt (16);
            const auto pos = 20 * i + random.nextInt (20);
            const auto pitch = 36 + random.nextInt (24);
            switch (random.nextInt (12))
            {
                case 0: case 1: case 2: case 3: m.addEvent (M::noteOn (ch % 4 + 1, pitch, (juce::uint8) (1 + random.nextInt (127))), pos); break;
                case 4: case 5: case 6:         m.addEvent (M::noteOff (ch % 4 + 1, pitch, (juce::uint8) random.nextInt (128)), pos); break;
                case 7:  m.addEvent (M::pitchWheel (ch % 4 + 1, random.nextInt (16384)), pos); break;
                case 8:  m.addEvent (M::channelPressureChange (ch % 4 + 1, random.nextInt (128)), pos); break;
                case 9:  m.addEvent (M::controllerEvent (ch % 4 + 1, 64, random.nextBool() ? 127 : 0), pos); break;
                case 10: m.addEvent (M::controllerEvent (ch % 4 + 1, random.nextBool() ? 66 : 74, random.nextInt (128)), pos); break;
                default: m.addEvent (M::controllerEvent (ch, random.nextInt (50) == 0 ? 123 : 70, random.nextInt (128)), pos); break;
            }
        }
    });
    return all;
}
} // namespace zarpo::testing

namespace zarpo::testing
{
/** The sequence played through a prepared synthesiser in blocks of 64 samples, into 2 channels. */
inline juce::AudioBuffer<float> renderSequence (juce::MPESynthesiser& synth, const MPETestSequence& sequence)
{
    juce::AudioBuffer<float> out (2, sequence.lengthSamples);
    out.clear();
    for (int start = 0; start < sequence.lengthSamples; start += 64)
        synth.renderNextBlock (out, sequence.midi, start, std::min (64, sequence.lengthSamples - start));
    return out;
}

/** The framework's own synthesiser in the instruments' mode, with these voices. */
template <class MakeVoice>
void prepareFrameworkSynthesiser (juce::MPESynthesiser& synth, double rate, int numVoices, int pitchbendRange, MakeVoice&& makeVoice)
{
    synth.MPESynthesiserBase::setCurrentPlaybackSampleRate (rate);
    for (int v = 0; v < numVoices; ++v)
        synth.addVoice (makeVoice (v));
    synth.enableLegacyMode (pitchbendRange, juce::Range<int> (1, 17));
    synth.setVoiceStealingEnabled (true);
}

/** MIDI that strikes and releases chords of 1 to 16 keys, then 40 keys on two channels with the
    sustain pedal, bends and pressure, so every voice is stolen several times. */
inline std::vector<std::pair<juce::String, juce::MidiBuffer>> chordsAndStealing()
{
    using M = juce::MidiMessage;
    std::vector<std::pair<juce::String, juce::MidiBuffer>> all;
    for (int keys = 1; keys <= 16; ++keys)
    {
        juce::MidiBuffer on, off;
        for (int k = 0; k < keys; ++k)
        {
            on.addEvent (M::noteOn (1, 40 + 2 * k, (juce::uint8) 90), k);
            off.addEvent (M::noteOff (1, 40 + 2 * k), k);
        }
        all.emplace_back ("a chord of " + juce::String (keys) + " struck", on);
        all.emplace_back ("a chord of " + juce::String (keys) + " released", off);
    }
    juce::MidiBuffer steal, release;
    steal.addEvent (M::controllerEvent (1, 64, 127), 0);
    for (int k = 0; k < 40; ++k)
    {
        steal.addEvent (M::noteOn (1 + k % 2, 30 + k, (juce::uint8) 90), 3 * k);
        steal.addEvent (M::pitchWheel (1 + k % 2, 400 * k), 3 * k + 1);
        steal.addEvent (M::channelPressureChange (1 + k % 2, k), 3 * k + 2);
        if (k % 3 == 0)
            steal.addEvent (M::noteOff (1 + k % 2, 30 + k), 3 * k + 2);
    }
    release.addEvent (M::controllerEvent (1, 64, 0), 0);
    for (int k = 0; k < 40; ++k)
        release.addEvent (M::noteOff (1 + k % 2, 30 + k), k);
    all.emplace_back ("40 keys on 16 voices", steal);
    all.emplace_back ("40 keys released", release);
    return all;
}

/** Plays every chord and the stealing run of chordsAndStealing() into an instrument, each
    followed by an empty block, and expects no allocation in any of them and sound at the end.
    The instrument has block (buffer, midi) and has already played one block. */
template <class Instrument>
void expectChordsAndStealingAllocateNothing (Instrument& instrument, juce::AudioBuffer<float>& out)
{
    const juce::MidiBuffer none;
    for (const auto& [name, midi] : chordsAndStealing())
    {
        SCOPED_TRACE (name);
        AllocationCounts counted;
        {
            ScopedAllocationCount count;
            instrument.block (out, midi);
            instrument.block (out, none);
            counted = count.get();
        }
        EXPECT_EQ (counted.total(), 0);
    }
    EXPECT_GT (out.getMagnitude (0, out.getNumSamples()), 0.0f);
}
} // namespace zarpo::testing
