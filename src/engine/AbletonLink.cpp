/*
 * Joins an edit to a Link session along two paths. Tempo, start/stop and peer changes arrive on
 * the session's threads and are posted to the message thread, while the phase check runs inside
 * the audio block and calls the listeners right there. The session is made on the first enable and
 * kept when disabled, so the audio path reads it through an atomic pointer and tests the enabled
 * flag and peer count as well. Both paths use the listener list, hence its spin lock.
 */
#include "engine/AbletonLink.h"

#include "engine/DeviceManager.h"
#include "engine/Edit.h"
#include "engine/Engine.h"
#include "engine/LinkSession.h"

namespace zarpo::engine
{
namespace
{
/** The real session: multicast discovery on every network interface. */
using AbletonLinkBackend = LinkSession<ableton::Link>;
} // namespace

AbletonLink::AbletonLink (Edit& e)
    : edit (e),
      backendFactory ([] (double bpm) -> std::unique_ptr<LinkBackend> { return std::make_unique<AbletonLinkBackend> (bpm); }),
      alive (std::make_shared<std::atomic<bool>> (true))
{
    edit.externalTimeSync.setLinkPhaseCheck (this);
}

AbletonLink::~AbletonLink()
{
    edit.externalTimeSync.setLinkPhaseCheck (nullptr);
    // Cleared before the session goes, so a call posted while its threads wind down finds the flag
    // false and does nothing.
    alive->store (false);
    liveBackend.store (nullptr);
    // The session joins its threads here, so no callback runs after it.
    backend.reset();
}

void AbletonLink::addListener (Listener* l)
{
    const juce::SpinLock::ScopedLockType sl (listenerLock);
    listeners.addIfNotAlreadyThere (l);
}

void AbletonLink::removeListener (Listener* l)
{
    const juce::SpinLock::ScopedLockType sl (listenerLock);
    listeners.removeAllInstancesOf (l);
}

juce::Array<AbletonLink::Listener*> AbletonLink::copyListeners() const
{
    const juce::SpinLock::ScopedLockType sl (listenerLock);
    return listeners;
}

void AbletonLink::setBackendFactory (BackendFactory factory)
{
    JUCE_ASSERT_MESSAGE_THREAD
    jassert (backend == nullptr);
    if (backend == nullptr && factory)
        backendFactory = std::move (factory);
}

void AbletonLink::post (std::function<void (Listener&)> call)
{
    // From the session's threads: the call runs on the message thread, and only while this
    // object lives. A listener removed in the meantime is not called.
    std::weak_ptr<std::atomic<bool>> weakAlive (alive);
    juce::MessageManager::callAsync ([this, weakAlive, call = std::move (call)]
    {
        const auto flag = weakAlive.lock();
        if (flag == nullptr || ! flag->load())
            return;
        for (auto* l : copyListeners())
        {
            // Asked again for each listener, since an earlier one may have removed it during this
            // loop. The lock is released before the call: a juce::SpinLock is not re-entrant, so a
            // listener that removes itself would otherwise spin forever.
            bool stillListening = false;
            {
                const juce::SpinLock::ScopedLockType sl (listenerLock);
                stillListening = listeners.contains (l);
            }
            if (stillListening)
                call (*l);
        }
    });
}

void AbletonLink::setEnabled (bool shouldBeEnabled)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (shouldBeEnabled == enabled.load())
        return;

    if (shouldBeEnabled && backend == nullptr)
    {
        // A factory that returns null leaves Link disabled, and the next enable tries again.
        backend = backendFactory (edit.tempoSequence.getBpm());
        if (backend == nullptr)
            return;
        LinkBackend::Callbacks callbacks;
        callbacks.peersChanged = [this] (std::size_t peers)
        {
            // Stored on the session's thread, so the audio check need not wait for the message
            // thread to see it.
            numPeers.store ((int) peers);
            post ([] (Listener& l) { l.linkConnectionChanged(); });
        };
        callbacks.tempoChanged = [this] (double bpm) { post ([bpm] (Listener& l) { l.linkRequestedTempoChange (bpm); }); };
        callbacks.startStopChanged = [this] (bool playing)
        { post ([playing] (Listener& l) { l.linkRequestedStartStopChange (playing); }); };
        backend->setCallbacks (std::move (callbacks));
        backend->enableStartStopSync (startStopSync);
        liveBackend.store (backend.get());
    }
    if (backend == nullptr)
        return;

