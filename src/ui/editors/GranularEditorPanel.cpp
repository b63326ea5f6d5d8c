/*
 * Runs the editor of a Granular node: it draws the sample with its playing grains, maps eight
 * knobs, a mode button and an envelope box onto the node, and swaps the sample. Control edits go
 * straight into the node and then report through onNodeEdited, while updateFromGranular copies the
 * other way without notifying. Loading a file, loading a clip and randomizing all follow one path:
 * beginReplace stops playback and removes the node's tracks, the new audio goes in, and
 * finishReplace wires the node up again and resumes playback. A node of another type leaves
 * granular null, which the handlers check before touching it.
 */
#include "ui/editors/GranularEditorPanel.h"

#include "composition/AudioExport.h"
#include "composition/Granular.h"
#include "core/ZarpoProject.h"
#include "ui/editors/AudioNodeActions.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#include <bit>
#include <cmath>

namespace zarpo
{
namespace
{
// One row of the knob table. The caption goes to the knob and its readout, the title to the
// slider, and the four numbers go to setup() in the order they are declared.
struct KnobSpec
{
    const char* caption;
    const char* title;
    const char* tooltip;
    double minimum, maximum, step, defaultValue;
    // Carries its own leading space where there is a unit, as in " ms"; unitless knobs use an
    // empty string.
    const char* suffix;
};

// Paired by index with knobParameterIds and with the panel's knobs, so a row may be moved or added
// only together with its id. Index 3, for instance, is the "Scatter" row here and "scatter" there.
constexpr std::array<KnobSpec, 8> knobSpecs { {
    { "Position", "Grain Position", "Playback position in the sample", 0, 1, 0.01, 0.5, "" },
    { "Grain Size", "Grain Size", "Length of each grain", 10, 500, 1, 80, " ms" },
    { "Density", "Grain Density", "Grains per second", 0.5, 100, 0.5, 10, " Hz" },
    { "Scatter", "Grain Scatter", "Random position spread", 0, 1, 0.01, 0.1, "" },
    { "Pitch", "Grain Pitch", "Grain pitch shift", -24, 24, 0.5, 0, " st" },
    { "Pan Spread", "Pan Spread", "Random stereo placement", 0, 1, 0.01, 0.5, "" },
    { "Reverse", "Reverse Probability", "Chance a grain plays backwards", 0, 1, 0.01, 0, "" },
    { "Gain", "Gain", "Output level", 0, 2, 0.01, 1, "" },
} };

juce::Colour granularColour() { return ZarpoLookAndFeel::getNodeColour (11); }
} // namespace

// The keys given to findParam and setParamValue. The waveform display and randomizeWave spell some
// of the same keys out again, so renaming one means changing it there too.
const std::array<const char*, 8> GranularEditorPanel::knobParameterIds { "position", "grainSize", "density", "scatter",
                                                                          "pitch",    "panSpread", "reverseProb", "gain" };

//==============================================================================
GranularEditorPanel::GranularWaveformDisplay::GranularWaveformDisplay()
{
    setTitle ("Granular Waveform");
    setDescription ("Granular synthesis waveform display");
    // Registers a raw pointer to this display, which the destructor has to take back so that the
    // clock does not call a deleted component.
    UiFrameClock::getInstance().addListener (this, 30);
}

GranularEditorPanel::GranularWaveformDisplay::~GranularWaveformDisplay() { UiFrameClock::getInstance().removeListener (this); }

// Keeps a plain pointer without taking ownership. Null is allowed and makes paint stop after the
// empty background.
void GranularEditorPanel::GranularWaveformDisplay::setGranular (Granular* node)
{
    granular = node;
    repaint();
}

void GranularEditorPanel::GranularWaveformDisplay::uiFrameTick()
{
    // Repaints on each tick rather than on a change, because the grain mask and the effective
    // values are polled in paint and nothing here signals when they move.
    if (granular != nullptr)
        repaint();
}

void GranularEditorPanel::GranularWaveformDisplay::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().reduced (1).toFloat();
    g.setColour (ZarpoLookAndFeel::getBackgroundColour().darker (0.2f));
    g.fillRoundedRectangle (area, 4.0f);
    if (granular == nullptr)
        return;

