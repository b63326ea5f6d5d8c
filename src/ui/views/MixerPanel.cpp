/*
 * Shows a mixer node as a scrolling row of channel columns with two bus returns at its end, and a
 * merged spectrum or the mastering panel to the right. Calling refresh discards the row and
 * rebuilds it from the node's inputs, so pointers to strips do not survive it. Edits go into the
 * mixer node, the project or a channel plug-in and are then reported through onMixerEdited. Frame
 * ticks move the meters and the merged spectrum that paint draws. Before strips are destroyed,
 * meter clients must be detached and the strips invalidated.
 */
#include "ui/views/MixerPanel.h"

#include "audio/MasteringChainPlugin.h"
#include "audio/MixerChannelPlugin.h"
#include "composition/MixerNode.h"
#include "core/MidiCCBindingManager.h"
#include "core/ZarpoProject.h"
#include "engine/AudioTrack.h"
#include "engine/Edit.h"
#include "engine/TransportControl.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/views/MasteringChainPanel.h"
#include "ui/views/SceneAndStripLooks.h"

#include <cmath>
#include <map>
#include <optional>

namespace zarpo
{
namespace
{
using LF = ZarpoLookAndFeel;

// What refresh gathers for one input port. The source is the connected node and receives the bus
// sends, while shownNode is what the upstream walk from it returned. The pointers are borrowed.
struct TrackInfo
{
    engine::AudioTrack* track = nullptr;
    CompositionNode* shownNode = nullptr;
    CompositionNode* source = nullptr;
    MixerChannelPlugin* channelPlugin = nullptr;
};

void styleHeaderButton (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, LF::getSurfaceColour().brighter (0.1f));
    button.setColour (juce::TextButton::textColourOffId, LF::getTextColour());
}

// Cuts -60 dB and below to exactly zero, so a silent bus lets its meter come to rest; -20 dB gives
// 0.1.
float dbToLinearAboveFloor (float dB) noexcept { return dB > -60.0f ? std::pow (10.0f, dB / 20.0f) : 0.0f; }

} // namespace

MixerPanel::MixerPanel (ZarpoProject* p, MidiCCBindingManager* bindings) : project (p), bindingManager (bindings)
{
    // Passing false leaves the container owned by this panel; the viewport must not delete a
    // member.
    viewport.setViewedComponent (&container, false);
    viewport.setScrollBarsShown (false, true);
    addAndMakeVisible (viewport);

    channelCountButton.setTitle ("Channel Count");
    spectrumButton.setTitle ("Toggle Spectrum");
    masteringButton.setTitle ("Toggle Mastering");
    for (auto* button : { &channelCountButton, &spectrumButton, &masteringButton })
    {
        styleHeaderButton (*button);
        addAndMakeVisible (*button);
    }
    // The toggle state flips before onClick runs, so the handlers below read the new state.
    spectrumButton.setClickingTogglesState (true);
    masteringButton.setClickingTogglesState (true);
    masteringButton.setColour (juce::TextButton::buttonOnColourId, LF::getAccentColour());
    masteringButton.setColour (juce::TextButton::textColourOnId, LF::contrastingTextFor (LF::getAccentColour()));
    channelCountButton.onClick = [this] { channelCountClicked(); };
    spectrumButton.onClick = [this] { setSpectrumVisible (spectrumButton.getToggleState()); };
    masteringButton.onClick = [this] { setMasteringVisible (masteringButton.getToggleState()); };

    setupBusReturnControls (0, "BFX1");
    setupBusReturnControls (1, "BFX2");

    // Ticks start at 30 a second; setSpectrumVisible raises the rate to 60 while the spectrum
    // shows.
    UiFrameClock::getInstance().addListener (this, 30);
    // Comes last because it puts the bus controls set up above into the container and lays
    // everything out.
    refresh();
}

// Leaves the frame clock first, so no tick reaches a half-destroyed panel. Meter clients and
// strips then let go of their tracks before the strips are deleted, and the mastering panel drops
// its plug-in before it is deleted.
MixerPanel::~MixerPanel()
{
    UiFrameClock::getInstance().removeListener (this);
    detachBusReturnMeterClients();
    for (auto& strip : strips)
        strip->invalidateTrack();
    clearColumns();
    if (masteringPanel != nullptr)
        masteringPanel->setPlugin (nullptr);
    masteringPanel.reset();
}

