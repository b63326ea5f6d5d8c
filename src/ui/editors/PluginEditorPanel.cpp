/*
 * Binds the docked controls of a plug-in node to that node: slider moves write gain and pan, and
 * the toggle switches the node in and out of MIDI-effect mode. The constructor and setNode both
 * cast the node and then fill the controls through updateFromPlugin. From then on a timer
 * re-checks whether the toggle applies and mirrors modulation into the sliders. pluginNode is null
 * for a node of another kind, so code that uses it tests it first. Edits leave through
 * onNodeEdited, with false for a slider move and true for a mode switch.
 */
#include "ui/editors/PluginEditorPanel.h"

#include "composition/PluginNode.h"
#include "core/ZarpoProject.h"
#include "engine/plugins/ExternalPlugin.h"
#include "ui/editors/PluginNodeEditorFrame.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
PluginEditorPanel::PluginEditorPanel (CompositionNode* nodeToEdit)
    : NodeEditorPanel (nodeToEdit), pluginNode (dynamic_cast<PluginNode*> (nodeToEdit))
{
    // The controls are configured first because configuring sets both sliders to 0; running it
    // after updateFromPlugin would wipe the node's values from the display.
    setupControls();
    updateFromPlugin();
    startTimerHz (PluginNodeEditorFrame::timerHz);
}

PluginEditorPanel::~PluginEditorPanel()
{
    // The Timer base outlives the members during destruction, so ticks end here, before the
    // sliders they write to are gone.
    stopTimer();
}

void PluginEditorPanel::setupControls()
{
    for (auto* label : { &gainLabel, &panLabel })
    {
        label->setFont (ZarpoLookAndFeel::getInterStatic (10.0f, ZarpoLookAndFeel::FontWeight::Regular));
        label->setColour (juce::Label::textColourId, ZarpoLookAndFeel::getDimTextColour());
        addAndMakeVisible (*label);
    }
    for (auto* slider : { &gainSlider, &panSlider })
    {
        slider->setSliderStyle (juce::Slider::LinearHorizontal);
        slider->setTextBoxStyle (juce::Slider::TextBoxRight, false, 50, 18);
        addAndMakeVisible (*slider);
    }
    PluginNodeEditorFrame::configureGainRange (gainSlider);
    PluginNodeEditorFrame::configurePanRange (panSlider);
    gainSlider.setTitle ("Node Gain");
    panSlider.setTitle ("Node Pan");
    gainSlider.onValueChange = [this]
    {
        if (pluginNode != nullptr)
            pluginNode->setGainDb ((float) gainSlider.getValue());
        if (onNodeEdited)
            onNodeEdited (false);
    };
    panSlider.onValueChange = [this]
    {
        if (pluginNode != nullptr)
            pluginNode->setPan ((float) panSlider.getValue());
        if (onNodeEdited)
            onNodeEdited (false);
    };

    openButton.onClick = [this] { openPluginWindow(); };
    addAndMakeVisible (openButton);

    useAsMidiEffectButton.setColour (juce::ToggleButton::textColourId, ZarpoLookAndFeel::getTextColour());
    useAsMidiEffectButton.setColour (juce::ToggleButton::tickColourId, ZarpoLookAndFeel::getMidiSignalColour());
    useAsMidiEffectButton.onClick = [this] { midiEffectModeSwitched(); };
    // Added without being shown; showToggle reveals it once the node qualifies.
    addChildComponent (useAsMidiEffectButton);
}

void PluginEditorPanel::setNode (CompositionNode* newNode)
{
    NodeEditorPanel::setNode (newNode);
    pluginNode = dynamic_cast<PluginNode*> (newNode);
    updateFromPlugin();
    // updateFromPlugin returns early without a plug-in node, so the toggle left from the previous
    // node has to be hidden here.
    if (pluginNode == nullptr)
        showToggle (false);
}

bool PluginEditorPanel::shouldShowMidiEffectToggle() const
{
    // A node in MIDI-effect mode has isEffect false, so it passes this test and keeps the toggle
    // needed to switch back. A node with isEffect true passes only while its plug-in produces
    // MIDI.
    return pluginNode != nullptr && pluginNode->internalType.isEmpty()
           && (! pluginNode->isEffect || pluginNode->pluginProducesMidi());
}

void PluginEditorPanel::showToggle (bool visible)
{
    // The state is refreshed even when the visibility stays the same, since setNode may have moved
    // from one qualifying node to another.
    if (pluginNode != nullptr)
        useAsMidiEffectButton.setToggleState (pluginNode->isMidiEffect, juce::dontSendNotification);
    if (useAsMidiEffectButton.isVisible() == visible)
        return;
    useAsMidiEffectButton.setVisible (visible);
    // The toggle gets a row only while it is visible, so each change of visibility needs a new
    // layout.
    resized();
}

