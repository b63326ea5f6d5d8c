/*
 * Runs the editor for the active state of one Pattern, from a control or menu choice through to
 * the stored notes and settings. A control's callback changes the model, redraws the grid and the
 * stem lane, then reports through nodeEdited to whoever set onNodeEdited. Code here that writes
 * state fields directly holds the pattern's connection lock for the write and releases it before
 * redrawing or reporting. The way back is updateFromPattern, which fills the controls without
 * notifications, so showing a state never counts as editing it. Menus and file dialogs answer
 * later, so their callbacks hold a SafePointer and check it before touching the panel.
 */
#include "ui/editors/PatternEditorPanel.h"

#include "composition/Pattern.h"
#include "core/ZarpoProject.h"
#include "ui/editors/PatternVelocityDataSource.h"
#include "ui/editors/PianoRollGrid.h"
#include "composition/MidiClipLibrary.h"
#include "composition/MidiExport.h"
#include "composition/MidiImporter.h"
#include "composition/NodeAudio.h"
#include "composition/RandomMelody.h"
#include "engine/PrivateFolder.h"
#include "ui/common/FailureAlerts.h"
#include "ui/common/FileChooserLauncher.h"
#include "ui/common/PopupMenuLauncher.h"
#include "ui/editors/ClipEditorTools.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#include <cmath>
#include <map>
#include <random>

namespace zarpo
{
using clipeditortools::take;
using clipeditortools::takeBottom;
using clipeditortools::takeTop;

namespace
{
// The three texts of one mutation slider: label is drawn over the slider, readout names it in the
// value readout, and title becomes the component title.
struct MutationControl
{
    const char* label;
    const char* readout;
    const char* title;
};

// In the order of the mutation row and of the fields they write.
constexpr std::array<MutationControl, 6> mutationControls { {
    { "Pitch", "Pitch Drift", "Pitch Drift" },
    { "Timing", "Timing Drift", "Timing Drift" },
    { "Velocity", "Velocity Drift", "Velocity Drift" },
    { "Drop", "Note Drop", "Note Drop" },
    { "Add", "Note Add", "Note Add" },
    { "Drift", "Drift Accum", "Drift Accumulation" },
} };

// Returns pointers into the given config, so they are good only while that config lives and stays
// in place. The order must match mutationControls, because slider i is paired with field i by
// position alone; swapping two entries here would write one slider's value into another's field.
std::array<float*, 6> mutationFields (Pattern::MutationConfig& m)
{
    return { &m.pitchDrift, &m.timingDrift, &m.velocityDrift, &m.noteDrop, &m.noteAdd, &m.driftAccumulation };
}

// Clamps the index into the states array, so an index of -1 gives state 0 and one past the end
// gives the last state. The result is a reference into the pattern: writes through it change the
// model directly, and it needs a non-null pattern, which callers check first.
Pattern::PatternState& activeStateOf (Pattern& pattern)
{
    return pattern.states[(size_t) juce::jlimit (0, Pattern::maxStates - 1, pattern.getActiveStateIndex())];
}
} // namespace

// Wires the children and their callbacks, then fills them from the node. The velocity source
// receives this panel before the grid member exists, since members are initialised in declaration
// order. The closing updateFromPattern must stay after the lane strip loop, because it walks
// strips that are null until then.
PatternEditorPanel::PatternEditorPanel (CompositionNode* node)
    : NodeEditorPanel (node),
      pattern (dynamic_cast<Pattern*> (node)),
      velocitySource (std::make_unique<PatternVelocityDataSource> (*this)),
      grid (std::make_unique<PianoRollGrid>())
{
    addAndMakeVisible (stateSelector);

    velocityLane.setDataSource (velocitySource.get());
    velocityLane.setStemColour (ZarpoLookAndFeel::getAccentColour());
    addAndMakeVisible (velocityLane);

    lengthLabel.setColour (juce::Label::textColourId, ZarpoLookAndFeel::getDimTextColour());
    addAndMakeVisible (lengthLabel);
    lengthSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    // Half-beat steps from 1 to 32. A stored length below 1, such as 0.0625, shows as 1 here while
    // the model keeps its own value until the slider moves.
    lengthSlider.setRange (1.0, 32.0, 0.5);
    lengthSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 50, 20);
    lengthSlider.onValueChange = [this]
    {
        if (pattern == nullptr)
            return;
        {
            // The clock thread reads the length while it plays; it holds this lock meanwhile.
            const CompositionNode::ScopedConnectionLock lock (*pattern);
            // The slider cannot go below 1, so the floor does not take effect here; it is the same
            // 1/16 beat minimum that stretch and import apply to the length.
            activeStateOf (*pattern).length = juce::jmax (lengthSlider.getValue(), 0.0625);
        }
        grid->repaint();
        velocityLane.repaint();
        // A drag fires this callback many times, so the change is reported as not immediate,
        // unlike finished gestures and button presses.
        nodeEdited (false);
    };
    setupSliderReadout (lengthSlider, "Length", " beats", 1);
    addAndMakeVisible (lengthSlider);