    auto& thumbnail = granular->getThumbnail();
    if (thumbnail.getTotalLength() <= 0.0)
    {
        g.setColour (ZarpoLookAndFeel::getDimTextColour());
        g.setFont (12.0f);
        g.drawText ("No Audio Loaded", area, juce::Justification::centred);
        return;
    }
    g.setColour (ZarpoLookAndFeel::getAccentColour().withAlpha (0.5f));
    thumbnail.drawChannels (g, area.toNearestInt(), 0.0, thumbnail.getTotalLength(), 1.0f);

    // Without a position parameter there is no place to centre the band, the line or the dots, so
    // the waveform stays alone. A missing scatter parameter merely counts as 0.
    const auto* position = granular->findParam ("position");
    if (position == nullptr)
        return;
    const auto* scatterParam = granular->findParam ("scatter");
    const float pos = position->getEffectiveValue();
    const float scatter = scatterParam != nullptr ? scatterParam->getEffectiveValue() : 0.0f;
    // Turns a 0 to 1 sample position into an x coordinate and clamps it, so a band near an edge is
    // cut off there. Position 0.05 with scatter 0.2 would start at -0.05 and is drawn from 0 to
    // 0.15.
    auto xOf = [&area] (float v) { return area.getX() + juce::jlimit (0.0f, 1.0f, v) * area.getWidth(); };

    const auto colour = granularColour();
    if (scatterParam != nullptr && scatter > 0.01f)
    {
        const float left = xOf (pos - scatter / 2.0f), right = xOf (pos + scatter / 2.0f);
        g.setColour (colour.withAlpha (0.15f));
        g.fillRect (juce::Rectangle<float> (left, area.getY(), right - left, area.getHeight()));
    }
    g.setColour (colour.withAlpha (0.8f));
    // Shifted left by 1 so that the 2 px line is centred on the position.
    g.fillRect (juce::Rectangle<float> (area.getX() + pos * area.getWidth() - 1.0f, area.getY(), 2.0f, area.getHeight()));

    // One dot per sounding grain, spread over the scatter band so a cloud reads as a cloud.
    auto mask = granular->activeGrainMask.load (std::memory_order_relaxed);
    g.setColour (colour);
    for (int c = 0; mask != 0; ++c)
    {
        // Clears the lowest set bit, so the loop runs once per set bit and c counts dots, not bit
        // numbers. A mask of binary 1011 gives three dots. Only the local copy is consumed; the
        // node's mask is unchanged.
        mask &= mask - 1;
        // The offset depends on c alone, so the dots do not jitter between frames with the same
        // count. With position 0.5 and scatter 0.2, dot 0 lies at 0.4 and dot 6 at about 0.57. The
        // height cycles through five rows from -12 to +12 px, so the pattern repeats after 35
        // dots.
        const float x = xOf (pos + ((float) (c % 7) / 7.0f - 0.5f) * scatter);
        const float y = area.getCentreY() + (float) (c % 5 - 2) * 6.0f;
        g.fillEllipse (x - 3.0f, y - 3.0f, 6.0f, 6.0f);
    }
}

