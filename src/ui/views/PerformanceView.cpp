/*
 * Runs a live screen for one project at a time: transport header, scene pads with crossfade, macro
 * sliders and mixer strips. setProject connects it and builds the pads' state, the macro rows and
 * the strips; from then on scene callbacks post refreshes to the message thread, while uiFrameTick
 * polls tempo, macros, volumes and meters and repaints what moved. Each strip holds a meter client
 * registered with a track's measurer, so detachStripMeters has to run before strips are destroyed.
 * paint, getMeterArea and layoutStrips compute the mixer geometry separately from the same
 * constants and have to stay in step.
 */
#include "ui/views/PerformanceView.h"

#include "composition/CompositionNode.h"
#include "core/Logger.h"
#include "core/ZarpoProject.h"
#include "engine/Edit.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "modulation/MacroKnobSource.h"
#include "modulation/ModulationMatrix.h"
#include "ui/common/UiTime.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/views/SceneAndStripLooks.h"

#include <cmath>
#include <optional>

namespace zarpo
{
namespace
{
using LF = ZarpoLookAndFeel;

// One entry of the fade selector: the combo box id, its text and the crossfade length handed to a
// scene recall.
struct FadeChoice
{
    // Must not be 0, which juce::ComboBox uses for "nothing selected".
    int id;
    const char* text;
    double beats;
};
constexpr FadeChoice fadeChoices[] = { { 1, "Instant", 0.0 }, { 2, "1 beat", 1.0 },   { 3, "2 beats", 2.0 },
                                       { 4, "4 beats", 4.0 }, { 5, "8 beats", 8.0 }, { 6, "16 beats", 16.0 } };

constexpr int transportButtonWidth = 50, transportGap = 4, tempoWidth = 90, positionWidth = 120, escWidth = 120;
// meterHeight is the full travel of a bar. paint puts it inside a background 154 pixels high,
// which leaves a one pixel border above and below.
constexpr int captionHeight = 20, selectorRowHeight = 28, stripMinWidth = 60, meterHeight = 152, stripMargin = 8;

/** What a strip's meters show, in pixels: each side's bar height and its peak mark (-1 for none,
    the height plus 1000 when it shows red). */
std::array<int, 4> meterPixels (const PerformanceView::MixerStrip& strip) noexcept
{
    // A level of 0.5 gives a bar of 76 pixels.
    const auto bar = [] (float level) { return juce::roundToInt (juce::jlimit (0.0f, 1.0f, level) * (float) meterHeight); };
    const auto mark = [] (float peak) {
        // The threshold is the one paint uses for drawing the mark. Written as a negation, it also
        // sends a NaN peak to -1.
        if (! (peak > 0.01f))
            return -1;
        // The 1000 makes a change of colour count even when the height stays: 0.949 gives 144 and
        // 0.9505 gives 1144. It is larger than any bar height, so the two ranges can't collide.
        return juce::roundToInt (juce::jmin (1.0f, peak) * (float) meterHeight) + (peak > 0.95f ? 1000 : 0);
    };
    return { bar (strip.levelLeft), mark (strip.peakLeft), bar (strip.levelRight), mark (strip.peakRight) };
}
// Differences up to these are ignored when a slider follows its parameter. 0.05 dB is half the
// fader's 0.1 dB step, so a volume the slider rounded to its step doesn't count as a change.
constexpr float macroFollowThreshold = 0.005f, faderFollowThresholdDb = 0.05f;

// Maps -60..0 dB linearly to 0..1 and clamps outside that: -18 dB gives 0.7 and -6 dB gives 0.9,
// the two points where meterColour changes.
float dbToMeter (float dB) noexcept
{
    if (dB <= -60.0f)
        return 0.0f;
    if (dB >= 0.0f)
        return 1.0f;
    return (dB + 60.0f) / 60.0f;
}

// One display step per tick. The level covers 30% of the remaining distance, so from 0 towards 1
// it goes 0.3, 0.51, 0.657; the peak jumps up with the level and otherwise loses 5%.
void stepMeter (float& level, float& peak, float value) noexcept
{
    level += (value - level) * 0.3f;
    peak = level > peak ? level : peak * 0.95f;
    // Without the cut to exactly 0 both values would keep shrinking for a long time, and
    // isUiFrameAnimating, which tests for more than 0, would go on reporting movement after the
    // sound stopped. A value of 0.01 from rest steps to 0.003 and is cut again, so near silence
    // doesn't lift the bar.
    if (level < 0.005f)
        level = 0.0f;
    if (peak < 0.005f)
        peak = 0.0f;
}

// Looks the macro up afresh for each use, because a scene recall may replace the source objects
// while the id in the row stays. The result is null without a project, for an unknown id or for a
// source of another kind.
MacroKnobSource* findMacro (ZarpoProject* project, const juce::Uuid& id)
{
    return project != nullptr ? dynamic_cast<MacroKnobSource*> (project->getModulationMatrix().getSource (id)) : nullptr;
}

// In decibels of dbToMeter: green below -18 dB, yellow from there to below -6 dB, red above.
juce::Colour meterColour (float level)
{
    return level < 0.7f ? LF::getMeterGreen() : level < 0.9f ? LF::getMeterYellow() : LF::getMeterRed();
}
} // namespace

//==============================================================================
void PerformanceView::TimedSlider::paint (juce::Graphics& g)
{
    // Measures until the end of the scope, so it has to be declared before the base class paints.
    // uiFrameTick reads the collected times.
    const PaintDiagnosticsCollector::ScopedPaintTimer timer (&view.paintCollector, *this);
    juce::Slider::paint (g);
}

// Keeps a reference to the view, which owns the pad, and the zero-based scene index it reports on
// a click.
PerformanceView::ScenePad::ScenePad (PerformanceView& owner, int sceneIndex) : view (owner), index (sceneIndex) {}

void PerformanceView::ScenePad::mouseDown (const juce::MouseEvent& event)
{
    view.handleScenePadClick (index, event.mods);
}

void PerformanceView::ScenePad::paint (juce::Graphics& g)
{
    const PaintDiagnosticsCollector::ScopedPaintTimer timer (&view.paintCollector, *this);
    const auto area = getLocalBounds().toFloat().reduced (2.0f);
    const auto accent = LF::getAccentColour();
    // The fill is given the current time, so any movement in it shows only when the pad is painted
    // again; uiFrameTick repaints the crossfade target and the pending pad for that.
    g.setColour (viewlooks::sceneSlotFill (active, pending, crossfadeTarget, populated, (double) UiTime::getMillisecondCounter()));
    g.fillRoundedRectangle (area, 6.0f);
    if (active || crossfadeTarget || pending)
    {
        // Pending wins over the other two states: an active pad that is also pending gets the
        // fainter outline.
        g.setColour (accent.withAlpha (pending ? 0.5f : 0.8f));
        g.drawRoundedRectangle (area, 6.0f, 2.0f);
    }
    g.setColour (viewlooks::sceneSlotTextColour (active, populated));
    g.setFont (LF::getInterStatic (16.0f, LF::FontWeight::Bold));
    // An unnamed scene shows its number counted from 1, so index 0 reads "1".
    g.drawText (name.isEmpty() ? juce::String (index + 1) : name, area.toNearestInt(), juce::Justification::centred, true);
}

//==============================================================================
PerformanceView::PerformanceView()
{
    const std::pair<juce::TextButton*, int> glyphs[] = { { &playButton, 0xe037 }, { &stopButton, 0xe047 }, { &toStartButton, 0xe045 } };
    for (const auto& [button, glyph] : glyphs)
    {
        button->setButtonText (juce::String::charToString ((juce::juce_wchar) glyph));
        addAndMakeVisible (*button);
    }
    // The project is tested at the click and not here, since it is set later and can become null
    // again.
    playButton.onClick = [this] { if (project != nullptr) project->play(); };
    // layoutStrips alone decides whether the bar is visible; auto-hide would interfere with that.
    // It is therefore added as a hidden child.
    stripScrollBar.setAutoHide (false);
    stripScrollBar.addListener (this);
    addChildComponent (stripScrollBar);
    stopButton.onClick = [this] { if (project != nullptr) project->stop(); };
    toStartButton.onClick = [this] { if (project != nullptr) project->getClock().reset(); };

    tempoLabel.setFont (LF::getInterStatic (18.0f, LF::FontWeight::Bold));
    tempoLabel.setJustificationType (juce::Justification::centred);
    positionLabel.setFont (LF::getInterStatic (16.0f, LF::FontWeight::Bold));
    positionLabel.setJustificationType (juce::Justification::centred);
    escLabel.setFont (LF::getInterStatic (12.0f));
    escLabel.setJustificationType (juce::Justification::centredRight);
    for (auto* label : { &tempoLabel, &positionLabel, &escLabel })
        addAndMakeVisible (*label);

    for (int i = 0; i < SceneManager::numScenes; ++i)
    {
        pads[(size_t) i] = std::make_unique<ScenePad> (*this, i);
        addAndMakeVisible (*pads[(size_t) i]);
        // Pads and the view are registered once, while macro sliders and faders are registered as
        // they are built.
        paintCollector.registerComponent (*pads[(size_t) i]);
    }
    paintCollector.registerComponent (*this);

    fadeLabel.setFont (LF::getInterStatic (12.0f));
    addAndMakeVisible (fadeLabel);
    for (const auto& choice : fadeChoices)
        fadeSelector.addItem (choice.text, choice.id);
    // This is the item id, not a number of beats; id 4 happens to be "4 beats", while id 5 is 8
    // beats.
    fadeSelector.setSelectedId (4, juce::dontSendNotification);
    addAndMakeVisible (fadeSelector);

    noMacrosLabel.setFont (LF::getInterStatic (14.0f));
    noMacrosLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (noMacrosLabel);

    // Called by hand because it holds the label, selector and Play button colours, and JUCE calls
    // it only when the look changes.
    lookAndFeelChanged();
    // Comes last, so that a tick finds every pad and control in place.
    UiFrameClock::getInstance().addListener (this, frameRateHz);
}

// Leaves the frame clock first, so no tick reaches a half dismantled view, then gives up the
// meters and the scene callbacks. A project that is still set is used here, so it has to be alive:
// it must outlive the view or be replaced through setProject beforehand.
PerformanceView::~PerformanceView()
{
    UiFrameClock::getInstance().removeListener (this);
    detachStripMeters();
    if (project != nullptr)
        project->getSceneManager().removeListener (this);
    paintCollector.unregisterAll();
}

// Takes each strip's client off its measurer. The clients live inside the strips, so a strip
// deleted while still registered would leave the measurer pointing at freed memory. Calling it
// twice is harmless, as the measurer is cleared after the first time.
void PerformanceView::detachStripMeters()
{
    // Holds off reallocation of the playback graph until the function returns. The optional lets
    // it be created only when there is an edit and still last beyond the if.
    std::optional<engine::TransportControl::ReallocationInhibitor> inhibitor;
    if (project != nullptr && project->getEdit() != nullptr)
        inhibitor.emplace (project->getEdit()->getTransport());
    for (auto& strip : strips)
    {
        if (auto* measurer = strip->measurer.get())
            measurer->removeClient (strip->client);
        strip->measurer = nullptr;
    }
}

// The old project must still be alive on entry: its listener and meter clients are removed before
// the strips go and the pointer changes. Null is allowed and leaves a view without strips or macro
// rows.
void PerformanceView::setProject (ZarpoProject* newProject)
{
    if (project != nullptr)
    {
        project->getSceneManager().removeListener (this);
        detachStripMeters();
    }
    for (auto& strip : strips)
        removeChildComponent (strip->fader.get());
    strips.clear();

    project = newProject;
    if (project != nullptr)
    {
        project->getSceneManager().addListener (this);
        refreshSceneSlots();
        refreshMacroKnobs();
        rebuildMixerStrips();
    }
    else
    {
        // With no project this only clears the old rows and shows the "no macros" label.
        refreshMacroKnobs();
    }
    updateTransportDisplay();
    // Needed although the rebuilds lay out too: rebuildMixerStrips returns early when there is no
    // Mixer node, and the scroll bar must then still be hidden.
    resized();
}

// Translates the selected item id to beats: id 5 gives 8.0. With no selection no id matches and
// the recall is instant.
double PerformanceView::getSelectedCrossfadeBeats() const
{
    for (const auto& choice : fadeChoices)
        if (choice.id == fadeSelector.getSelectedId())
            return choice.beats;
    return 0.0;
}

// With Ctrl held the scene is captured, whether or not the slot already holds one; a plain click
// recalls a populated slot and does nothing on an empty one. The pads aren't updated here but
// through the scene manager's callbacks.
void PerformanceView::handleScenePadClick (int sceneIndex, juce::ModifierKeys modifiers)
{
    if (project == nullptr)
        return;
    auto& scenes = project->getSceneManager();
    if (modifiers.isCtrlDown())
        scenes.captureScene (sceneIndex, *project);
    else if (scenes.isScenePopulated (sceneIndex))
        scenes.recallScene (sceneIndex, *project, getSelectedCrossfadeBeats());
}

//==============================================================================
void PerformanceView::refreshSceneSlots()
{
    if (project == nullptr)
        return;
    const auto& scenes = project->getSceneManager();
    const int activeIndex = scenes.getActiveSceneIndex();
    // Outside a crossfade the target index is ignored; -1 matches no pad in the loop below.
    const int targetIndex = scenes.isCrossfading() ? scenes.getCrossfadeTargetIndex() : -1;
    const int pendingIndex = scenes.getPendingRecallIndex() >= 0 ? scenes.getPendingRecallIndex() : -1;
    for (int i = 0; i < SceneManager::numScenes; ++i)
    {
        auto& pad = *pads[(size_t) i];
        const auto* scene = scenes.getScene (i);
        // The pad gets copies, so paint never touches the scene manager, but a change shows only
        // after another refresh.
        pad.populated = scene != nullptr && scene->populated;
        pad.name = scene != nullptr ? scene->name : juce::String();
        pad.active = i == activeIndex;
        pad.crossfadeTarget = i == targetIndex;
        pad.pending = i == pendingIndex;
        pad.repaint();
    }
}

// Discards all rows and builds one for each macro source in the matrix, in its order. The sliders
// are deleted here, so it must not be called from one of their own callbacks.
void PerformanceView::refreshMacroKnobs()
{
    for (auto& row : macroRows)
    {
        removeChildComponent (row->label.get());
        removeChildComponent (row->slider.get());
    }
    macroRows.clear();

    if (project != nullptr)
        for (const auto& source : project->getModulationMatrix().getSourcesUnlocked())
        {
            auto* macro = dynamic_cast<MacroKnobSource*> (source.get());
            if (macro == nullptr)
                continue;
            auto row = std::make_unique<MacroRow>();
            row->sourceId = macro->id;
            row->label = std::make_unique<juce::Label> (juce::String(), macro->name);
            row->label->setFont (LF::getInterStatic (14.0f));
            row->label->setJustificationType (juce::Justification::centredRight);
            row->label->setColour (juce::Label::textColourId, LF::getTextColour());
            row->slider = std::make_unique<TimedSlider> (*this);
            auto& slider = *row->slider;
            slider.setSliderStyle (juce::Slider::LinearHorizontal);
            slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 50, 20);
            slider.setRange (0.0, 1.0, 0.001);
            // Set without notification, so building the row doesn't write the value back, rounded
            // to the slider's step, into the macro.
            slider.setValue (macro->value.load(), juce::dontSendNotification);
            const auto id = macro->id;
            // Captures the id and not the macro pointer, because the source may be replaced while
            // the row exists; a macro that is gone is simply not written. The raw slider pointer
            // is fine, since the slider owns this callback.
            slider.onValueChange = [this, id, s = row->slider.get()]
            {
                if (auto* m = findMacro (project, id))
                    m->value.store (juce::jlimit (0.0f, 1.0f, (float) s->getValue()));
            };
            addAndMakeVisible (*row->label);
            addAndMakeVisible (slider);
            paintCollector.registerComponent (slider);
            macroRows.push_back (std::move (row));
        }
    noMacrosLabel.setVisible (macroRows.empty());
    // The height of a row depends on how many there are, so a new count needs a new layout.
    resized();
}

