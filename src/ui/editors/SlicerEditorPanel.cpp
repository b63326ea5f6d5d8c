/*
 * Shows a slicer's waveform with its markers and lets the user move markers, audition slices, cut
 * new ones, replace the audio or record a scrub over it. The nested display turns mouse events
 * into callbacks, which the panel's constructor ties to its own methods. Recutting stops the
 * transport, changes the node, has the project wire and then route it again, and resumes playback
 * if it was running. Audio from a file, a library clip or a YouTube result is loaded between
 * beginReplace() and finishReplace(). Slice i is MIDI note 48 + i, both in the labels and in
 * auditions.
 */
#include "ui/editors/SlicerEditorPanel.h"

#include "audio/ScribblePlugin.h"
#include "audio/SlicerPlugin.h"
#include "composition/AudioExport.h"
#include "composition/Slicer.h"
#include "core/ZarpoProject.h"
#include "ui/editors/AudioEditorTools.h"
#include "ui/editors/AudioNodeActions.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#include <cmath>

namespace zarpo
{
namespace
{
constexpr int markerGap = 64;
// A press up to this far on either side of a marker's line grabs it.
constexpr int markerGrabPixels = 6;

juce::Colour slicerColour() { return ZarpoLookAndFeel::getNodeColour (8); }

/** The marker's bounds: 64 samples inside its neighbours, N for the last; lower above upper when
    there is no room. */
struct MarkerBounds
{
    long long lower, upper;
    bool hasRoom() const noexcept { return lower <= upper; }
    bool holds (long long v) const noexcept { return v >= lower && v <= upper; }
};

// The index must be at least 1, because the lower bound comes from the marker before it. With
// markers 0, 1000 and 1100 the middle one may lie from 64 to 1036. With neighbours at 0 and 100
// the bounds come out as 64 and 36, which hasRoom() reports as no room.
MarkerBounds markerBounds (const std::vector<long long>& markers, int index, long long total)
{
    const long long lower = markers[(size_t) index - 1] + markerGap;
    const long long upper = index + 1 < (int) markers.size() ? markers[(size_t) index + 1] - markerGap : total;
    return { lower, upper };
}
} // namespace

//==============================================================================
SlicerEditorPanel::SlicerWaveformDisplay::SlicerWaveformDisplay()
{
    setTitle ("Slicer Display");
    setDescription ("Audio slicer waveform with slice markers");
    UiFrameClock::getInstance().addListener (this, 30);
}

// Undoes the constructor's registration, so that the clock does not tick a display that is gone.
SlicerEditorPanel::SlicerWaveformDisplay::~SlicerWaveformDisplay() { UiFrameClock::getInstance().removeListener (this); }

// The grabbed marker and the auditioned slice are indices into a marker list, so they are dropped
// when the node is set. finishReplace() relies on this by passing the same node again after its
// audio has changed.
void SlicerEditorPanel::SlicerWaveformDisplay::setSlicer (Slicer* node)
{
    slicer = node;
    grabbedMarker = -1;
    auditionedSlice = -1;
    repaint();
}

juce::Rectangle<float> SlicerEditorPanel::SlicerWaveformDisplay::getArea() const
{
    return getLocalBounds().reduced (1).toFloat();
}

// The total must be above zero, which callers check first. The division is done in double because
// a float holds whole numbers exactly only up to 16,777,216, under six minutes of audio at 48 kHz.
float SlicerEditorPanel::SlicerWaveformDisplay::xForSample (long long sample, long long total, juce::Rectangle<float> area) const
{
    return area.getX() + (float) ((double) sample / (double) total) * area.getWidth();
}

// Gives the position as 0 to 1 on both axes, with y growing downwards. Points outside are clamped
// to the edge, so a drag that leaves the display keeps working, and an area without size gives 0.
juce::Point<float> SlicerEditorPanel::SlicerWaveformDisplay::unitPosition (juce::Point<float> p) const
{
    const auto area = getArea();
    const float x = area.getWidth() > 0 ? (p.x - area.getX()) / area.getWidth() : 0.0f;
    const float y = area.getHeight() > 0 ? (p.y - area.getY()) / area.getHeight() : 0.0f;
    return { juce::jlimit (0.0f, 1.0f, x), juce::jlimit (0.0f, 1.0f, y) };
}

juce::String SlicerEditorPanel::SlicerWaveformDisplay::midiNoteName (int note)
{
    static const char* names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // The double remainder keeps the table index in 0 to 11 even for a negative note. Note 48
    // gives 48 / 12 - 2 = 2 and reads "C2".
    return juce::String (names[((note % 12) + 12) % 12]) + juce::String (note / 12 - 2);
}

// A slice runs from its own marker up to, but not including, the next one, and the last slice runs
// to the right edge. A position in no slice gives -1.
int SlicerEditorPanel::SlicerWaveformDisplay::hitTestSliceIndex (float x) const
{
    if (slicer == nullptr)
        return -1;
    const auto total = (long long) slicer->audioBuffer.getNumSamples();
    const auto& markers = slicer->sliceMarkers;
    if (total <= 0 || markers.empty())
        return -1;
    const auto area = getArea();
    for (size_t i = 0; i < markers.size(); ++i)
    {
        const float x0 = xForSample (markers[i], total, area);
        const float x1 = i + 1 < markers.size() ? xForSample (markers[i + 1], total, area) : area.getRight();
        if (x >= x0 && x < x1)
            return (int) i;
    }
    return -1;
}

void SlicerEditorPanel::SlicerWaveformDisplay::paint (juce::Graphics& g)
{
    const auto area = getArea();
    g.setColour (ZarpoLookAndFeel::getBackgroundColour().darker (0.2f));
    g.fillRoundedRectangle (area, 4.0f);
    if (slicer == nullptr)
        return;
    auto& thumbnail = slicer->getThumbnail();
    if (thumbnail.getTotalLength() <= 0.0)
    {
        g.setColour (ZarpoLookAndFeel::getDimTextColour());
        g.setFont (12.0f);
        g.drawText ("No Audio Loaded", area, juce::Justification::centred);
        return;
    }

    // The label strip is cut off the bottom only, so x positions worked out from the full area
    // also fit the slice area.
    const float labelHeight = juce::jmin (16.0f, area.getHeight());
    const auto sliceArea = area.withTrimmedBottom (labelHeight);
    const float labelTop = sliceArea.getBottom();
    const auto total = (long long) slicer->audioBuffer.getNumSamples();
    const auto& markers = slicer->sliceMarkers;
    const auto colour = slicerColour();
    const auto text = ZarpoLookAndFeel::getTextColour();
    // The waveform comes from the thumbnail and the slices from the buffer, so each is tested by
    // itself. The test on total also keeps xForSample() from dividing by zero.
    const bool sliced = ! markers.empty() && total > 0;
    auto sliceSpan = [&] (size_t i)
    {
        const float x0 = xForSample (markers[i], total, area);
        const float x1 = i + 1 < markers.size() ? xForSample (markers[i + 1], total, area) : area.getRight();
        return std::pair<float, float> { x0, x1 };
    };

    if (sliced)
    {
        // Loaded once, so all slices in this paint are tinted from the same mask.
        const auto mask = slicer->activeSliceMask.load (std::memory_order_relaxed);
        for (size_t i = 0; i < markers.size(); ++i)
        {
            const auto [x0, x1] = sliceSpan (i);
            // Slice 3 is lit when bit 3 is set. The test for 64 comes first because shifting a
            // 64-bit value by 64 or more is undefined; slices beyond that keep their plain shade.
            const bool active = i < 64 && ((mask >> i) & 1u) != 0;
            g.setColour (active ? colour.withAlpha (0.3f) : text.withAlpha ((i % 2) != 0 ? 0.12f : 0.05f));
            g.fillRect (juce::Rectangle<float> (x0, sliceArea.getY(), x1 - x0, sliceArea.getHeight()));
        }
    }

    g.setColour (ZarpoLookAndFeel::getAccentColour().withAlpha (0.5f));
    // Drawn after the slice tints and before the playhead, marker lines and labels, so those stay
    // visible on top of it.
    thumbnail.drawChannels (g, sliceArea.toNearestInt(), 0.0, thumbnail.getTotalLength(), 1.0f);

    if (scribbleMode && playPosition != nullptr)
    {
        const float p = playPosition->load (std::memory_order_relaxed);
        // At exactly 0 or 1 no playhead is drawn.
        if (p > 0.0f && p < 1.0f)
        {
            g.setColour (ZarpoLookAndFeel::getWaveformPlayhead());
            g.fillRect (juce::Rectangle<float> (area.getX() + p * area.getWidth() - 1.0f, sliceArea.getY(), 2.0f, sliceArea.getHeight()));
        }
    }

    if (sliced)
    {
        g.setColour (colour.withAlpha (0.7f));
        // Starts at 1, as the first marker gets no line and cannot be grabbed either.
        for (size_t i = 1; i < markers.size(); ++i)
        {
            const float x = xForSample (markers[i], total, area);
            g.fillRect (juce::Rectangle<float> (x - 0.75f, sliceArea.getY(), 1.5f, sliceArea.getHeight()));
        }
        g.setColour (ZarpoLookAndFeel::getDimTextColour());
        g.setFont (ZarpoLookAndFeel::getInterStatic (9.0f, ZarpoLookAndFeel::FontWeight::Regular));
        for (size_t i = 0; i < markers.size(); ++i)
        {
            const auto [x0, x1] = sliceSpan (i);
            // Slices of 16 px or less go without a name, which also keeps the label width above
            // zero after its 4 px of padding.
            if (x1 - x0 > 16.0f)
                g.drawText (midiNoteName (48 + (int) i), juce::Rectangle<float> (x0 + 2.0f, labelTop, x1 - x0 - 4.0f, 16.0f),
                            juce::Justification::centredLeft, false);
        }
    }
}

// Saves repaints when nothing moves. Scribble mode repaints on each tick for the playhead;
// otherwise a tick repaints only while the thumbnail is still loading or some slice is lit.
void SlicerEditorPanel::SlicerWaveformDisplay::uiFrameTick()
{
    if (slicer == nullptr)
        return;
    if (scribbleMode)
    {
        repaint();
        return;
    }
    auto& thumbnail = slicer->getThumbnail();
    if ((thumbnail.getTotalLength() > 0.0 && ! thumbnail.isFullyLoaded()) || slicer->activeSliceMask.load (std::memory_order_relaxed) != 0)
        repaint();
}

void SlicerEditorPanel::SlicerWaveformDisplay::mouseDown (const juce::MouseEvent& e)
{
    if (slicer == nullptr || slicer->audioBuffer.getNumSamples() <= 0)
        return;
    // In scribble mode the whole display is a scrub surface, so markers and slices do not react to
    // the press.
    if (scribbleMode)
    {
        scrubbing = true;
        const auto u = unitPosition (e.position);
        if (onScrub)
            onScrub (u.x, u.y, true);
        return;
    }
    const auto total = (long long) slicer->audioBuffer.getNumSamples();
    const auto area = getArea();
    const auto& markers = slicer->sliceMarkers;
    // Markers are tried before slices, so a press close to a line moves it and does not sound a
    // slice. Where two markers are both in reach, the earlier one wins.
    for (size_t i = 1; i < markers.size(); ++i)
    {
        if (std::abs (xForSample (markers[i], total, area) - e.position.x) <= (float) markerGrabPixels)
        {
            grabbedMarker = (int) i;
            grabbedValue = markers[i];
            return;
        }
    }
    const int slice = hitTestSliceIndex (e.position.x);
    if (slice >= 0)
    {
        auditionedSlice = slice;
        if (onSliceAudition)
            onSliceAudition (slice, true);
    }
}

void SlicerEditorPanel::SlicerWaveformDisplay::mouseDrag (const juce::MouseEvent& e)
{
    if (slicer == nullptr)
        return;
    // Decided by the press and not by the current mode, so a scrub under way carries on until the
    // button is released.
    if (scrubbing)
    {
        const auto u = unitPosition (e.position);
        if (onScrub)
            onScrub (u.x, u.y, true);
        return;
    }
    auto& markers = slicer->sliceMarkers;
    // The list may have been cut anew since the press, so the index is checked again before use.
    if (grabbedMarker < 1 || grabbedMarker >= (int) markers.size())
        return;
    const auto total = (long long) slicer->audioBuffer.getNumSamples();
    const auto bounds = markerBounds (markers, grabbedMarker, total);
    // Without room between the neighbours the marker stays where it is, so the list stays ordered.
    if (! bounds.hasRoom())
        return;
    const auto v = (long long) ((double) total * (double) unitPosition (e.position).x);
    // With neighbours at 10000 and 20000 the marker stops at 10064 on the left and 19936 on the
    // right, however far the pointer goes.
    const auto placed = v < bounds.lower ? bounds.lower : (v < bounds.upper ? v : bounds.upper);
    {
        // Held for this one store only, because a thread waiting for a spin lock keeps the
        // processor busy.
        const juce::SpinLock::ScopedLockType lock (slicer->bufferLock);
        markers[(size_t) grabbedMarker] = placed;
    }
    repaint();
}

void SlicerEditorPanel::SlicerWaveformDisplay::mouseUp (const juce::MouseEvent& e)
{
    // Ends the scrub with down set to false, the counterpart of the true sent on press and drag.
    if (scrubbing)
    {
        scrubbing = false;
        const auto u = unitPosition (e.position);
        if (onScrub)
            onScrub (u.x, u.y, false);
        return;
    }
    if (slicer != nullptr && grabbedMarker >= 1 && grabbedMarker < (int) slicer->sliceMarkers.size())
    {
        auto& markers = slicer->sliceMarkers;
        const auto total = (long long) slicer->audioBuffer.getNumSamples();
        const auto bounds = markerBounds (markers, grabbedMarker, total);
        // Snapping waits for the release, so the marker follows the pointer freely during the
        // drag. The search runs before the lock is taken, which keeps the locked part to a single
        // store.
        const auto snapped = slicer->snapToZeroCrossing (markers[(size_t) grabbedMarker]);
        // A crossing outside the bounds is not taken, and without room the marker stays.
        if (bounds.hasRoom() && bounds.holds (snapped))
        {
            const juce::SpinLock::ScopedLockType lock (slicer->bufferLock);
            markers[(size_t) grabbedMarker] = snapped;
        }
        grabbedMarker = -1;
        repaint();
        // Called whenever a grabbed marker is released, even if it ended up where it started.
        if (onMarkersChanged)
            onMarkersChanged();
        return;
    }
    grabbedMarker = -1;
    if (auditionedSlice >= 0)
    {
        // The slice that was pressed is released, not the one now under the pointer, so the note
        // off matches its note on. The field is cleared before the callback, so the release is
        // sent once.
        const int slice = auditionedSlice;
        auditionedSlice = -1;
        if (onSliceAudition)
            onSliceAudition (slice, false);
    }
}

//==============================================================================
SlicerEditorPanel::SlicerEditorPanel (CompositionNode* nodeToEdit) : NodeEditorPanel (nodeToEdit), youTube (*this)
{
    slicer = dynamic_cast<Slicer*> (nodeToEdit);
    // The display keeps its own copy of the pointer, so it must be handed each new node as well,
    // as setNode() does.
    display.setSlicer (slicer);
    display.onMarkersChanged = [this]
    {
        if (onNodeEdited)
            onNodeEdited (false);
    };
    display.onSliceAudition = [this] (int slice, bool down) { auditionSlice (slice, down); };
    display.onScrub = [this] (float x, float y, bool down) { handleScrub (x, y, down); };
    addAndMakeVisible (display);

    audioeditortools::addLoadButtons (*this, "Random wave from the library, re-sliced");
    toolbar.addButton ("Detect", "Detect transients; Sensitivity sets the threshold", [this] { detectTransients(); })->setTitle ("Detect Transients");
    toolbar.addButton ("1/8", "Slice at straight eighths", [this] { sliceStraight (false); })->setTitle ("Straight 8th Slices");
    toolbar.addButton ("1/16", "Slice at straight sixteenths", [this] { sliceStraight (true); })->setTitle ("Straight 16th Slices");
    toolbar.addSeparator();
    toolbar.addButton ("To Waveform", "Send slices to a Waveform node", [this] { convertToWaveform(); })->setTitle ("Send to Waveform");
    scribbleButton = audioeditortools::addScribbleButton (*this);
    addAndMakeVisible (toolbar);

    // The lambdas here read the slicer or find the plugin when they are called, because setNode()
    // can change the node after construction.
    audioeditortools::setUpWavButton (*this, "Export WAV", [this] { return slicer; });

    audioeditortools::setUpWindowSlider (windowSlider, *this, [this] { return findScribble(); });
    audioeditortools::setUpRecordButton (recordButton, *this);

    addAndMakeVisible (sensitivityLabel);
    sensitivitySlider.setTitle ("Detection Sensitivity");
    sensitivitySlider.setTooltip ("Transient detection threshold used by Detect");
    sensitivitySlider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 40, 20);
    sensitivitySlider.setRange (0.0, 1.0, 0.01);
    // Set without notification, so opening the panel does not cut the audio again and discard
    // markers placed by hand.
    sensitivitySlider.setValue (slicer != nullptr ? slicer->transientSensitivity : 0.5, juce::dontSendNotification);
    sensitivitySlider.setDoubleClickReturnValue (true, 0.5);
    sensitivitySlider.onValueChange = [this]
    {
        if (slicer == nullptr)
            return;
        stopTransportForSlicerEdit();
        // applyTransientDetection() takes no argument, so the new value has to be in the node
        // before the call.
        slicer->transientSensitivity = (float) sensitivitySlider.getValue();
        slicer->applyTransientDetection();
        if (project != nullptr)
        {
            project->wireUpSlicer (slicer);
            project->updateSlicerRouting (slicer);
        }
        display.repaint();
        resumeTransportAfterSlicerEdit();
        // A drag gives many changes, so this edit is reported as not immediate; the Detect button
        // reports its own as immediate.
        if (onNodeEdited)
            onNodeEdited (false);
    };
    addAndMakeVisible (sensitivitySlider);
    setupSliderReadout (sensitivitySlider, "Sensitivity", {}, 2);
}

