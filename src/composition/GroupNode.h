#pragma once

#include "composition/CompositionNode.h"

namespace zarpo
{
/** A group on the canvas: the ids of its members, which the project owns. [msg] */
class GroupNode : public CompositionNode
{
public:
    GroupNode();
    ~GroupNode() override;

    SignalType getOutputSignalType() const override { return SignalType::Midi; }
    SignalType getInputSignalType() const override { return SignalType::Midi; }

    /** Appends the id unless it is already listed (exact text). */
    void addChild (const juce::String& childId);
    /** Removes every occurrence of the id. */
    void removeChild (const juce::String& childId);
    bool hasChild (const juce::String& childId) const;

    void process (double) override {}
    void reset() override {}

    juce::ValueTree getState() const override;
    /** Reads "Children" in order, skipping empty ids; duplicates are kept as stored. */
    void setState (const juce::ValueTree& tree) override;

    juce::StringArray childIds;     // member ids in the order they were added
};
} // namespace zarpo