// Detaches and deletes the old strips, then builds one for each input of the project's first Mixer
// node. Without a project or such a node the view is left with no strips.
void PerformanceView::rebuildMixerStrips()
{
    detachStripMeters();
    for (auto& strip : strips)
        removeChildComponent (strip->fader.get());
    strips.clear();
    if (project == nullptr)
        return;

    CompositionNode* mixer = nullptr;
    for (const auto& node : project->getNodes())
        if (node->getType() == CompositionNode::Type::Mixer)
        {
            mixer = node.get();
            break;
        }
    if (mixer == nullptr)
        return;

    for (const auto& connection : mixer->getInputs())
    {
        // Inputs without a source node or a track are skipped, so a strip's index may differ from
        // the position of its connection. Two inputs from the same source give two strips for one
        // track.
        auto* source = project->findNodeById (connection.sourceId);
        if (source == nullptr)
            continue;
        auto* track = project->findTrackForNode (source);
        if (track == nullptr)
            continue;
        auto strip = std::make_unique<MixerStrip>();
        // The track belongs to the direct source, but the name comes from the node found upstream
        // of any effects, so a strip isn't labelled after its last effect.
        auto* shown = viewlooks::walkUpstreamThroughEffects (*project, source);
        strip->name = shown->displayName.isNotEmpty() ? shown->displayName : shown->name;
        strip->track = track;
        strip->fader = std::make_unique<TimedSlider> (*this);
        auto& fader = *strip->fader;
        fader.setSliderStyle (juce::Slider::LinearVertical);
        fader.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        fader.setRange (-60.0, 6.0, 0.1);
        // Puts -12 dB at the middle of the travel, where a linear scale from -60 to 6 would have
        // -27, and so gives the upper range more room.
        fader.setSkewFactorFromMidPoint (-12.0);
        fader.setDoubleClickReturnValue (true, 0.0);
        if (auto* volume = track->getVolumePlugin())
            fader.setValue (volume->getVolumeDb(), juce::dontSendNotification);
        // The strip owns the fader, so the captured pointer is valid whenever this runs. The track
        // may have been removed from the edit meanwhile, and moves are then ignored.
        fader.onValueChange = [s = strip.get()]
        {
            if (s->track == nullptr || ! s->track->isInEdit())
                return;
            // The parameter holds a fader position and not decibels, hence the conversion.
            if (auto* volume = s->track->getVolumePlugin())
                volume->volParam->setParameter (engine::decibelsToVolumeFaderPosition ((float) s->fader->getValue()),
                                                juce::sendNotification);
        };
        addAndMakeVisible (fader);
        paintCollector.registerComponent (fader);
        if (auto* meter = track->getLevelMeterPlugin())
        {
            // The measurer is remembered in the strip because detachStripMeters and
            // updateStripMeters need it to take this client off again.
            meter->measurer.addClient (strip->client);
            strip->measurer = &meter->measurer;
        }
        strips.push_back (std::move (strip));
    }
    resized();
}

