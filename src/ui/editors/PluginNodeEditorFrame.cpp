/*
 * Gives instrument editors their common controls and routes their events. Gain and pan knobs write
 * to the node and report through onNodeEdited, while the header buttons lead to a subclass's
 * randomizePatch and loadPreset or to the save and browse callbacks. A tick mirrors modulated gain
 * and pan first and then calls refreshLiveDisplays, where a subclass updates its own controls. The
 * constructor does not start the timer, so a subclass does that once its controls are ready. The
 * static range and mirror helpers are also used by the docked plug-in panel.
 */
#include "ui/editors/PluginNodeEditorFrame.h"

#include "composition/PluginNode.h"
#include "ui/common/PopupMenuLauncher.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#include <cmath>

namespace zarpo
{
PluginNodeEditorFrame::PluginNodeEditorFrame (CompositionNode* nodeToEdit, Features f)
    : NodeEditorPanel (nodeToEdit), pluginNode (dynamic_cast<PluginNode*> (nodeToEdit)), features (f)
{
    configureGainRange (gainKnob.slider);
    configurePanRange (panKnob.slider);
    gainKnob.slider.setTitle ("Node Gain");
    panKnob.slider.setTitle ("Node Pan");
    gainKnob.slider.onValueChange = [this]
    {
        if (pluginNode != nullptr)
            pluginNode->setGainDb ((float) gainKnob.slider.getValue());
        reportEdit (false);
    };
    panKnob.slider.onValueChange = [this]
    {
        if (pluginNode != nullptr)
            pluginNode->setPan ((float) panKnob.slider.getValue());
        reportEdit (false);
    };
    setupSliderReadout (gainKnob.slider, "Node Gain", " dB", 1);
    setupSliderReadout (panKnob.slider, "Node Pan", {}, 2);
    addAndMakeVisible (gainKnob);
    addAndMakeVisible (panKnob);

    presetsButton.setTitle ("Presets");
    presetsButton.setColour (juce::TextButton::buttonColourId, ZarpoLookAndFeel::getSurfaceColour().brighter (0.15f));
    presetsButton.onClick = [this] { showPresetMenu(); };
    addAndMakeVisible (presetsButton);

    if (features.randomize)
    {
        randomizeButton.setTitle ("Randomize");
        randomizeButton.setColour (juce::TextButton::buttonColourId, ZarpoLookAndFeel::getAccentColour().withAlpha (0.3f));
        randomizeButton.onClick = [this]
        {
            // The test is made at click time, because the node and its plug-in can change after
            // the button is set up.
            if (hasEnginePlugin())
                randomizePatch();
        };
        addAndMakeVisible (randomizeButton);
    }
}

PluginNodeEditorFrame::~PluginNodeEditorFrame()
{
    stopTimer();
}

void PluginNodeEditorFrame::setNode (CompositionNode* newNode)
{
    NodeEditorPanel::setNode (newNode);
    pluginNode = dynamic_cast<PluginNode*> (newNode);
}

void PluginNodeEditorFrame::configureGainRange (juce::Slider& slider)
{
    slider.setRange (-60.0, 6.0, 0.1);
    slider.setTextValueSuffix (" dB");
    slider.setValue (0.0, juce::dontSendNotification);
    slider.setDoubleClickReturnValue (true, 0.0);
}

void PluginNodeEditorFrame::configurePanRange (juce::Slider& slider)
{
    slider.setRange (-1.0, 1.0, 0.01);
    slider.setValue (0.0, juce::dontSendNotification);
    slider.setDoubleClickReturnValue (true, 0.0);
}

void PluginNodeEditorFrame::mirrorModulation (const CompositionNode& shown, const char* paramId, juce::Slider& slider)
{
    // The negated comparison also returns for a NaN modulation, which a plain "at most" test would
    // let through. Without modulation the slider stays where the user or the node put it.
    const auto* parameter = shown.findParam (paramId);
    // The clock thread writes the modulation; a tick may read one evaluation late, never a torn float.
    if (parameter == nullptr || ! (std::abs (parameter->modulation) > 1.0e-7f))
        return;
    slider.setValue (parameter->getEffectiveValue(), juce::dontSendNotification);
}

void PluginNodeEditorFrame::timerCallback()
{
    // A subclass whose tickNeedsPlugin is false still gets gain and pan mirrored without a
    // plug-in, so its refreshLiveDisplays must cope with a missing one.
    if (node == nullptr || (tickNeedsPlugin() && ! hasEnginePlugin()))
        return;
    mirrorModulation (*node, "gain", gainKnob.slider);
    mirrorModulation (*node, "pan", panKnob.slider);
    refreshLiveDisplays();
}

void PluginNodeEditorFrame::showPresetMenu()
{
    juce::PopupMenu menu;
    if (features.builtInPresets)
    {
        juce::PopupMenu rows;
        const auto names = getBuiltInPresetNames();
        // Row ids start at 1 because JUCE reports 0 for a dismissed menu. They share one number
        // space with the two fixed ids, so the list must stay below 10000 names.
        for (int i = 0; i < names.size(); ++i)
            rows.addItem (i + 1, names[i]);
        menu.addSubMenu ("Built-in Presets", rows);
        menu.addSeparator();
    }
    menu.addItem (saveAsPresetId, "Save as Preset...");
    menu.addItem (browseAllId, "Browse All...");

    // The menu answers later, when the panel may already be deleted. The weak reference then
    // yields null, the cast stays null and the answer is dropped.
    auto weak = getWeakReference();
    PopupMenuLauncher::show (menu, juce::PopupMenu::Options().withTargetComponent (&presetsButton), [weak] (int id)
    {
        if (auto* panel = dynamic_cast<PluginNodeEditorFrame*> (weak.getComponent()))
            panel->handlePresetMenuResult (id);
    });
}

void PluginNodeEditorFrame::handlePresetMenuResult (int id)
{
    if (id == saveAsPresetId)
    {
        if (onSavePreset)
            onSavePreset();
        return;
    }
    if (id == browseAllId)
    {
        if (onBrowsePresets)
            onBrowsePresets();
        return;
    }
    // The plug-in and the row count are tested again because either may have changed while the
    // menu was open. Id 3 loads row 2; the 0 of a dismissed menu falls through.
    if (features.builtInPresets && id >= 1 && id <= getBuiltInPresetNames().size() && hasEnginePlugin())
        loadPreset (id - 1);
}

void PluginNodeEditorFrame::layoutHeaderButtons()
{
    // The strip is the header less 8 pixels at each side and 4 above and below, never of negative
    // size.
    auto strip = juce::Rectangle<int> (8, 4, juce::jmax (0, getWidth() - 16),
                                       juce::jmax (0, juce::jmin (getHeight(), headerHeight) - 8));
    if (! features.randomize)
    {
        // The drum sampler keeps the base's name label and leaves the freeze toggle its corner.
        if (freezeButton.isVisible())
        {
            strip.removeFromRight (juce::jmin (strip.getWidth(), 24));
            strip.removeFromRight (juce::jmin (strip.getWidth(), 4));
        }
        presetsButton.setBounds (strip.removeFromRight (juce::jmin (strip.getWidth(), 60)));
        return;
    }
    // Space is taken from the right, so the name label absorbs any change of width. A panel 400
    // wide has a strip of 384, and 36 + 4 + 60 + 4 leaves 280 for the name.
    randomizeButton.setBounds (strip.removeFromRight (juce::jmin (strip.getWidth(), 36)));
    strip.removeFromRight (juce::jmin (strip.getWidth(), 4));
    presetsButton.setBounds (strip.removeFromRight (juce::jmin (strip.getWidth(), 60)));
    strip.removeFromRight (juce::jmin (strip.getWidth(), 4));
    displayNameLabel.setBounds (strip);
}

void PluginNodeEditorFrame::showNodeGainAndPan()
{
    // Without a plug-in node the knobs keep what they last showed.
    if (pluginNode == nullptr)
        return;
    gainKnob.slider.setValue (pluginNode->gainDb, juce::dontSendNotification);
    panKnob.slider.setValue (pluginNode->pan, juce::dontSendNotification);
}

void PluginNodeEditorFrame::reportEdit (bool immediate)
{
    if (onNodeEdited)
        onNodeEdited (immediate);
}
} // namespace zarpo
