/*
 * Provides the common frame of the node editors: a header with an editable name and a freeze
 * toggle, a top edge that can be dragged to change the height, and a factory that picks the
 * concrete panel for a node. Concrete panels extend setNode and resized, call the base version
 * first and place their controls inside getContentBounds. User edits are written to the node and
 * then announced through onNodeEdited, while header refreshes send no notification. The node is
 * held by a bare pointer that the panel never deletes, so it has to stay alive while it is shown.
 */
#include "ui/editors/NodeEditorPanel.h"

#include "audio/InternalPluginHelpers.h"
#include "composition/CompositionNode.h"
#include "composition/PluginNode.h"
#include "ui/editors/AudioInputEditorPanel.h"
#include "ui/editors/GeneratorEditorPanel.h"
#include "ui/editors/GranularEditorPanel.h"
#include "ui/editors/GroupContentsPanel.h"
#include "ui/editors/InternalEffectEditorPanel.h"
#include "ui/editors/KavrikEditorPanel.h"
#include "ui/editors/LinkAudioInputEditorPanel.h"
#include "ui/editors/LiveCodeEditorPanel.h"
#include "ui/editors/MeliskEditorPanel.h"
#include "ui/editors/MidiInputEditorPanel.h"
#include "ui/editors/MidiOutputEditorPanel.h"
#include "ui/editors/OscInputEditorPanel.h"
#include "ui/editors/OscOutputEditorPanel.h"
#include "ui/editors/PatternEditorPanel.h"
#include "ui/editors/PluginEditorPanel.h"
#include "ui/editors/PravinoEditorPanel.h"
#include "ui/editors/RhythmEditorPanel.h"
#include "ui/editors/SequencerEditorPanel.h"
#include "ui/editors/SlicerEditorPanel.h"
#include "ui/editors/TransformerEditorPanel.h"
#include "ui/editors/TulloxEditorPanel.h"
#include "ui/editors/WaveformEditorPanel.h"
#include "ui/editors/ZelzelEditorPanel.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
namespace
{
// The freeze toggle's glyph in the embedded icon font.
const juce::String freezeGlyph = juce::String::charToString ((juce::juce_wchar) 0xEB3B);

// Picks the panel by the plugin node's internal type. The five named words are tested before
// isInternalEffectType, so their own panels win even if that test would accept them too; any other
// word, the empty one included, gets the general plugin panel. A node that is not a PluginNode
// gives null.
std::unique_ptr<NodeEditorPanel> createForPlugin (CompositionNode* node)
{
    auto* plugin = dynamic_cast<PluginNode*> (node);
    if (plugin == nullptr)
        return nullptr;
    // The words are the node's stored internal type and compare case-sensitively.
    const auto& word = plugin->internalType;
    if (word == "pravino") return std::make_unique<PravinoEditorPanel> (node);
    if (word == "kavrik") return std::make_unique<KavrikEditorPanel> (node);
    if (word == "zelzel") return std::make_unique<ZelzelEditorPanel> (node);
    if (word == "melisk") return std::make_unique<MeliskEditorPanel> (node);
    if (word == "tullox") return std::make_unique<TulloxEditorPanel> (node);
    if (isInternalEffectType (word)) return std::make_unique<InternalEffectEditorPanel> (node);
    return std::make_unique<PluginEditorPanel> (node);
}
} // namespace