void PerformanceView::updateTransportDisplay()
{
    if (project == nullptr)
        return;
    // Whole BPM only: 128.7 reads 128. The label is touched when that number changes, which spares
    // a repaint on each tick.
    const int tempo = (int) project->getTempo();
    if (tempo != shownTempo)
    {
        shownTempo = tempo;
        tempoLabel.setText (juce::String (tempo) + " BPM", juce::dontSendNotification);
    }
    auto& clock = project->getClock();
    const double beat = clock.getCurrentBeat();
    // At least 1, since both the division and the fmod below use it as divisor.
    const double beatsPerBar = (double) juce::jmax (1, clock.getBeatsPerBar());
    // Bars and beats count from 1 and a beat has 960 ticks. Beat 9.5 at four beats per bar gives
    // bar 3, beat 2 and 480 ticks, shown as "3:2.480".
    const auto text = juce::String::formatted ("%d:%d.%03d", (int) (beat / beatsPerBar) + 1, (int) std::fmod (beat, beatsPerBar) + 1,
                                               (int) (std::fmod (beat, 1.0) * 960.0));
    if (text != shownPosition)
    {
        shownPosition = text;
        positionLabel.setText (text, juce::dontSendNotification);
    }
}

//==============================================================================
void PerformanceView::updateStripMeters (MixerStrip& strip)
{
    // A track the edit removed meanwhile is held only by this strip: leave it at rest.
    if (strip.track == nullptr || ! strip.track->isInEdit())
        return;
    // Asked for on every tick, so a meter plug-in that is added, replaced or removed after the
    // strip was built is noticed.
    auto* meterPlugin = strip.track->getLevelMeterPlugin();
    auto* wanted = meterPlugin != nullptr ? &meterPlugin->measurer : nullptr;
    if (wanted != strip.measurer.get())
    {
        if (auto* old = strip.measurer.get())
            old->removeClient (strip.client);
        // Drops what the client gathered from the old measurer before it joins the new one.
        strip.client.reset();
        strip.measurer = wanted;
        if (wanted != nullptr)
            wanted->addClient (strip.client);
    }
    if (strip.measurer != nullptr)
    {
        // Reading also clears the client, so each tick sees the audio since the previous one. A
        // second reader of the same client would take levels away from this one.
        stepMeter (strip.levelLeft, strip.peakLeft, dbToMeter (strip.client.getAndClearAudioLevel (0).dB));
        stepMeter (strip.levelRight, strip.peakRight, dbToMeter (strip.client.getAndClearAudioLevel (1).dB));
    }
    if (auto* volume = strip.track->getVolumePlugin())
    {
        const float dB = volume->getVolumeDb();
        // Lets the fader follow volume changes made elsewhere. An infinite or NaN value is left
        // out, and the missing notification keeps onValueChange from writing the value back to the
        // track.
        if (std::isfinite (dB) && std::abs (dB - (float) strip.fader->getValue()) > faderFollowThresholdDb)
            strip.fader->setValue (dB, juce::dontSendNotification);
    }
}