void PluginEditorPanel::updateFromPlugin()
{
    if (pluginNode == nullptr)
        return;
    gainSlider.setValue (pluginNode->gainDb, juce::dontSendNotification);
    panSlider.setValue (pluginNode->pan, juce::dontSendNotification);
    showToggle (shouldShowMidiEffectToggle());
}

void PluginEditorPanel::timerCallback()
{
    if (pluginNode == nullptr)
        return;
    const bool wanted = shouldShowMidiEffectToggle();
    if (wanted != useAsMidiEffectButton.isVisible())
        showToggle (wanted);
    PluginNodeEditorFrame::mirrorModulation (*pluginNode, "gain", gainSlider);
    PluginNodeEditorFrame::mirrorModulation (*pluginNode, "pan", panSlider);
}

void PluginEditorPanel::openPluginWindow()
{
    if (pluginNode == nullptr)
        return;
    if (auto* hosted = dynamic_cast<engine::ExternalPlugin*> (pluginNode->plugin.get()))
        hosted->showWindowExplicitly();
}

void PluginEditorPanel::midiEffectModeSwitched()
{
    auto* plugin = pluginNode;
    if (plugin == nullptr || project == nullptr)
        return;

    const bool on = useAsMidiEffectButton.getToggleState();
    // Both branches compare the toggle with the node's flag, so a click that matches the current
    // mode changes nothing on the node, though the callbacks below still run.
    if (on && ! plugin->isMidiEffect)
    {
        // Detaching happens while isEffect is still true and before the lock below is taken.
        if (plugin->isEffect)
            project->detachPluginNodeConnections (plugin);
        {
            // The clock thread routes notes by these flags.
            const CompositionNode::ScopedConnectionLock lock (*plugin);
            plugin->isEffect = false;
            plugin->isMidiEffect = true;
        }
        // A track that is already held is kept. Otherwise the node's own track is parked: for a
        // plug-in named Arp it becomes "Arp [MIDI FX]" and is muted.
        if (plugin->holdingTrack == nullptr && plugin->track != nullptr)
        {
            plugin->holdingTrack = plugin->track;
            plugin->holdingTrack->setName (plugin->name + " [MIDI FX]");
            plugin->holdingTrack->setMute (true);
        }
    }
    else if (! on && plugin->isMidiEffect)
    {
        // The move comes before the flags change and before holdingTrack is cleared further down.
        if (! plugin->hostInstrumentNodeId.isNull())
            project->moveMidiEffectToHoldingTrack (plugin);
        // Entering the mode overwrote isEffect with false, so the earlier kind is asked from the
        // description. The lock then covers just the two flag writes.
        const bool effect = plugin->isEffectByDescription();
        {
            const CompositionNode::ScopedConnectionLock lock (*plugin);
            plugin->isMidiEffect = false;
            plugin->isEffect = effect;
        }
        if (plugin->holdingTrack != nullptr)
        {
            plugin->holdingTrack->setName (plugin->name);
            // An effect's track stays muted, while an instrument's track sounds again.
            plugin->holdingTrack->setMute (plugin->isEffect);
            plugin->holdingTrack = nullptr;
        }
    }

    // The main window may replace this panel from the callback; it does so only once this
    // handler has returned, so the edit is still reported from here.
    if (onMidiEffectModeChanged)
        onMidiEffectModeChanged (plugin);
    if (onNodeEdited)
        onNodeEdited (true);
}

void PluginEditorPanel::resized()
{
    NodeEditorPanel::resized();
    auto area = getContentBounds().reduced (6);
    // Rows shrink to the height that is left. The full layout needs 28 + 4 + 28 + 8 + 28 = 96
    // pixels, or 124 with the toggle's gap and row.
    auto row = [&area] (int height) { return area.removeFromTop (juce::jmin (area.getHeight(), height)); };
    auto gap = [&area] (int height) { area.removeFromTop (juce::jmin (area.getHeight(), height)); };

    auto gainRow = row (28);
    gainLabel.setBounds (gainRow.removeFromLeft (juce::jmin (gainRow.getWidth(), 40)));
    gainSlider.setBounds (gainRow);
    gap (4);
    auto panRow = row (28);
    panLabel.setBounds (panRow.removeFromLeft (juce::jmin (panRow.getWidth(), 40)));
    panSlider.setBounds (panRow);
    gap (8);
    auto openRow = row (28);
    // The inset is capped at half the width: a row 60 wide is inset by 30 on both sides and ends
    // at width 0, not below it.
    openButton.setBounds (openRow.reduced (juce::jmin (40, openRow.getWidth() / 2), 0));
    if (useAsMidiEffectButton.isVisible())
    {
        gap (4);
        auto toggleRow = row (24);
        useAsMidiEffectButton.setBounds (toggleRow.reduced (juce::jmin (20, toggleRow.getWidth() / 2), 0));
    }
}
} // namespace zarpo