// Virtual calls made from here reach the base versions because the derived part does not exist
// yet. The concrete panel's own controls therefore get their bounds from a later resized().
NodeEditorPanel::NodeEditorPanel (CompositionNode* nodeToEdit) : node (nodeToEdit)
{
    applyThemeColours();

    displayNameLabel.setJustificationType (juce::Justification::centredLeft);
    // A single click does nothing, a double click starts editing, and losing focus keeps the typed
    // text instead of discarding it.
    displayNameLabel.setEditable (false, true, false);
    displayNameLabel.addListener (this);
    addAndMakeVisible (displayNameLabel);

    nodeNameLabel.setJustificationType (juce::Justification::centredLeft);
    nodeNameLabel.setFont (ZarpoLookAndFeel::getInterStatic (11.0f, ZarpoLookAndFeel::FontWeight::Regular));
    addAndMakeVisible (nodeNameLabel);

    freezeButton.setButtonText (freezeGlyph);
    freezeButton.setClickingTogglesState (true);
    freezeButton.onClick = [this]
    {
        if (node == nullptr)
            return;
        // The button has already flipped its toggle state when onClick runs, so this reads the new
        // state, not the old one.
        node->setFrozen (freezeButton.getToggleState());
        if (onNodeEdited)
            onNodeEdited (true);
    };
    // A component starts out invisible, so for other nodes the button stays hidden and resized()
    // reserves no room for it.
    if (node != nullptr && node->hasNonDeterministicBehavior())
    {
        addAndMakeVisible (freezeButton);
        freezeButton.setToggleState (node->isFrozen(), juce::dontSendNotification);
    }

    if (node != nullptr)
    {
        updateHeaderLabels();
        resized();
    }
    else
    {
        displayNameLabel.setText ({}, juce::dontSendNotification);
        nodeNameLabel.setText ({}, juce::dontSendNotification);
    }
}

// The caller owns the returned panel and must be ready for null, which stands for a null node as
// well as for a kind without an editor.
std::unique_ptr<NodeEditorPanel> NodeEditorPanel::createForNode (CompositionNode* node)
{
    if (node == nullptr)
        return nullptr;
    using T = CompositionNode::Type;
    // The switch has no default, so a compiler that checks enum switches can point out a newly
    // added type. Until such a type is listed, it falls through to the final null.
    switch (node->getType())
    {
        case T::Pattern: return std::make_unique<PatternEditorPanel> (node);
        case T::Generator: return std::make_unique<GeneratorEditorPanel> (node);
        case T::Transformer: return std::make_unique<TransformerEditorPanel> (node);
        case T::Plugin: return createForPlugin (node);
        case T::Rhythm: return std::make_unique<RhythmEditorPanel> (node);
        case T::Waveform: return std::make_unique<WaveformEditorPanel> (node);
        case T::Slicer: return std::make_unique<SlicerEditorPanel> (node);
        case T::Sequencer: return std::make_unique<SequencerEditorPanel> (node);
        case T::MidiOutput: return std::make_unique<MidiOutputEditorPanel> (node);
        case T::MidiInput: return std::make_unique<MidiInputEditorPanel> (node);
        case T::Group: return std::make_unique<GroupContentsPanel> (node);
        case T::LiveCode: return std::make_unique<LiveCodeEditorPanel> (node);
        case T::Granular: return std::make_unique<GranularEditorPanel> (node);
        case T::OscInput: return std::make_unique<OscInputEditorPanel> (node);
        case T::OscOutput: return std::make_unique<OscOutputEditorPanel> (node);
        case T::AudioInput: return std::make_unique<AudioInputEditorPanel> (node);
        case T::LinkAudioInput: return std::make_unique<LinkAudioInputEditorPanel> (node);

        case T::Playhead:
        case T::Mixer:
        case T::GroupInput:
        case T::GroupOutput:
            return nullptr;
    }
    return nullptr;
}

void NodeEditorPanel::showFreezeButtonFor (CompositionNode* shown)
{
    if (shown != nullptr && shown->hasNonDeterministicBehavior())
    {
        addAndMakeVisible (freezeButton);
        freezeButton.setToggleState (shown->isFrozen(), juce::dontSendNotification);
    }
    else
    {
        removeChildComponent (&freezeButton);
        // Removing the child does not clear its visible flag, and resized() tests that flag before
        // it reserves space at the right.
        freezeButton.setVisible (false);
    }
}

// userHeight is left alone, so a height the user dragged to survives a change of node. An override
// has to refresh its own typed node pointer after this call.
void NodeEditorPanel::setNode (CompositionNode* newNode)
{
    node = newNode;
    // The toggle comes first because updateHeaderLabels ends in resized(), which needs to know
    // whether the button is visible.
    showFreezeButtonFor (node);
    updateHeaderLabels();
}

