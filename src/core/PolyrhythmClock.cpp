/*
 * Turns elapsed milliseconds into beats and hands them to the nodes of the ratio tracks. start()
 * marks the time and starts the timer; hiResTimerCallback() measures what has passed since, cuts
 * it into short steps and gives them to processTick(), which moves the position, the track phases
 * and the nodes under the shared lock. A step that reaches the end beat posts a stop to the
 * message thread. advanceManually() feeds the same steps without the timer. Position, tempo and
 * flags are atomics, readable without the lock that guards the track list.
 */
#include "core/PolyrhythmClock.h"

#include "composition/CompositionNode.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <numeric>

#include <pthread.h>
#include <sched.h>

#include "core/Logger.h"

namespace zarpo
{
namespace
{
constexpr double maxStepMs = 8.0;
constexpr int realtimePriority = 10;   // modest: above normal threads, below audio and IRQ threads
constexpr double minTempo = 20.0, maxTempo = 999.0;
} // namespace

PolyrhythmClock::PolyrhythmClock (double bpm, Environment environment)
    : masterTempo (bpm), env (std::move (environment))
{
    if (! env.nowMs)
        env.nowMs = [] { return juce::Time::getMillisecondCounterHiRes(); };
    if (! env.postToMessageThread)
        env.postToMessageThread = [] (std::function<void()> call) { juce::MessageManager::callAsync (std::move (call)); };
    if (! env.startTimerThread)
        env.startTimerThread = [this] (int intervalMs)
        {
            // Set before the timer starts so that its first callback sees it. An injected starter
            // leaves the flag false, so the thread calling hiResTimerCallback() then keeps its own
            // scheduling.
            realtimeRequestPending.store (true);
            juce::HighResolutionTimer::startTimer (intervalMs);
        };
    if (! env.stopTimerThread)
        env.stopTimerThread = [this] { juce::HighResolutionTimer::stopTimer(); };

    ratioTracks.push_back ({ "Master", { 1, 1 }, 0.0, 0.0, true, {} });
}

PolyrhythmClock::~PolyrhythmClock()
{
    // Cleared first, so a posted end stop that arrives later returns before touching the destroyed
    // clock. The timer is also stopped directly below, because an injected stopTimerThread need
    // not do it.
    aliveFlag->store (false);
    env.stopTimerThread();
    juce::HighResolutionTimer::stopTimer();
}

//==============================================================================
void PolyrhythmClock::start()
{
    bool expected = false;
    if (! running.compare_exchange_strong (expected, true))
        return;

    endStopPending.store (false);
    // Set before the timer starts, or the first callback would count the pause since the last run
    // as elapsed time.
    lastCallbackMs.store (env.nowMs());
    env.startTimerThread (1);
}

void PolyrhythmClock::stop()
{
    running.store (false);
    // Stopping can wait for a callback in progress, and that callback may be waiting for the lock;
    // a caller holding the lock would then deadlock.
    env.stopTimerThread();
}

void PolyrhythmClock::reset()
{
    const juce::ScopedLock sl (lock);
    currentBeat.store (0.0);
    for (auto& track : ratioTracks)
        track.phase = track.startPhase;
}

void PolyrhythmClock::startAtBeat (double beat)
{
    {
        const juce::ScopedLock sl (lock);
        currentBeat.store (beat);
        for (auto& track : ratioTracks)
            track.phase = track.startPhase;
    }
    start();
}

void PolyrhythmClock::setMasterTempo (double bpm) noexcept
{
    masterTempo.store (juce::jlimit (minTempo, maxTempo, bpm));
}

void PolyrhythmClock::setTimeSignature (int numerator, int denominator)
{
    const juce::ScopedLock sl (lock);
    beatsPerBar.store (numerator);
    beatUnit.store (denominator);
}

//==============================================================================
int PolyrhythmClock::addRatioTrack (const juce::String& trackName, Ratio ratio, double startPhase)
{
    const juce::ScopedLock sl (lock);
    ratioTracks.push_back ({ trackName, ratio, startPhase, startPhase, true, {} });
    return (int) ratioTracks.size() - 1;
}

void PolyrhythmClock::removeRatioTrack (int index)
{
    const juce::ScopedLock sl (lock);
    // Later tracks move down by one, so indices held elsewhere shift; the removed track's nodes
    // end up on no track.
    if (index > 0 && index < (int) ratioTracks.size())
        ratioTracks.erase (ratioTracks.begin() + index);
}

PolyrhythmClock::RatioTrack* PolyrhythmClock::getRatioTrack (int index) noexcept
{
    return juce::isPositiveAndBelow (index, (int) ratioTracks.size()) ? &ratioTracks[(size_t) index] : nullptr;
}

void PolyrhythmClock::assignNodeToTrack (CompositionNode* node, int index)
{
    if (node == nullptr)
        return;

    // The lock is recursive, so removeNodeFromTrack() can take it again, and holding it across
    // both parts keeps a step from running while the node is between tracks.
    const juce::ScopedLock sl (lock);
    removeNodeFromTrack (node);

    if (auto* track = getRatioTrack (index))
    {
        track->nodes.push_back (node);
        node->ratioNum = track->ratio.numerator;
        node->ratioDen = track->ratio.denominator;
    }
}

void PolyrhythmClock::removeNodeFromTrack (CompositionNode* node)
{
    const juce::ScopedLock sl (lock);
    for (auto& track : ratioTracks)
    {
        const auto found = std::find (track.nodes.begin(), track.nodes.end(), node);
        if (found != track.nodes.end())
        {
            track.nodes.erase (found);
            return;
        }
    }
}

void PolyrhythmClock::removeAllNodes()
{
    const juce::ScopedLock sl (lock);
    for (auto& track : ratioTracks)
        track.nodes.clear();
}

//==============================================================================
// Real-time: [clock] -------------------------------------------------------
void PolyrhythmClock::hiResTimerCallback()
{
    if (realtimeRequestPending.exchange (false))
        requestRealtimeScheduling();

    if (! running.load())
        return;

    // Time is taken with its fraction, so beat 0 lies where start() put it; less than a
    // millisecond is left for the next callback.
    const auto now = env.nowMs();
    auto elapsed = now - lastCallbackMs.load();
    if (elapsed < 1.0)
        return;
    lastCallbackMs.store (now);

    ++callbackCount;
    const auto elapsedWholeMs = (std::int64_t) elapsed;
    auto previousMax = maxElapsedMs.load();
    while (elapsedWholeMs > previousMax && ! maxElapsedMs.compare_exchange_weak (previousMax, elapsedWholeMs))
    {
    }
    if (elapsed > maxStepMs)
        ++lateCallbackCount;

    // The tempo is read once so that the steps of one callback agree. At 120 BPM, 20 ms make steps
    // of 8, 8 and 4 ms, or 0.016, 0.016 and 0.008 beats.
    const auto tempo = getMasterTempo();
    while (elapsed > 0.0)
    {
        const auto step = std::min (elapsed, maxStepMs);
        processTick (tempo / 60000.0 * step);
        ++tickCount;
        elapsed -= step;
    }
}

void PolyrhythmClock::requestRealtimeScheduling() noexcept
{
    sched_param param {};
    param.sched_priority = juce::jlimit (sched_get_priority_min (SCHED_FIFO), sched_get_priority_max (SCHED_FIFO),
                                         realtimePriority);
    // Applies to the calling thread, which is why the request is made inside the callback. The
    // error comes back as the result, not in errno, hence strerror (result).
    const auto result = pthread_setschedparam (pthread_self(), SCHED_FIFO, &param);
    if (schedulingLogged)
        return;
    schedulingLogged = true;
    if (result == 0)
        ZARPO_LOG (LogLevel::Info, "Clock thread runs with real-time scheduling (SCHED_FIFO, priority %d)",
                   param.sched_priority);
    else
        ZARPO_LOG (LogLevel::Info, "Clock thread runs with normal scheduling: real-time scheduling not allowed (%s)",
                   std::strerror (result));
}

void PolyrhythmClock::processTick (double beats) noexcept
{
    const juce::ScopedLock sl (lock);

    const auto newBeat = currentBeat.load() + beats;
    // While the position is still negative it is moved and reported, but there is no tick and the
    // phases and nodes stand still.
    if (newBeat < 0.0)
    {
        currentBeat.store (newBeat);
        if (onBeatPosition)
            onBeatPosition (newBeat);
        return;
    }

    if (onTick)
    {
        const auto tempo = getMasterTempo();
        onTick (tempo > 0.0 ? beats / tempo * 60.0 : 0.0);
    }

    // The position lands exactly on the end: from 15.99 a step of 0.016 would give 16.006 and is
    // stored as 16. The tick has already run by then, but the nodes do not get this step. An end
    // of 0 or below means no end.
    const auto end = endBeat.load();
    if (end > 0.0 && newBeat >= end)
    {
        currentBeat.store (end);
        postEndStop();
        return;
    }

    currentBeat.store (newBeat);

    for (auto& track : ratioTracks)
    {
        if (! track.enabled)
            continue;

        // A 3/2 track turns a step of 0.016 beats into 0.024; a denominator of 0 makes the track
        // stand still.
        const auto trackBeats = track.ratio.denominator != 0
                              ? (double) track.ratio.numerator / (double) track.ratio.denominator * beats
                              : 0.0;
        track.phase += trackBeats;
        if (track.phase >= 1.0)
            track.phase -= std::floor (track.phase);

        for (auto* node : track.nodes)
            node->process (trackBeats);
    }

    if (onBeatPosition)
        onBeatPosition (newBeat);
}

void PolyrhythmClock::postEndStop() noexcept
{
    // Only one stop is posted however many steps reach the end before it arrives. Posting allocates,
    // once, at the end of the song.
    if (endStopPending.exchange (true))
        return;

    // The flag is held by a shared pointer of its own, so it can still be read when the clock is
    // gone.
    env.postToMessageThread ([this, alive = aliveFlag]
    {
        if (! alive->load())
            return;

        running.store (false);
        env.stopTimerThread();
        // Cleared before the callback, so onEndBeatReached may start playback again and that run
        // can post its own stop.
        endStopPending.store (false);

        if (onEndBeatReached)
            onEndBeatReached();
    });
}

//==============================================================================
void PolyrhythmClock::advanceManually (double milliseconds) noexcept
{
    if (! (milliseconds > 0.0))
        return;

    // Fractions are dropped: 20.7 ms advance by 20.
    auto remaining = std::floor (milliseconds);
    const auto tempo = getMasterTempo();
    while (remaining > 0.0)
    {
        const auto step = std::min (remaining, maxStepMs);
        processTick (tempo / 60000.0 * step);
        remaining -= step;
    }
}

double PolyrhythmClock::getNextAlignmentBeat (const std::vector<int>& trackIndices)
{
    const juce::ScopedLock sl (lock);
    const auto position = getCurrentBeat();
    if (trackIndices.size() < 2)
        return position;

    // Grows to the least common multiple of the track periods and one beat, with the divisor taken
    // in whole thousandths of a beat. Ratio 2/3 has period 1.5: gcd (1500, 1000) is 500, and 1.5 *
    // 1 / 500 * 1000 gives 3.
    double period = 1.0;
    for (auto index : trackIndices)
    {
        const auto* track = getRatioTrack (index);
        if (track == nullptr || track->ratio.numerator == 0)
            continue;

        const auto trackPeriod = (double) track->ratio.denominator / (double) track->ratio.numerator;
        const auto a = (std::int64_t) (trackPeriod * 1000.0);
        const auto b = (std::int64_t) (period * 1000.0);
        const auto g = std::gcd (a, b);     // the other's magnitude when one of them is 0
        if (g == 0)
            continue;

        period = trackPeriod * period / (double) g * 1000.0;
    }

    if (! (period > 0.0) || ! std::isfinite (period))
        return position;

    auto next = std::ceil (position / period) * period;
    // On an alignment already, the one after it is returned: with period 3, position 3 gives 6, as
    // 3.5 does.
    if (position >= next)
        next += period;

    return next;
}

PolyrhythmClock::PhaseInfo PolyrhythmClock::getPhaseInfo()
{
    const juce::ScopedLock sl (lock);
    PhaseInfo info;
    const auto bar = getBeatsPerBar();
    // Beat 9.5 in a bar of 4 gives 1.5 / 4 = 0.375; fmod keeps the sign, so a count-in at -1 gives
    // -0.25.
    info.barPhase = bar != 0 ? std::fmod (getCurrentBeat(), (double) bar) / (double) bar : 0.0;
    for (const auto& track : ratioTracks)
        info.trackPhases.push_back (track.phase);
    return info;
}

PolyrhythmClock::TimingStats PolyrhythmClock::getTimingStats() const noexcept
{
    return { callbackCount.load(), tickCount.load(), lateCallbackCount.load(), maxElapsedMs.load() };
}

void PolyrhythmClock::resetTimingStats() noexcept
{
    callbackCount.store (0);
    tickCount.store (0);
    lateCallbackCount.store (0);
    maxElapsedMs.store (0);
}
} // namespace zarpo