//==============================================================================
GranularEditorPanel::GranularEditorPanel (CompositionNode* nodeToEdit) : NodeEditorPanel (nodeToEdit)
{
    granular = dynamic_cast<Granular*> (nodeToEdit);
    display.setGranular (granular);
    addAndMakeVisible (display);

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        const auto& spec = knobSpecs[i];
        knobs[i] = std::make_unique<ParamKnob> (spec.caption);
        auto& knob = *knobs[i];
        knob.setup (spec.minimum, spec.maximum, spec.step, spec.defaultValue, spec.tooltip);
        // Done before onValueChange is assigned and without notification, so opening the panel
        // neither writes to the node nor reports an edit. A parameter the node lacks leaves the
        // knob as setup() left it.
        if (granular != nullptr)
            if (const auto* parameter = granular->findParam (knobParameterIds[i]))
                knob.slider.setValue (parameter->value, juce::dontSendNotification);
        knob.slider.setTitle (spec.title);
        const char* id = knobParameterIds[i];
        // The knob reference stays valid because the ParamKnob lives on the heap behind its
        // unique_ptr. The node is looked up through the panel at call time, so after setNode the
        // same callback edits the new node.
        knob.slider.onValueChange = [this, &knob, id]
        {
            if (granular != nullptr)
                granular->setParamValue (id, (float) knob.slider.getValue());
            // Knob movements pass false; the mode button, the envelope box and finishReplace pass
            // true.
            if (onNodeEdited)
                onNodeEdited (false);
        };
        addAndMakeVisible (knob);
        setupSliderReadout (knob.slider, spec.caption, spec.suffix, 2);
    }

    modeButton.setTooltip ("Toggle between free-running and MIDI-triggered grain playback");
    modeButton.onClick = [this]
    {
        if (granular == nullptr)
            return;
        const int mode = granular->granularMode.load() == 0 ? 1 : 0;
        granular->granularMode.store (mode);
        modeButton.setButtonText (mode != 0 ? "MIDI Triggered" : "Free-Running");
        if (onNodeEdited)
            onNodeEdited (true);
    };
    addAndMakeVisible (modeButton);

    // Item ids start at 1 because a ComboBox reserves 0 for no selection, while the node stores a
    // type from 0. Triangle is id 2 here and 1 in the node, hence the -1 on writing and +1 on
    // reading.
    envelopeBox.addItem ("Hann", 1);
    envelopeBox.addItem ("Triangle", 2);
    envelopeBox.addItem ("Trapezoid", 3);
    envelopeBox.setSelectedId (1, juce::dontSendNotification);
    envelopeBox.setTooltip ("Grain amplitude envelope shape");
    envelopeBox.onChange = [this]
    {
        if (granular == nullptr)
            return;
        granular->envelopeType.store (envelopeBox.getSelectedId() - 1);
        if (onNodeEdited)
            onNodeEdited (true);
    };
    addAndMakeVisible (envelopeBox);
    addAndMakeVisible (envelopeLabel);

    toolbar.addButton ("Load File", "Load an audio file from disk", [this] { showLoadFileDialog(); })->setTitle ("Load Audio File");
    waveLibraryButton = toolbar.addButton ("Wave Library", "Load a sample from the built-in wave library", [this] { showWaveLibraryMenu(); });
    toolbar.addSeparator();
    toolbar.addRandomize ([this] { randomizeWave(); }, "Random wave from the library with randomized grain settings")->setTitle ("Randomize");
    addAndMakeVisible (toolbar);

    wavButton.setTooltip ("Click to save WAV; drag to a DAW or Finder to export the audio");
    wavButton.setTitle ("Export WAV");
    wavButton.fileProvider = [this]
    {
        if (granular == nullptr)
            return juce::File();
        return audioexport::writeSourceToTempWav (granular->getAudioFile(), granular->name);
    };
    wavButton.onClick = [this] { showSaveWavDialog(); };
    addAndMakeVisible (wavButton);

    // Has to follow the knob loop, since it dereferences the knobs.
    updateFromGranular();
    // The title stays fixed while the button text switches with the mode.
    modeButton.setTitle ("Playback Mode");
    envelopeBox.setTitle ("Grain Envelope");
}

GranularEditorPanel::~GranularEditorPanel() = default;

void GranularEditorPanel::setNode (CompositionNode* newNode)
{
    NodeEditorPanel::setNode (newNode);
    granular = dynamic_cast<Granular*> (newNode);
    display.setGranular (granular);
    display.repaint();
    updateFromGranular();
}

