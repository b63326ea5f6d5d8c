/*
 * Gives audio editor panels their record button and Scribble controls as free functions that keep
 * no state of their own. The panel passes in its widgets, its node and the scribble plugin; the
 * slider and the pointer write their values into the plugin, and writeScribbleTake later saves
 * what it captured. A null plugin or node is ignored where one is passed by pointer.
 */
#include "ui/editors/AudioEditorTools.h"
#include "audio/ScribblePlugin.h"
#include "core/ZarpoProject.h"
#include "engine/PrivateFolder.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo::audioeditortools
{
void setUpRecordButton (juce::TextButton& button, juce::Component& panel)
{
    button.setButtonText (juce::String::charToString ((juce::juce_wchar) 0xe061) + " Rec");
    button.setTooltip ("Hold to record input");
    button.setTitle ("Record Audio");
    // Holding needs both the press and the release, while a button's click normally comes only on
    // release, so the panel listens to the raw mouse events.
    button.addMouseListener (&panel, false);
    panel.addAndMakeVisible (button);
    setRecordButtonState (button, false);
}

void setRecordButtonState (juce::TextButton& button, bool on)
{
    button.setToggleState (on, juce::dontSendNotification);
    const auto colour = ZarpoLookAndFeel::getRecordActive();
    button.setColour (juce::TextButton::buttonOnColourId, on ? colour : colour.withAlpha (0.8f));
}

void reportRecordArm (const juce::MouseEvent& e, const juce::Component& recordButton, CompositionNode* node,
                      const std::function<void (CompositionNode*, bool)>& onRecordArmChanged, bool down)
{
    // A panel listening to the button gets its own mouse events through the same handlers, so the
    // source has to be compared.
    if (e.eventComponent == &recordButton && node != nullptr && onRecordArmChanged)
        onRecordArmChanged (node, down);
}

void setUpWindowSlider (juce::Slider& slider, juce::Component& panel, std::function<ScribblePlugin*()> findScribble)
{
    slider.setTitle ("Scribble Window Size");
    slider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 50, 20);
    slider.setRange (10.0, 500.0, 1.0);
    slider.setValue (100.0, juce::dontSendNotification);
    slider.setDoubleClickReturnValue (true, 100.0);
    slider.setTextValueSuffix (" ms");
    // The finder is asked again on every change, so no plugin pointer is kept between changes.
    // Capturing the slider by reference works because the slider itself holds this callback.
    slider.onValueChange = [&slider, findScribble = std::move (findScribble)] { applyWindowSize (findScribble(), slider); };
    panel.addChildComponent (slider);
}

void applyWindowSize (ScribblePlugin* scribble, const juce::Slider& slider)
{
    if (scribble != nullptr)
        scribble->segmentMs.store ((float) slider.getValue());
}

void showScribbleArmed (juce::TextButton& scribbleButton, juce::Slider& windowSlider, bool armed)
{
    scribbleButton.setButtonText (armed ? "Done" : "Scribble");
    if (armed)
        scribbleButton.setColour (juce::TextButton::buttonColourId, ZarpoLookAndFeel::getRecordActive().withAlpha (0.7f));
    else
        scribbleButton.removeColour (juce::TextButton::buttonColourId);
    windowSlider.setVisible (armed);
}

void scrub (ScribblePlugin* scribble, float x, float y, bool down)
{
    if (scribble == nullptr)
        return;
    // Position and rate are stored before the active flag, so a press becomes active with its own
    // values already in place.
    scribble->scrubPosition.store (x);
    scribble->scrubSpeed.store (audioactions::scrubRateFor (y));
    scribble->scrubActive.store (down);
}

juce::File writeScribbleTake (const ScribblePlugin& scribble)
{
    const auto folder = engine::privatefolder::inUserRoot ("zarpo_scribble");
    if (folder == juce::File())
        return {};
    // A fresh Uuid gives each take its own file, so a new take does not overwrite an earlier one.
    const auto take = folder.getChildFile ("zarpo_scribble_" + juce::Uuid().toString() + ".wav");
    if (! audioactions::writeWavAtomically (take, scribble.getCaptureBuffer(), scribble.getCaptureWritePos(),
                                            scribble.getCaptureSampleRate()))
        return {};
    return take;
}

void removeScribble (ZarpoProject* project, CompositionNode* node)
{
    if (project != nullptr && node != nullptr)
        project->removeScribblePlugin (node);
}
} // namespace zarpo::audioeditortools