void MixerPanel::setupBusReturnControls (int bus, const juce::String& name)
{
    auto& r = busReturns[(size_t) bus];
    r.fader.setRange (-60.0, 6.0, 0.1);
    // Puts -12 dB at the middle of the travel: the upper half covers just 18 dB, up to +6, and the
    // lower half the remaining 48.
    r.fader.setSkewFactorFromMidPoint (-12.0);
    r.fader.setValue (0.0, juce::dontSendNotification);
    r.fader.setDoubleClickReturnValue (true, 0.0);
    r.fader.setColour (juce::Slider::thumbColourId, LF::getAccentColour());
    // Runs for each step of a drag, so it reports false. The mixer node and the project are
    // checked separately, and a missing one does not stop the other from being written.
    r.fader.onValueChange = [this, bus]
    {
        const auto value = (float) busReturns[(size_t) bus].fader.getValue();
        if (auto* mixer = dynamic_cast<MixerNode*> (mixerNode))
            mixer->setBusReturnVolume (bus, value);
        if (project != nullptr)
            project->updateBusReturnVolume (bus, value);
        if (onMixerEdited)
            onMixerEdited (false);
    };
    // A drag thus ends with one true report after its run of false ones.
    r.fader.onDragEnd = [this] { if (onMixerEdited) onMixerEdited (true); };

    r.mute.setClickingTogglesState (true);
    r.mute.setColour (juce::TextButton::buttonOnColourId, LF::getStatusWarning());
    r.mute.setColour (juce::TextButton::buttonColourId, LF::getSurfaceColour().brighter (0.15f));
    r.mute.setColour (juce::TextButton::textColourOffId, LF::getTextColour());
    r.mute.setColour (juce::TextButton::textColourOnId, LF::contrastingTextFor (LF::getStatusWarning()));
    // A mute is complete in one click, so it reports true at once.
    r.mute.onClick = [this, bus]
    {
        const bool muted = busReturns[(size_t) bus].mute.getToggleState();
        if (auto* mixer = dynamic_cast<MixerNode*> (mixerNode))
            mixer->setBusReturnMute (bus, muted);
        if (project != nullptr)
            project->updateBusReturnMute (bus, muted);
        if (onMixerEdited)
            onMixerEdited (true);
    };

    r.label.setText (name, juce::dontSendNotification);
    r.label.setJustificationType (juce::Justification::centred);
    r.label.setFont (LF::getInterStatic (11.0f));
    applyBusReturnColours (r);
}

// Covers the colours derived from other colours, shared by the set-up and by theme changes.
void MixerPanel::applyBusReturnColours (BusReturn& r)
{
    r.label.setColour (juce::Label::textColourId, LF::readableOn (LF::getAccentColour(), LF::getBackgroundColour()));
    r.mute.setColour (juce::TextButton::textColourOnId, LF::contrastingTextFor (LF::getStatusWarning()));
}

void MixerPanel::lookAndFeelChanged()
{
    // Colours picked for readability against another colour are picked again for the new theme,
    // and the header's buttons take the new theme's brightened surface.
    for (auto* button : { &channelCountButton, &spectrumButton, &masteringButton })
        styleHeaderButton (*button);
    masteringButton.setColour (juce::TextButton::textColourOnId, LF::contrastingTextFor (LF::getAccentColour()));
    for (auto& r : busReturns)
        applyBusReturnColours (r);
    repaint();
}

//==============================================================================
void MixerPanel::detachBusReturnMeterClients()
{
    // The client leaves its measurer before the pointer is cleared, because afterwards there would
    // be no way to reach the measurer. A second call finds no measurer and merely resets again.
    for (auto& r : busReturns)
    {
        if (auto* m = r.measurer.get())
            m->removeClient (r.client);
        r.measurer = nullptr;
        r.client.reset();
        r.displayLevel = 0.0f;
    }
}

// The columns list holds raw pointers into strips and placeholders, so it is emptied before they
// are. Removing all children also takes the bus-return controls out of the container; refresh adds
// them back.
void MixerPanel::clearColumns()
{
    container.removeAllChildren();
    columns.clear();
    strips.clear();
    placeholders.clear();
}

// Cuts the ties to the tracks without building anything new: the panel has no columns and no bus
// controls until refresh runs.
void MixerPanel::invalidateAllStrips()
{
    ++invalidateCount;
    detachBusReturnMeterClients();
    for (auto& strip : strips)
        strip->invalidateTrack();

    // Bindings keep their callbacks past this point only if they can reach a live strip; the
    // strips are about to go, so the volume and pan callbacks go too until reconnected.
    if (bindingManager != nullptr)
        for (auto& binding : bindingManager->getBindings())
            if (binding.targetType == "volume" || binding.targetType == "pan")
                binding.callback = nullptr;

    clearColumns();
}

