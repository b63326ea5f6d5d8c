#pragma once

#include <atomic>

#include <juce_core/juce_core.h>

namespace zarpo::engine
{
class AudioTrack;

/** Where one track's audio goes: the default wave output or another track. [msg unless noted] */
class TrackOutput
{
public:
    explicit TrackOutput (AudioTrack& owner);

    /** Plays to the default wave output. The MIDI flag is ignored. */
    void setOutputToDefaultDevice (bool isMidi = false);
    /** Feeds another track; null means the default device. */
    void setOutputToTrack (AudioTrack*);

    /** The default wave output's id while on a device, "" while feeding a track. */
    juce::String getOutputDeviceID() const;
    /** Null while on a device. [any] The track may have been deleted since (then it plays to the master). */
    AudioTrack* getDestinationTrack() const noexcept { return destination.load(); }

    bool outputsToDevice() const noexcept { return getDestinationTrack() == nullptr; }

    // engine-internal
    /** Reads "output" from the track's state; track ids are resolved by the edit afterwards. */
    void resolveFromState();
    /** Forgets the destination without touching the state: the track left its edit, and the
        destination may be freed before it. */
    void forgetDestination() noexcept { destination.store (nullptr); }

private:
    void writeState();

    AudioTrack& owner;
    // shared: written by msg, read by any
    std::atomic<AudioTrack*> destination { nullptr };
};
} // namespace zarpo::engine