    addAndMakeVisible (*grid);

    randomizeButton.onClick = [this] { randomizePattern(); };
    clearButton.onClick = [this] { clearAllNotes(); };
    fitButton.onClick = [this]
    {
        if (pattern == nullptr)
            return;
        grid->fitToContent();
        velocityLane.repaint();
    };
    routingButton.onClick = [this] { toggleOutputRouting(); };
    clipeditortools::setUpRecordButton (recordButton);
    recordButton.onClick = [this]
    {
        // The toggle is the button's own: the window's recording state never sets it.
        if (pattern != nullptr && onRecordArmChanged)
            onRecordArmChanged (pattern, recordButton.getToggleState());
    };
    transformButton.onClick = [this] { showTransformMenu(); };
    midiButton.onClick = [this] { showMidiMenu(); };
    // The button asks for the file through this callback, so the MIDI file is written on request
    // from the pattern as it stands at that time, not kept up to date with each edit.
    midiButton.fileProvider = [this] { return writeDragOutFile(); };
    libraryButton.onClick = [this] { showMidiLibraryMenu(); };
    for (auto* button : { &routingButton, &transformButton, &libraryButton, &fitButton, &clearButton, &randomizeButton })
        addAndMakeVisible (button);
    addAndMakeVisible (midiButton);
    addAndMakeVisible (recordButton);

    // quantizeStep switches on these ids, and the Transform menu adds 100 to them, so an item
    // added here needs a case there as well. Ids start at 1 because a combo box uses 0 for no
    // selection.
    quantizeGridBox.addItem ("Off", 1);
    quantizeGridBox.addItem ("1/4", 2);
    quantizeGridBox.addItem ("1/8", 3);
    quantizeGridBox.addItem ("1/16", 4);
    quantizeGridBox.setSelectedId (1, juce::dontSendNotification);
    addChildComponent (quantizeGridBox);

    mutateToggle.setColour (juce::ToggleButton::textColourId, ZarpoLookAndFeel::getTextColour());
    mutateToggle.setColour (juce::ToggleButton::tickColourId, ZarpoLookAndFeel::getAccentColour());
    mutateToggle.onClick = [this] { applyMutationChanges(); };
    addAndMakeVisible (mutateToggle);
    // Every slider shares one callback that writes the whole group, so no slider needs to know
    // which field it belongs to.
    for (size_t i = 0; i < mutationSliders.size(); ++i)
    {
        auto& slider = mutationSliders[i];
        slider.setSliderStyle (juce::Slider::LinearHorizontal);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        slider.setRange (0.0, 1.0, 0.01);
        slider.onValueChange = [this] { applyMutationChanges(); };
        setupSliderReadout (slider, mutationControls[i].readout, {}, 2);
        addAndMakeVisible (slider);
    }
    // Added after every slider, so each label stays above its slider; clicks pass through.
    for (size_t i = 0; i < mutationLabels.size(); ++i)
    {
        auto& label = mutationLabels[i];
        label.setText (mutationControls[i].label, juce::dontSendNotification);
        label.setFont (ZarpoLookAndFeel::getInterStatic (10.0f, ZarpoLookAndFeel::FontWeight::Regular));
        label.setColour (juce::Label::textColourId, ZarpoLookAndFeel::getTextColour().withAlpha (0.7f));
        label.setJustificationType (juce::Justification::centredLeft);
        // Without this the label would take the clicks and drags meant for the slider beneath it.
        label.setInterceptsMouseClicks (false, false);
        addAndMakeVisible (label);
    }
    resetButton.onClick = [this]
    {
        if (pattern == nullptr)
            return;
        {
            // The clock thread walks the note list this replaces.
            const CompositionNode::ScopedConnectionLock lock (*pattern);
            // Replaces the notes but leaves the mutation toggle and sliders alone, which is why
            // only the two note views are redrawn afterwards.
            pattern->resetToBaseline();
        }
        grid->repaint();
        velocityLane.repaint();
        nodeEdited (true);
    };
    addAndMakeVisible (resetButton);

