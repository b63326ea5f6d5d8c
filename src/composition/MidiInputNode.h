#pragma once

#include "composition/CompositionNode.h"

#include <atomic>

namespace zarpo
{
/** Where notes from MIDI devices and the computer keyboard enter the graph; the main window routes
    them from here. It keeps only its channel filter and an activity count. */
class MidiInputNode : public CompositionNode
{
public:
    MidiInputNode();
    ~MidiInputNode() override;

    /** Whether a note on this channel (1 to 16) passes the node's filter. [any] */
    bool acceptsChannel (int channel) const noexcept;
    /** Raised once per routed note, from whichever thread routes it. [any] */
    void countRoutedNote() noexcept { ++activityCounter; }

    int getActivityCounter() const override { return activityCounter.load(); }
    void process (double) override {}
    void reset() override {}

    juce::ValueTree getState() const override;
    /** Reads "midiChannel" as stored. */
    void setState (const juce::ValueTree& tree) override;

    std::atomic<int> midiChannel { 0 };     // 0 every channel, else 1 to 16

private:
    std::atomic<int> activityCounter { 0 };
};
} // namespace zarpo
