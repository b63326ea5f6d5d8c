/*
 * Turns toolbar clicks, slider moves, menu picks and dropped MIDI files into changes to the active
 * state of a Rhythm node. An edit changes the state, refreshes the grid, lane or labels that show
 * it, then tells the owner through onNodeEdited. The node pointer is null whenever the panel is
 * given something other than a Rhythm, so the edit methods return early on it. Direct writes to
 * state fields happen inside a ScopedConnectionLock block that closes before views and callbacks
 * run. The grid and the velocity lane show the same hits, and each repaints the other after a
 * change.
 */
#include "ui/editors/RhythmEditorPanel.h"

#include "composition/DrumClipLibrary.h"
#include "composition/MidiExport.h"
#include "composition/MidiImporter.h"
#include "composition/NodeAudio.h"
#include "composition/Pattern.h"
#include "composition/Rhythm.h"
#include "engine/PrivateFolder.h"
#include "ui/common/FailureAlerts.h"
#include "ui/common/FileChooserLauncher.h"
#include "ui/common/PopupMenuLauncher.h"
#include "ui/editors/ClipEditorTools.h"
#include "ui/editors/DrumGrid.h"
#include "ui/editors/RhythmVelocityDataSource.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#include <algorithm>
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
constexpr int rhythmColourSlot = 6;

// Clamps the index, so an out-of-range active state still yields an element of the array: an index
// of -1 gives state 0. The result is a reference into the node, so writing through it changes what
// the clock plays.
Rhythm::RhythmState& activeOf (Rhythm& r)
{
    return r.states[(size_t) juce::jlimit (0, Rhythm::maxStates - 1, r.getActiveStateIndex())];
}
} // namespace

