#include "ui/MainComponent.h"

#include "audio/AudioRecorder.h"
#include "composition/MixerNode.h"
#include "core/Crash.h"
#include "core/Logger.h"
#include "core/MidiCCBindingManager.h"
#include "core/OscService.h"
#include "core/ZarpoProject.h"
#include "ui/ZarpoEngine.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
float& globalUIScale() noexcept
{
    static float scale = 1.0f;
    return scale;
}

juce::File MainComponent::launchFilePath;

MainComponent::MainComponent()
{
    // Kept, because the application empties launchFilePath as soon as the window stands.
    launchFileGiven = launchFilePath.existsAsFile();

    engine = std::make_unique<ZarpoEngine>();
    ownedProject = std::make_unique<ZarpoProject> (engine->audioEngine);
    project = ownedProject.get();
    // Recordings into Waveform and Slicer nodes take the devices' input through it.
    audioRecorder = std::make_unique<AudioRecorder>();
    engine->getAudioDeviceManager().addAudioCallback (audioRecorder.get());

    oscService = std::make_unique<OscService>();
    ccBindingManager = std::make_unique<MidiCCBindingManager>();
    project->setOscService (oscService.get());
    project->setMidiCCBindingManager (ccBindingManager.get());

    setWantsKeyboardFocus (true);
    setSize (1024, 700);

    if (! launchFileGiven)
        addDefaultMixer();
    undoHistory.pushSnapshot (project->getState());
    undoHistory.markSaved();

    setStatus (engine->audioInitFailed ? "Audio init failed (" + engine->audioBackendInfo + ")" : "Ready");
}

MainComponent::~MainComponent()
{
    if (project != nullptr)
        project->stop();
    if (audioRecorder != nullptr)
        engine->getAudioDeviceManager().removeAudioCallback (audioRecorder.get());
    audioRecorder.reset();
    if (project != nullptr)
    {
        project->setOscService (nullptr);
        project->setMidiCCBindingManager (nullptr);
    }
    ccBindingManager.reset();
    oscService.reset();
    project = nullptr;
    ownedProject.reset();
    engine.reset();
}

void MainComponent::addDefaultMixer()
{
    auto mixer = std::make_unique<MixerNode>();
    mixer->name = "Mixer";
    mixer->posX = 1100.0f;
    mixer->posY = 250.0f;
    project->addNode (std::move (mixer));
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (ZarpoLookAndFeel::getBackgroundColour());
    auto area = getLocalBounds().reduced (24);
    g.setColour (ZarpoLookAndFeel::getTextColour());
    g.setFont (ZarpoLookAndFeel::getInterStatic (28.0f, ZarpoLookAndFeel::FontWeight::SemiBold));
    g.drawText ("Zarpo", area.removeFromTop (40), juce::Justification::centredLeft);
    g.setColour (ZarpoLookAndFeel::getDimTextColour());
    g.setFont (ZarpoLookAndFeel::getInterStatic (15.0f));
    g.drawText (statusText, area.removeFromTop (24), juce::Justification::centredLeft);
}

void MainComponent::resized() {}

bool MainComponent::keyPressed (const juce::KeyPress&)
{
    return false;
}

bool MainComponent::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    return keyPressed (key);
}

void MainComponent::setStatus (const juce::String& text)
{
    statusText = text;
    repaint();
}

bool MainComponent::loadProject (const juce::File& file)
{
    project->stop();
    if (! project->loadFromFile (file))
    {
        ZARPO_LOG (LogLevel::Warn, "Failed to load project: %s", file.getFullPathName().toRawUTF8());
        setStatus ("Failed to load: " + file.getFileName());
        return false;
    }
    project->reconnectNodesAfterLoad();
    currentProjectFile = file;
    crash::setActiveProjectFile (file);
    undoHistory.clear();
    undoHistory.pushSnapshot (project->getState());
    undoHistory.markSaved();
    ZARPO_LOG (LogLevel::Info, "Loaded project: %s", file.getFullPathName().toRawUTF8());
    setStatus ("Loaded: " + file.getFileNameWithoutExtension());
    return true;
}

void MainComponent::promptToSaveIfDirty (std::function<void()> proceed)
{
    if (! undoHistory.isDirty())
    {
        if (proceed)
            proceed();
        return;
    }

    auto onAnswer = [safeThis = juce::Component::SafePointer<MainComponent> (this), proceed = std::move (proceed)] (int answer)
    {
        if (safeThis == nullptr)
            return;
        if (answer == 1)
        {
            // A project without a file cannot be saved from here yet: that answer keeps it open,
            // like Cancel, so nothing is lost.
            const auto file = safeThis->currentProjectFile;
            if (file == juce::File() || ! safeThis->project->saveToFile (file))
            {
                safeThis->setStatus ("Could not save the project");
                return;
            }
            safeThis->undoHistory.markSaved();
        }
        if (answer == 0)
            return;
        if (proceed)
            proceed();
    };
    juce::AlertWindow::showYesNoCancelBox (juce::MessageBoxIconType::QuestionIcon, "Unsaved Changes",
                                           "Do you want to save the changes to this project?", "Save", "Don't Save", "Cancel",
                                           this, juce::ModalCallbackFunction::create (std::move (onAnswer)));
}

void MainComponent::setUIScale (float scale)
{
    uiScale = juce::jlimit (0.5f, 2.0f, scale);
    globalUIScale() = uiScale;
    setTransform (std::abs (uiScale - 1.0f) <= 0.01f ? juce::AffineTransform() : juce::AffineTransform::scale (uiScale));
}

zarpo::engine::Engine& MainComponent::getTracktionEngine()
{
    return engine->audioEngine;
}

PresetManager* MainComponent::getPresetManager()
{
    return engine != nullptr ? engine->presetManager.get() : nullptr;
}

void MainComponent::showAudioSettings()
{
    if (engine != nullptr)
        engine->showAudioDeviceSettings();
}
} // namespace zarpo