// True while the transport runs, a scene is fading or pending, or a meter is still above 0. Meters
// fall for a while after playback stops, which is why they count separately; stepMeter's cut to 0
// ends it.
bool PerformanceView::isUiFrameAnimating() const
{
    if (project == nullptr)
        return false;
    const auto& scenes = project->getSceneManager();
    if (project->isPlaying() || scenes.isCrossfading() || scenes.getPendingRecallIndex() >= 0)
        return true;
    return std::any_of (strips.begin(), strips.end(), [] (const auto& s)
                        { return s->levelLeft > 0.0f || s->levelRight > 0.0f || s->peakLeft > 0.0f || s->peakRight > 0.0f; });
}

// The polling side of the view. Strip meters are stepped before their pixels are compared further
// down, so a movement is repainted in the same tick.
void PerformanceView::uiFrameTick()
{
    if (project == nullptr)
        return;
    updateTransportDisplay();
    playButton.setToggleState (project->isPlaying(), juce::dontSendNotification);

    for (auto& row : macroRows)
        if (auto* macro = findMacro (project, row->sourceId))
        {
            const float value = macro->value.load();
            // From 0.500, a macro at 0.504 leaves the slider alone and one at 0.506 moves it.
            if (std::abs ((float) row->slider->getValue() - value) > macroFollowThreshold)
                row->slider->setValue (value, juce::dontSendNotification);
        }

    for (auto& strip : strips)
        updateStripMeters (*strip);

    const auto stats = paintCollector.drain();
    // The paint count is tested first because the average below divides by it.
    if (stats.paintCount > 0 && stats.maxMicros >= slowPaintMicros)
    {
        const auto slowest = stats.slowest != nullptr && stats.slowest->getName().isNotEmpty() ? stats.slowest->getName()
                                                                                                 : juce::String ("(unknown)");
        ZARPO_LOG (LogLevel::Info, "PerformanceView slow paint: max=%.1f\xc2\xb5s avg=%.1f\xc2\xb5s paints=%d slowest=%s", stats.maxMicros,
                   stats.totalMicros / stats.paintCount, stats.paintCount, slowest.toRawUTF8());
    }

    const auto& scenes = project->getSceneManager();
    if (scenes.isCrossfading())
        if (const int target = scenes.getCrossfadeTargetIndex(); target >= 0 && target < SceneManager::numScenes)
            pads[(size_t) target]->repaint();
    if (const int pendingIndex = scenes.getPendingRecallIndex(); pendingIndex >= 0 && pendingIndex < SceneManager::numScenes)
        pads[(size_t) pendingIndex]->repaint();

    // Only what the view draws itself and what changed: a meter whose bar or peak mark moved by
    // a pixel, the crossfade bar while it grows.
    for (size_t k = 0; k < strips.size(); ++k)
        if (const auto shown = meterPixels (*strips[k]); shown != strips[k]->shownMeters)
        {
            // Stored before the repaint, so a meter that stays on the same pixels and colours
            // causes no further painting.
            strips[k]->shownMeters = shown;
            repaint (getMeterArea ((int) k));
        }
    // Counts as 0 when no crossfade runs, so the end of a fade is a change too and the bar is
    // wiped once.
    if (const float fade = crossfading ? juce::jlimit (0.0f, 1.0f, crossfadeProgress) : 0.0f; fade != shownCrossfade)
    {
        shownCrossfade = fade;
        // The same three pixel band that paint fills with the progress.
        repaint (0, headerHeight, getWidth(), 3);
    }
}

