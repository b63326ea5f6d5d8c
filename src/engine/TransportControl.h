#pragma once

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>

#include <juce_events/juce_events.h>

#include "engine/Setting.h"

namespace zarpo::engine
{
class Edit;
class EditPlaybackContext;

/** Play, stop and position of an edit, and the life of its playback context. [msg unless noted] */
class TransportControl : private juce::AsyncUpdater
{
public:
    explicit TransportControl (Edit&);
    ~TransportControl() override;

    /** The argument is ignored. [any] */
    void play (bool justSendMMCIfEnabled);
    /** Stops without rewinding; the arguments are ignored. [any] */
    void stop (bool discardRecordings, bool clearDevices, bool canSendMMCStop = true);
    /** [any] */
    bool isPlaying() const noexcept { return playing.load(); }

    /** Applied at the next block start. [any] */
    void setPosition (double seconds) noexcept;
    /** The position of the last block, or the pending jump. [any] */
    double getPosition() const noexcept;

    /** "endToEnd" in "TRANSPORT": the graph runs while stopped (live MIDI sounds). */
    Setting<bool> endToEnd;

    /** Creates the context when missing, even while inhibited. Compiles a plan when none is held,
        or always with true; while inhibited that compile waits for the last inhibitor's release. */
    void ensureContextAllocated (bool alwaysReallocate = false);
    /** Stops, takes the context off the device, waits for a running block and deletes it. Input
        assignments stay with the edit. */
    void freePlaybackContext();
    bool isPlaybackContextAllocated() const noexcept { return context != nullptr; }
    EditPlaybackContext* getCurrentPlaybackContext() const noexcept { return context.get(); }

    /** Held over multi-step changes so that the plan is compiled once, at the last release. */
    class ReallocationInhibitor
    {
    public:
        explicit ReallocationInhibitor (TransportControl&);
        ~ReallocationInhibitor();

    private:
        TransportControl& transport;
        JUCE_DECLARE_NON_COPYABLE (ReallocationInhibitor)
    };

    bool isReallocationInhibited() const noexcept { return numInhibitors > 0; }

    // engine-internal
    /** A structural change: recompiles on the next message-loop turn, or at the inhibitor's release. */
    void structureChanged();
    /** Runs a pending coalesced rebuild now. */
    void dispatchPendingRebuild();
    /** The audio side takes a pending position jump, NaN when none. [audio] */
    double takePendingPosition() noexcept { return pendingPosition.exchange (std::numeric_limits<double>::quiet_NaN()); }
    /** The position the audio side has reached, ignoring a pending jump. [any] */
    double getPlayedPosition() const noexcept { return position.load(); }
    /** [audio] */
    void setPositionFromAudio (double seconds) noexcept { position.store (seconds); }

private:
    void handleAsyncUpdate() override;
    void rebuild();

    Edit& edit;
    std::unique_ptr<EditPlaybackContext> context;
    int numInhibitors = 0;
    bool rebuildWanted = false;
    // shared: written by any, read by audio
    std::atomic<bool> playing { false };
    std::atomic<double> position { 0.0 };
    std::atomic<double> pendingPosition { std::numeric_limits<double>::quiet_NaN() };
};
} // namespace zarpo::engine