// Members initialise in the order the class declares them, so the velocity source receives this
// panel before the grid exists and must not call getGrid() while being built. The callbacks are
// wired first and the controls filled last.
RhythmEditorPanel::RhythmEditorPanel (CompositionNode* node)
    : NodeEditorPanel (node),
      rhythm (dynamic_cast<Rhythm*> (node)),
      velocitySource (std::make_unique<RhythmVelocityDataSource> (*this)),
      grid (std::make_unique<DrumGrid>())
{
    addAndMakeVisible (stateSelector);

    routingButton.onClick = [this] { toggleOutputRouting(); };
    lengthLabel.setFont (ZarpoLookAndFeel::getInterStatic (11.0f, ZarpoLookAndFeel::FontWeight::Regular));
    lengthLabel.setColour (juce::Label::textColourId, ZarpoLookAndFeel::getDimTextColour());
    lengthSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    lengthSlider.setRange (1.0, 32.0, 1.0);
    lengthSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 30, 20);
    // Runs for changes made by the user; updateFromRhythm() sets the slider without notification,
    // so showing a state never lands here. Dragging reports with false, as do loop changes, while
    // one-off edits such as a routing toggle report with true.
    lengthSlider.onValueChange = [this]
    {
        if (rhythm == nullptr)
            return;
        {
            // The clock reads the length while it plays, under this lock.
            const CompositionNode::ScopedConnectionLock lock (*rhythm);
            activeOf (*rhythm).length = lengthSlider.getValue();
        }
        grid->setRhythm (rhythm);
        velocityLane.repaint();
        nodeEdited (false);
    };
    setupSliderReadout (lengthSlider, "Length", " beats", 0);
    quantizeButton.onClick = [this] { cycleResolution(); };
    resetLoopButton.onClick = [this] { resetLoopPoints(); };
    clearButton.onClick = [this] { clearAllHits(); };
    randomizeButton.onClick = [this] { randomizeRhythm(); };
    clipeditortools::setUpRecordButton (recordButton);
    // The panel only passes on the button's new toggle state; arming itself is left to the owner,
    // and without a listener or a rhythm the click has no further effect.
    recordButton.onClick = [this]
    {
        if (rhythm != nullptr && onRecordArmChanged)
            onRecordArmChanged (rhythm, recordButton.getToggleState());
    };
    libraryButton.onClick = [this] { showDrumLibraryMenu(); };
    midiButton.onClick = [this] { showMidiMenu(); };
    midiButton.fileProvider = [this] { return writeDragOutFile(); };
    for (juce::Component* c : { (juce::Component*) &routingButton, (juce::Component*) &lengthLabel, (juce::Component*) &lengthSlider,
                                (juce::Component*) &quantizeButton, (juce::Component*) &resetLoopButton, (juce::Component*) &clearButton,
                                (juce::Component*) &randomizeButton, (juce::Component*) &recordButton, (juce::Component*) &libraryButton,
                                (juce::Component*) &midiButton })
        addAndMakeVisible (c);

    addAndMakeVisible (*grid);
    // The lane is handed a raw pointer, while ownership stays with the panel's unique_ptr.
    velocityLane.setDataSource (velocitySource.get());
    velocityLane.setStemColour (ZarpoLookAndFeel::getNodeColour (rhythmColourSlot));
    addAndMakeVisible (velocityLane);

    // The index argument is ignored because activeOf() reads the active index from the rhythm
    // itself. The grid is given the rhythm again before the length, routing text and lane are
    // refreshed for the new state.
    stateSelector.onStateChanged = [this] (int)
    {
        grid->setRhythm (rhythm);
        updateFromRhythm();
        nodeEdited (true);
    };
    // Hits edited in the grid change the stems too, hence the lane's repaint. The lane's own
    // callback below does the reverse, and neither calls the other's change handler.
    grid->onHitsChanged = [this]
    {
        velocityLane.repaint();
        nodeEdited (true);
    };
    grid->onLoopChanged = [this] { nodeEdited (false); };
    grid->onSelectionChanged = [this] { velocityLane.repaint(); };
    velocityLane.onValuesChanged = [this]
    {
        grid->repaint();
        nodeEdited (true);
    };
    velocityLane.onStatusMessage = [this] (const juce::String& text)
    {
        if (onStatusMessage)
            onStatusMessage (text);
    };

    routingButton.setTitle ("Toggle Routing View");
    routingButton.setTooltip ("Toggle between merged output and per-lane routing");
    lengthSlider.setTitle ("Pattern Length");
    quantizeButton.setTitle ("Quantize");
    quantizeButton.setTooltip ("Cycle the grid resolution (1/4, 1/8, 1/16)");
    resetLoopButton.setTitle ("Reset Loop");
    clearButton.setTitle ("Clear Pattern");
    clearButton.setTooltip ("Clear all hits from every lane");
    randomizeButton.setTitle ("Randomize");
    randomizeButton.setTooltip ("Randomize the pattern");
    recordButton.setTitle ("Record MIDI");
    libraryButton.setTitle ("Drum Library");
    libraryButton.setTooltip ("Load a drum pattern from the library");
    midiButton.setTitle ("MIDI menu");
    midiButton.setTooltip ("Click for the MIDI menu; drag to a DAW or Finder to export the clip");

    stateSelector.setNode (rhythm);
    grid->setRhythm (rhythm);
    updateFromRhythm();
    updateQuantLabel();
}

// Defined here rather than in the header because unique_ptr needs the complete DrumGrid and
// RhythmVelocityDataSource types to delete them, and the header only declares them.
RhythmEditorPanel::~RhythmEditorPanel() = default;

void RhythmEditorPanel::nodeEdited (bool immediate)
{
    if (onNodeEdited)
        onNodeEdited (immediate);
}

// The cast comes before the views are refreshed, since updateFromRhythm() reads the member. The
// lane is repainted explicitly because updateFromRhythm() skips its own repaint when the new node
// is not a Rhythm, which would leave the old stems on screen.
void RhythmEditorPanel::setNode (CompositionNode* newNode)
{
    NodeEditorPanel::setNode (newNode);
    rhythm = dynamic_cast<Rhythm*> (newNode);
    grid->setRhythm (rhythm);
    stateSelector.setNode (rhythm);
    velocityLane.repaint();
    updateFromRhythm();
}

void RhythmEditorPanel::updateFromRhythm()
{
    if (rhythm != nullptr)
    {
        const auto& state = activeOf (*rhythm);
        // Without dontSendNotification, merely showing a state would write its length back and
        // report an edit. The slider holds whole beats from 1 to 32, so a length of 6.5 shows as 7
        // while the state keeps 6.5.
        lengthSlider.setValue (state.length, juce::dontSendNotification);
        routingButton.setButtonText (state.outputRouting == 1 ? "Split" : "Merged");
        velocityLane.repaint();
    }
    updateQuantLabel();
}

