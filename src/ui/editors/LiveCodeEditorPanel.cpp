/*
 * Edits the pattern text of a LiveCode node together with its input mode, its state and four knob
 * parameters. Typing goes through codeChanged(), which hands the text to the node and then shows
 * the parse result; knobs write their parameter by id. In the other direction updateFromLiveCode()
 * loads everything from the node, after a change of node or state, without triggering those
 * handlers. Edits are passed on by reportEdit(), and handlers do nothing while no LiveCode node is
 * set.
 */
#include "ui/editors/LiveCodeEditorPanel.h"

#include "composition/LiveCode.h"
#include "composition/LiveCodeLibrary.h"
#include "composition/ModulatableParameter.h"
#include "ui/common/PopupMenuLauncher.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#include <map>

namespace zarpo
{
namespace
{
constexpr int sideMargin = 6;
constexpr int selectorHeight = 24;
// The row holds a knob of 48 pixels and leaves 12 below it for the caption.
constexpr int knobRowHeight = 60;
constexpr int knobColumnWidth = 60;
constexpr int knobHeight = 48;
constexpr int bottomRowHeight = 22;
} // namespace

LiveCodeEditorPanel::LiveCodeEditorPanel (CompositionNode* nodeToEdit)
    : NodeEditorPanel (nodeToEdit), liveCode (dynamic_cast<LiveCode*> (nodeToEdit))
{
    // Another state can bring other text and values, so the controls are reloaded before the edit
    // is reported.
    stateSelector.onStateChanged = [this] (int)
    {
        updateFromLiveCode();
        reportEdit (true);
    };
    addAndMakeVisible (stateSelector);

    codeEditor.setMultiLine (true, true);
    // Return adds no line break; long code is wrapped by the editor instead.
    codeEditor.setReturnKeyStartsNewLine (false);
    codeEditor.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 14.0f, juce::Font::plain));
    codeEditor.setJustification (juce::Justification::topLeft);
    codeEditor.setTitle ("Code Editor");
    codeEditor.onTextChange = [this] { codeChanged(); };
    applyCodeColours();
    addAndMakeVisible (codeEditor);

    statusLabel.setFont (ZarpoLookAndFeel::getInterStatic (11.0f, ZarpoLookAndFeel::FontWeight::Regular));
    statusLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (statusLabel);

    setupKnob (cycleKnob, cycleLabel, "cycleLength", 0.25, 16.0, 0.25, "Cycle Length", " beats", 2);
    setupKnob (transposeKnob, transposeLabel, "transpose", -24.0, 24.0, 1.0, "Transpose", " st", 0);
    setupKnob (velocityKnob, velocityLabel, "velocity", 0.0, 1.0, 0.01, "Velocity", {}, 2);
    setupKnob (swingKnob, swingLabel, "swing", 0.0, 1.0, 0.01, "Swing", {}, 2);

    modeButton.setTitle ("Input Mode");
    modeButton.onClick = [this]
    {
        if (liveCode == nullptr)
            return;
        // Flips between 0 for notes and 1 for slices; any other stored value goes back to 0. The
        // status line names its unit by the mode, so it is refreshed too.
        liveCode->mode = liveCode->mode.load() == 0 ? 1 : 0;
        modeButton.setButtonText (liveCode->mode.load() != 0 ? "Slices" : "Notes");
        updateStatusLine();
        reportEdit (true);
    };
    addAndMakeVisible (modeButton);

    snippetsButton.setTitle ("Pattern Library");
    snippetsButton.onClick = [this] { showSnippetLibrary(); };
    addAndMakeVisible (snippetsButton);

    // Loading comes last, when every knob has its range; a value set earlier would be limited to
    // the slider's default range.
    stateSelector.setNode (liveCode);
    updateFromLiveCode();
}

// Gives a knob its range, look and handler, and ties it to the node parameter named by paramId.
// The same ids are used again in updateFromLiveCode(), so a renamed parameter must be changed in
// both places.
void LiveCodeEditorPanel::setupKnob (juce::Slider& knob, juce::Label& label, const char* paramId, double minimum,
                                     double maximum, double interval, const juce::String& title, const juce::String& suffix,
                                     int decimals)
{
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    knob.setRange (minimum, maximum, interval);
    knob.setTitle (title);
    const juce::String id (paramId);
    auto* target = &knob;
    // The id is captured as a copy and the knob by pointer; the knobs are members of the panel, so
    // the pointer lasts as long as the handler. The node is read through the panel at each call
    // and so follows setNode().
    knob.onValueChange = [this, target, id]
    {
        if (liveCode == nullptr)
            return;
        liveCode->setParamValue (id, (float) target->getValue());
        // A drag sends many values, so they are reported as not immediate.
        reportEdit (false);
    };
    setupSliderReadout (knob, label.getText(), suffix, decimals);
    addAndMakeVisible (knob);

    label.setFont (ZarpoLookAndFeel::getInterStatic (10.0f, ZarpoLookAndFeel::FontWeight::Regular));
    label.setColour (juce::Label::textColourId, ZarpoLookAndFeel::getDimTextColour());
    label.setJustificationType (juce::Justification::centredTop);
    addAndMakeVisible (label);
}

