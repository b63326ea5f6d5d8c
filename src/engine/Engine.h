#pragma once

#include <memory>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/EngineTypes.h"
#include "engine/LiveLoadGauge.h"

namespace zarpo::engine
{
class AudioFileCache;
class DeviceManager;
class PluginManager;
class RenderWorkerPool;
class Plugin;
struct PluginWindowState;

/** Questions the engine asks its host program once, at construction. [msg] */
class EngineBehaviour
{
public:
    virtual ~EngineBehaviour() = default;

    /** False in plug-in builds: the engine then opens no device of its own. */
    virtual bool autoInitialiseDeviceManager() { return true; }

    /** False in plug-in builds: no ALSA or JACK device types are created. */
    virtual bool addSystemAudioIODeviceTypes() { return true; }

    /** The threads a block of playback or export uses when the edit sets none: 0 for one per
        core (at most the worker pool's size plus one); the plug-in builds answer 1, the host's
        own thread. */
    virtual int getDefaultRenderThreads() { return 0; }

    /** The share of a live block's duration that its tracks may take on the audio thread alone:
        above it, a few blocks running, live blocks call the render workers; below 40 % of it,
        for half a second, they stop. 0: every live block calls them. [msg; per plan] */
    virtual double getLiveHelperShare() { return LiveLoadGauge::defaultOnShare; }
};

/** The engine's way to show windows and alerts; the program subclasses it. [msg] */
class UIBehaviour
{
public:
    virtual ~UIBehaviour() = default;

    /** The window for a plug-in, or null when none can be shown. The default makes none. */
    virtual std::unique_ptr<juce::Component> createPluginWindow (PluginWindowState&) { return {}; }
    /** The plug-in's editor changed (a hosted instance finished loading). The default, soon after,
        replaces an open window with a new one at the same place. */
    virtual void recreatePluginWindowContentAsync (Plugin&);
    virtual void showWarningAlert (const juce::String& title, const juce::String& message);
    /** True for OK. The default shows nothing and answers OK. */
    virtual bool showOkCancelAlertBox (const juce::String& title, const juce::String& message,
                                       const juce::String& ok = {}, const juce::String& cancel = {});
    /** 1 = yes, 2 = no, 0 = cancel. The default shows nothing and answers yes. */
    virtual int showYesNoCancelAlertBox (const juce::String& title, const juce::String& message,
                                         const juce::String& yes = {}, const juce::String& no = {},
                                         const juce::String& cancel = {});
};

/** The engine's settings file: "Settings.xml" in the application-data folder named after the engine. [msg] */
class PropertyStorage
{
public:
    explicit PropertyStorage (const juce::String& appName);

    juce::PropertiesFile& getPropertiesFile() noexcept { return *properties; }
    operator juce::PropertiesFile&() noexcept { return *properties; }

    /** The file the settings live in. */
    juce::File getSettingsFile() const;

private:
    std::unique_ptr<juce::PropertiesFile> properties;
};

/** A temporary folder private to the user and unique to one Engine, so that several plug-in
    instances in one process never share files. Deleted with the engine. [msg] */
class TemporaryFileManager
{
public:
    explicit TemporaryFileManager (const juce::String& appName);
    ~TemporaryFileManager();

    /** Created on first use, mode 0700. Invalid when no private folder could be made. */
    const juce::File& getTempDirectory() const noexcept { return tempDirectory; }

    /** A file name taken from outside reduced to a plain name inside the temp folder. */
    juce::File getTempFile (const juce::String& untrustedName) const;

private:
    juce::File tempDirectory;
};

/** One audio engine: settings, devices, plug-in types. No global state: every plug-in instance in a
    host builds its own. Its edits must be destroyed before it. [msg] */
class Engine
{
public:
    Engine (const juce::String& appName, std::unique_ptr<UIBehaviour> = {}, std::unique_ptr<EngineBehaviour> = {});
    ~Engine();

    const juce::String& getApplicationName() const noexcept { return appName; }

    PropertyStorage& getPropertyStorage() noexcept { return *propertyStorage; }
    DeviceManager& getDeviceManager() noexcept { return *deviceManager; }
    PluginManager& getPluginManager() noexcept { return *pluginManager; }
    TemporaryFileManager& getTemporaryFileManager() noexcept { return *temporaryFileManager; }
    UIBehaviour& getUIBehaviour() noexcept { return *uiBehaviour; }
    EngineBehaviour& getEngineBehaviour() noexcept { return *engineBehaviour; }

    /** WAV, AIFF, FLAC and Ogg readers. */
    juce::AudioFormatManager& getAudioFileFormatManager() noexcept { return audioFormatManager; }
    /** The decoded files that wave clips play, one buffer per file. [msg] */
    AudioFileCache& getAudioFileCache() noexcept { return *audioFileCache; }

    /** The threads that help the audio and export threads through a block. [any] */
    RenderWorkerPool& getRenderWorkers() noexcept { return *renderWorkers; }

    /** Replaces the log sink. Without one, lines go to juce::Logger. [msg] */
    void setLogSink (LogSink);

    /** Writes one line through the sink. [msg, export; never audio] */
    void log (EngineLogLevel, const char* file, int line, const juce::String& message) const;

    /** Keeps an object that outlived its edit alive for the grace period, then frees it on the
        message thread once nothing else holds it. [msg] */
    void keepUntilUnused (juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject>);

    /** Frees the orphans whose grace period is over and that nobody holds any more. [msg] */
    void purgeOrphans (bool ignoreGracePeriod = false);

private:
    class OrphanTimer;

    juce::String appName;
    std::unique_ptr<UIBehaviour> uiBehaviour;
    std::unique_ptr<EngineBehaviour> engineBehaviour;
    std::unique_ptr<PropertyStorage> propertyStorage;
    std::unique_ptr<TemporaryFileManager> temporaryFileManager;
    juce::AudioFormatManager audioFormatManager;
    std::unique_ptr<AudioFileCache> audioFileCache;
    std::unique_ptr<PluginManager> pluginManager;
    std::unique_ptr<DeviceManager> deviceManager;
    std::unique_ptr<RenderWorkerPool> renderWorkers;
    LogSink logSink;

    struct Orphan
    {
        juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> object;
        juce::uint32 sinceMs = 0;
    };
    std::vector<Orphan> orphans;
    std::unique_ptr<OrphanTimer> orphanTimer;
};

#define ZARPO_ENGINE_LOG(engineRef, level, message) (engineRef).log (level, __FILE__, __LINE__, message)
} // namespace zarpo::engine