// Ends a solo whose channel no longer has an input. With channel 3 soloed and inputs left on ports
// 0 and 1, soloChannel becomes -1 and both remaining ports lose their solo flags. If port 3 is
// still connected, nothing changes.
void MixerPanel::cleanUpSolo()
{
    if (soloChannel < 0 || mixerNode == nullptr)
        return;
    const auto inputs = mixerNode->getInputs();
    for (const auto& c : inputs)
        if (c.targetPort == soloChannel)
            return;

    soloChannel = -1;
    auto* mixer = dynamic_cast<MixerNode*> (mixerNode);
    if (mixer == nullptr)
        return;
    for (const auto& c : inputs)
    {
        mixer->setChannelSolo (c.targetPort, false);
        if (project == nullptr)
            continue;
        if (auto* source = project->findNodeById (c.sourceId))
            if (auto* channels = project->findMixerChannelPlugin (source))
            {
                // The plug-in keeps its own copy of the solo state, so clearing the mixer node
                // alone would leave anySoloed set.
                channels->slots[(size_t) ChannelStrip::slotOf (c.targetPort)].soloed = false;
                channels->anySoloed = false;
            }
    }
}

// Rebuilds the row in a fixed order: release the old strips, delete them, settle the solo, map
// inputs to channels, create columns, restore the bus returns, lay out, then reconnect
// controllers. Any ChannelStrip pointer taken earlier is invalid afterwards.
void MixerPanel::refresh()
{
    ++refreshCount;
    {
        // Held just for this block, so it spans the detaching and invalidating and is released
        // before the strips are deleted. It is optional because there may be no edit to take a
        // transport from.
        std::optional<engine::TransportControl::ReallocationInhibitor> inhibitor;
        if (project != nullptr && project->getEdit() != nullptr)
            inhibitor.emplace (project->getEdit()->getTransport());
        detachBusReturnMeterClients();
        for (auto& strip : strips)
            strip->invalidateTrack();
    }
    clearColumns();
    cleanUpSolo();

    if (project == nullptr)
    {
        // Without a project the row stays empty: no columns, no bus controls and no controller
        // bindings are restored.
        resized();
        return;
    }

    if (masteringPanel != nullptr)
        masteringPanel->setPlugin (dynamic_cast<MasteringChainPlugin*> (project->getMasteringPlugin()));

    auto* mixer = dynamic_cast<MixerNode*> (mixerNode);
    const int count = mixer != nullptr ? mixer->getChannelCount() : MixerNode::defaultChannelCount;
    channelCountButton.setButtonText (juce::String (count) + "ch");

    // Keyed by target port. If two usable inputs share a port, the later one replaces the earlier,
    // and a port at or above the channel count gets no column.
    std::map<int, TrackInfo> channelMap;
    if (mixerNode != nullptr)
        for (const auto& c : mixerNode->getInputs())
        {
            auto* source = project->findNodeById (c.sourceId);
            auto* track = source != nullptr ? project->findTrackForNode (source) : nullptr;
            // A channel whose track is missing, muted or named with a leading "~" is left out of
            // the map, so it shows as a placeholder.
            if (track == nullptr || track->isMuted (false) || track->getName().startsWith ("~"))
                continue;
            channelMap[c.targetPort] = { track, viewlooks::walkUpstreamThroughEffects (*project, source), source,
                                         project->findMixerChannelPlugin (source) };
        }

    // Adds exactly one column per channel, strip or placeholder, so a column's index is its
    // channel number and resized can place it by index.
    for (int ch = 0; ch < count; ++ch)
    {
        const auto found = channelMap.find (ch);
        if (found == channelMap.end())
        {
            auto& placeholder = placeholders.emplace_back (std::make_unique<juce::Component>());
            placeholder->setInterceptsMouseClicks (false, false);
            container.addAndMakeVisible (*placeholder);
            columns.push_back (placeholder.get());
            continue;
        }
        const auto info = found->second;
        auto& strip = strips.emplace_back (std::make_unique<ChannelStrip> (info.track, bindingManager, info.shownNode,
                                                                           ch, mixer, info.channelPlugin));
        auto* raw = strip.get();
        // Capturing the raw pointer works because the strip owns this callback, so the callback
        // cannot outlive the strip.
        raw->onSoloToggled = [this, raw]
        {
            handleSoloToggle (raw);
            if (onMixerEdited)
                onMixerEdited (true);
        };
        raw->onStripEdited = [this] (bool now) { if (onMixerEdited) onMixerEdited (now); };
        // The sends go to the source this strip was built from, the track it meters.
        raw->onBusSendChanged = [this, source = info.source] (int bus, float level)
        {
            if (project != nullptr && source != nullptr)
                project->updateBusSendLevel (source, bus, level);
        };
        container.addAndMakeVisible (*raw);
        columns.push_back (raw);
    }

    // The strips are new objects, so the current spectrum setting has to be passed to them again.
    if (spectrumVisible)
        for (auto& strip : strips)
            strip->setSpectrumEnabled (true);

    // clearColumns took these controls out of the container, so they go back in after each
    // rebuild.
    for (int bus = 0; bus < 2; ++bus)
    {
        auto& r = busReturns[(size_t) bus];
        container.addAndMakeVisible (r.label);
        container.addAndMakeVisible (r.mute);
        container.addAndMakeVisible (r.fader);
        if (mixer != nullptr)
            if (const auto* state = mixer->getBusReturnState (bus))
            {
                // Set silently, or loading the stored volume would run onValueChange and report an
                // edit nobody made.
                r.fader.setValue (state->volumeDb, juce::dontSendNotification);
                r.mute.setToggleState (state->muted, juce::dontSendNotification);
            }
    }

    resized();
    reconnectCCBindings();
}