// The selector and the controls are reloaded only after the cast, so they see the new node. For
// null or another type the old text stays on display, but the handlers no longer write anywhere.
void LiveCodeEditorPanel::setNode (CompositionNode* newNode)
{
    NodeEditorPanel::setNode (newNode);
    liveCode = dynamic_cast<LiveCode*> (newNode);
    stateSelector.setNode (liveCode);
    updateFromLiveCode();
}

// Pass true for a single finished action, such as a mode switch or a chosen snippet, and false for
// a stream of small changes such as typing or turning a knob.
void LiveCodeEditorPanel::reportEdit (bool immediate)
{
    if (onNodeEdited)
        onNodeEdited (immediate);
}

void LiveCodeEditorPanel::applyCodeColours()
{
    codeEditor.setColour (juce::TextEditor::backgroundColourId, ZarpoLookAndFeel::getLiveCodeBackground());
    codeEditor.setColour (juce::TextEditor::textColourId, ZarpoLookAndFeel::getLiveCodeText());
    codeEditor.setColour (juce::TextEditor::outlineColourId, ZarpoLookAndFeel::getLiveCodeBorder());
    codeEditor.setColour (juce::TextEditor::focusedOutlineColourId, ZarpoLookAndFeel::getAccentColour());
    codeEditor.setColour (juce::CaretComponent::caretColourId, ZarpoLookAndFeel::getAccentColour());
    // Text already typed keeps the colour it was typed in; give it the new one.
    codeEditor.applyColourToAllText (ZarpoLookAndFeel::getLiveCodeText(), true);
}

void LiveCodeEditorPanel::lookAndFeelChanged()
{
    // The header follows the theme as in every other panel; the code editor takes its five colours.
    NodeEditorPanel::lookAndFeelChanged();
    // Theme colours are copied into the editor when set, so they must be fetched again after each
    // theme change.
    applyCodeColours();
}

void LiveCodeEditorPanel::codeChanged()
{
    if (liveCode == nullptr)
        return;
    // The node gets the text before the status line asks it for the parse result; the other way
    // round, the line would describe the previous text.
    liveCode->setText (codeEditor.getText());
    updateStatusLine();
    reportEdit (false);
}

void LiveCodeEditorPanel::updateFromLiveCode()
{
    if (liveCode == nullptr)
        return;
    stateSelector.updateFromNode();
    const auto text = liveCode->getText();
    // Matching text is left alone. The false suppresses the change callback, so loading is neither
    // written back to the node nor reported as an edit.
    if (codeEditor.getText() != text)
        codeEditor.setText (text, false);
    modeButton.setButtonText (liveCode->mode.load() != 0 ? "Slices" : "Notes");
    const std::pair<juce::Slider*, const char*> knobs[] = {
        { &cycleKnob, "cycleLength" }, { &transposeKnob, "transpose" }, { &velocityKnob, "velocity" }, { &swingKnob, "swing" }
    };
    // A parameter the node doesn't have is skipped and its knob keeps its position. Values are set
    // silently for the same reason as the text.
    for (const auto& [knob, id] : knobs)
        if (const auto* param = liveCode->findParam (id))
            knob->setValue (param->value, juce::dontSendNotification);
    updateStatusLine();
}

void LiveCodeEditorPanel::updateStatusLine()
{
    if (liveCode == nullptr)
        return;
    // Empty text is handled before the parse status is read, so an empty editor shows a hint in a
    // neutral colour rather than a result or an error.
    if (liveCode->getText().isEmpty())
    {
        statusLabel.setText ("Type a pattern: c4 e4 g4 b4", juce::dontSendNotification);
        statusLabel.setColour (juce::Label::textColourId, ZarpoLookAndFeel::getDimTextColour());
        return;
    }
    const auto status = liveCode->getParseStatus();
    if (status.ok)
    {
        const juce::String suffix = liveCode->mode.load() == 1 ? " slices/cycle" : " events/cycle";
        statusLabel.setText (juce::String (status.eventsPerCycle) + suffix, juce::dontSendNotification);
        statusLabel.setColour (juce::Label::textColourId, ZarpoLookAndFeel::getStatusSuccess());
    }
    else
    {
        statusLabel.setText ("Error: " + status.error, juce::dontSendNotification);
        statusLabel.setColour (juce::Label::textColourId, ZarpoLookAndFeel::getStatusError());
    }
}