SlicerEditorPanel::~SlicerEditorPanel()
{
    if (scribbleArmed)
    {
        // Closing the panel drops a take that was never finished.
        scribbleArmed = false;
        audioeditortools::leaveScribble (display, project, slicer);
    }
}

void SlicerEditorPanel::setNode (CompositionNode* newNode)
{
    NodeEditorPanel::setNode (newNode);
    slicer = dynamic_cast<Slicer*> (newNode);
    display.setSlicer (slicer);
    display.repaint();
    if (slicer != nullptr)
        updateFromSlicer();
}

void SlicerEditorPanel::updateFromSlicer()
{
    if (slicer != nullptr)
        sensitivitySlider.setValue (slicer->transientSensitivity, juce::dontSendNotification);
}

//==============================================================================
void SlicerEditorPanel::mouseDown (const juce::MouseEvent& e)
{
    audioeditortools::reportRecordArm (e, recordButton, slicer, onRecordArmChanged, true);
}

void SlicerEditorPanel::mouseUp (const juce::MouseEvent& e)
{
    audioeditortools::reportRecordArm (e, recordButton, slicer, onRecordArmChanged, false);
}

void SlicerEditorPanel::setRecordButtonState (bool on) { audioeditortools::setRecordButtonState (recordButton, on); }

