#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>

#include <juce_events/juce_events.h>

namespace zarpo::engine
{
class Edit;

/** The Link session behind AbletonLink, so that tests can stand in a fake for the network.
    The callbacks arrive on the session's own threads. */
class LinkBackend
{
public:
    struct Callbacks
    {
        std::function<void (std::size_t numPeers)> peersChanged;
        std::function<void (double bpm)> tempoChanged;
        std::function<void (bool isPlaying)> startStopChanged;
    };

    virtual ~LinkBackend() = default;

    /** [msg] once, before the first enable. */
    virtual void setCallbacks (Callbacks) = 0;
    /** [msg] */
    virtual void enable (bool) = 0;
    virtual void enableStartStopSync (bool) = 0;
    virtual std::size_t getNumPeers() const = 0;
    /** Commits the app session state. [msg] */
    virtual void requestTempo (double bpm) = 0;
    virtual void requestStartStop (bool isPlaying) = 0;

    /** The session clock. [audio] */
    virtual std::chrono::microseconds now() const noexcept = 0;
    /** The audio session's beat at a time of the session clock. [audio] */
    virtual double beatAtTime (std::chrono::microseconds, double quantum) const noexcept = 0;
};

/** Ableton Link for one edit: tempo and start/stop shared with peers, and a phase check in every
    audio block that asks the listeners to move the edit when it drifts from the session.
    [msg unless noted] */
class AbletonLink
{
public:
    explicit AbletonLink (Edit&);
    /** No listener is called after this, not even for calls already posted. */
    ~AbletonLink();

    struct Listener
    {
        virtual ~Listener() = default;
        /** [msg] */
        virtual void linkRequestedTempoChange (double bpm) = 0;
        virtual void linkRequestedStartStopChange (bool isPlaying) = 0;
        virtual void linkConnectionChanged() = 0;
        /** [audio] the beats to add to the edit's position; must not block or allocate. */
        virtual void linkRequestedPositionChange (double beatDifference) = 0;
    };

    void addListener (Listener*);
    void removeListener (Listener*);

    /** The session is made on the first enable, at the edit's tempo. */
    void setEnabled (bool);
    bool isEnabled() const noexcept { return enabled.load(); }
    void enableStartStopSync (bool);
    bool isStartStopSyncEnabled() const noexcept { return startStopSync; }
    /** Ignored while disabled. */
    void requestTempoChange (double bpm);
    void requestStartStopChange (bool isPlaying);
    /** [any] */
    bool isConnected() const noexcept { return getNumPeers() > 0; }
    int getNumPeers() const noexcept { return numPeers.load(); }

    using BackendFactory = std::function<std::unique_ptr<LinkBackend> (double initialBpm)>;
    /** Replaces the real session (tests use a fake). Only before the first enable. */
    void setBackendFactory (BackendFactory);

    /** The phase of linkBeat minus the phase of editBeat over the quantum, wrapped to
        [-quantum / 2, quantum / 2). */
    static double phaseDifference (double editBeat, double linkBeat, double quantum = 4.0) noexcept;

    static constexpr double quantumBeats = 4.0;
    static constexpr double phaseThresholdBeats = 0.02;
    static constexpr std::chrono::microseconds minRequestInterval { 100000 };

    // engine-internal -----------------------------------------------------------------------
    /** While enabled, playing and with a peer: compares the edit's beat at the block start with
        the session's and asks the listeners to correct a difference above the threshold, at most
        once per interval. [audio] */
    void checkPhase (double blockStartSeconds, bool isPlaying) noexcept;

private:
    void post (std::function<void (Listener&)>);
    juce::Array<Listener*> copyListeners() const;

    Edit& edit;
    BackendFactory backendFactory;
    std::unique_ptr<LinkBackend> backend;
    bool startStopSync = false;
    std::shared_ptr<std::atomic<bool>> alive;

    mutable juce::SpinLock listenerLock;   // msg changes, audio try-locks
    juce::Array<Listener*> listeners;

    // shared: msg and the session's threads write, any thread reads
    std::atomic<bool> enabled { false };
    std::atomic<int> numPeers { 0 };
    std::atomic<LinkBackend*> liveBackend { nullptr };
    std::atomic<juce::int64> outputLatencyMicros { 0 };
    // audio only
    std::chrono::microseconds lastRequest { std::numeric_limits<juce::int64>::min() / 2 };
};
} // namespace zarpo::engine