    grid->setPattern (pattern);

    // Every finished gesture on the grid or the lane is one undo step.
    grid->onNotesChanged = [this]
    {
        if (pattern == nullptr)
            return;
        velocityLane.repaint();
        nodeEdited (true);
    };
    grid->onSelectionChanged = [this] { velocityLane.repaint(); };
    velocityLane.onValuesChanged = [this]
    {
        if (pattern == nullptr)
            return;
        // The lane and the grid show the same notes, so an edit in one redraws the other before it
        // is reported.
        grid->repaint();
        nodeEdited (true);
    };
    velocityLane.onStatusMessage = [this] (const juce::String& text)
    {
        if (onStatusMessage)
            onStatusMessage (text);
    };
    stateSelector.onStateChanged = [this] (int)
    {
        if (pattern == nullptr)
            return;
        // The node is the same after a state switch but its active state is not, so the grid and
        // the strips are handed the pattern again before the remaining controls are refilled.
        grid->setPattern (pattern);
        refreshLaneStrips (true);
        updateFromPattern();
        nodeEdited (true);
    };

    for (int i = 0; i < (int) laneStrips.size(); ++i)
    {
        auto& strip = laneStrips[(size_t) i];
        // The strip's lane number is its position in the array, fixed for the life of the panel;
        // only the pattern behind it changes later.
        strip = std::make_unique<LaneControlStrip> (i);
        strip->setPattern (pattern);
        strip->updateFromLane();
        // The strip has already made its change when this runs, so the panel only passes the
        // report on.
        strip->onLaneChanged = [this] { nodeEdited (false); };
        // While the project plays, the Pattern itself switches lanes on the beat.
        strip->isTransportPlaying = [this] { return project != nullptr && project->isPlaying(); };
        addAndMakeVisible (*strip);
    }

    // Comes after onStateChanged is set and the strips exist, so a callback from the selector
    // would find everything it uses in place.
    stateSelector.setNode (pattern);

    routingButton.setTitle ("Toggle Routing View");
    routingButton.setTooltip ("Toggle between merged output and per-lane routing");
    lengthSlider.setTitle ("Pattern Length");
    transformButton.setTitle ("Transform menu");
    transformButton.setTooltip ("Transform the pattern: transpose, reverse, stretch, quantize, import");
    midiButton.setTitle ("MIDI menu");
    midiButton.setTooltip ("Click for the MIDI menu; drag to a DAW or Finder to export the clip");
    recordButton.setTitle ("Record MIDI");
    recordButton.setTooltip ("Arm the pattern to record incoming MIDI");
    randomizeButton.setTitle ("Randomize");
    randomizeButton.setTooltip ("Randomize the pattern");
    clearButton.setTitle ("Clear Pattern");
    clearButton.setTooltip ("Delete all notes in the pattern");
    fitButton.setTitle ("Fit to View");
    fitButton.setTooltip ("Fit the pattern's notes into the visible grid");
    libraryButton.setTitle ("MIDI Library");
    quantizeGridBox.setTitle ("Quantize Grid");
    mutateToggle.setTitle ("Enable Mutation");
    for (size_t i = 0; i < mutationSliders.size(); ++i)
        mutationSliders[i].setTitle (mutationControls[i].title);
    resetButton.setTitle ("Reset Mutations");

    updateFromPattern();
}

// Defined here and not in the header, because destroying the unique_ptr members needs the complete
// grid and velocity source types, which the header only declares.
PatternEditorPanel::~PatternEditorPanel() = default;

void PatternEditorPanel::nodeEdited (bool immediate)
{
    // The owner may not have set the callback, and calling an empty std::function throws.
    if (onNodeEdited)
        onNodeEdited (immediate);
}

