#include "ui/editors/SlicerEditorPanel.h"

#include "composition/NodeAudioFile.h"
#include "composition/Slicer.h"
#include "core/ZarpoProject.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
SlicerEditorPanel::SlicerEditorPanel (CompositionNode* node) : NodeEditorPanel (node)
{
    recordButton.setButtonText (juce::String::charToString ((juce::juce_wchar) 0xe061) + " Rec");
    recordButton.setTooltip ("Hold to record input");
    recordButton.setTitle ("Record Audio");
    recordButton.addMouseListener (this, false);
    addAndMakeVisible (recordButton);
    setRecordButtonState (false);
}

void SlicerEditorPanel::resized()
{
    recordButton.setBounds (8, 36, 72, 24);
}

void SlicerEditorPanel::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == &recordButton && node != nullptr && onRecordArmChanged)
        onRecordArmChanged (node, true);
}

void SlicerEditorPanel::mouseUp (const juce::MouseEvent& e)
{
    if (e.eventComponent == &recordButton && node != nullptr && onRecordArmChanged)
        onRecordArmChanged (node, false);
}

void SlicerEditorPanel::setRecordButtonState (bool on)
{
    recordButton.setToggleState (on, juce::dontSendNotification);
    const auto colour = ZarpoLookAndFeel::getRecordActive();
    recordButton.setColour (juce::TextButton::buttonOnColourId, on ? colour : colour.withAlpha (0.8f));
}

void SlicerEditorPanel::loadAudioFile (const juce::File& file)
{
    auto* slicer = dynamic_cast<Slicer*> (node);
    if (slicer == nullptr)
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
        project->removeSlicerTracks (*slicer);
    slicer->loadAudioFile (file);
    slicer->applyTransientDetection();
    repaint();
    if (project != nullptr)
    {
        project->wireUpSlicer (slicer);
        project->updateSlicerRouting (slicer);
        if (wasPlaying)
            project->play();
    }
    if (onNodeEdited)
        onNodeEdited (true);
}
} // namespace zarpo
