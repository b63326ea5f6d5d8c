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

    /** Names of the known instruments (or of the other plug-ins), sorted ignoring case. */
    juce::StringArray getKnownNames (bool instruments) const;

private:
    engine::AudioTrack* addTrack (const juce::String& trackName);
    void openWindowAfterDelay (engine::Plugin::Ptr plugin);

    ZarpoProject& project;
    std::weak_ptr<bool> projectAlive;
};
} // namespace zarpo