// Passing true also re-targets the strips, needed when the node or its active state changed; false
// only rereads the lanes of the pattern they already have.
void PatternEditorPanel::refreshLaneStrips (bool giveThePattern)
{
    for (auto& strip : laneStrips)
    {
        if (giveThePattern)
            strip->setPattern (pattern);
        strip->updateFromLane();
    }
}

void PatternEditorPanel::setNode (CompositionNode* newNode)
{
    NodeEditorPanel::setNode (newNode);
    // The cast gives null for a null node or one of another kind. The children still receive that
    // null below, so none of them keeps pointing at the previous pattern.
    pattern = dynamic_cast<Pattern*> (newNode);
    grid->setPattern (pattern);
    grid->clearSelection();
    stateSelector.setNode (pattern);
    velocityLane.repaint();
    refreshLaneStrips (true);
    // Returns at once without a pattern, so the sliders and buttons then keep their last values;
    // the null checks in their callbacks are what make them inert.
    updateFromPattern();
}

// Copies from the model to the controls only. Every set below suppresses notifications; otherwise
// loading a state would run the edit callbacks, and the first mutation slider to change would
// write the others' old values over the new state.
void PatternEditorPanel::updateFromPattern()
{
    if (pattern == nullptr)
        return;
    auto& state = activeStateOf (*pattern);
    // The slider stops at 32; a longer stored length stays in the model until the slider moves.
    lengthSlider.setValue (state.length, juce::dontSendNotification);
    grid->repaint();
    velocityLane.repaint();
    refreshLaneStrips (false);
    routingButton.setButtonText (state.outputRouting == 1 ? "Per-Lane" : "Merged");

    auto& mutation = state.mutation;
    mutateToggle.setToggleState (mutation.enabled, juce::dontSendNotification);
    const auto fields = mutationFields (mutation);
    for (size_t i = 0; i < fields.size(); ++i)
        mutationSliders[i].setValue (*fields[i], juce::dontSendNotification);
}

// Writes the toggle and all six values whichever control moved, so the controls must already show
// the active state, as updateFromPattern leaves them. The two functions use the same field order
// in opposite directions.
void PatternEditorPanel::applyMutationChanges()
{
    if (pattern == nullptr)
        return;
    {
        // The clock thread reads these values at every loop and walks the notes the baseline
        // copies; it holds this lock while it does.
        const CompositionNode::ScopedConnectionLock lock (*pattern);
        auto& mutation = activeStateOf (*pattern).mutation;
        const bool wasEnabled = mutation.enabled;
        mutation.enabled = mutateToggle.getToggleState();
        const auto fields = mutationFields (mutation);
        for (size_t i = 0; i < fields.size(); ++i)
            *fields[i] = (float) mutationSliders[i].getValue();
        // The baseline is taken only on the change from off to on. Moving a slider while mutation
        // is already on leaves the earlier baseline in place, so the reset button still has the
        // notes from the moment of switching on.
        if (mutation.enabled && ! wasEnabled)
            pattern->captureMutationBaseline();
    }
    nodeEdited (false);
}