//==============================================================================
void SlicerEditorPanel::stopTransportForSlicerEdit()
{
    // Asked before stop(), as the answer would be lost afterwards. Each call needs its
    // resumeTransportAfterSlicerEdit() before the next one, since a second call would overwrite
    // the flag with false.
    resumeAfterEdit = project != nullptr && project->isPlaying();
    if (project != nullptr)
        project->stop();
}

void SlicerEditorPanel::resumeTransportAfterSlicerEdit()
{
    if (resumeAfterEdit && project != nullptr)
        project->play();
    // Cleared, so that a later call without a matching stop does not start playback.
    resumeAfterEdit = false;
}

// Loads and slices nothing itself: the caller has already changed the markers, and this has the
// project take them up. The slicer must not be null, which both callers check.
void SlicerEditorPanel::reloadAndSlice()
{
    if (project != nullptr)
    {
        project->wireUpSlicer (slicer);
        project->updateSlicerRouting (slicer);
    }
    display.repaint();
}

void SlicerEditorPanel::detectTransients()
{
    if (slicer == nullptr)
        return;
    stopTransportForSlicerEdit();
    slicer->applyTransientDetection();
    reloadAndSlice();
    resumeTransportAfterSlicerEdit();
    if (onNodeEdited)
        onNodeEdited (true);
}

