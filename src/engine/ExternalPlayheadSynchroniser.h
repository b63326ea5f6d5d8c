#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/ExternalTimeSync.h"

namespace zarpo::engine
{
class Edit;

/** Makes an edit follow the host's play head in the plug-in builds: position, tempo and play state.
    Lives no longer than its edit; ending it hands the edit back to its own transport. */
class ExternalPlayheadSynchroniser
{
public:
    explicit ExternalPlayheadSynchroniser (Edit&);
    ~ExternalPlayheadSynchroniser();

    /** Reads the processor's play head and sets it as the edit's position for the next engine
        block. False when the host gives no position; the edit then follows its own transport.
        Call in processBlock before the engine's block. [audio: host] */
    bool synchronise (juce::AudioProcessor&) noexcept;

    /** The position read by the last synchronise; invalid before one. [any] */
    HostPosition getCurrentHostPosition() const noexcept;
    /** The edit it makes follow the host. [any] */
    Edit& getEdit() const noexcept { return edit; }

private:
    Edit& edit;
};
} // namespace zarpo::engine