// Cuts the content area from the outside in, so the order of the cuts is the layout. The fixed
// rows and gaps use 54 pixels at the top and 118 at the bottom; the grid gets the rest, so a
// content height of 300 leaves it 128.
void PatternEditorPanel::resized()
{
    NodeEditorPanel::resized();
    auto area = getContentBounds();

    stateSelector.setBounds (takeTop (area, 24));
    takeTop (area, 2);
    auto toolbar = takeTop (area, 24);
    takeTop (area, 4);

    auto strips = takeBottom (area, 26);
    takeBottom (area, 4);
    // Full width like the grid, so each stem stands under its note.
    velocityLane.setBounds (takeBottom (area, velocityLaneHeight));
    takeBottom (area, 4);
    auto mutationRow = takeBottom (area, 20);
    takeBottom (area, 4);
    grid->setBounds (area);

    routingButton.setBounds (take (toolbar, 65));
    take (toolbar, 8);
    lengthLabel.setBounds (take (toolbar, 50));
    take (toolbar, 4);
    lengthSlider.setBounds (take (toolbar, 140));
    take (toolbar, 8);
    transformButton.setBounds (take (toolbar, 84));
    take (toolbar, 4);
    midiButton.setBounds (take (toolbar, 54));
    libraryButton.setBounds (take (toolbar, 70, false));
    take (toolbar, 4, false);
    fitButton.setBounds (take (toolbar, 32, false));
    take (toolbar, 2, false);
    clearButton.setBounds (take (toolbar, 42, false));
    take (toolbar, 2, false);
    randomizeButton.setBounds (take (toolbar, 32, false));
    take (toolbar, 4, false);
    recordButton.setBounds (take (toolbar, 50, false));

    // Integer division can leave up to 3 pixels unused. A width of 402 gives cells of 100: the
    // first three strips are 98 wide with a 2 pixel gap after each, the last is 100, and 2 pixels
    // remain.
    const int quarter = strips.getWidth() / 4;
    for (size_t i = 0; i < laneStrips.size(); ++i)
    {
        auto cell = take (strips, quarter);
        laneStrips[i]->setBounds (i + 1 < laneStrips.size() ? cell.withTrimmedRight (juce::jmin (2, cell.getWidth())) : cell);
    }

    mutateToggle.setBounds (take (mutationRow, 70));
    take (mutationRow, 4);
    // The 80 covers the reset button's 50 and six gaps of 4, with 6 to spare. A row of 674 has 600
    // left after the toggle and its gap, so each slider gets 86; a row too narrow gives 0, not a
    // negative width.
    const int sliderWidth = juce::jmax (0, (mutationRow.getWidth() - 80) / 6);
    for (size_t i = 0; i < mutationSliders.size(); ++i)
    {
        const auto cell = take (mutationRow, sliderWidth);
        mutationSliders[i].setBounds (cell);
        // The label lies over its own slider, set in by 12 pixels; the smaller of the two limits
        // keeps a very narrow cell from being trimmed past its width.
        mutationLabels[i].setBounds (cell.withTrimmedLeft (juce::jmin (12, cell.getWidth())));
        take (mutationRow, 4);
    }
    resetButton.setBounds (take (mutationRow, 50));
}

//==============================================================================
void PatternEditorPanel::refreshAfterNoteEdit()
{
    // Shared ending of the note edits. It must run after the connection lock is released, so that
    // the clock thread is not kept waiting while listeners handle the edit.
    grid->repaint();
    velocityLane.repaint();
    nodeEdited (true);
}

void PatternEditorPanel::showTransformMenu()
{
    juce::PopupMenu menu;
    menu.addItem (1, "Transpose +12");
    menu.addItem (2, "Transpose -12");
    menu.addSeparator();
    menu.addItem (3, "Reverse");
    menu.addItem (4, "Stretch x2");
    juce::PopupMenu quantize;
    // The submenu is built from the hidden combo box, with 100 added so its ids cannot meet the
    // fixed entries 1 to 5. The 1/8 item has id 3 and comes back as 103.
    for (int i = 0; i < quantizeGridBox.getNumItems(); ++i)
        quantize.addItem (100 + quantizeGridBox.getItemId (i), quantizeGridBox.getItemText (i));
    menu.addSubMenu ("Quantize...", quantize);
    menu.addItem (5, "Reset Loop");

    // The menu returns at once and answers later, when the panel may already be deleted; a
    // captured this would then dangle.
    juce::Component::SafePointer<PatternEditorPanel> safe (this);
    PopupMenuLauncher::show (menu, juce::PopupMenu::Options().withTargetComponent (&transformButton), [safe] (int result)
    {
        if (safe == nullptr)
            return;
        switch (result)
        {
            case 1: safe->applyTranspose (12); break;
            case 2: safe->applyTranspose (-12); break;
            case 3: safe->applyReverse(); break;
            case 4: safe->applyStretch(); break;
            case 5: safe->resetLoopPoints(); break;
            default:
                // A dismissed menu gives 0, which also lands here and is ignored.
                if (result > 100)
                {
                    safe->quantizeGridBox.setSelectedId (result - 100, juce::sendNotificationSync);
                    // Called directly, not through a change of the combo box, so picking the same
                    // step twice in a row quantizes again.
                    safe->applyQuantize();
                }
                break;
        }
    });
}

