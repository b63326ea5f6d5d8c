/*
 * Edits a sampler plug-in's sounds through a fixed set of slot rows, each with a name, key note,
 * gain, pan and load button, beside the node's own Gain and Pan knobs. The sampler holds the
 * values: updateFromPlugin() copies them into the rows silently, while a turned slider or a chosen
 * file writes back to the sampler and reports an edit. Slot index and sampler sound index are the
 * same number, and a slot past the last sound shows placeholders. fetchPlugin() has to run after
 * each node change and before any refresh, because everything else relies on the sampler pointer
 * it finds.
 */
#include "ui/editors/KavrikEditorPanel.h"

#include "composition/PluginNode.h"
#include "core/Logger.h"
#include "ui/common/FileChooserLauncher.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
KavrikEditorPanel::KavrikEditorPanel (CompositionNode* nodeToEdit)
    : PluginNodeEditorFrame (nodeToEdit, { false, false })
{
    // The sections go in before the slot controls because later siblings sit on top in JUCE; added
    // afterwards, they would cover the rows.
    addAndMakeVisible (outputSection);
    addAndMakeVisible (soundsSection);
    fetchPlugin();
    setupControls();
    updateFromPlugin();
    startTimerHz (timerHz);
}

// A missing node, or one whose plug-in is no SamplerPlugin, leaves the pointer null, and the
// methods that touch the sampler test for that first.
void KavrikEditorPanel::fetchPlugin()
{
    sampler = pluginNode != nullptr ? dynamic_cast<engine::SamplerPlugin*> (pluginNode->plugin.get()) : nullptr;
}

// The base takes the node first, since fetchPlugin() reads pluginNode; the refresh comes last so
// that the rows show the new sampler.
void KavrikEditorPanel::setNode (CompositionNode* newNode)
{
    PluginNodeEditorFrame::setNode (newNode);
    fetchPlugin();
    updateFromPlugin();
}

void KavrikEditorPanel::setupControls()
{
    for (int i = 0; i < numSlots; ++i)
    {
        auto& row = slots[(size_t) i];
        const auto prefix = "Slot " + juce::String (i + 1) + " ";

        row.name.setFont (ZarpoLookAndFeel::getInterStatic (11.0f, ZarpoLookAndFeel::FontWeight::Medium));
        row.name.setColour (juce::Label::textColourId, ZarpoLookAndFeel::getTextColour());
        row.name.setText ("(empty)", juce::dontSendNotification);
        row.note.setFont (ZarpoLookAndFeel::getInterStatic (10.0f, ZarpoLookAndFeel::FontWeight::Regular));
        row.note.setColour (juce::Label::textColourId, ZarpoLookAndFeel::getDimTextColour());
        row.note.setJustificationType (juce::Justification::centred);
        row.note.setText ("--", juce::dontSendNotification);

        for (auto* slider : { &row.gain, &row.pan })
        {
            slider->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
            slider->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
            // Gain and pan share one handler, which sends both values together. The index is
            // captured by value because the loop variable is gone by the time the slider moves.
            slider->onValueChange = [this, i] { slotMixChanged (i); };
        }
        row.gain.setRange (-24.0, 12.0, 0.1);
        row.gain.setValue (0.0, juce::dontSendNotification);
        row.gain.setTooltip (prefix + "gain");
        row.gain.setTitle (prefix + "Gain");
        setupSliderReadout (row.gain, prefix + "Gain", " dB", 1);
        row.pan.setRange (-1.0, 1.0, 0.01);
        row.pan.setValue (0.0, juce::dontSendNotification);
        row.pan.setDoubleClickReturnValue (true, 0.0);
        row.pan.setTooltip (prefix + "pan");
        row.pan.setTitle (prefix + "Pan");
        setupSliderReadout (row.pan, prefix + "Pan", {}, 2);

        row.load.setTitle (prefix + "Load Sample");
        row.load.onClick = [this, i] { showLoadDialog (i); };

        for (juce::Component* c : { (juce::Component*) &row.name, (juce::Component*) &row.note, (juce::Component*) &row.gain,
                                    (juce::Component*) &row.pan, (juce::Component*) &row.load })
            addAndMakeVisible (c);
    }
    // Raises the node's knobs above outputSection, whose area they occupy; false leaves the
    // keyboard focus where it is.
    gainKnob.toFront (false);
    panKnob.toFront (false);
}

// Octaves are numbered so that note 60 is C3: 60 % 12 picks "C" and 60 / 12 - 2 gives 3. The range
// runs from C-2 for 0 to G8 for 127, and anything outside it gives "--".
juce::String KavrikEditorPanel::midiNoteName (int note)
{
    if (note < 0 || note > 127)
        return "--";
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    return juce::String (names[note % 12]) + juce::String (note / 12 - 2);
}

// Nothing here sends a notification; otherwise filling the sliders would call slotMixChanged() and
// report an edit the user never made.
void KavrikEditorPanel::updateFromPlugin()
{
    if (sampler == nullptr)
        return;
    const int sounds = sampler->getNumSounds();
    for (int i = 0; i < numSlots; ++i)
    {
        auto& row = slots[(size_t) i];
        const bool present = i < sounds;
        row.name.setText (present ? sampler->getSoundName (i) : juce::String ("(empty)"), juce::dontSendNotification);
        row.note.setText (present ? midiNoteName (sampler->getKeyNote (i)) : juce::String ("--"), juce::dontSendNotification);
        row.gain.setValue (present ? sampler->getSoundGainDb (i) : 0.0, juce::dontSendNotification);
        row.pan.setValue (present ? sampler->getSoundPan (i) : 0.0, juce::dontSendNotification);
    }
    showNodeGainAndPan();
}