void NodeEditorPanel::updateHeaderLabels()
{
    if (node == nullptr)
    {
        displayNameLabel.setText ({}, juce::dontSendNotification);
        nodeNameLabel.setText ({}, juce::dontSendNotification);
        return;
    }
    // A node named "Pattern 1" with the display name "Bass" shows "Bass" and "(Pattern 1)";
    // without a display name it shows "Pattern 1" alone.
    if (node->displayName.isNotEmpty())
    {
        displayNameLabel.setText (node->displayName, juce::dontSendNotification);
        nodeNameLabel.setText ("(" + node->name + ")", juce::dontSendNotification);
    }
    else
    {
        displayNameLabel.setText (node->name, juce::dontSendNotification);
        nodeNameLabel.setText ({}, juce::dontSendNotification);
    }
    // The space for the second label depends on its text, so a new text needs a new layout. The
    // call is virtual and lays out the concrete panel's controls too.
    resized();
}

// Text is trimmed before it is compared, so " Bass " is stored as "Bass" and blanks alone count as
// nothing typed.
void NodeEditorPanel::labelTextChanged (juce::Label* label)
{
    if (label != &displayNameLabel || node == nullptr)
        return;
    const auto typed = displayNameLabel.getText().trim();
    // The node's own name is never changed here; typing it (or nothing) drops the display name.
    node->displayName = (typed.isEmpty() || typed == node->name) ? juce::String() : typed;
    // The label may still hold the untrimmed or empty text. It is set again without notification,
    // so this listener is not called a second time.
    updateHeaderLabels();
    if (onNodeEdited)
        onNodeEdited (true);
}

// A parent with no width yet is passed over just like a missing one, so callers always get a width
// above zero.
int NodeEditorPanel::getDockedWidth() const
{
    if (auto* parent = getParentComponent(); parent != nullptr && parent->getWidth() > 0)
        return parent->getWidth();
    return getWidth() > 0 ? getWidth() : 1600;
}

// A panel of 400 by 160 has 132 px below the header, which gives x 8, y 36, width 384 and height
// 116. The margin is 8 px on every side.
juce::Rectangle<int> NodeEditorPanel::getContentBounds() const
{
    const int below = juce::jmax (0, getHeight() - headerHeight);
    return { 8, headerHeight + 8, juce::jmax (0, getWidth() - 16), juce::jmax (0, below - 16) };
}

// Wraps the slider's current callbacks and runs them before reporting. The slider's own handlers
// must therefore be assigned before this call, since assigning them later would replace the
// readout. The wrappers capture this panel, so the slider must not outlive it. A value of 0.5 with
// the name "Gain", one decimal and the suffix " dB" reads "Gain: 0.5 dB".
void NodeEditorPanel::setupSliderReadout (juce::Slider& slider, const juce::String& name, const juce::String& suffix,
                                          int decimals)
{
    auto previousChange = slider.onValueChange;
    auto previousDragEnd = slider.onDragEnd;
    auto* target = &slider;
    slider.onValueChange = [this, target, previousChange, name, suffix, decimals]
    {
        if (previousChange)
            previousChange();
        // Only the user's own drag reports; values set from code or keys stay quiet.
        if (target->isMouseButtonDown (false) && onStatusMessage)
            onStatusMessage (name + ": " + juce::String (target->getValue(), decimals) + suffix);
    };
    slider.onDragEnd = [this, previousDragEnd]
    {
        if (previousDragEnd)
            previousDragEnd();
        if (onStatusMessage)
            onStatusMessage ({});
    };
}