// Because of the clamp, up and then down does not always restore the notes: pitch 120 raised by 12
// stops at 127, and lowering it by 12 gives 115. Starts are untouched, so the list needs no sort.
void PatternEditorPanel::applyTranspose (int semitones)
{
    if (pattern == nullptr)
        return;
    {
        const CompositionNode::ScopedConnectionLock lock (*pattern);
        // Each note is clamped on its own, so intervals may shrink at the ends of the range.
        for (auto& note : activeStateOf (*pattern).notes)
            note.pitch = juce::jlimit (0, 127, note.pitch + semitones);
    }
    grid->autoScrollToContent();
    refreshAfterNoteEdit();
}

// Doubling keeps the notes in the same order, so no sort follows, and the selection is kept. A
// length of 20 becomes 40 in the model while the slider shows 32.
void PatternEditorPanel::applyStretch()
{
    if (pattern == nullptr)
        return;
    {
        const CompositionNode::ScopedConnectionLock lock (*pattern);
        auto& state = activeStateOf (*pattern);
        for (auto& note : state.notes)
        {
            note.start *= 2.0;
            note.duration *= 2.0;
        }
        state.length = juce::jmax (2.0 * state.length, 0.0625);
    }
    // The slider stops at 32; the model keeps the full length.
    lengthSlider.setValue (activeStateOf (*pattern).length, juce::dontSendNotification);
    refreshAfterNoteEdit();
}

// Turns the combo box id into a step size. Off, or no selection, gives 0, which callers must test
// before dividing by it.
double PatternEditorPanel::quantizeStep() const
{
    switch (quantizeGridBox.getSelectedId())
    {
        case 2: return 0.25;
        case 3: return 0.125;
        case 4: return 0.0625;
        default: return 0.0;
    }
}

void PatternEditorPanel::applyQuantize()
{
    if (pattern == nullptr)
        return;
    const double step = quantizeStep();
    if (step > 0.0)
    {
        const CompositionNode::ScopedConnectionLock lock (*pattern);
        for (auto& note : activeStateOf (*pattern).notes)
            note.start = std::round (note.start / step) * step; // halves away from zero
        pattern->sortNotes();
    }
    // The selection is dropped after edits that sort or replace the note list; transpose and
    // stretch change notes in place and keep it.
    grid->clearSelection();
    refreshAfterNoteEdit();
}

// Mirrors each note within the length, so its old end decides its new start. With length 4, a note
// at 0.5 lasting 1 moves to 2.5; one at 3.5 lasting 1 moves to -0.5.
void PatternEditorPanel::applyReverse()
{
    if (pattern == nullptr)
        return;
    {
        const CompositionNode::ScopedConnectionLock lock (*pattern);
        auto& state = activeStateOf (*pattern);
        // Nothing is clamped: a note that ends beyond the length starts before 0.
        for (auto& note : state.notes)
            note.start = state.length - note.start - note.duration;
        // Mirroring turns ascending starts into descending ones. The sort shares the lock with the
        // loop above, so the clock thread never sees the list in between.
        pattern->sortNotes();
    }
    grid->clearSelection();
    refreshAfterNoteEdit();
}

void PatternEditorPanel::resetLoopPoints()
{
    if (pattern == nullptr)
        return;
    {
        // The clock reads the loop and the routing while it plays, under this lock.
        const CompositionNode::ScopedConnectionLock lock (*pattern);
        auto& state = activeStateOf (*pattern);
        // The result is 0 for every length. The inner maximum keeps the upper limit from falling
        // below the lower one, which jlimit requires.
        state.loopStart = juce::jlimit (0.0, juce::jmax (0.0, state.length), 0.0);
        state.loopEnd = -1.0;
    }
    refreshAfterNoteEdit();
}

void PatternEditorPanel::toggleOutputRouting()
{
    if (pattern == nullptr)
        return;
    auto& state = activeStateOf (*pattern);
    {
        const CompositionNode::ScopedConnectionLock lock (*pattern);
        // Any value other than 0 goes back to 0, so the field alternates between 0 and 1 from here
        // on, and the button reads Per-Lane only for 1.
        state.outputRouting = state.outputRouting == 0 ? 1 : 0;
    }
    routingButton.setButtonText (state.outputRouting == 1 ? "Per-Lane" : "Merged");
    // Runs after the lock is released and before the edit is reported, so listeners to that report
    // find the routing change already announced.
    if (onRoutingChanged)
        onRoutingChanged (pattern);
    nodeEdited (true);
}

void PatternEditorPanel::clearAllNotes()
{
    if (pattern == nullptr)
        return;
    pattern->clearNotes();
    grid->clearSelection();
    refreshAfterNoteEdit();
}