// Follows the same steps as detectTransients(), with markers at even note lengths in place of
// detected ones.
void SlicerEditorPanel::sliceStraight (bool sixteenths)
{
    if (slicer == nullptr)
        return;
    stopTransportForSlicerEdit();
    slicer->applyStraightSlices (sixteenths ? Slicer::SliceMode::Sixteenths : Slicer::SliceMode::Eighths);
    reloadAndSlice();
    resumeTransportAfterSlicerEdit();
    if (onNodeEdited)
        onNodeEdited (true);
}

// The display calls this twice for each audition, with down true on press and false on release.
void SlicerEditorPanel::auditionSlice (int slice, bool down)
{
    if (slicer == nullptr || project == nullptr || slice < 0)
        return;
    // The track tagged with the node's id, so a namesake's track is never played.
    auto* track = project->findTrackForNode (slicer);
    if (track == nullptr)
        return;
    // A note sent to a muted track would not be heard, so the track is unmuted and routed to the
    // master first.
    if (track->isMuted())
    {
        track->setMute (false);
        project->routeTrackToMaster (track);
    }
    // Takes the first SlicerPlugin on the track. If the loop ends without one, the last failed
    // cast has left the pointer null.
    SlicerPlugin* player = nullptr;
    for (auto* plugin : track->pluginList)
        if ((player = dynamic_cast<SlicerPlugin*> (plugin)) != nullptr)
            break;
    if (player == nullptr)
        return;
    // MIDI notes end at 127, so slice 79 is the last that can be auditioned.
    const int note = 48 + slice;
    if (note > 127)
        return;
    player->injectMidi (down ? juce::MidiMessage::noteOn (1, note, 0.8f) : juce::MidiMessage::noteOff (1, note));
}