// The meter background exactly as paint draws it, cut to the visible strip area, so a strip
// scrolled out of view gives an empty rectangle. A strip 60 wide has meters of 24 pixels each;
// from 72 on they stay at 30.
juce::Rectangle<int> PerformanceView::getMeterArea (int k) const noexcept
{
    const int height = getHeight();
    const int meterWidth = juce::jmin (30, (getStripWidth() - 12) / 2);
    const juce::Rectangle<int> stripsClip (stripMargin, height - 180, juce::jmax (0, getWidth() - 2 * stripMargin), 176);
    return juce::Rectangle<int> (getStripBounds (k).getX() + 4, height - 160, juce::jmax (0, 2 * meterWidth), 154).getIntersection (stripsClip);
}

//==============================================================================
void PerformanceView::postSceneRefresh (bool repaintAll, bool rebuildMacros)
{
    // Runs the refresh later on the message thread, so it reads the scene manager as it stands
    // then and not in the middle of its callback. The weak reference covers a view deleted before
    // the message arrives.
    juce::WeakReference<PerformanceView> safeThis (this);
    juce::MessageManager::callAsync ([safeThis, repaintAll, rebuildMacros]
    {
        if (safeThis == nullptr)
            return;
        safeThis->refreshSceneSlots();
        // A recall restores the matrix, so the macro sources may have been made anew.
        if (rebuildMacros)
            safeThis->refreshMacroKnobs();
        if (repaintAll)
            safeThis->repaint();
    });
}