// Points the volume and pan bindings at the rebuilt strips by target id. Bindings of other types
// are left untouched.
void MixerPanel::reconnectCCBindings()
{
    if (bindingManager == nullptr)
        return;
    for (auto& binding : bindingManager->getBindings())
    {
        if (binding.targetType != "volume" && binding.targetType != "pan")
            continue;
        bool reached = false;
        // The first live strip with the matching id decides the result; if its reconnect fails, no
        // later strip is tried and the callback is cleared.
        for (auto& strip : strips)
            if (strip->getTrack() != nullptr && strip->getChannel() >= 0 && strip->getTargetId() == binding.targetId)
            {
                reached = strip->reconnectCCBinding (binding);
                break;
            }
        if (! reached)
            binding.callback = nullptr;   // no live strip: a controller moved now does nothing
    }
}

// Returns null for a channel that shows a placeholder. The pointer is good until the next rebuild.
ChannelStrip* MixerPanel::getStripForChannel (int channel) const noexcept
{
    for (auto& strip : strips)
        if (strip->getChannel() == channel)
            return strip.get();
    return nullptr;
}

std::vector<juce::Component*> MixerPanel::getColumns() const { return columns; }

void MixerPanel::channelCountClicked()
{
    auto* mixer = dynamic_cast<MixerNode*> (mixerNode);
    if (mixer == nullptr)
        return;
    // Switches between two sizes: 8 becomes 16, and any other count becomes 8.
    const int newCount = mixer->getChannelCount() == 8 ? 16 : 8;
    // Growing moves the bus-return inputs up with the channels, so no bus return becomes a channel.
    if (newCount == MixerNode::maxChannels && project != nullptr)
        project->growMixerChannels (mixer);
    else
        mixer->setChannelCount (newCount);
    channelCountButton.setButtonText (juce::String (newCount) + "ch");
    if (onChannelCountChanged)
        onChannelCountChanged (newCount);
    // Runs after the callback, so a listener hears the new count while the old columns still
    // stand.
    refresh();
}

// Solo is exclusive. With channel 2 soloed, clicking 5 moves the solo to 5, and clicking 5 again
// sets soloChannel to -1, which clears it.
void MixerPanel::handleSoloToggle (ChannelStrip* strip)
{
    auto* mixer = dynamic_cast<MixerNode*> (mixerNode);
    if (strip == nullptr || mixer == nullptr)
        return;
    soloChannel = strip->getChannel() == soloChannel ? -1 : strip->getChannel();
    for (auto& s : strips)
    {
        const bool soloed = soloChannel >= 0 && s->getChannel() == soloChannel;
        if (s->getChannel() >= 0)
            mixer->setChannelSolo (s->getChannel(), soloed);
        // Set silently, so updating the other buttons does not send a click back into this method.
        s->getSoloButton().setToggleState (soloed, juce::dontSendNotification);
    }
    // Each strip writes into the channel plug-in of the source it was built from.
    for (auto& s : strips)
        if (auto* channels = s->getChannelPlugin(); channels != nullptr && s->getChannel() >= 0)
        {
            // Copies what the loop above wrote into the mixer node, so that loop has to finish
            // first.
            channels->slots[(size_t) ChannelStrip::slotOf (s->getChannel())].soloed = mixer->getChannelState (s->getChannel()).soloed;
            channels->anySoloed = soloChannel >= 0;
        }
}