//==============================================================================
bool SlicerEditorPanel::beginReplace()
{
    const bool wasPlaying = audioactions::stopForReplace (project, onBeforeTracksRebuilt);
    if (project != nullptr)
        project->removeSlicerTracks (*slicer);
    return wasPlaying;
}

void SlicerEditorPanel::finishReplace (bool wasPlaying)
{
    updateHeaderLabels();
    // The same node is set again to drop any grab or audition that belonged to the old markers.
    display.setSlicer (slicer);
    if (project != nullptr)
    {
        project->wireUpSlicer (slicer);
        project->updateSlicerRouting (slicer);
        display.repaint();
        // Playback starts only after wiring and routing, because beginReplace() took the node's
        // tracks away.
        if (wasPlaying)
            project->play();
    }
    if (onNodeEdited)
        onNodeEdited (true);
}

void SlicerEditorPanel::loadAudioFile (const juce::File& file)
{
    if (slicer == nullptr)
        return;
    // Checked before beginReplace(), so an unreadable file leaves the present audio and its tracks
    // as they are.
    if (! audioactions::isReadableOrReported (file, onStatusMessage))
        return;
    const bool wasPlaying = beginReplace();
    slicer->loadAudioFile (file);
    slicer->applyTransientDetection();
    finishReplace (wasPlaying);
}

