#pragma once

#include "engine/AudioTrack.h"
#include "engine/Plugin.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace zarpo
{
class PluginNode;
class ZarpoProject;

/** Makes the plug-in nodes of a project: the engine plug-in, its own new track and the node, placed
    by kind and added to the project. Failures are logged as errors and give null. [msg] */
class PluginNodeLoader
{
public:
    enum class HostedKind
    {
        Instrument,
        Effect,
        MidiEffect
    };

    /** projectAlive expires with the project; deferred work checks it before touching anything. */
    PluginNodeLoader (ZarpoProject& project, std::weak_ptr<bool> projectAlive);

    /** "pravino", "kavrik", "zelzel", "melisk" or "tullox", compared exactly. */
    PluginNode* loadInternalInstrument (const juce::String& word);
    /** "reverb", "delay", "eq", "compressor", "chorus", "phaser" or "filter". */
    PluginNode* loadInternalEffect (const juce::String& word);
    /** The first known description of that exact name that fits the kind. */
    PluginNode* loadHosted (const juce::String& pluginName, HostedKind kind);

    /** Gives a built-in node that has no plug-in a new one of its word's kind, with the kind's
        defaults, on a new track of its own placed and routed as the loaders place it; the caller
        applies the node's stashed patch. Leaves the playback graph to the caller. False (and the
        node untouched) for a word of no known kind or when the edit cannot take it. */
    bool rebuildBuiltInPlugin (PluginNode& node);

    /** Names of the known instruments (or of the other plug-ins), sorted ignoring case. */
    juce::StringArray getKnownNames (bool instruments) const;

private:
    engine::AudioTrack* addTrack (const juce::String& trackName);
    /** The kind's plug-in with its defaults, on a new track named after the kind; null on failure. */
    engine::Plugin::Ptr createBuiltIn (const juce::String& word, bool effect, engine::AudioTrack*& track);
    /** A new effect track is muted until a connection unmutes it, and sent to the master when there is one. */
    void routeNewEffectTrack (engine::AudioTrack& track);
    void openWindowAfterDelay (engine::Plugin::Ptr plugin);

    ZarpoProject& project;
    std::weak_ptr<bool> projectAlive;
};
} // namespace zarpo
