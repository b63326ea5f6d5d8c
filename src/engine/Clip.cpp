#include "engine/Clip.h"

#include "engine/AudioTrack.h"
#include "engine/Edit.h"

namespace zarpo::engine
{
Clip::Clip (AudioTrack& owner, EditItemID id, const juce::String& clipName, TimeRange clipPosition)
    : itemID (id), track (&owner), name (clipName), position (clipPosition)
{
}

Clip::~Clip() = default;

void Clip::removeFromParent()
{
    if (auto* owner = getTrack())
        owner->removeClip (*this);
}

void MidiClip::mergeInMidiSequence (const juce::MidiMessageSequence& events)
{
    const auto start = getPosition().start;
    for (const auto* e : events)
        sequence.addEvent (e->message, -start);
    sequence.updateMatchedPairs();
}
} // namespace zarpo::engine
