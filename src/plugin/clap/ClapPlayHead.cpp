/*
 * Turns the CLAP transport of a block into the position a JUCE processor asks its play head for.
 * The wrapper calls update before rendering; getPosition then returns that stored result for the
 * rest of the block. A field is filled in when the transport flags it as present, so the processor
 * can tell an unknown tempo from a real one.
 */
#include "plugin/clap/ClapPlayHead.h"

#include <cmath>

namespace zarpo::clapwrap
{
// Real-time: [audio] ------------------------------------------------------------------------------
void ClapPlayHead::update (const clap_event_transport_t* transport, double sampleRate) noexcept
{
    // The old position stays stored when the transport is null; this flag is what keeps
    // getPosition from returning it.
    hasPosition = transport != nullptr;
    if (transport != nullptr)
        position = toPosition (*transport, sampleRate);
}

juce::Optional<juce::AudioPlayHead::PositionInfo> ClapPlayHead::getPosition() const
{
    if (! hasPosition)
        return {};
    return position;
}

juce::AudioPlayHead::PositionInfo ClapPlayHead::toPosition (const clap_event_transport_t& transport, double sampleRate) noexcept
{
    // Fixed point to double: a raw value of 3 * 2^30 divided by 2^31 gives 1.5 beats.
    const auto beats = [] (clap_beattime t) { return (double) t / (double) CLAP_BEATTIME_FACTOR; };
    const auto seconds = [] (clap_sectime t) { return (double) t / (double) CLAP_SECTIME_FACTOR; };
    const auto has = [&transport] (uint32_t flag) { return (transport.flags & flag) != 0; };

    PositionInfo info;
    // A flagged tempo that is zero, negative or not finite is left unset, so code that divides by
    // the tempo does not meet it.
    if (has (CLAP_TRANSPORT_HAS_TEMPO) && std::isfinite (transport.tempo) && transport.tempo > 0.0)
        info.setBpm (transport.tempo);
    if (has (CLAP_TRANSPORT_HAS_TIME_SIGNATURE) && transport.tsig_num > 0 && transport.tsig_denom > 0)
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { (int) transport.tsig_num, (int) transport.tsig_denom });
    if (has (CLAP_TRANSPORT_HAS_BEATS_TIMELINE))
    {
        info.setPpqPosition (beats (transport.song_pos_beats));
        info.setPpqPositionOfLastBarStart (beats (transport.bar_start));
        info.setBarCount ((int64_t) transport.bar_number);
    }
    if (has (CLAP_TRANSPORT_HAS_SECONDS_TIMELINE))
    {
        const auto timeSeconds = seconds (transport.song_pos_seconds);
        info.setTimeInSeconds (timeSeconds);
        // Derived from the seconds: 1.5 s at 48000 Hz is sample 72000. Without a valid rate the
        // field stays unset.
        if (sampleRate > 0.0)
            info.setTimeInSamples ((int64_t) std::llround (timeSeconds * sampleRate));
    }
    info.setIsPlaying (has (CLAP_TRANSPORT_IS_PLAYING));
    info.setIsRecording (has (CLAP_TRANSPORT_IS_RECORDING));
    info.setIsLooping (has (CLAP_TRANSPORT_IS_LOOP_ACTIVE));
    // The loop points are given in beats, so they count when the beats timeline is present too.
    if (has (CLAP_TRANSPORT_IS_LOOP_ACTIVE) && has (CLAP_TRANSPORT_HAS_BEATS_TIMELINE))
        info.setLoopPoints (juce::AudioPlayHead::LoopPoints { beats (transport.loop_start_beats), beats (transport.loop_end_beats) });
    return info;
}
} // namespace zarpo::clapwrap
