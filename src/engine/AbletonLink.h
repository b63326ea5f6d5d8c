#pragma once

#include <juce_events/juce_events.h>

namespace zarpo::engine
{
class Edit;

/** Ableton Link for one edit. Until the Link session is built in, it is never connected: enabling
    it is remembered, requests are ignored and no listener is called. [msg unless noted] */
class AbletonLink
{
public:
    explicit AbletonLink (Edit&);
    ~AbletonLink();

    struct Listener
    {
        virtual ~Listener() = default;
        /** [msg] */
        virtual void linkRequestedTempoChange (double bpm) = 0;
        virtual void linkRequestedStartStopChange (bool isPlaying) = 0;
        virtual void linkConnectionChanged() = 0;
        /** [audio] the beat difference to correct by. */
        virtual void linkRequestedPositionChange (double beatDifference) = 0;
    };

    void addListener (Listener*);
    void removeListener (Listener*);

    void setEnabled (bool);
    bool isEnabled() const noexcept { return enabled; }
    void enableStartStopSync (bool);
    bool isStartStopSyncEnabled() const noexcept { return startStopSync; }
    void requestTempoChange (double bpm);
    void requestStartStopChange (bool isPlaying);
    /** [any] */
    bool isConnected() const noexcept { return false; }
    int getNumPeers() const noexcept { return 0; }

private:
    Edit& edit;
    bool enabled = false, startStopSync = false;
    juce::ListenerList<Listener> listeners;
};
} // namespace zarpo::engine
