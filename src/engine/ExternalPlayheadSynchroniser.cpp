/*
 * Turns the host's play head into one complete position per call and publishes it through the
 * edit's ExternalTimeSync, from which the engine's blocks take their start and play state.
 */
#include "engine/ExternalPlayheadSynchroniser.h"

#include "engine/Edit.h"

namespace zarpo::engine
{
ExternalPlayheadSynchroniser::ExternalPlayheadSynchroniser (Edit& e) : edit (e) {}

ExternalPlayheadSynchroniser::~ExternalPlayheadSynchroniser()
{
    // Publishes an invalid position, without which the edit would stay bound to the last one.
    // ExternalTimeSync allows one writer, so synchronise must not be running now.
    edit.externalTimeSync.clearHostPosition();
}

HostPosition ExternalPlayheadSynchroniser::getCurrentHostPosition() const noexcept
{
    return edit.externalTimeSync.getHostPosition();
}

// Real-time: [audio] -----------------------------------------------------------------------------
bool ExternalPlayheadSynchroniser::synchronise (juce::AudioProcessor& processor) noexcept
{
    HostPosition position;
    if (auto* playHead = processor.getPlayHead())
    {
        if (const auto info = playHead->getPosition())
        {
            const auto bpm = info->getBpm().orFallback (edit.tempoSequence.getBpm());
            // Settled before the time, because both conversions below use it; a zero, negative or
            // non-finite host tempo gives way to the edit's.
            position.bpm = std::isfinite (bpm) && bpm > 0.0 ? bpm : edit.tempoSequence.getBpm();
            position.playing = info->getIsPlaying();

            // Hosts give seconds, samples or quarter notes; take the first one they give.
            const auto rate = processor.getSampleRate();
            if (const auto seconds = info->getTimeInSeconds())
                position.seconds = *seconds;
            else if (const auto samples = info->getTimeInSamples(); samples && rate > 0.0)
                position.seconds = (double) *samples / rate;
            else if (const auto ppq = info->getPpqPosition())
                position.seconds = *ppq * 60.0 / position.bpm;
            // At 120 bpm, 3 s without a quarter-note position gives 3 * 120 / 60 = 6.
            position.quarterNotes = info->getPpqPosition().orFallback (position.seconds * position.bpm / 60.0);
            position.valid = std::isfinite (position.seconds) && std::isfinite (position.quarterNotes);
        }
    }
    if (! position.valid)
        position = {};
    // Invalid positions are published too, since that ends the override.
    edit.externalTimeSync.setHostPosition (position);
    return position.valid;
}
} // namespace zarpo::engine
