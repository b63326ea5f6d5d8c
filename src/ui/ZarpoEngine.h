#pragma once

#include "engine/Engine.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>

namespace zarpo
{
class PresetManager;
class ZarpoPluginScanner;

/** The standalone program's audio engine with its chosen device, plug-in formats and types, the
    scanner and the preset library, and the two engine dialogs. [msg] */
class ZarpoEngine : public juce::ChangeListener
{
public:
    /** What the tests replace; the program uses the defaults. */
    struct Options
    {
        /** Null: the default, which adds the system device types and opens the default device. */
        std::unique_ptr<engine::EngineBehaviour> engineBehaviour;
        /** Called on the device manager before the device is chosen (test device types). */
        std::function<void (juce::AudioDeviceManager&)> prepareDevices;
        /** Runs the callback after the delay on the message thread; null: juce::Timer::callAfterDelay. */
        std::function<void (int delayMs, std::function<void()>)> callAfterDelay;
    };

    /** Never throws for device trouble: the outcome is in audioInitFailed and audioBackendInfo. */
    ZarpoEngine();
    explicit ZarpoEngine (Options);
    /** Saves the device state; the engine then removes its private temporary folder. */
    ~ZarpoEngine() override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    engine::Engine audioEngine;

private:
    std::shared_ptr<int> livenessToken; // delayed saves hold a weak reference and do nothing once it is gone

public:
    std::unique_ptr<PresetManager> presetManager;
    /** True only when no audio device could be opened at all. */
    bool audioInitFailed = false;
    /** How the device was chosen: "JACK", "saved ALSA state" or "saved state failed; " and
        "default device" or "all backends failed", the last three possibly after
        "JACK found but failed to open; ". */
    juce::String audioBackendInfo;

    /** Opens "Audio Settings" asynchronously. */
    void showAudioDeviceSettings();
    /** Opens "Plugins" asynchronously; its scans run through the out-of-process scanner. */
    void showPluginList();

    /** The dialogs' contents as they are launched: sized, and wrapped when the UI scale is not 1. */
    std::unique_ptr<juce::Component> createPluginListContent();
    std::unique_ptr<juce::Component> createAudioSettingsContent();

    /** "Presets" in the "Zarpo" folder of the user's documents. */
    static juce::File getPresetsDirectory();

    /** Stores the device manager's state under "audioDeviceState" and saves the settings file;
        does nothing while the manager runs on defaults nobody chose. */
    void saveAudioDeviceState();
    /** Applies the saved state, dropping channel masks longer than 64 characters; false when none
        is saved or no device opened with it. */
    bool loadAudioDeviceState();
    /** Installs the out-of-process scanner as the known list's scanner and aims the engine's
        abort callback at it. */
    void installPluginScanner();

    juce::AudioDeviceManager& getAudioDeviceManager() noexcept;
    ZarpoPluginScanner* getPluginScanner() const noexcept { return pluginScanner; }

private:
    void restoreAudioServerEnvironment();
    void chooseAudioDevice();
    bool openDefaultDevices();
    void logOpenDevice();

    std::function<void (int, std::function<void()>)> callAfterDelay;
    ZarpoPluginScanner* pluginScanner = nullptr; // owned by the known-plug-in list

    JUCE_DECLARE_NON_COPYABLE (ZarpoEngine)
};
} // namespace zarpo