void RhythmEditorPanel::updateQuantLabel()
{
    const double r = grid->gridResolution;
    // The thresholds lie between the three steps 0.25, 0.125 and 0.0625, so no exact
    // floating-point comparison is needed.
    quantizeButton.setButtonText (r > 0.2 ? "1/4" : r > 0.1 ? "1/8" : "1/16");
}

void RhythmEditorPanel::toggleOutputRouting()
{
    if (rhythm == nullptr)
        return;
    {
        const CompositionNode::ScopedConnectionLock lock (*rhythm);
        auto& state = activeOf (*rhythm);
        // Any value other than 0 goes back to 0, so a repeated toggle alternates between 0 and 1
        // whatever was stored before.
        state.outputRouting = state.outputRouting == 0 ? 1 : 0;
    }
    routingButton.setButtonText (activeOf (*rhythm).outputRouting == 1 ? "Split" : "Merged");
    // Called after the lock's block has ended, so the listener does not run under this method's
    // lock. The routing listener hears of the change before the general edit report.
    if (onRoutingChanged)
        onRoutingChanged (rhythm);
    nodeEdited (true);
}

void RhythmEditorPanel::resetLoopPoints()
{
    if (rhythm == nullptr)
        return;
    {
        const CompositionNode::ScopedConnectionLock lock (*rhythm);
        auto& state = activeOf (*rhythm);
        // Gives 0 for any length of zero or more; only a negative length would pull the start
        // below 0.
        state.loopStart = juce::jmin (0.0, state.length);
        state.loopEnd = -1.0;
    }
    grid->repaint();
    nodeEdited (true);
}

// Steps 0.25, 0.125, 0.0625 and back to 0.25. The resolution belongs to the grid and not to the
// rhythm, so no lock is taken and no edit is reported, and existing hits stay where they are.
// randomizeRhythm() uses the same value to space its added hits.
void RhythmEditorPanel::cycleResolution()
{
    if (rhythm == nullptr)
        return;
    auto& r = grid->gridResolution;
    r = r > 0.2 ? 0.125 : r > 0.1 ? 0.0625 : 0.25;
    updateQuantLabel();
    grid->repaint();
}

void RhythmEditorPanel::clearAllHits()
{
    if (rhythm == nullptr)
        return;
    rhythm->clearAllLanes();
    // The selection is dropped along with the hits it was made on.
    grid->clearSelection();
    grid->repaint();
    velocityLane.repaint();
    nodeEdited (true);
}

// Loads a random clip, then for each lane drops about 15% of the hits, adds quiet-to-loud hits on
// about 10% of the grid slots, and shifts about 20% of the velocities. The sequence of draws
// decides the result, so adding, removing or reordering a draw changes the groove a given seed
// produces.
void RhythmEditorPanel::randomizeRhythm()
{
    const auto& clips = DrumClipLibrary::getClips();
    if (rhythm == nullptr || clips.empty())
        return;
    std::mt19937 rng (randomSeedSource ? randomSeedSource() : std::random_device {}());
    // The generator yields 32-bit values, so dividing by 2^32 gives a number from 0 up to but not
    // including 1. The lambda captures the generator by reference, so each draw advances the same
    // sequence.
    const auto draw = [&rng] { return (double) rng() / 4294967296.0; };
    const double resolution = grid->gridResolution;
    {
        // The clock never plays a half-rewritten groove.
        const CompositionNode::ScopedConnectionLock lock (*rhythm);
        // With 10 clips a draw of 0.73 gives 7.3 and picks position 7. The clamp keeps the index
        // inside the list.
        const auto pick = (size_t) juce::jlimit (0, (int) clips.size() - 1, (int) (draw() * (double) clips.size()));
        DrumClipLibrary::loadClipIntoRhythm (clips[pick], *rhythm);
        // Looked up after the load, so the changes below apply to the state that is active once
        // the clip is in place.
        auto& state = activeOf (*rhythm);
        for (auto& lane : state.lanes)
        {
            auto& hits = lane.hits;
            hits.erase (std::remove_if (hits.begin(), hits.end(), [&draw] (const DrumHit&) { return draw() < 0.15; }), hits.end());
            // A step of zero would never advance t and the loop would not end. The 0.001 margin
            // keeps rounding from adding a slot right at the end: length 4 with step 0.125 gives
            // 32 slots, from 0 to 3.875.
            if (resolution > 0.0)
                for (double t = 0.0; t < state.length - 0.001; t += resolution)
                {
                    if (draw() >= 0.1)
                        continue;
                    // A slot counts as taken when a hit starts within 0.001 of it, so an added hit
                    // does not double one that is already there. A hit placed between slots does
                    // not block them.
                    const bool taken = std::any_of (hits.begin(), hits.end(), [t] (const DrumHit& h) { return std::abs (h.start - t) < 0.001; });
                    if (! taken)
                        hits.push_back ({ t, (float) (0.5 + 0.5 * draw()) });
                }
            // The shift lies between -0.15 and +0.15 and the result is held to 0.3 to 1.0:
            // velocity 0.9 with a second draw of 0.9 comes to 1.02 and is stored as 1.0.
            for (auto& hit : hits)
                if (draw() < 0.2)
                    hit.velocity = (float) juce::jlimit (0.3, 1.0, (double) hit.velocity + (draw() - 0.5) * 0.3);
            // Added hits were appended at the end of the lane, so the ordering has to be restored;
            // hits that compare equal keep their relative order.
            std::stable_sort (hits.begin(), hits.end());
        }
    }
    grid->setRhythm (rhythm);
    updateFromRhythm();
    updateHeaderLabels();
    nodeEdited (true);
}

