/*
 * Two plug-ins for engine tests: one adds a known level or a single pulse to the audio, the other
 * logs MIDI and can transpose it. Tests set atomics from their own thread and the next
 * applyToBuffer picks them up, so rendering takes no lock. Logged events are plain memory,
 * published to readers through an atomic count.
 */
#include "TestPlugins.h"

#include <thread>

#include <juce_events/juce_events.h>

namespace zarpo::engine::testing
{
const char* TestSource::xmlTypeName = "test_source";
std::atomic<int> TestSource::destroyedOffMessageThread { 0 };
std::atomic<int> TestSource::destroyedTotal { 0 };

TestSource::TestSource (PluginCreationInfo info) : Plugin (info) {}

TestSource::~TestSource()
{
    ++destroyedTotal;
    if (! juce::MessageManager::existsAndIsCurrentThread())
        ++destroyedOffMessageThread;
}

void TestSource::applyToBuffer (const PluginRenderContext& rc)
{
    // The exchange disarms the stall as it is seen, so one arming holds up one block until the
    // release flag is set.
    if (stallArmed.exchange (false))
    {
        stalling = true;
        while (! stallReleased.load())
            std::this_thread::yield();
        stalling = false;
        stallEnded = true;
    }
    if (rc.destBuffer == nullptr)
        return;
    auto& buffer = *rc.destBuffer;
    const float values[2] = { leftValue.load(), rightValue.load() };
    const float pulse = impulse.exchange (0.0f);
    for (int ch = 0; ch < std::min (2, buffer.getNumChannels()); ++ch)
    {
        auto* data = buffer.getWritePointer (ch, rc.bufferStartSample);
        for (int i = 0; i < rc.bufferNumSamples; ++i)
            data[i] += values[ch];
        if (rc.bufferNumSamples > 0)
            data[0] += pulse;
    }
}

const char* TestMidi::xmlTypeName = "test_midi";

TestMidi::TestMidi (PluginCreationInfo info) : Plugin (info)
{
    scratch.ensureSize (32768);
}

void TestMidi::initialise (const PluginInitialisationInfo&)
{
    scratch.ensureSize (32768);
}

void TestMidi::applyToBuffer (const PluginRenderContext& rc)
{
    if (rc.bufferForMidiMessages == nullptr)
        return;
    auto& midi = *rc.bufferForMidiMessages;
    const int shift = transpose.load();
    scratch.clear();
    for (const auto metadata : midi)
    {
        juce::uint8 bytes[3] {};
        const int size = std::min (3, metadata.numBytes);
        for (int i = 0; i < size; ++i)
            bytes[i] = metadata.data[i];
        const auto status = bytes[0] & 0xf0;
        // Note-offs shift with note-ons so that pairs still match; the limit turns 120 + 12 into
        // 127.
        if (shift != 0 && size == 3 && (status == 0x90 || status == 0x80))
            bytes[1] = (juce::uint8) juce::jlimit (0, 127, bytes[1] + shift);

        // The slot is filled before the count goes up, so a reader going by the count sees
        // finished events. Once capacity is reached, later events still pass through but are no
        // longer logged.
        const int index = numEvents.load();
        if (index < capacity)
        {
            auto& e = events[(size_t) index];
            std::copy (bytes, bytes + 3, e.bytes);
            e.size = size;
            e.samplePosition = metadata.samplePosition;
            numEvents.store (index + 1);
        }
        scratch.addEvent (bytes, size, metadata.samplePosition);
    }
    midi.swapWith (scratch);
}
} // namespace zarpo::engine::testing