//==============================================================================
void MixerPanel::setSpectrumVisible (bool visible)
{
    // Spectrum and mastering share the area on the right, so showing one hides the other. The flag
    // is set first, and the nested call passes false, which takes the hiding branch and does not
    // call back here.
    spectrumVisible = visible;
    for (auto& strip : strips)
        strip->setSpectrumEnabled (visible);
    if (visible)
    {
        UiFrameClock::getInstance().setListenerRate (this, 60);
        if (masteringVisible)
        {
            masteringButton.setToggleState (false, juce::dontSendNotification);
            setMasteringVisible (false);
        }
    }
    else
    {
        UiFrameClock::getInstance().setListenerRate (this, 30);
        // Clears the last frame, so old bands are not drawn when the spectrum is shown again.
        merged.fill (0.0f);
        mergedPeaks.fill (0.0f);
    }
    spectrumButton.setToggleState (visible, juce::dontSendNotification);
    resized();
    repaint();
}

void MixerPanel::setMasteringVisible (bool visible)
{
    masteringVisible = visible;
    if (visible)
    {
        // Must stay ahead of the getMasteringPlugin lookup below, which depends on the project's
        // mastering set-up.
        if (project != nullptr)
            project->ensureMasterTrack();
        if (masteringPanel == nullptr)
            masteringPanel = std::make_unique<MasteringChainPanel>();
        masteringPanel->onMasteringEdited = [this] (bool now) { if (onMixerEdited) onMixerEdited (now); };
        addAndMakeVisible (*masteringPanel);
        if (project != nullptr)
            masteringPanel->setPlugin (dynamic_cast<MasteringChainPlugin*> (project->getMasteringPlugin()));
        if (spectrumVisible)
        {
            spectrumButton.setToggleState (false, juce::dontSendNotification);
            setSpectrumVisible (false);
        }
    }
    else if (masteringPanel != nullptr)
    {
        // The panel is deleted on hiding and built anew on showing, so nothing stored only in it
        // survives. It lets go of the plug-in before it is removed.
        masteringPanel->setPlugin (nullptr);
        removeChildComponent (masteringPanel.get());
        masteringPanel.reset();
    }
    masteringButton.setToggleState (visible, juce::dontSendNotification);
    resized();
    repaint();
}

//==============================================================================
float MixerPanel::stepBusLevel (float level, float target) noexcept
{
    // Moves 17% of the remaining distance per tick: from 0 towards 1 it reaches 0.17, then about
    // 0.31. Snapping small values to zero gives a fade an end, which lets uiFrameTick stop
    // repainting.
    level += (target - level) * 0.17f;
    return level < 0.005f ? 0.0f : level;
}

void MixerPanel::updateBusReturnMeters()
{
    for (int bus = 0; bus < 2; ++bus)
    {
        auto& r = busReturns[(size_t) bus];
        engine::LevelMeasurer* wanted = nullptr;
        if (project != nullptr)
            if (auto* track = project->getBusReturnTrack (bus))
                if (auto* meterPlugin = track->getLevelMeterPlugin())
                    wanted = &meterPlugin->measurer;
        // Compared on each tick, so a bus track that appears, changes or goes away is followed
        // without a refresh. The client leaves the old measurer before it joins the new one.
        if (wanted != r.measurer.get())
        {
            if (auto* old = r.measurer.get())
                old->removeClient (r.client);
            r.client.reset();
            r.measurer = wanted;
            if (wanted != nullptr)
                wanted->addClient (r.client);
        }
        // Takes the louder of the two channels. With no measurer the target stays at zero and the
        // bar fades out.
        float target = 0.0f;
        if (r.measurer != nullptr)
            target = juce::jmax (dbToLinearAboveFloor (r.client.getAndClearAudioLevel (0).dB),
                                 dbToLinearAboveFloor (r.client.getAndClearAudioLevel (1).dB));
        r.displayLevel = stepBusLevel (r.displayLevel, target);
    }
}