// Picks a key, builds the notes outside the lock, then swaps them in. The same seed gives the same
// melody only if the length and the master key settings are also the same.
void PatternEditorPanel::randomizePattern()
{
    if (pattern == nullptr)
        return;
    std::mt19937_64 rng (randomSeedSource ? randomSeedSource() : std::random_device {}());

    randommelody::Key key;
    // An enabled master key fixes scale and root, the root held to 0..11. Otherwise the key comes
    // from the same generator as the notes, so one seed determines both.
    if (project != nullptr && project->isMasterKeyEnabled())
        key = { project->getMasterKeyScale(), juce::jlimit (0, 11, project->getMasterKeyRoot()) };
    else
        key = randommelody::drawKey (rng);

    // Made before the lock is taken, so the clock thread waits only for the swap and not for the
    // melody to be composed.
    const auto notes = randommelody::makeNotes (activeStateOf (*pattern).length, key, rng);
    {
        // One hold of the lock, so the clock never plays the pattern emptied halfway; the notes
        // come in step order, so the one sort leaves them as they are.
        const CompositionNode::ScopedConnectionLock lock (*pattern);
        pattern->clearNotes();
        pattern->addNotes (notes);
    }

    grid->clearSelection();
    grid->fitToContent();
    velocityLane.repaint();
    nodeEdited (true);
}

//==============================================================================
void PatternEditorPanel::refreshAfterImport()
{
    // There is no null check here: both callers have already made sure of a pattern. The slider is
    // set silently because the new length is already in the model.
    lengthSlider.setValue (activeStateOf (*pattern).length, juce::dontSendNotification);
    grid->clearSelection();
    grid->autoScrollToContent();
    refreshAfterNoteEdit();
}

void PatternEditorPanel::showMidiMenu()
{
    juce::PopupMenu menu;
    menu.addItem (1, "Load MIDI...");
    menu.addItem (2, "Save MIDI...");
    juce::Component::SafePointer<PatternEditorPanel> safe (this);
    PopupMenuLauncher::show (menu, juce::PopupMenu::Options().withTargetComponent (&midiButton), [safe] (int result)
    {
        if (safe == nullptr)
            return;
        if (result == 1)
            safe->showMidiImportDialog();
        else if (result == 2)
            safe->showSaveMidiDialog();
    });
}

void PatternEditorPanel::showMidiImportDialog()
{
    if (pattern == nullptr)
        return;
    juce::Component::SafePointer<PatternEditorPanel> safe (this);
    FileChooserLauncher::launch ({ "Import MIDI File", juce::File::getSpecialLocation (juce::File::userDesktopDirectory), "*.mid;*.midi",
                                   FileChooserLauncher::Mode::open },
                                 [safe] (const juce::File& file)
                                 {
                                     // A cancelled dialog hands over an empty file, which does not
                                     // exist and so is ignored. The file goes into whichever
                                     // pattern the panel holds when the dialog closes.
                                     if (safe != nullptr && file.existsAsFile())
                                         safe->loadMidiFile (file);
                                 });
}

// Shared by the import dialog and file drops. A failed read shows an alert and a file without
// notes returns quietly; in both cases the pattern is unchanged and no edit is reported.
void PatternEditorPanel::loadMidiFile (const juce::File& file)
{
    if (pattern == nullptr || ! file.existsAsFile())
        return;
    // Read into a pattern of its own first, so a file without notes leaves this one as it was.
    Pattern loaded;
    juce::String why;
    if (! MidiImporter::importIntoPattern (loaded, file, { true, -1 }, &why))
    {
        failurealerts::showMidiImportFailed (file, why, this);
        return;
    }
    const auto& source = loaded.states[(size_t) loaded.getActiveStateIndex()];
    if (source.notes.empty())
        return;
    {
        // Notes and length change under one hold of the lock, so playback cannot pair the new
        // notes with the old length. A source length of 0 is raised to 0.0625.
        const CompositionNode::ScopedConnectionLock lock (*pattern);
        auto& state = activeStateOf (*pattern);
        state.notes = source.notes;
        state.length = juce::jmax (0.0625, source.length);
        pattern->reserveStorage();
    }
    refreshAfterImport();
}