void GranularEditorPanel::updateFromGranular()
{
    if (granular == nullptr)
        return;
    // Reads the stored value, whereas the waveform display draws from getEffectiveValue().
    for (size_t i = 0; i < knobs.size(); ++i)
        if (const auto* parameter = granular->findParam (knobParameterIds[i]))
            knobs[i]->slider.setValue (parameter->value, juce::dontSendNotification);
    modeButton.setButtonText (granular->granularMode.load() != 0 ? "MIDI Triggered" : "Free-Running");
    envelopeBox.setSelectedId (granular->envelopeType.load() + 1, juce::dontSendNotification);
}

//==============================================================================
bool GranularEditorPanel::beginReplace()
{
    // Callers must have checked granular for null already, and must hand the result to
    // finishReplace. Playback stops first so that the tracks are not removed while it runs.
    const bool wasPlaying = audioactions::stopForReplace (project, onBeforeTracksRebuilt);
    if (project != nullptr)
        project->removeGranularTracks (*granular);
    return wasPlaying;
}

void GranularEditorPanel::finishReplace (bool wasPlaying)
{
    updateHeaderLabels();
    display.setGranular (granular);
    if (project != nullptr)
    {
        // Wiring and routing come before play(), so playback resumes with the node connected
        // again.
        project->wireUpGranular (granular);
        project->updateGranularRouting (granular);
    }
    display.repaint();
    if (project != nullptr && wasPlaying)
        project->play();
    if (onNodeEdited)
        onNodeEdited (true);
}

void GranularEditorPanel::loadAudioFile (const juce::File& file)
{
    if (granular == nullptr)
        return;
    // Checked before beginReplace, so a rejected file leaves playback, tracks and the current
    // sample as they were.
    if (! audioactions::isReadableOrReported (file, onStatusMessage))
        return;
    const bool wasPlaying = beginReplace();
    granular->loadAudioFile (file);
    finishReplace (wasPlaying);
}

void GranularEditorPanel::loadClip (const WaveClipLibrary::WaveClipInfo& clip)
{
    if (granular == nullptr || clip.data == nullptr || clip.size <= 0)
        return;
    const bool wasPlaying = beginReplace();
    granular->loadFromMemory (clip.data, clip.size, clip.displayName);
    // Stored after the load, so the clip's id is the last value written.
    granular->presetWaveId = clip.id;
    finishReplace (wasPlaying);
}

void GranularEditorPanel::showLoadFileDialog() { audioactions::loadFileFromDialog (*this); }

void GranularEditorPanel::showWaveLibraryMenu() { audioactions::loadClipFromLibraryMenu (*this); }

void GranularEditorPanel::randomizeWave()
{
    if (granular == nullptr)
        return;
    const auto* clip = audioactions::drawClipFor<GranularEditorPanel>();
    if (clip == nullptr)
        return;
    // Bound by reference so the draws below advance this generator itself; a copy would leave its
    // state unmoved.
    auto& generator = audioactions::generatorFor<GranularEditorPanel>();

    const bool wasPlaying = beginReplace();
    granular->loadFromMemory (clip->data, clip->size, clip->displayName);
    granular->presetWaveId = clip->id;

    // Narrower than the knob ranges: grain size draws from 20 to 300 ms although the knob spans 10
    // to 500. Gain is not listed and so keeps its level.
    const std::pair<const char*, std::pair<float, float>> ranges[] = {
        { "position", { 0.1f, 0.9f } }, { "grainSize", { 20.0f, 300.0f } }, { "density", { 2.0f, 40.0f } },
        { "scatter", { 0.0f, 0.5f } },  { "pitch", { -7.0f, 7.0f } },       { "panSpread", { 0.0f, 1.0f } },
        { "reverseProb", { 0.0f, 0.4f } },
    };
    for (const auto& [id, range] : ranges)
    {
        // One draw per value, also for a parameter the node lacks, so the sequence stays the same.
        const float v = std::uniform_real_distribution<float> (range.first, range.second) (generator);
        if (auto* parameter = granular->findParam (id))
            parameter->value = parameter->clampToRange (v);
    }
    granular->granularMode.store (0);
    // Both ends are included, so 0, 1 and 2 cover the three envelope box entries.
    granular->envelopeType.store (std::uniform_int_distribution<int> (0, 2) (generator));

    // Runs before finishReplace so that the controls already show the new values when onNodeEdited
    // fires. As the sliders are set silently, that one call reports the whole randomization.
    updateFromGranular();
    finishReplace (wasPlaying);
}