void MixerPanel::uiFrameTick()
{
    updateBusReturnMeters();

    // The merged arrays start from zero on each tick and take the loudest strip per band: bands of
    // 0.2 and 0.6 give 0.6, not their sum.
    merged.fill (0.0f);
    mergedPeaks.fill (0.0f);
    bool active = false;
    for (auto& strip : strips)
    {
        const auto& bands = strip->getSpectrum().getBands();
        const auto& peaks = strip->getSpectrum().getPeaks();
        for (size_t i = 0; i < merged.size(); ++i)
        {
            merged[i] = juce::jmax (merged[i], bands[i]);
            mergedPeaks[i] = juce::jmax (mergedPeaks[i], peaks[i]);
            active = active || bands[i] > 0.001f;
        }
    }
    // An idle mixer is not repainted: it takes a band above 0.001 or a bus level above zero.
    drawsMovingLevels = active || busReturns[0].displayLevel > 0.0f || busReturns[1].displayLevel > 0.0f;
    if (drawsMovingLevels)
        repaint();
}

//==============================================================================
juce::Rectangle<int> MixerPanel::inPanel (const juce::Component& c) const
{
    // Child bounds are relative to the container, which scrolls inside the viewport, so they need
    // converting before the panel can draw next to them.
    return getLocalArea (&container, c.getBounds());
}

void MixerPanel::paint (juce::Graphics& g)
{
    g.fillAll (LF::getBackgroundColour());
    g.setColour (LF::getSurfaceColour());
    g.fillRect (0, 0, getWidth(), headerHeight);
    g.setColour (LF::getTextColour());
    g.setFont (LF::getInterStatic (14.0f, ZarpoLookAndFeel::FontWeight::Bold));
    g.drawText ("Mixer", 12, 0, 100, headerHeight, juce::Justification::centredLeft);

    // Placeholders are plain components that draw nothing, so the panel draws their outlines
    // behind them.
    for (auto& placeholder : placeholders)
    {
        const auto area = inPanel (*placeholder).toFloat().reduced (2.0f);
        g.setColour (LF::getSurfaceColour().withAlpha (0.3f));
        g.fillRoundedRectangle (area, 4.0f);
        g.setColour (LF::getDimTextColour().withAlpha (0.3f));
        g.drawRoundedRectangle (area, 4.0f, 1.0f);
    }

    for (auto& r : busReturns)
    {
        // After clearColumns the faders have no parent, and their bounds could not be converted
        // through the container.
        if (! r.fader.isVisible() || r.fader.getParentComponent() == nullptr)
            continue;
        const auto f = inPanel (r.fader).toFloat();
        const juce::Rectangle<float> bar (f.getX() - 6.0f, f.getY(), 4.0f, f.getHeight());
        g.setColour (LF::getSurfaceColour().darker (0.2f));
        g.fillRoundedRectangle (bar, 1.5f);
        if (r.displayLevel > 0.001f)
        {
            // Maps -60..0 dB to 0..1. A level of 0.1 is -20 dB, which gives 0.67 and the accent
            // colour; yellow starts above -18 dB and red above -6 dB. The check before this keeps
            // zero away from the logarithm.
            const float fraction = juce::jlimit (0.0f, 1.0f, (20.0f * std::log10 (r.displayLevel) + 60.0f) / 60.0f);
            const float height = bar.getHeight() * fraction;
            if (height > 0.5f)
            {
                g.setColour (fraction > 0.9f ? LF::getMeterRed() : fraction > 0.7f ? LF::getMeterYellow() : LF::getAccentColour());
                g.fillRoundedRectangle (bar.withTop (bar.getBottom() - height), 1.5f);
            }
        }
    }

    if (spectrumVisible && ! masteringVisible)
    {
        // The margins take 12 pixels, so the spectrum is drawn only when more than 50 remain.
        const int rightWidth = getWidth() - viewport.getRight();
        if (rightWidth > 62)
            paintMergedSpectrum (g, juce::Rectangle<float> ((float) viewport.getRight() + 6.0f, (float) headerHeight + 6.0f,
                                                            (float) rightWidth - 12.0f, (float) (getHeight() - headerHeight) - 12.0f),
                                 merged, mergedPeaks);
    }
}

