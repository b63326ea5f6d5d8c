#pragma once

#include <juce_core/juce_core.h>

namespace zarpo
{
/** One directed edge of the node graph. Both end nodes keep a copy; only the source's is saved. */
struct NodeConnection
{
    juce::Uuid sourceId;
    juce::Uuid targetId;
    int sourcePort = 0;     // output port on the source (a pattern or drum lane in per-lane output)
    int targetPort = 0;     // input port on the target (a mixer channel, learn, control or audio input)

    bool operator== (const NodeConnection& other) const noexcept
    {
        return sourceId == other.sourceId && targetId == other.targetId
            && sourcePort == other.sourcePort && targetPort == other.targetPort;
    }
};
} // namespace zarpo
