#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace zarpo
{
class PluginNode;
class ProjectModulation;
class ZarpoProject;

namespace engine
{
class AudioTrack;
}

/** The project's aspect of plug-in nodes on their tracks: loading, MIDI-effect placement. [msg] */
class PluginNodeTracks
{
public:
    PluginNodeTracks (ZarpoProject& owner, std::weak_ptr<bool> projectAlive, ProjectModulation& projectModulation) noexcept
        : project (owner), alive (std::move (projectAlive)), modulation (projectModulation)
    {
    }

    // Each returns the new node, already owned by the project, or null.
    PluginNode* loadInternalPluginAsNode (const juce::String& instrumentWord);
    PluginNode* loadInternalEffectAsNode (const juce::String& effectWord);
    PluginNode* loadPluginAsNode (const juce::String& pluginName);
    PluginNode* loadEffectAsNode (const juce::String& pluginName);
    PluginNode* loadMidiEffectAsNode (const juce::String& pluginName);
    /** A built-in node without a plug-in gets a new one of its kind on a track of its own; false
        when its kind is unknown or the edit cannot take it. */
    bool rebuildBuiltInPlugin (PluginNode& node);

    /** The edit's first audio track, or null. */
    engine::AudioTrack* getInstrumentTrack() const;
    juce::StringArray getAvailableInstruments() const;
    juce::StringArray getAvailableEffects() const;

    /** Moves the MIDI effect, and every MIDI effect feeding it, onto the instrument's track. */
    void moveMidiEffectChainToInstrumentTrack (PluginNode* midiEffect, PluginNode* instrument);
    void moveMidiEffectToInstrumentTrack (PluginNode* midiEffect, PluginNode* instrument);
    void moveMidiEffectToHoldingTrack (PluginNode* midiEffect);

    /** A node without a track pointer takes the track that owns its plug-in, under the clock lock. */
    void resolvePluginTrack (PluginNode& node);

private:
    /** A hosted plug-in's parameters become targets once it has loaded. */
    PluginNode* registerWhenReady (PluginNode* node);

    ZarpoProject& project;
    std::weak_ptr<bool> alive;
    ProjectModulation& modulation;
};
} // namespace zarpo