void MixerPanel::paintMergedSpectrum (juce::Graphics& g, juce::Rectangle<float> a,
                                      const std::array<float, StripSpectrum::numBands>& spectrum,
                                      const std::array<float, StripSpectrum::numBands>& peaks)
{
    constexpr int numBands = StripSpectrum::numBands;
    g.setColour (LF::getSurfaceColour().darker (0.3f));
    g.fillRoundedRectangle (a, 4.0f);

    const juce::Rectangle<float> inner (a.getX(), a.getY() + 4.0f, a.getWidth() - 8.0f, a.getHeight() - 8.0f);
    // Limiting the label space to what exists, and the plot size to zero or more, keeps a tiny
    // area from giving negative sizes.
    const float labelWidth = juce::jmin (32.0f, inner.getWidth());
    const float labelHeight = juce::jmin (16.0f, inner.getHeight());
    const juce::Rectangle<float> plot (inner.getX() + labelWidth + 4.0f, inner.getY(),
                                       juce::jmax (0.0f, inner.getWidth() - labelWidth - 4.0f),
                                       juce::jmax (0.0f, inner.getHeight() - labelHeight));
    g.setColour (LF::getScopeBackground());
    g.fillRect (plot);

    // 0 dB is the top edge and -90 dB the bottom, so -45 dB falls halfway.
    auto yOfDb = [&plot] (float dB) { return plot.getBottom() - ((dB + 90.0f) / 90.0f) * plot.getHeight(); };
    // 450 is 18000 over 40, so the axis runs logarithmically from 40 Hz to 18 kHz; 1 kHz lands
    // about 53% across.
    auto xOfHz = [&plot] (float hz) { return plot.getX() + std::log (hz / 40.0f) / std::log (450.0f) * plot.getWidth(); };

    g.setColour (LF::getScopeGrid());
    for (int dB = -10; dB >= -80; dB -= 10)
        g.drawHorizontalLine ((int) yOfDb ((float) dB), plot.getX(), plot.getRight());
    for (float hz : { 100.0f, 200.0f, 500.0f, 1000.0f, 2000.0f, 5000.0f, 10000.0f })
        g.drawVerticalLine ((int) xOfHz (hz), plot.getY(), plot.getBottom());

    // Takes a band value as a plotted height of 0..1, not in decibels, and clamps it to stay
    // inside the plot.
    auto pointOf = [&plot] (int i, float value)
    {
        return juce::Point<float> (plot.getX() + ((float) i + 0.5f) / (float) numBands * plot.getWidth(),
                                   plot.getBottom() - juce::jlimit (0.0f, 1.0f, value) * plot.getHeight());
    };
    juce::Path curve;
    curve.startNewSubPath (plot.getBottomLeft());
    curve.lineTo (pointOf (0, spectrum[0]));
    for (int i = 1; i < numBands; ++i)
    {
        const auto previous = pointOf (i - 1, spectrum[(size_t) i - 1]);
        const auto current = pointOf (i, spectrum[(size_t) i]);
        // The previous point is the control point and the curve ends at the midpoint, which rounds
        // the corners; the line after the loop reaches the last band itself.
        curve.quadraticTo (previous, (previous + current) * 0.5f);
    }
    curve.lineTo (pointOf (numBands - 1, spectrum[(size_t) numBands - 1]));
    curve.lineTo (plot.getBottomRight());
    curve.closeSubPath();

    {
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (curve);
        g.setColour (LF::getScopeTrace().withAlpha (0.15f));
        g.fillRect (plot);
    }
    g.setColour (LF::getScopeTrace().withAlpha (0.6f));
    g.strokePath (curve, juce::PathStrokeType (1.5f));

    juce::Path peakLine;
    bool started = false;
    for (int i = 0; i < numBands; ++i)
    {
        // Bands without a peak are skipped, so the line runs straight across them to the next band
        // that has one.
        if (peaks[(size_t) i] < 0.001f)
            continue;
        const auto p = pointOf (i, peaks[(size_t) i]);
        if (started)
            peakLine.lineTo (p);
        else
            peakLine.startNewSubPath (p);
        started = true;
    }
    g.setColour (LF::getScopeTrace().withAlpha (0.7f));
    g.strokePath (peakLine, juce::PathStrokeType (1.0f));

    g.setColour (LF::getDimTextColour());
    g.setFont (LF::getInterStatic (9.0f));
    for (int dB = -10; dB >= -80; dB -= 10)
        g.drawText (juce::String (dB), juce::Rectangle<float> (a.getX() + 2.0f, yOfDb ((float) dB) - 6.0f, 30.0f, 12.0f),
                    juce::Justification::centredRight);
    const std::pair<float, const char*> labels[] = { { 50.0f, "50" }, { 100.0f, "100" }, { 200.0f, "200" }, { 500.0f, "500" },
                                                     { 1000.0f, "1k" }, { 2000.0f, "2k" }, { 5000.0f, "5k" }, { 10000.0f, "10k" } };
    for (const auto& [hz, text] : labels)
        g.drawText (text, juce::Rectangle<float> (xOfHz (hz) - 14.0f, plot.getBottom() + 2.0f, 28.0f, 14.0f),
                    juce::Justification::centred);
}