// The scene callbacks in which macro rows are rebuilt, since a recall may have replaced the
// sources.
void PerformanceView::activeSceneChanged (int) { postSceneRefresh (false, true); }

void PerformanceView::crossfadeStarted (int)
{
    // Set at once and not in the posted refresh, so that uiFrameTick and paint can show progress
    // straight away.
    crossfading = true;
    postSceneRefresh (false, false);
}

// Only stores the value; uiFrameTick notices the change and repaints the bar.
void PerformanceView::crossfadeProgressChanged (float progress) { crossfadeProgress = progress; }

void PerformanceView::crossfadeCompleted (int)
{
    // Both fields go back to their resting values, so the next fade doesn't begin with the old
    // progress. The full repaint clears what the fade drew.
    crossfading = false;
    crossfadeProgress = 0.0f;
    postSceneRefresh (true, false);
}

void PerformanceView::sceneContentChanged (int) { postSceneRefresh (false, false); }
void PerformanceView::scenePending (int) { postSceneRefresh (false, false); }

//==============================================================================
int PerformanceView::getStripWidth() const noexcept
{
    // The empty case also avoids a division by zero. In a view 1016 wide, 8 strips get 125 pixels
    // each; 20 would get 50, are held at 60 and overflow, which makes layoutStrips scroll.
    return strips.empty() ? 0 : juce::jmax (stripMinWidth, (getWidth() - 2 * stripMargin) / (int) strips.size());
}

// The strip's box in view coordinates, moved left by the scroll offset. Strips are spaced by the
// full width and drawn 4 narrower, which makes the gap between them.
juce::Rectangle<int> PerformanceView::getStripBounds (int k) const noexcept
{
    const int stripWidth = getStripWidth();
    return { stripMargin + k * stripWidth - stripScroll, getHeight() - 180, stripWidth - 4, 176 };
}

// Layout moves the fader components and the repaint moves what paint draws itself; both are needed
// to keep a strip together. layoutStrips sets the bar without notification, so this doesn't call
// itself again.
void PerformanceView::scrollBarMoved (juce::ScrollBar*, double newRangeStart)
{
    stripScroll = juce::roundToInt (newRangeStart);
    resized();
    repaint();
}

void PerformanceView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const int mixerTop = getHeight() - juce::jmin (mixerSectionHeight, juce::jmax (0, getHeight() - headerHeight));
    // Outside the mixer section, or when all strips fit, the event goes on to the parent.
    if (! stripScrollBar.isVisible() || e.y < mixerTop)
    {
        juce::Component::mouseWheelMove (e, wheel);
        return;
    }
    // The stronger axis wins, so a sideways swipe and an ordinary wheel both scroll. A delta of
    // 0.25 with strips 60 wide moves the content by 30 pixels, and a positive delta moves towards
    // the first strip.
    const float delta = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? wheel.deltaX : wheel.deltaY;
    stripScrollBar.setCurrentRangeStart (stripScrollBar.getCurrentRangeStart() - delta * (float) getStripWidth() * 2.0f);
}