//==============================================================================
bool RhythmEditorPanel::isInterestedInFileDrag (const juce::StringArray& files)
{
    // One MIDI file among the dragged ones is enough to accept the drag; on the drop, only the
    // first is loaded.
    return clipeditortools::firstMidiFile (files) != juce::File();
}

void RhythmEditorPanel::filesDropped (const juce::StringArray& files, int, int)
{
    if (const auto file = clipeditortools::firstMidiFile (files); file != juce::File())
        loadMidiFile (file);
}

void RhythmEditorPanel::loadMidiFile (const juce::File& file)
{
    if (rhythm == nullptr || ! file.existsAsFile())
        return;
    juce::String why;
    // The file is parsed into a separate pattern first, so a failed import returns before the
    // rhythm is touched, and the reason goes into the alert.
    const auto loaded = MidiImporter::createPatternFromMidi (file, &why);
    if (loaded == nullptr)
    {
        failurealerts::showMidiImportFailed (file, why, this);
        return;
    }
    rhythm->importFromPattern (*loaded);
    grid->setRhythm (rhythm);
    updateFromRhythm();
    nodeEdited (true);
}

void RhythmEditorPanel::showMidiMenu()
{
    juce::PopupMenu menu;
    menu.addItem (1, "Save MIDI...");
    // The menu's answer can arrive after the panel is gone; the SafePointer then reads as null. A
    // dismissed menu returns 0 and matches no item.
    juce::Component::SafePointer<RhythmEditorPanel> safe (this);
    PopupMenuLauncher::show (menu, juce::PopupMenu::Options().withTargetComponent (&midiButton), [safe] (int result)
    {
        if (safe != nullptr && result == 1)
            safe->showSaveMidiDialog();
    });
}

void RhythmEditorPanel::showSaveMidiDialog()
{
    if (rhythm == nullptr)
        return;
    const auto fileName = (rhythm->name.isEmpty() ? juce::String ("rhythm") : rhythm->name) + ".mid";
    const auto proposed = juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getChildFile (nodeaudio::toPlainFileName (fileName, "rhythm.mid"));
    juce::Component::SafePointer<RhythmEditorPanel> safe (this);
    FileChooserLauncher::launch ({ "Save MIDI File", proposed, "*.mid", FileChooserLauncher::Mode::save },
                                 [safe] (const juce::File& chosen)
                                 {
                                     // The panel may have been deleted or given another node while
                                     // the dialog was open, so both are checked again. A cancelled
                                     // dialog gives an empty File.
                                     if (safe == nullptr || chosen == juce::File() || safe->rhythm == nullptr)
                                         return;
                                     // The check ignores case, so "beat.MID" is kept, while "beat"
                                     // and "beat.txt" both become "beat.mid".
                                     const auto target = chosen.hasFileExtension (".mid") ? chosen : chosen.withFileExtension (".mid");
                                     midiexport::writeRhythmMidi (*safe->rhythm, target);
                                 });
}