// Cuts the header row from the right: first the freeze button, then the node name, and the display
// name takes what is left.
void NodeEditorPanel::resized()
{
    auto row = juce::Rectangle<int> (8, 4, juce::jmax (0, getWidth() - 16),
                                     juce::jmax (0, juce::jmin (getHeight(), headerHeight) - 8));
    if (freezeButton.isVisible())
        freezeButton.setBounds (row.removeFromRight (juce::jmin (row.getWidth(), 24)));

    if (nodeNameLabel.getText().isEmpty())
    {
        displayNameLabel.setBounds (row);
        // Empty bounds drop the area left over from an earlier node that had a second label.
        nodeNameLabel.setBounds ({});
        return;
    }
    const int textWidth = nodeNameLabel.getFont().getStringWidth (nodeNameLabel.getText());
    // The name gets its text width plus 12 px, but at most a third of the row. With 360 px left, a
    // 150 px text would need 162 and is held to 120, so the editable name keeps the larger part.
    nodeNameLabel.setBounds (row.removeFromRight (juce::jmin (textWidth + 12, row.getWidth() / 3)));
    displayNameLabel.setBounds (row);
}

void NodeEditorPanel::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto surface = ZarpoLookAndFeel::getSurfaceColour();
    g.setColour (surface);
    g.fillRoundedRectangle (bounds, 4.0f);

    g.setColour (ZarpoLookAndFeel::getDimTextColour().withAlpha (0.4f));
    g.fillRoundedRectangle ((float) (getWidth() - 40) / 2.0f, 2.0f, 40.0f, 3.0f, 1.5f);

    g.setColour (surface.darker (0.1f));
    // The strip is cut to the panel's own height, so a panel lower than the header does not paint
    // below its edge.
    g.fillRoundedRectangle (bounds.withHeight ((float) juce::jmin (getHeight(), headerHeight)), 4.0f);

    g.setColour (ZarpoLookAndFeel::getAccentColour().withAlpha (0.3f));
    g.drawHorizontalLine (headerHeight - 1, 0.0f, (float) getWidth());
}

void NodeEditorPanel::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (e.y < dragZoneHeight ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor);
}

// Only a press at y 0 to 4 starts a height drag; the height and pointer position stored here are
// the reference for each later mouseDrag.
void NodeEditorPanel::mouseDown (const juce::MouseEvent& e)
{
    if (e.y >= dragZoneHeight)
        return;
    dragging = true;
    dragStartHeight = getHeight();
    // Screen coordinates are needed because the panel's top edge moves during the drag, and local
    // y values would move with it.
    dragStartScreenY = e.getScreenY();
}

void NodeEditorPanel::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;
    // Dragging upwards grows the panel.
    const auto lowest = juce::jlimit (minUserHeight, maxUserHeight, getMinimumHeight());
    // From a height of 360, moving the pointer from screen y 500 up to 450 gives 360 + 50 = 410.
    userHeight = juce::jlimit (lowest, maxUserHeight, dragStartHeight + (dragStartScreenY - e.getScreenY()));
    // The panel only records the wish; the parent's layout has to turn it into new bounds.
    if (auto* parent = getParentComponent())
        parent->resized();
}

void NodeEditorPanel::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
}

void NodeEditorPanel::applyThemeColours()
{
    const auto text = ZarpoLookAndFeel::getTextColour();
    displayNameLabel.setColour (juce::Label::textColourId, text);
    displayNameLabel.setColour (juce::Label::textWhenEditingColourId, text);
    displayNameLabel.setColour (juce::Label::backgroundWhenEditingColourId, ZarpoLookAndFeel::getSurfaceColour().brighter (0.15f));
    displayNameLabel.setColour (juce::Label::outlineWhenEditingColourId, ZarpoLookAndFeel::getAccentColour().withAlpha (0.6f));
    nodeNameLabel.setColour (juce::Label::textColourId, ZarpoLookAndFeel::getDimTextColour());

    const auto frozen = ZarpoLookAndFeel::getFrozenColour();
    freezeButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    freezeButton.setColour (juce::TextButton::buttonOnColourId, frozen.withAlpha (0.3f));
    freezeButton.setColour (juce::TextButton::textColourOffId, ZarpoLookAndFeel::getDimTextColour());
    freezeButton.setColour (juce::TextButton::textColourOnId, frozen);
}

// The frame is recoloured first, then the concrete panel's controls through the virtual hook. The
// repaint is needed because paint() reads its colours from the theme directly.
void NodeEditorPanel::lookAndFeelChanged()
{
    applyThemeColours();
    applyThemeColoursToControls();
    repaint();
}
} // namespace zarpo