void SlicerEditorPanel::loadClip (const WaveClipLibrary::WaveClipInfo& clip)
{
    if (slicer == nullptr || clip.data == nullptr || clip.size <= 0)
        return;
    const bool wasPlaying = beginReplace();
    slicer->loadFromMemory (clip.data, clip.size, clip.displayName);
    slicer->applyTransientDetection();
    slicer->presetWaveId = clip.id;
    // The name is set before finishReplace(), which updates the header labels.
    slicer->name = clip.displayName;
    finishReplace (wasPlaying);
}

void SlicerEditorPanel::showLoadFileDialog() { audioactions::loadFileFromDialog (*this); }

void SlicerEditorPanel::showWaveLibraryMenu() { audioactions::loadClipFromLibraryMenu (*this); }

void SlicerEditorPanel::randomizeWave()
{
    if (slicer != nullptr)
        audioeditortools::loadRandomClip (*this);
}

bool SlicerEditorPanel::isInterestedInFileDrag (const juce::StringArray& files) { return audioactions::anyAudioFile (files); }

void SlicerEditorPanel::filesDropped (const juce::StringArray& files, int, int)
{
    audioactions::loadFirstDroppedAudioFile (*this, files);
}

//==============================================================================
void SlicerEditorPanel::showYouTubeSliceDialog() { audioeditortools::showYouTubeDialog (*this); }

