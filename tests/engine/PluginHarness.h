#pragma once

#include <cmath>

#include "engine/plugins/BuiltInPluginTypes.h"
#include "support/HeadlessEngine.h"

namespace zarpo::engine::testing
{
/** A headless engine with the built-in instruments and effects registered, and helpers that run
    one plug-in directly in 512-sample blocks at 48 kHz, the way the playback plan calls it. */
class PluginHarness
{
public:
    static constexpr double rate = 48000.0;
    static constexpr int block = 512;

    PluginHarness() { registerBuiltInInstrumentsAndEffects (fixture.engine->getPluginManager()); }

    template <class T>
    juce::ReferenceCountedObjectPtr<T> make()
    {
        auto p = fixture.make (T::xmlTypeName);
        auto typed = juce::ReferenceCountedObjectPtr<T> (dynamic_cast<T*> (p.get()));
        if (typed != nullptr)
            typed->initialiseIfNeeded ({ rate, block, false });
        return typed;
    }

    /** A copy made from the plug-in's flushed state, as a reloaded edit would make it. */
    template <class T>
    juce::ReferenceCountedObjectPtr<T> reload (T& original)
    {
        original.flushPluginStateToValueTree();
        return fromState<T> (original.state.createCopy());
    }

    template <class T>
    juce::ReferenceCountedObjectPtr<T> fromState (const juce::ValueTree& tree)
    {
        auto p = fixture.edit->getPluginCache().createNewPlugin (tree, false);
        return juce::ReferenceCountedObjectPtr<T> (dynamic_cast<T*> (p.get()));
    }

    /** Runs the input through the plug-in in place. MIDI positions count from the input's start. */
    static void process (Plugin& plugin, juce::AudioBuffer<float>& io, const juce::MidiBuffer& midi = {})
    {
        juce::MidiBuffer blockMidi;
        process (plugin, io, midi, blockMidi);
    }

    /** As above, each block's MIDI copied into blockMidi: a test that counts allocations reserves
        it ahead (ensureSize), so only the plug-in's own allocations are counted. */
    static void process (Plugin& plugin, juce::AudioBuffer<float>& io, const juce::MidiBuffer& midi,
                         juce::MidiBuffer& blockMidi)
    {
        for (int start = 0; start < io.getNumSamples(); start += block)
        {
            const int n = std::min (block, io.getNumSamples() - start);
            blockMidi.clear();
            blockMidi.addEvents (midi, start, n, -start);
            PluginRenderContext rc;
            rc.destBuffer = &io;
            rc.bufferStartSample = start;
            rc.bufferNumSamples = n;
            rc.bufferForMidiMessages = &blockMidi;
            rc.isPlaying = true;
            plugin.applyToBuffer (rc);
        }
    }

    static juce::AudioBuffer<float> silence (int numSamples)
    {
        juce::AudioBuffer<float> b (2, numSamples);
        b.clear();
        return b;
    }

    static juce::AudioBuffer<float> sine (double hz, int numSamples, float peak = 1.0f)
    {
        juce::AudioBuffer<float> b (2, numSamples);
        for (int i = 0; i < numSamples; ++i)
        {
            const float v = peak * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate);
            b.setSample (0, i, v);
            b.setSample (1, i, v);
        }
        return b;
    }

    static double rmsDb (const juce::AudioBuffer<float>& b, int channel, int from)
    {
        return juce::Decibels::gainToDecibels (b.getRMSLevel (channel, from, b.getNumSamples() - from), -200.0f);
    }

    static double peakDb (const juce::AudioBuffer<float>& b, int channel, int from)
    {
        return juce::Decibels::gainToDecibels (b.getMagnitude (channel, from, b.getNumSamples() - from), -200.0f);
    }

    /** Frequency from positive-going zero crossings after the first 10 ms. */
    static double measureHz (const juce::AudioBuffer<float>& b, int channel = 0)
    {
        const float* x = b.getReadPointer (channel);
        double first = -1.0, last = -1.0;
        int count = 0;
        for (int i = 481; i < b.getNumSamples(); ++i)
            if (x[i - 1] <= 0.0f && x[i] > 0.0f)
            {
                const double t = (i - 1) + x[i - 1] / (double) (x[i - 1] - x[i]);
                if (first < 0.0)
                    first = t;
                else
                    ++count;
                last = t;
            }
        return count > 0 ? count * rate / (last - first) : 0.0;
    }

    static juce::MidiBuffer noteOn (int note, int at = 0, int channel = 1)
    {
        juce::MidiBuffer m;
        m.addEvent (juce::MidiMessage::noteOn (channel, note, 1.0f), at);
        return m;
    }

    HeadlessEngine fixture { rate, block, false };
};
} // namespace zarpo::engine::testing
