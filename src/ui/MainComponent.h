#pragma once

#include "core/UndoHistory.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace zarpo
{
class AudioRecorder;
class MidiCCBindingManager;
class OscService;
class PresetManager;
class ZarpoEngine;
class ZarpoProject;

namespace engine
{
class Engine;
}

/** The process-wide user-interface scale, 1 until the main window applies another (0.5 to 2);
    dialogs read it when they open. [msg] */
float& globalUIScale() noexcept;

/** The standalone program's window content: it owns the engine bundle, the project, the live
    services and the undo history. [msg] */
class MainComponent : public juce::Component,
                      public juce::KeyListener
{
public:
    /** Builds the engine bundle, then the project on it, then the audio recorder on its devices.
        Without a launch file the project starts with the default Mixer node. */
    MainComponent();
    /** Tears down the recorder, the services, the project and then the engine. */
    ~MainComponent() override;

    /** The project file named on the command line; set by the application only while it builds
        the main window. */
    static juce::File launchFilePath;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;

    /** Loads and rewires the project file; the status line tells the outcome. False (the project
        empty) when it could not be loaded. */
    bool loadProject (const juce::File& file);

    /** Runs proceed at once when nothing is unsaved; otherwise asks "Unsaved Changes" and runs it
        after Don't Save or a successful Save, never after Cancel. */
    void promptToSaveIfDirty (std::function<void()> proceed);

    /** Limited to 0.5 to 2 and applied as this component's transform; stored in globalUIScale(). */
    void setUIScale (float scale);
    float getUIScale() const noexcept { return uiScale; }

    /** Whether a launch file was named when this component was built. */
    bool hasLaunchFile() const noexcept { return launchFileGiven; }

    engine::Engine& getTracktionEngine();
    PresetManager* getPresetManager();
    void showAudioSettings();

    ZarpoEngine* getEngineBundle() noexcept { return engine.get(); }
    ZarpoProject* getProject() noexcept { return project; }
    UndoHistory& getUndoHistory() noexcept { return undoHistory; }
    const juce::File& getCurrentProjectFile() const noexcept { return currentProjectFile; }
    const juce::String& getStatusText() const noexcept { return statusText; }

private:
    void setStatus (const juce::String& text);
    void addDefaultMixer();

    std::unique_ptr<ZarpoEngine> engine;
    std::unique_ptr<ZarpoProject> ownedProject;
    ZarpoProject* project = nullptr;
    juce::File currentProjectFile;
    UndoHistory undoHistory;
    float uiScale = 1.0f;
    std::unique_ptr<OscService> oscService;
    std::unique_ptr<MidiCCBindingManager> ccBindingManager;
    std::unique_ptr<AudioRecorder> audioRecorder;
    juce::String statusText;
    bool launchFileGiven = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
} // namespace zarpo
