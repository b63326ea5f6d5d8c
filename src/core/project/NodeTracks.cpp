/*
 * Makes, finds and deletes the audio tracks of an edit that belong to a node. The link is the
 * node's id, written on the track as text: appendTrack writes it, and findTracks compares it and
 * falls back to the name rule for a track without a tag. deleteTracks removes exactly what
 * findTracks returns.
 */
#include "core/project/NodeTracks.h"

#include "composition/CompositionNode.h"
#include "core/ZarpoProject.h"
#include "core/project/NodeIdText.h"

#include "engine/Edit.h"

namespace zarpo
{
engine::AudioTrack* NodeTracks::appendTrack (const CompositionNode& node, const juce::String& trackName)
{
    auto* edit = project.getEdit();
    if (edit == nullptr)
        return nullptr;
    // With 3 audio tracks the edit is asked for 4; only a count that really grew proves that the
    // last track is new and free to be renamed and tagged.
    const auto before = edit->getAudioTracks().size();
    edit->ensureNumberOfAudioTracks (before + 1);
    const auto tracks = edit->getAudioTracks();
    if (tracks.size() <= before)
        return nullptr;
    auto* track = tracks.getLast();
    track->setName (trackName);
    track->setNodeId (juce::String (NodeIdText (node.id).get()));
    return track;
}

juce::Array<engine::AudioTrack*> NodeTracks::findTracks (const CompositionNode& node, const NameRule& rule) const
{
    juce::Array<engine::AudioTrack*> found;
    auto* edit = project.getEdit();
    if (edit == nullptr)
        return found;
    const auto idText = juce::String (NodeIdText (node.id).get());
    for (auto* track : edit->getAudioTracks())
    {
        const auto tag = track->getNodeId();
        // The rule is asked only when the tag is empty, so another node's tag rules a track out
        // even if its name matches.
        if (tag == idText || (tag.isEmpty() && rule (track->getName())))
            found.add (track);
    }
    return found;
}

void NodeTracks::deleteTracks (const CompositionNode& node, const NameRule& rule)
{
    auto* edit = project.getEdit();
    if (edit == nullptr)
        return;
    const auto tracks = findTracks (node, rule);
    for (int i = tracks.size(); --i >= 0;)
        edit->deleteTrack (tracks[i]);
}

void NodeTracks::deleteUntaggedTracks (const NameRule& rule)
{
    auto* edit = project.getEdit();
    if (edit == nullptr)
        return;
    // The list is fetched once, before the first deletion, and walked from its end.
    const auto tracks = edit->getAudioTracks();
    for (int i = tracks.size(); --i >= 0;)
        if (tracks[i]->getNodeId().isEmpty() && rule (tracks[i]->getName()))
            edit->deleteTrack (tracks[i]);
}
} // namespace zarpo