void LiveCodeEditorPanel::showSnippetLibrary()
{
    if (liveCode == nullptr)
        return;
    const auto& snippets = LiveCodeLibrary::getSnippets();
    // Categories in plain string order; each keeps its snippets in library order.
    std::map<juce::String, juce::PopupMenu> byCategory;
    for (std::size_t i = 0; i < snippets.size(); ++i)
        byCategory[snippets[i].category].addItem ((int) i + 1, snippets[i].name + "   -   " + snippets[i].code);
    juce::PopupMenu menu;
    for (auto& [category, sub] : byCategory)
        menu.addSubMenu (category, sub);

    // The answer arrives later, when the panel may be gone; the weak reference then yields null
    // and the callback stops.
    auto weak = getWeakReference();
    PopupMenuLauncher::show (menu, juce::PopupMenu::Options().withTargetComponent (&snippetsButton), [weak] (int result)
    {
        auto* panel = dynamic_cast<LiveCodeEditorPanel*> (weak.getComponent());
        const auto& list = LiveCodeLibrary::getSnippets();
        // The node is checked again because it may have been replaced while the menu was open; the
        // snippet then goes to the node shown now.
        if (panel == nullptr || panel->liveCode == nullptr || result <= 0 || result > (int) list.size())
            return;
        // The whole text is replaced and compiled now, so the snapshot below holds the new code.
        panel->codeEditor.setText (list[(std::size_t) result - 1].code, false);
        // Called by hand, since the text was set above without a change callback.
        panel->codeChanged();
        panel->reportEdit (true);
    });
}

void LiveCodeEditorPanel::resized()
{
    NodeEditorPanel::resized();
    const auto content = getContentBounds();
    // Six pixels are kept free on each side, so a content width of 300 leaves 288; the width never
    // goes below zero.
    auto inner = juce::Rectangle<int> (content.getX() + sideMargin, content.getY(), juce::jmax (0, content.getWidth() - 2 * sideMargin),
                                       content.getHeight());

    stateSelector.setBounds (inner.removeFromTop (juce::jmin (selectorHeight, inner.getHeight())));
    inner.removeFromTop (juce::jmin (4, inner.getHeight()));
    auto knobRow = inner.removeFromTop (juce::jmin (knobRowHeight, inner.getHeight()));
    const std::pair<juce::Slider*, juce::Label*> columns[] = {
        { &cycleKnob, &cycleLabel }, { &transposeKnob, &transposeLabel }, { &velocityKnob, &velocityLabel }, { &swingKnob, &swingLabel }
    };
    for (const auto& [knob, label] : columns)
    {
        // Each column is 60 wide with a gap of 4, so all four need 4 * 60 + 3 * 4 = 252 pixels; in
        // a narrower panel the last ones shrink first. The caption gets what is left under the
        // knob.
        auto column = knobRow.removeFromLeft (juce::jmin (knobColumnWidth, knobRow.getWidth()));
        knobRow.removeFromLeft (juce::jmin (4, knobRow.getWidth()));
        knob->setBounds (column.removeFromTop (juce::jmin (knobHeight, column.getHeight())).reduced (1));
        label->setBounds (column);
    }
    inner.removeFromTop (juce::jmin (4, inner.getHeight()));

    // Taken from the bottom before the editor is placed, so the editor receives all spare height.
    // From a content height of 200 it gets 200 - 92 for the rows above - 26 for this row and its
    // gap = 82.
    auto bottom = inner.removeFromBottom (juce::jmin (bottomRowHeight, inner.getHeight()));
    inner.removeFromBottom (juce::jmin (4, inner.getHeight()));
    // The buttons are placed from the right and keep their widths as long as they fit, while the
    // status text takes the rest: of 288 pixels, 288 - 70 - 4 - 55 - 4 = 155.
    snippetsButton.setBounds (bottom.removeFromRight (juce::jmin (70, bottom.getWidth())));
    bottom.removeFromRight (juce::jmin (4, bottom.getWidth()));
    modeButton.setBounds (bottom.removeFromRight (juce::jmin (55, bottom.getWidth())));
    bottom.removeFromRight (juce::jmin (4, bottom.getWidth()));
    statusLabel.setBounds (bottom);
    codeEditor.setBounds (inner);
}

void LiveCodeEditorPanel::paint (juce::Graphics& g)
{
    NodeEditorPanel::paint (g);
}
} // namespace zarpo
