#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace zarpo
{
class CompositionNode;
class ZarpoProject;

namespace engine
{
class AudioTrack;
}

/** The engine tracks an audio source node plays through: made for it, tagged with its id and
    found by that tag first, so two nodes of one name never share or delete each other's tracks.
    Each operation does nothing without an edit. [msg] */
class NodeTracks
{
public:
    explicit NodeTracks (ZarpoProject& owner) noexcept : project (owner) {}

    /** Whether an untagged track of this name belongs to the node (the name rule of its kind). */
    using NameRule = std::function<bool (const juce::String& trackName)>;

    /** A new track after every audio track, named and tagged with the node's id; null when none
        can be made. */
    engine::AudioTrack* appendTrack (const CompositionNode& node, const juce::String& trackName);

    /** The node's tracks in edit order: those tagged with its id, and untagged ones whose name the
        rule accepts. Tracks tagged for another node are never the node's. */
    juce::Array<engine::AudioTrack*> findTracks (const CompositionNode& node, const NameRule& rule) const;

    /** Deletes the node's tracks, from the last to the first. */
    void deleteTracks (const CompositionNode& node, const NameRule& rule);

    /** Deletes the untagged tracks the rule accepts, from the last to the first. */
    void deleteUntaggedTracks (const NameRule& rule);

private:
    ZarpoProject& project;
};
} // namespace zarpo
