#include "ui/editors/WaveformEditorPanel.h"

#include "composition/NodeAudioFile.h"
#include "composition/Waveform.h"
#include "core/ZarpoProject.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
WaveformEditorPanel::WaveformEditorPanel (CompositionNode* node) : NodeEditorPanel (node)
{
    recordButton.setButtonText (juce::String::charToString ((juce::juce_wchar) 0xe061) + " Rec");
    recordButton.setTooltip ("Hold to record input");
    recordButton.setTitle ("Record Audio");
    recordButton.addMouseListener (this, false);
    addAndMakeVisible (recordButton);
    setRecordButtonState (false);
}

void WaveformEditorPanel::resized()
{
    recordButton.setBounds (8, 36, 72, 24);
}

void WaveformEditorPanel::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == &recordButton && node != nullptr && onRecordArmChanged)
        onRecordArmChanged (node, true);
}

void WaveformEditorPanel::mouseUp (const juce::MouseEvent& e)
{
    if (e.eventComponent == &recordButton && node != nullptr && onRecordArmChanged)
        onRecordArmChanged (node, false);
}

void WaveformEditorPanel::setRecordButtonState (bool on)
{
    recordButton.setToggleState (on, juce::dontSendNotification);
    const auto colour = ZarpoLookAndFeel::getRecordActive();
    recordButton.setColour (juce::TextButton::buttonOnColourId, on ? colour : colour.withAlpha (0.8f));
}

void WaveformEditorPanel::loadAudioFile (const juce::File& file)
{
    auto* waveform = dynamic_cast<Waveform*> (node);
    if (waveform == nullptr)
        return;
    // Checked before the tracks go, so a file no reader takes leaves the node sounding as it was.
    if (! NodeAudioFile().readFacts (file).has_value())
    {
        if (onStatusMessage)
            onStatusMessage ("Failed to load audio: " + file.getFileName());
        return;
    }
    const bool wasPlaying = project != nullptr && project->isPlaying();
    if (project != nullptr)
        project->stop();
    if (onBeforeTracksRebuilt)
        onBeforeTracksRebuilt();
    if (project != nullptr)
        project->removeWaveformTracks (*waveform);
    waveform->loadAudioFile (file);
    if (project != nullptr)
        waveform->snapBeatLength (project->getTempo());
    repaint();
    if (project != nullptr)
    {
        project->wireUpWaveform (waveform);
        project->updateWaveformRouting (waveform);
        if (wasPlaying)
            project->play();
    }
    if (onNodeEdited)
        onNodeEdited (true);
}
} // namespace zarpo