void GranularEditorPanel::showSaveWavDialog()
{
    if (granular == nullptr || ! granular->getAudioFile().existsAsFile())
        return;
    juce::Component::SafePointer<GranularEditorPanel> safe (this);
    audioactions::showSaveWavDialog (audioactions::defaultWavName (granular->name, "audio.wav"), [safe] (const juce::File& chosen)
    {
        // The choice can arrive after the panel is gone or has been given another node, so both
        // pointers are tested again here.
        if (safe == nullptr || safe->granular == nullptr)
            return;
        if (! audioexport::writeSourceToWav (safe->granular->getAudioFile(), chosen) && safe->onStatusMessage)
            safe->onStatusMessage ("Failed to save " + chosen.getFileName());
    });
}

bool GranularEditorPanel::isInterestedInFileDrag (const juce::StringArray& files) { return audioactions::anyAudioFile (files); }

void GranularEditorPanel::filesDropped (const juce::StringArray& files, int, int)
{
    audioactions::loadFirstDroppedAudioFile (*this, files);
}

//==============================================================================
void GranularEditorPanel::paint (juce::Graphics& g)
{
    NodeEditorPanel::paint (g);
    audioactions::paintSeparators (g, getContentBounds(), separators);
}

void GranularEditorPanel::resized()
{
    NodeEditorPanel::resized();
    // Emptied first, because otherwise each resize would add two more lines for paint to draw.
    separators.clear();
    const auto content = getContentBounds();
    const int r = juce::jmin (content.getHeight(), 28);
    const int y = content.getY() + 2;
    const int controlHeight = juce::jmax (0, r - 4);

    auto row = content.withHeight (r);
    // Cuts a slot off one end of the row and shrinks it to the width that is left, down to 0, so
    // controls never overlap. Placement order is therefore priority: on a narrow panel the toolbar
    // gets its space first and the envelope box last.
    auto place = [&row, y, controlHeight] (juce::Component& c, int width, bool fromRight)
    {
        const int w = juce::jlimit (0, juce::jmax (0, row.getWidth()), width);
        auto slot = fromRight ? row.removeFromRight (w) : row.removeFromLeft (w);
        c.setBounds (slot.withY (y).withHeight (controlHeight));
    };
    place (toolbar, toolbar.getIdealWidth(), true);
    row.removeFromRight (juce::jmin (4, row.getWidth()));
    place (wavButton, 44, true);
    place (modeButton, 130, false);
    row.removeFromLeft (juce::jmin (4, row.getWidth()));
    place (envelopeLabel, 54, false);
    place (envelopeBox, 90, false);

    int cursor = content.getY() + r + 6;
    separators.push_back (cursor);
    cursor += 6;
    // The upper limit of 80 applies when there is room; a negative remainder becomes 0. Showing
    // everything in full takes 192 px: 28 for the row, 12 around each separator, 80 for the
    // display and 60 for the knobs.
    const int displayHeight = juce::jlimit (0, 80, content.getBottom() - cursor);
    display.setBounds (content.getX(), cursor, content.getWidth(), displayHeight);
    cursor += displayHeight + 6;
    separators.push_back (cursor);
    cursor += 6;

    const int knobHeight = juce::jlimit (0, 60, content.getBottom() - cursor);
    int x = content.getX();
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        if (i > 0)
            x += juce::jmin (4, juce::jmax (0, content.getRight() - x));
        // All eight knobs need 8 * 60 + 7 * 4 = 508 px. At a width of 300 the fifth starts at 256
        // and gets 44 px, and the remaining three get 0.
        const int w = juce::jlimit (0, 60, juce::jmax (0, content.getRight() - x));
        knobs[i]->setBounds (x, cursor, w, knobHeight);
        x += w;
    }
}
} // namespace zarpo