void SlicerEditorPanel::startYouTubeSlice (const juce::String& input)
{
    if (slicer == nullptr)
        return;
    // Without a project there is no tempo to ask for, so 120 is used.
    const double tempo = project != nullptr ? project->getTempo() : 120.0;
    youTube.start (input, slicer->length, tempo, [this] (const YouTubeSlicer::Result& result)
    {
        // The member is read when the result arrives, not captured at the start, so the audio goes
        // to the node the panel holds by then, or nowhere if that is not a slicer.
        if (slicer == nullptr)
            return;
        const bool wasPlaying = beginReplace();
        slicer->loadAudioFile (result.file);
        slicer->applyTransientDetection();
        // An empty title falls back to the file's name without its extension.
        slicer->name = result.title.isNotEmpty() ? result.title : result.file.getFileNameWithoutExtension();
        finishReplace (wasPlaying);
    });
}

//==============================================================================
ScribblePlugin* SlicerEditorPanel::findScribble() const
{
    return project != nullptr && slicer != nullptr ? project->findScribblePlugin (slicer) : nullptr;
}

void SlicerEditorPanel::armScribble()
{
    if (slicer == nullptr || project == nullptr || slicer->audioBuffer.getNumSamples() <= 0)
        return;
    scribbleArmed = true;
    display.scribbleMode = true;
    // The plugin has to be inserted before findScribble() can return it for the window size.
    project->insertScribblePlugin (slicer);
    audioeditortools::applyWindowSize (findScribble(), windowSlider);
    audioeditortools::showScribbleArmed (*scribbleButton, windowSlider, true);
    resized();
}