juce::File RhythmEditorPanel::writeDragOutFile()
{
    if (rhythm == nullptr)
        return {};
    const auto folder = engine::privatefolder::userRoot();
    if (folder == juce::File())
        return {};
    // The path depends only on the node's name, so dragging the same node out again writes to the
    // same file.
    const auto file = folder.getChildFile (nodeaudio::toPlainFileName (rhythm->name, "rhythm") + ".mid");
    return midiexport::writeRhythmMidi (*rhythm, file) ? file : juce::File();
}

void RhythmEditorPanel::showDrumLibraryMenu()
{
    if (rhythm == nullptr)
        return;
    const auto& clips = DrumClipLibrary::getClips();
    // Holds clip positions, not clips, grouped by kit. The map's ordering lists the kits by
    // ascending number, and clips within a kit keep their library order.
    std::map<int, std::vector<int>> byKit;
    for (int i = 0; i < (int) clips.size(); ++i)
        byKit[clips[(size_t) i].kitNumber].push_back (i);
    juce::PopupMenu menu;
    for (const auto& [kit, positions] : byKit)
    {
        juce::PopupMenu sub;
        for (const int i : positions)
            sub.addItem (i + 1, juce::String (clips[(size_t) i].bpm) + " BPM");
        menu.addSubMenu (DrumClipLibrary::getKitName (kit), sub);
    }
    juce::Component::SafePointer<RhythmEditorPanel> safe (this);
    PopupMenuLauncher::show (menu, juce::PopupMenu::Options().withTargetComponent (&libraryButton), [safe] (int result)
    {
        if (safe == nullptr || safe->rhythm == nullptr)
            return;
        const auto& all = DrumClipLibrary::getClips();
        if (result < 1 || result > (int) all.size())
            return;
        DrumClipLibrary::loadClipIntoRhythm (all[(size_t) result - 1], *safe->rhythm);
        safe->grid->setRhythm (safe->rhythm);
        safe->updateFromRhythm();
        safe->updateHeaderLabels();
        safe->nodeEdited (true);
    });
}

//==============================================================================
void RhythmEditorPanel::resized()
{
    NodeEditorPanel::resized();
    auto area = getContentBounds();
    stateSelector.setBounds (takeTop (area, 24));
    takeTop (area, 2);
    auto row = takeTop (area, 28);
    // The right margin is limited by what the left one leaves, so the width never goes negative: a
    // row 6 wide loses 4 on the left and 2 on the right. The next line does the same for the
    // height.
    row = row.withTrimmedLeft (juce::jmin (4, row.getWidth())).withTrimmedRight (juce::jmin (4, juce::jmax (0, row.getWidth() - 4)));
    row = row.withTrimmedTop (juce::jmin (2, row.getHeight())).withTrimmedBottom (juce::jmin (2, juce::jmax (0, row.getHeight() - 2)));
    takeTop (area, 4);
    // The lane and its gap are cut off the bottom before the grid gets its bounds, so the grid
    // absorbs any change in panel height.
    velocityLane.setBounds (takeBottom (area, velocityLaneHeight));
    takeBottom (area, 4);
    grid->setBounds (area);

    // Each take() removes its strip from the row, so the order of calls is the order on screen,
    // and the bare calls are gaps. This group uses 341 pixels.
    routingButton.setBounds (take (row, 65));
    take (row, 8);
    lengthLabel.setBounds (take (row, 40));
    take (row, 4);
    lengthSlider.setBounds (take (row, 100));
    take (row, 8);
    quantizeButton.setBounds (take (row, 40));
    take (row, 4);
    resetLoopButton.setBounds (take (row, 72));
    // These calls work inward from the opposite end, so the MIDI button is outermost and Clear
    // innermost. They use 262 pixels, so both groups fit in full only when the trimmed row is at
    // least 603 wide.
    midiButton.setBounds (take (row, 54, false));
    take (row, 4, false);
    libraryButton.setBounds (take (row, 70, false));
    take (row, 4, false);
    recordButton.setBounds (take (row, 50, false));
    take (row, 4, false);
    randomizeButton.setBounds (take (row, 32, false));
    take (row, 2, false);
    clearButton.setBounds (take (row, 42, false));
}
} // namespace zarpo