void KavrikEditorPanel::slotMixChanged (int slot)
{
    if (sampler == nullptr || slot >= sampler->getNumSounds())
        return;
    const auto& row = slots[(size_t) slot];
    sampler->setSoundGains (slot, (float) row.gain.getValue(), (float) row.pan.getValue());
    // The slot's mix is saved with the node, so the change marks the project as edited.
    reportEdit (false);
}

void KavrikEditorPanel::showLoadDialog (int slot)
{
    if (sampler == nullptr)
        return;
    // The slot is remembered here because the callback receives only the file.
    pendingSlot = slot;
    FileChooserLauncher::Request request;
    request.title = "Load Sample";
    request.pattern = "*.wav;*.aif;*.aiff;*.mp3;*.flac;*.ogg";
    // The panel may be deleted while the chooser is open, so the callback holds a weak reference
    // and does nothing once the component is gone.
    auto weak = getWeakReference();
    FileChooserLauncher::launch (request, [weak] (const juce::File& file)
    {
        if (auto* panel = dynamic_cast<KavrikEditorPanel*> (weak.getComponent()))
            panel->loadSampleIntoPendingSlot (file);
    });
}

// Replaces the media of a sound the sampler already has and never adds one; an empty or
// nonexistent file, or a slot without a sound, changes nothing.
void KavrikEditorPanel::loadSampleIntoPendingSlot (const juce::File& file)
{
    if (file == juce::File() || ! file.existsAsFile() || sampler == nullptr)
        return;
    const int slot = pendingSlot;
    if (slot < 0 || slot >= sampler->getNumSounds())
        return;
    sampler->setSoundMedia (slot, file.getFullPathName());
    sampler->setSoundName (slot, file.getFileNameWithoutExtension());
    if (pluginNode != nullptr)
        pluginNode->setCustomSample (slot, file);
    // Runs after the sampler has the new name, because the row's label is read back from there.
    updateFromPlugin();
    reportEdit (true);
    ZARPO_LOG (LogLevel::Info, "Kavrik: Loaded sample '%s' into slot %d", file.getFileName().toRawUTF8(), slot);
}

namespace
{
constexpr int outputWidth = 144;

int slotColumnsFor (int soundsWidth)
{
    // The 8 is the left inset resized() gives the first column. The lower limit of 1 also protects
    // the divisions by the column count when the section is very narrow.
    return juce::jlimit (1, 4, (soundsWidth - 8) / KavrikEditorPanel::slotWidth);
}

int topRowHeightFor (int soundsWidth)
{
    const int columns = slotColumnsFor (soundsWidth);
    // Rounds up so that a partly filled last row still gets its height: 10 slots in 4 columns
    // would give (10 + 3) / 4 = 3 rows.
    const int rows = (KavrikEditorPanel::numSlots + columns - 1) / columns;
    return juce::jmax (90, 26 + rows * KavrikEditorPanel::slotPitch + 4);
}
} // namespace

int KavrikEditorPanel::getMinimumHeight() const
{
    // Must mirror the widths resized() takes off, 12 for reduced (6) on both sides and 6 for the
    // gap; otherwise the column count, and with it the height, could differ from the real layout.
    const int soundsWidth = getDockedWidth() - 16 - 12 - outputWidth - 6;
    return headerHeight + 16 + 12 + topRowHeightFor (soundsWidth);
}

void KavrikEditorPanel::resized()
{
    PluginNodeEditorFrame::resized();
    layoutHeaderButtons();

    auto area = getContentBounds().reduced (6);
    auto top = area.removeFromTop (juce::jmin (area.getHeight(), topRowHeightFor (area.getWidth() - outputWidth - 6)));
    outputSection.setBounds (top.removeFromLeft (juce::jmin (top.getWidth(), outputWidth)));
    top.removeFromLeft (juce::jmin (top.getWidth(), 6));
    soundsSection.setBounds (top);

    const auto out = outputSection.getBounds();
    const int knobHeight = juce::jmax (0, out.getHeight() - 30);
    gainKnob.setBounds (out.getX() + 8, out.getY() + 26, 60, knobHeight);
    // Pan takes what Gain leaves, up to 60: in a 144 wide section Gain ends at 68, Pan starts at
    // 72 and gets min (60, 72) = 60. In a narrower one it shrinks to zero, not below.
    panKnob.setBounds (gainKnob.getRight() + 4, out.getY() + 26, juce::jmax (0, juce::jmin (60, out.getRight() - gainKnob.getRight() - 4)),
                       knobHeight);

    const auto sounds = soundsSection.getBounds();
    const int columns = slotColumnsFor (sounds.getWidth());
    for (int i = 0; i < numSlots; ++i)
    {
        auto& row = slots[(size_t) i];
        // Slots fill row by row: with 4 columns, index 5 lands in the second column of the second
        // row. The load button ends 242 pixels from x, so a smaller slotWidth would make
        // neighbours overlap.
        const int x = sounds.getX() + 8 + slotWidth * (i % columns);
        const int y = sounds.getY() + 26 + slotPitch * (i / columns);
        row.name.setBounds (x, y, 80, 32);
        row.note.setBounds (x + 80, y, 30, 32);
        row.gain.setBounds (x + 156, y + 2, 28, 28);
        row.pan.setBounds (x + 188, y + 2, 28, 28);
        row.load.setBounds (x + 218, y + 2, 24, 28);
    }
}
} // namespace zarpo