void PerformanceView::paint (juce::Graphics& g)
{
    const PaintDiagnosticsCollector::ScopedPaintTimer timer (&paintCollector, *this);
    const int width = getWidth(), height = getHeight();
    g.fillAll (LF::getBackgroundColour());
    g.setColour (LF::getSurfaceColour().darker (0.1f));
    g.fillRect (0, 0, width, juce::jmin (headerHeight, height));
    g.setColour (LF::getSurfaceColour().brighter (0.1f));
    g.fillRect (0, headerHeight, width, 1);

    if (crossfading && crossfadeProgress > 0.0f)
    {
        g.setColour (LF::getAccentColour().withAlpha (0.6f));
        g.fillRect (0.0f, (float) headerHeight, (float) width * juce::jlimit (0.0f, 1.0f, crossfadeProgress), 3.0f);
    }

    const int mixerHeight = juce::jmin (mixerSectionHeight, juce::jmax (0, height - headerHeight));
    const int mixerTop = height - mixerHeight;
    // The 60% split is repeated in resized, which places the pads and macro rows under these
    // captions.
    const int scenesWidth = juce::jmin (width, (int) (width * 0.6));
    g.setColour (LF::getDimTextColour());
    g.setFont (LF::getInterStatic (11.0f, LF::FontWeight::Bold));
    const int captionTop = headerHeight + 4;
    g.drawText ("SCENES", 8, captionTop, scenesWidth - 8, captionHeight, juce::Justification::centredLeft, false);
    g.drawText ("MACROS", scenesWidth + 8, captionTop, juce::jmax (0, width - scenesWidth - 8), captionHeight, juce::Justification::centredLeft, false);
    g.drawText ("MIXER", 8, mixerTop, width - 8, juce::jmin (captionHeight, mixerHeight), juce::Justification::centredLeft, false);
    g.setColour (LF::getSurfaceColour().brighter (0.1f));
    g.drawVerticalLine ((int) (width * 0.6), 52.0f, (float) (height - 204));
    g.fillRect (0, height - 200, width, 1);

    if (strips.empty())
        return;
    const int stripWidth = getStripWidth();
    const int meterWidth = juce::jmin (30, (stripWidth - 12) / 2);
    // Keeps partly scrolled strips out of the side margins; the saved state restores the clip
    // region on return.
    const juce::Graphics::ScopedSaveState clip (g);
    g.reduceClipRegion (stripMargin, height - 180, juce::jmax (0, width - 2 * stripMargin), 176);
    for (size_t k = 0; k < strips.size(); ++k)
    {
        const auto& strip = *strips[k];
        const int x = getStripBounds ((int) k).getX();
        g.setColour (LF::getSurfaceColour());
        g.fillRoundedRectangle ((float) x, (float) (height - 180), (float) (stripWidth - 4), 176.0f, 4.0f);
        g.setColour (LF::getTextColour());
        g.setFont (LF::getInterStatic (11.0f));
        g.drawText (strip.name, x, height - 180, stripWidth - 4, 18, juce::Justification::centred, true);
        g.setColour (LF::getMeterBackground());
        // Must match getMeterArea, or ticks would repaint the wrong pixels.
        g.fillRect (x + 4, height - 160, 2 * meterWidth, 154);

        const int areaTop = height - 159;
        const std::pair<float, float> sides[] = { { strip.levelLeft, strip.peakLeft }, { strip.levelRight, strip.peakRight } };
        for (int side = 0; side < 2; ++side)
        {
            const auto [level, peak] = sides[side];
            const float barX = (float) (x + 5 + side * meterWidth);
            const float barWidth = (float) (meterWidth - 2);
            const float clamped = juce::jlimit (0.0f, 1.0f, level);
            const float fillHeight = clamped * (float) meterHeight;
            g.setColour (meterColour (clamped));
            // Grows upwards from the bottom edge: at level 0.5 it is 76 pixels high and starts 76
            // below the top.
            g.fillRect (barX, (float) (areaTop + meterHeight) - fillHeight, barWidth, fillHeight);
            if (peak > 0.01f)
            {
                // Red above 0.95, which is -3 dB. This limit and the 0.01 above are repeated in
                // meterPixels, which decides whether a repaint is due.
                g.setColour (peak > 0.95f ? LF::getMeterRed() : LF::getMeterPeak());
                g.fillRect (barX, (float) areaTop + (1.0f - juce::jmin (1.0f, peak)) * (float) meterHeight, barWidth, 2.0f);
            }
        }
    }
}

void PerformanceView::resized()
{
    const int width = getWidth(), height = getHeight();
    auto header = juce::Rectangle<int> (8, 4, width - 16, headerHeight - 8);
    escLabel.setBounds (header.removeFromRight (juce::jmin (escWidth, juce::jmax (0, header.getWidth()))));
    // Starts again from the whole header, so the Esc label takes no room from the transport
    // controls; in a narrow view they share the space.
    header = juce::Rectangle<int> (8, 4, width - 16, headerHeight - 8);
    playButton.setBounds (header.removeFromLeft (transportButtonWidth));
    header.removeFromLeft (transportGap);
    stopButton.setBounds (header.removeFromLeft (transportButtonWidth));
    header.removeFromLeft (transportGap);
    toStartButton.setBounds (header.removeFromLeft (transportButtonWidth));
    header.removeFromLeft (16);
    tempoLabel.setBounds (header.removeFromLeft (tempoWidth));
    header.removeFromLeft (8);
    positionLabel.setBounds (header.removeFromLeft (positionWidth));

    const int mixerHeight = juce::jmin (mixerSectionHeight, juce::jmax (0, height - headerHeight));
    const int mixerTop = height - mixerHeight;
    const int scenesWidth = juce::jmin (width, (int) (width * 0.6));
    const int rowTop = headerHeight + 4 + 24;

    fadeLabel.setBounds (8, rowTop, 40, selectorRowHeight);
    fadeSelector.setBounds (8 + 40 + 2, rowTop, 90, selectorRowHeight);
    const int padTop = rowTop + selectorRowHeight + 4;
    const int cellWidth = juce::jmax (0, (scenesWidth - 16) / 4);
    // A pad is never taller than it is wide, and four rows have to fit above the mixer. A view
    // 1000 wide gives pads of (600 - 16) / 4 = 146 pixels when the height allows it.
    const int cellHeight = juce::jmin (cellWidth, juce::jmax (0, (mixerTop - padTop) / 4));
    for (int i = 0; i < SceneManager::numScenes; ++i)
        pads[(size_t) i]->setBounds (8 + (i % 4) * cellWidth, padTop + (i / 4) * cellHeight, cellWidth, cellHeight);

    const int macrosX = scenesWidth + 8;
    const int macrosWidth = juce::jmax (0, width - scenesWidth - 16);
    const int available = juce::jmax (0, mixerTop - rowTop);
    if (macroRows.empty())
    {
        noMacrosLabel.setBounds (macrosX, rowTop, macrosWidth, juce::jmin (40, available));
    }
    else
    {
        // Rows shrink to share the space: 10 macros in 300 pixels get 30 each, while a few get the
        // full 50. The empty case was handled above, so the divisor isn't 0.
        const int rowHeight = juce::jmin (50, available / (int) macroRows.size());
        for (size_t r = 0; r < macroRows.size(); ++r)
        {
            const int y = rowTop + (int) r * rowHeight;
            macroRows[r]->label->setBounds (macrosX, y, 100, rowHeight);
            macroRows[r]->slider->setBounds (macrosX + 104, y + 4, juce::jmax (0, macrosWidth - 108), juce::jmax (0, rowHeight - 8));
        }
    }

    layoutStrips (mixerTop, mixerHeight);
}

