#pragma once

#include <functional>
#include <map>

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/Plugin.h"

namespace zarpo::engine
{
class Engine;

/** Plug-in formats, the list of known hosted plug-ins and the registry of built-in types. [msg] */
class PluginManager : private juce::ChangeListener
{
public:
    /** Reads the known list from the settings file. */
    explicit PluginManager (Engine&);
    ~PluginManager() override;

    Engine& engine;

    /** VST3, LADSPA and LV2, in that order; the bundles add CLAP after them. */
    juce::AudioPluginFormatManager pluginFormatManager;
    /** Read in stored order; every change is written to the settings file at once. The bundle
        installs its scanner with setCustomScanner. */
    juce::KnownPluginList knownPluginList;

    /** Called by the engine when it is destroyed, to abort a running scan. The bundle replaces it. */
    std::function<void()> abortCurrentPluginScan;

    using CreateFunction = std::function<Plugin::Ptr (PluginCreationInfo)>;

    /** Registers T under T::xmlTypeName; T needs a constructor from PluginCreationInfo. A later
        registration of the same name replaces the earlier. */
    template <class T>
    void createBuiltInType()
    {
        registerType (T::xmlTypeName, [] (PluginCreationInfo info) -> Plugin::Ptr { return new T (info); });
    }

    void registerType (const juce::String& xmlTypeName, CreateFunction);
    bool isTypeRegistered (const juce::String& xmlTypeName) const;
    juce::StringArray getRegisteredTypes() const;

    /** A plug-in of the state's "type", or null for an unknown type. */
    Plugin::Ptr createPlugin (PluginCreationInfo) const;

    /** Writes the known list into the settings file and saves the file. */
    void saveKnownPluginList();

private:
    void loadKnownPluginList();
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    std::map<juce::String, CreateFunction> types;
};

/** Every plug-in of one edit, by id. Keeps removed plug-ins alive for the grace period and frees them
    on the message thread. [msg] */
class PluginCache
{
public:
    explicit PluginCache (Edit&);
    ~PluginCache();

    /** A new plug-in with a new state tree; "vst" with a description makes a hosted plug-in. Null
        when the type is unknown. */
    Plugin::Ptr createNewPlugin (const juce::String& type, const juce::PluginDescription&);
    /** A plug-in from a saved "PLUGIN" tree (keeping its id), or null for an unknown type. */
    Plugin::Ptr createNewPlugin (const juce::ValueTree& savedState, bool isNewPlugin = false);

    /** Takes in a plug-in made elsewhere (direct construction). */
    void addPluginToCache (Plugin::Ptr);
    Plugin::Ptr getPluginFor (EditItemID) const;
    juce::ReferenceCountedArray<Plugin> getPlugins() const { return plugins; }

    /** Frees plug-ins that have been out of every list for at least a second and that nobody else
        holds. With force, the grace period is ignored. */
    void purgeUnused (bool force = false);
    /** Hands every plug-in to the engine's orphan keeper; the edit is going. */
    void orphanAll();

private:
    Edit& edit;
    juce::ReferenceCountedArray<Plugin> plugins;
    std::map<juce::uint64, juce::uint32> outOfListSinceMs;
};
} // namespace zarpo::engine