void SlicerEditorPanel::disarmScribble()
{
    // A take with something in it is finished first, while findScribble() can still reach the
    // plugin that holds it. Only then does the display leave scribble mode.
    if (project != nullptr && slicer != nullptr)
        if (auto* scribble = findScribble(); scribble != nullptr && scribble->getCaptureWritePos() > 0)
            finalizeScribble();
    scribbleArmed = false;
    audioeditortools::leaveScribble (display, project, slicer);
    audioeditortools::showScribbleArmed (*scribbleButton, windowSlider, false);
    resized();
    display.repaint();
}

void SlicerEditorPanel::handleScrub (float x, float y, bool down) { audioeditortools::scrub (findScribble(), x, y, down); }

void SlicerEditorPanel::finalizeScribble()
{
    auto* scribble = findScribble();
    if (scribble == nullptr || scribble->getCaptureWritePos() <= 0)
        return;
    stopTransportForSlicerEdit();
    const auto take = audioeditortools::writeScribbleTake (*scribble);
    // An empty File means the take could not be written; the node then keeps its audio and
    // markers, and no edit is reported.
    const bool written = take != juce::File();
    if (written)
    {
        // Rewiring replaces the tracks, so they are not removed first.
        slicer->loadAudioFile (take);
        slicer->applyTransientDetection();
        display.repaint();
        if (project != nullptr)
        {
            project->wireUpSlicer (slicer);
            project->updateSlicerRouting (slicer);
        }
    }
    // The transport comes back whether or not the take could be written.
    resumeTransportAfterSlicerEdit();
    if (written && onNodeEdited)
        onNodeEdited (true);
}

//==============================================================================
void SlicerEditorPanel::showSaveWavDialog()
{
    // The WAV is made from the file on disk and not from the buffer, so without that file no
    // dialog opens.
    if (slicer == nullptr || ! slicer->getAudioFile().existsAsFile())
        return;
    audioeditortools::saveWavFromDialog (*this, slicer->name, "audio.wav", [] (SlicerEditorPanel& panel, const juce::File& chosen)
    {
        // A node gone since the dialog opened has nothing to save and nothing to report.
        return panel.slicer == nullptr || audioexport::writeSourceToWav (panel.slicer->getAudioFile(), chosen);
    });
}

void SlicerEditorPanel::convertToWaveform()
{
    // Hands over the audio file as a whole; the markers are not passed along.
    if (slicer != nullptr && slicer->getAudioFile().existsAsFile() && onConvertToWaveform)
        onConvertToWaveform (slicer->getAudioFile());
}

//==============================================================================
void SlicerEditorPanel::paint (juce::Graphics& g)
{
    NodeEditorPanel::paint (g);
    audioactions::paintSeparators (g, getContentBounds(), separators);
}

void SlicerEditorPanel::resized()
{
    NodeEditorPanel::resized();
    // Emptied first, so that paint() does not draw lines left from an earlier layout.
    separators.clear();
    const auto content = getContentBounds();
    const int bodyTop = audioactions::layoutTopRow (content, recordButton, wavButton, toolbar, &windowSlider, separators);
    // The sensitivity row sits at the bottom and shrinks below 24 px when the top row leaves less.
    // With a body from 40 to 300 it takes 276 to 300, and after a 4 px gap the display has 40 to
    // 272.
    const int rowHeight = juce::jlimit (0, 24, content.getBottom() - bodyTop);
    juce::Rectangle<int> row (content.getX(), content.getBottom() - rowHeight, content.getWidth(), rowHeight);
    sensitivityLabel.setBounds (row.removeFromLeft (juce::jmin (70, row.getWidth())));
    sensitivitySlider.setBounds (row);
    display.setBounds (content.getX(), bodyTop, content.getWidth(), juce::jmax (0, content.getBottom() - rowHeight - 4 - bodyTop));
}
} // namespace zarpo