bool PatternEditorPanel::isInterestedInFileDrag (const juce::StringArray& files)
{
    // An empty File means that none of the dragged paths qualified.
    return clipeditortools::firstMidiFile (files) != juce::File();
}

void PatternEditorPanel::filesDropped (const juce::StringArray& files, int, int)
{
    // Only the first MIDI file of a drop is loaded; further ones are ignored, since each load
    // replaces the notes of the one before.
    if (const auto file = clipeditortools::firstMidiFile (files); file != juce::File())
        loadMidiFile (file);
}

void PatternEditorPanel::showSaveMidiDialog()
{
    if (pattern == nullptr || activeStateOf (*pattern).notes.empty())
        return;
    // The name is only a proposal for the dialog: an unnamed pattern offers pattern.mid. It passes
    // through toPlainFileName because a node name may hold characters that do not belong in a file
    // name.
    const auto fileName = (pattern->name.isEmpty() ? juce::String ("pattern") : pattern->name) + ".mid";
    const auto proposed = juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getChildFile (nodeaudio::toPlainFileName (fileName, "pattern.mid"));
    juce::Component::SafePointer<PatternEditorPanel> safe (this);
    FileChooserLauncher::launch ({ "Save MIDI File", proposed, "*.mid", FileChooserLauncher::Mode::save },
                                 [safe] (const juce::File& chosen)
                                 {
                                     // The node can change while the dialog is open, so the
                                     // pattern is checked again, and what gets written is its
                                     // content at this moment.
                                     if (safe == nullptr || chosen == juce::File() || safe->pattern == nullptr)
                                         return;
                                     // The test ignores case, so take.MID stays as it is. Any
                                     // other ending is replaced, not extended: take.txt becomes
                                     // take.mid and v1.2 becomes v1.mid.
                                     const auto target = chosen.hasFileExtension (".mid") ? chosen : chosen.withFileExtension (".mid");
                                     midiexport::writePatternMidi (*safe->pattern, target);
                                 });
}

// An empty File is the answer when there is no pattern, no notes, no folder or the write failed,
// so the caller needs only one test. The name depends on the node alone, so a later drag of the
// same pattern uses the same path.
juce::File PatternEditorPanel::writeDragOutFile()
{
    if (pattern == nullptr || activeStateOf (*pattern).notes.empty())
        return {};
    // The file lies in the user's private temporary folder, under a plain name the node's name
    // cannot turn into a path.
    const auto folder = engine::privatefolder::userRoot();
    if (folder == juce::File())
        return {};
    const auto file = folder.getChildFile (nodeaudio::toPlainFileName (pattern->name, "pattern") + ".mid");
    return midiexport::writePatternMidi (*pattern, file) ? file : juce::File();
}

void PatternEditorPanel::showMidiLibraryMenu()
{
    if (pattern == nullptr)
        return;
    const auto& clips = MidiClipLibrary::getClips();
    std::map<juce::String, std::vector<int>> byKey;     // juce::String orders by plain text comparison
    // Positions are stored instead of clips, so each one can become a menu id, and clips within a
    // key keep their library order.
    for (int i = 0; i < (int) clips.size(); ++i)
        byKey[clips[(size_t) i].key].push_back (i);

    juce::PopupMenu menu;
    for (const auto& [key, positions] : byKey)
    {
        juce::PopupMenu sub;
        for (const int i : positions)
            sub.addItem (i + 1, clips[(size_t) i].name + " (" + juce::String (clips[(size_t) i].bpm) + " BPM)");
        menu.addSubMenu (key, sub);
    }

    juce::Component::SafePointer<PatternEditorPanel> safe (this);
    PopupMenuLauncher::show (menu, juce::PopupMenu::Options().withTargetComponent (&libraryButton), [safe] (int result)
    {
        if (safe == nullptr || safe->pattern == nullptr)
            return;
        const auto& all = MidiClipLibrary::getClips();
        // Rejects a dismissed menu and any id outside the list. The clip at position 5 was added
        // as id 6 and is found again at 6 - 1, which relies on the list keeping its order while
        // the menu is open.
        if (result < 1 || result > (int) all.size())
            return;
        MidiClipLibrary::loadClipIntoPattern (all[(size_t) result - 1], *safe->pattern);
        safe->updateHeaderLabels();
        safe->refreshAfterImport();
    });
}
} // namespace zarpo
