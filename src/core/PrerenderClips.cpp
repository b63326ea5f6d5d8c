#include "core/PrerenderClips.h"

#include "core/Logger.h"
#include "engine/AudioTrack.h"
#include "engine/Clip.h"
#include "engine/Edit.h"

namespace zarpo
{
namespace
{
/** A recorded track may have gone from the edit since; a pointer to it must not be followed. */
bool isTrackOfEdit (engine::Edit* edit, engine::AudioTrack* track)
{
    return edit != nullptr && track != nullptr && edit->getAudioTracks().contains (track);
}
} // namespace

void PrerenderClips::createClips (engine::Edit* edit, Sequences& sequences, double seconds)
{
    for (auto& [track, sequence] : sequences)
        sequence.sort();

    for (auto& [track, sequence] : sequences)
    {
        if (sequence.getNumEvents() == 0 || ! isTrackOfEdit (edit, track))
            continue;

        sequence.updateMatchedPairs();
        if (auto* clip = track->insertMIDIClip (clipName, { 0.0, seconds }, nullptr))
            clip->mergeInMidiSequence (sequence);
        ZARPO_LOG (LogLevel::Info, "Created export clip on track '%s' with %d events", track->getName().toRawUTF8(),
                   sequence.getNumEvents());
    }
}

void PrerenderClips::clearClips (engine::Edit* edit, Sequences& sequences)
{
    for (auto& [track, sequence] : sequences)
    {
        if (! isTrackOfEdit (edit, track))
            continue;

        // A copy of the list: removing a clip changes the track's own.
        const auto clips = track->getClips();
        for (auto* clip : clips)
            if (clip->getName() == clipName)
                clip->removeFromParent();
    }
    sequences.clear();
    ZARPO_LOG (LogLevel::Info, "Temporary export clips cleared");
}
} // namespace zarpo