    auto& devices = edit.engine.getDeviceManager();
    const auto rate = devices.getSampleRate();
    // Output latency in microseconds: 480 samples at 48000 Hz give 10000. It stays 0 without a
    // device or a valid rate.
    juce::int64 latency = 0;
    if (auto* device = devices.deviceManager.getCurrentAudioDevice(); device != nullptr && rate > 0.0)
        latency = (juce::int64) (device->getOutputLatencyInSamples() * 1.0e6 / rate);
    outputLatencyMicros.store (latency);

    enabled.store (shouldBeEnabled);
    backend->enable (shouldBeEnabled);
    if (! shouldBeEnabled && numPeers.exchange (0) != 0)
        for (auto* l : copyListeners())
            l->linkConnectionChanged();
}

void AbletonLink::enableStartStopSync (bool shouldSync)
{
    JUCE_ASSERT_MESSAGE_THREAD
    startStopSync = shouldSync;
    if (backend != nullptr)
        backend->enableStartStopSync (shouldSync);
}

void AbletonLink::requestTempoChange (double bpm)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (backend != nullptr && enabled.load() && std::isfinite (bpm) && bpm > 0.0)
        backend->requestTempo (bpm);
}

void AbletonLink::requestStartStopChange (bool isPlaying)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (backend != nullptr && enabled.load())
        backend->requestStartStop (isPlaying);
}

double AbletonLink::phaseDifference (double editBeat, double linkBeat, double quantum) noexcept
{
    auto phase = [quantum] (double beat) { return beat - quantum * std::floor (beat / quantum); };
    const auto d = phase (linkBeat) - phase (editBeat);
    const auto half = quantum * 0.5;
    // Wraps to the shorter way round the quantum. With edit beat 3.9, link beat 4.1 and quantum 4
    // the phases are 3.9 and 0.1, so d is -3.8; floor (-1.8 / 4) is -1 and the result is 0.2 beats
    // forward, not 3.8 back.
    return d - quantum * std::floor ((d + half) / quantum);
}

// Real-time: [audio] -----------------------------------------------------------------------------
void AbletonLink::checkPhase (double blockStartSeconds, bool isPlaying) noexcept
{
    auto* session = liveBackend.load();
    if (session == nullptr || ! isPlaying || ! enabled.load() || numPeers.load() <= 0)
        return;

    const auto now = session->now();
    if (now - lastRequest < minRequestInterval)
        return;
    // The block starting now is heard one output latency later, so the session is asked for its
    // beat at that later time.
    const auto linkBeat = session->beatAtTime (now + std::chrono::microseconds (outputLatencyMicros.load()), quantumBeats);
    const auto editBeat = edit.tempoSequence.toBeats (blockStartSeconds);
    const auto d = phaseDifference (editBeat, linkBeat, quantumBeats);
    if (std::abs (d) <= phaseThresholdBeats)
        return;

    // Held while the listeners are called, so none can be removed in mid-call. A listener must not
    // add or remove listeners from linkRequestedPositionChange, as that would wait on this same
    // lock.
    const juce::SpinLock::ScopedTryLockType sl (listenerLock);
    if (! sl.isLocked())
        return;   // a listener is being added or removed: try again next block
    // Set only once the lock is held, so a block that failed to get it does not use up the
    // interval.
    lastRequest = now;
    for (auto* l : listeners)
        l->linkRequestedPositionChange (d);
}
} // namespace zarpo::engine