void PerformanceView::layoutStrips (int mixerTop, int mixerHeight)
{
    const int width = getWidth();
    const int stripWidth = getStripWidth();
    const int visibleWidth = juce::jmax (0, width - 2 * stripMargin);
    // The gap after the last strip doesn't count: 20 strips of 60 take 1196 pixels.
    const int contentWidth = (int) strips.size() * stripWidth - 4;
    const bool scrolls = ! strips.empty() && contentWidth > visibleWidth;
    // Clamped on each layout, because a wider view or fewer strips can leave the old offset past
    // the end. With 1196 pixels of strips in 1000 visible ones the largest offset is 196.
    stripScroll = scrolls ? juce::jlimit (0, contentWidth - visibleWidth, stripScroll) : 0;
    stripScrollBar.setVisible (scrolls);
    if (scrolls)
    {
        // In the caption row beside "MIXER", so the strips keep their whole height.
        stripScrollBar.setBounds (stripMargin + 60, mixerTop + 5, juce::jmax (0, visibleWidth - 60), 10);
        // The limits come before the range, because the bar constrains its range to them. Neither
        // call notifies, which would lead back through scrollBarMoved into this layout.
        stripScrollBar.setRangeLimits (0.0, (double) contentWidth, juce::dontSendNotification);
        stripScrollBar.setCurrentRange ((double) stripScroll, (double) visibleWidth, juce::dontSendNotification);
        stripScrollBar.setSingleStepSize ((double) stripWidth);
    }
    if (strips.empty())
        return;

    // Width kept for the two meters and their margins. The fader needs more than 14 pixels beside
    // it: a strip of 100 leaves 96 - 68 = 28 and shows one, a strip of 86 leaves 14 and doesn't.
    const int block = juce::jmin (juce::jmin (30, (stripWidth - 4) / 2) * 2 + 8, stripWidth - 4);
    const int nameBand = juce::jmin (18, mixerHeight - 24);
    for (size_t k = 0; k < strips.size(); ++k)
    {
        auto& fader = *strips[k]->fader;
        const auto box = getStripBounds ((int) k);
        const bool fits = stripWidth - 4 - block > 14;
        // Faders are child components, which the clip region in paint doesn't affect, so those
        // wholly outside the strip area are hidden here.
        const bool inView = box.getRight() > stripMargin && box.getX() < width - stripMargin;
        fader.setVisible (fits && inView);
        if (fits)
            fader.setBounds (box.getX() + block + 2, mixerTop + 22 + nameBand, stripWidth - 8 - block,
                             juce::jmax (0, mixerHeight - 28 - nameBand));
    }
}

// These colours are copied into the components, so they have to be set again when the look
// changes. Macro rows built later take theirs in refreshMacroKnobs, and strips need nothing here
// because paint asks for its colours each time.
void PerformanceView::lookAndFeelChanged()
{
    for (auto* label : { &escLabel, &fadeLabel, &noMacrosLabel })
        label->setColour (juce::Label::textColourId, LF::getDimTextColour());
    for (auto* label : { &tempoLabel, &positionLabel })
        label->setColour (juce::Label::textColourId, LF::getTextColour());
    fadeSelector.setColour (juce::ComboBox::backgroundColourId, LF::getSurfaceColour());
    fadeSelector.setColour (juce::ComboBox::textColourId, LF::getTextColour());
    // Play is lit while the project plays.
    playButton.setColour (juce::TextButton::buttonOnColourId, LF::getAccentColour());
    playButton.setColour (juce::TextButton::textColourOnId, LF::contrastingTextFor (LF::getAccentColour()));
    for (auto& row : macroRows)
        row->label->setColour (juce::Label::textColourId, LF::getTextColour());
}
} // namespace zarpo