void MixerPanel::resized()
{
    const int header = juce::jmin (headerHeight, getHeight());
    auto headerArea = juce::Rectangle<int> (0, 0, getWidth(), header);
    // Each call cuts its slot from the right end of what is left, so the order of calls sets the
    // order on screen: channel count outermost, then mastering, then spectrum.
    auto place = [&headerArea, header] (juce::Button& button, int slotWidth)
    {
        const auto slot = headerArea.removeFromRight (slotWidth);
        button.setBounds (slot.getX() + 4, 3, juce::jmax (0, slotWidth - 8), juce::jmax (0, header - 6));
    };
    place (channelCountButton, 50);
    place (masteringButton, 76);
    place (spectrumButton, 72);

    const int n = (int) columns.size();
    // The 112 is 8 of margin, two bus returns of 50 each and 4 at the end, matching the positions
    // computed below.
    const int contentWidth = n * columnWidth + 112;
    const int bodyHeight = juce::jmax (0, getHeight() - header);
    int viewportWidth = getWidth();
    // Leaves at least 200 pixels to the side area: in a panel 1000 wide the row gets at most 800
    // and scrolls beyond that. A panel narrower than 200 gives a negative width, which the next
    // step raises to zero.
    if (spectrumVisible || masteringVisible)
        viewportWidth = juce::jmin (juce::jmax (n * columnWidth + 120, 160), getWidth() - 200);
    viewportWidth = juce::jmax (0, viewportWidth);
    viewport.setBounds (0, header, viewportWidth, bodyHeight);

    if (masteringPanel != nullptr && masteringVisible)
        masteringPanel->setBounds (juce::Rectangle<int> (viewportWidth, header, juce::jmax (0, getWidth() - viewportWidth), bodyHeight).reduced (2));

    // Asked only after the viewport has its bounds, since the visible height depends on them and
    // on the scroll bar.
    const int containerHeight = juce::jmax (0, viewport.getMaximumVisibleHeight());
    container.setSize (juce::jmax (contentWidth, viewportWidth), containerHeight > 0 ? containerHeight : bodyHeight);
    for (int i = 0; i < n; ++i)
        columns[(size_t) i]->setBounds (4 + columnWidth * i, 4, 72, juce::jmax (0, container.getHeight() - 8));

    const int f = 8 + columnWidth * n;
    const int h = juce::jmax (0, container.getHeight() - 8);
    const int lh = juce::jmin (18, h);
    // Label and mute take their height before the fader. With h at 30, the label gets 18, the mute
    // row 12, and the fader shrinks to nothing.
    const int mh = juce::jmin (24, h - lh);
    for (int bus = 0; bus < 2; ++bus)
    {
        auto& r = busReturns[(size_t) bus];
        const int x = f + 50 * bus;
        r.label.setBounds (x, 4, 50, lh);
        r.mute.setBounds (x + 4, lh + 6, 42, juce::jmax (0, mh - 4));
        r.fader.setBounds (x + 8, lh + mh + 8, 34, juce::jmax (0, h - lh - mh - 8));
    }
}

//==============================================================================
void MixerPanel::mouseMove (const juce::MouseEvent& e)
{
    // The top five pixels are the resize handle; mouseDown tests the same limit, so change both
    // together.
    setMouseCursor (e.y < 5 ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor);
}

void MixerPanel::mouseDown (const juce::MouseEvent& e)
{
    if (e.y >= 5)
        return;
    draggingHeight = true;
    dragStartHeight = getHeight();
    // Kept in screen coordinates, because local ones would shift as the panel is resized under the
    // mouse.
    dragStartScreenY = e.getScreenY();
}

void MixerPanel::mouseDrag (const juce::MouseEvent& e)
{
    if (! draggingHeight)
        return;
    // Dragging up makes the panel taller: from 300, moving up 40 pixels asks for 340, within the
    // limits. Only the wish is stored here; the parent is then told to lay out again.
    preferredHeight = juce::jlimit (minimumHeight, maximumHeight, dragStartHeight + (dragStartScreenY - e.getScreenY()));
    if (auto* parent = getParentComponent())
        parent->resized();
}

void MixerPanel::mouseUp (const juce::MouseEvent&) { draggingHeight = false; }
} // namespace zarpo
