#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace zarpo
{
namespace engine
{
class AudioTrack;
class Edit;
} // namespace engine

class CompositionNode;
class MixerChannelPlugin;
class ModulationMatrix;
class PluginNode;
class PolyrhythmClock;
class SceneManager;
class SongArrangement;

/** The few things the song generator asks of a project: its nodes and how they connect, the
    tracks new instruments play on, the scenes, the arrangement, the tempo and key, and the clock.
    The project implements it, so the generator reaches the project through this view and nothing
    below the project includes it. Everything here runs on the message thread. [msg] */
class SongProjectView
{
public:
    virtual ~SongProjectView() = default;

    // Nodes and connections
    virtual const std::vector<std::unique_ptr<CompositionNode>>& getNodes() const noexcept = 0;
    virtual CompositionNode* findNodeById (const juce::Uuid& nodeId) noexcept = 0;
    /** Takes ownership and registers the node; wires nothing. */
    virtual CompositionNode* addNode (std::unique_ptr<CompositionNode> node) = 0;
    /** A built-in instrument or effect as a node with its track, by its word ("4osc", "reverb"). */
    virtual PluginNode* loadInternalPluginAsNode (const juce::String& instrumentWord) = 0;
    /** Connects the two nodes the way a cable drawn on the canvas does. */
    virtual void wireConnection (CompositionNode* source, CompositionNode* target) = 0;

    // Tracks
    virtual engine::Edit* getEdit() noexcept = 0;
    virtual void routeTrackToMaster (engine::AudioTrack* track) = 0;
    virtual void insertMixerChannelPlugin (CompositionNode* node) = 0;
    virtual MixerChannelPlugin* findMixerChannelPlugin (CompositionNode* node) const = 0;

    // Scenes, the arrangement and the modulation it writes
    virtual SceneManager& getSceneManager() noexcept = 0;
    /** Stores what the project plays now in scene slot `slot`. */
    virtual void captureSceneOfProject (int slot) = 0;
    /** Stores the modulation sources' settings in scene slot `slot`. */
    virtual void captureModulationOfProject (int slot) = 0;
    virtual SongArrangement& getSongArrangement() noexcept = 0;
    virtual void updateArrangementTransport() = 0;
    virtual ModulationMatrix& getModulationMatrix() noexcept = 0;

    // Time and key
    virtual PolyrhythmClock& getClock() noexcept = 0;
    virtual double getTempo() const noexcept = 0;
    virtual void stop() = 0;
    virtual bool isMasterKeyEnabled() const noexcept = 0;
    virtual int getMasterKeyRoot() const noexcept = 0;
    virtual juce::String getMasterKeyScale() const = 0;
};
} // namespace zarpo
