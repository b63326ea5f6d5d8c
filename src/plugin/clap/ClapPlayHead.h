#pragma once

#include "juce_clap_hosting/ClapAbi.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace zarpo::clapwrap
{
/** The host's transport of the current block as a framework play head, which the processor reads
    in its processBlock. Written and read on the audio thread only. [audio] */
class ClapPlayHead : public juce::AudioPlayHead
{
public:
    /** A null transport (the host has none, or does not say) leaves the play head without a position. */
    void update (const clap_event_transport_t* transport, double sampleRate) noexcept;

    juce::Optional<PositionInfo> getPosition() const override;

    /** The position a transport event describes; beats and seconds come as 2^31 fixed point. */
    static PositionInfo toPosition (const clap_event_transport_t& transport, double sampleRate) noexcept;

private:
    PositionInfo position;
    bool hasPosition = false;
};
} // namespace zarpo::clapwrap
