/*
 * Draws a mixer as a box with an input port per channel, two bus returns and two outputs, and
 * keeps a smoothed level bar for every connected channel. updateVisualState does the moving part:
 * it matches the meter list to the channel count, attaches each meter's client to the measurer
 * that resolveCurrentMeasurer finds, and eases level and peak towards the readings. paintMoving
 * draws the bars from those values, while paintNode draws the fixed labels. The measurers belong
 * to tracks that can vanish, so a stored pointer is looked up with measurerExists before it is
 * used.
 */
#include "ui/canvas/MixerNodeComponent.h"

#include "composition/MixerNode.h"
#include "core/ZarpoProject.h"
#include "engine/AudioTrack.h"
#include "engine/Edit.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/widgets/LevelMeter.h"

#include <algorithm>
#include <cmath>

namespace zarpo
{
using LF = ZarpoLookAndFeel;

MixerNodeComponent::MixerNodeComponent (MixerNode* mixerToShow, ZarpoProject* projectToUse)
    : NodeComponent (mixerToShow), mixer (mixerToShow), project (projectToUse)
{
    applySize();
    rebuildMeters();
}

MixerNodeComponent::~MixerNodeComponent()
{
    detachAllMeters();
}

int MixerNodeComponent::getChannelCount() const noexcept
{
    return mixer != nullptr ? mixer->getChannelCount() : 8;
}

void MixerNodeComponent::applySize()
{
    // Sixteen pixels per channel plus four more rows, with a floor of 100: 8 channels give (8 + 4)
    // * 16 = 192, while 2 channels give 96 and are raised to 100.
    setSize (120, std::max (100, (getChannelCount() + 4) * 16));
}

juce::Colour MixerNodeComponent::getNodeColour() const
{
    return LF::getNodeColour (5);
}

// Ports 0 to n - 1 are the channels down the left edge; n and n + 1 are the bus returns at the
// bottom. A return's number therefore changes with the channel count.
juce::Point<float> MixerNodeComponent::getInputPortPosition (int port) const
{
    const int n = getChannelCount();
    const float w = (float) getWidth(), h = (float) getHeight();
    if (port == n)
        return { 0.35f * w, h - 6.0f };
    if (port == n + 1)
        return { 0.8f * w, h - 6.0f };
    // Spreads the channels evenly between 28 and h - 24, with a gap at both ends. With 8 channels
    // and a height of 192, port 0 sits at 28 + 140 * 1 / 9, about 43.6, and port 7 at about 152.4.
    return { 6.0f, 28.0f + (h - 52.0f) * (float) (port + 1) / (float) (n + 1) };
}

juce::Point<float> MixerNodeComponent::getOutputPortPosition (int port) const
{
    const float w = (float) getWidth(), h = (float) getHeight();
    return { (port == 1 ? 0.6f : 0.15f) * w, h - 6.0f };
}

juce::Colour MixerNodeComponent::getInputPortRingColour (int port) const
{
    return port < getChannelCount() ? LF::getAudioSignalColour() : LF::getMinimapAccent();
}

juce::Colour MixerNodeComponent::getOutputPortRingColour (int) const
{
    return LF::getMinimapAccent();
}

//==============================================================================
void MixerNodeComponent::updatePortCount()
{
    applySize();
    rebuildMeters();
    repaint();
}

void MixerNodeComponent::rebuildMeters()
{
    // Clients have to leave their measurers before clear() destroys them with their meters.
    detachAllMeters();
    meters.clear();
    for (int i = 0; i < getChannelCount(); ++i)
        meters.push_back (std::make_unique<ChannelMeter>());
}

// Compares addresses only and never reads through the argument, so it can be asked about a
// measurer whose track is already gone. Without an edit the answer is false.
bool MixerNodeComponent::measurerExists (const engine::LevelMeasurer* measurer) const
{
    if (measurer == nullptr || project == nullptr || project->getEdit() == nullptr)
        return false;
    for (auto* track : project->getEdit()->getAudioTracks())
        if (auto* meter = track->getLevelMeterPlugin(); meter != nullptr && &meter->measurer == measurer)
            return true;
    return false;
}

void MixerNodeComponent::detachAllMeters()
{
    for (auto& m : meters)
    {
        if (m->attached == nullptr)
            continue;
        // A measurer that went away with its track is only forgotten, never touched.
        if (measurerExists (m->attached))
            m->attached->removeClient (m->client);
        m->attached = nullptr;
    }
}

engine::LevelMeasurer* MixerNodeComponent::resolveCurrentMeasurer (int channel) const
{
    if (node == nullptr || project == nullptr)
        return nullptr;
    for (auto& connection : node->getInputs())
    {
        // The first connection on the channel decides: if its source has no track or no meter, the
        // result is null and later connections to the same channel are not tried.
        if (connection.targetPort != channel)
            continue;
        auto* source = project->findNodeById (connection.sourceId);
        auto* track = source != nullptr ? project->findTrackForNode (source) : nullptr;
        auto* meter = track != nullptr ? track->getLevelMeterPlugin() : nullptr;
        return meter != nullptr ? &meter->measurer : nullptr;
    }
    return nullptr;
}

void MixerNodeComponent::updateVisualState()
{
    if (node == nullptr || project == nullptr)
        return;
    if ((int) meters.size() != getChannelCount())
        rebuildMeters();

    for (size_t j = 0; j < meters.size(); ++j)
    {
        auto& m = *meters[j];
        auto* wanted = resolveCurrentMeasurer ((int) j);
        if (wanted == m.attached)
            continue;
        // The old attachment may have died with its track since the last call, so it is looked up
        // before the client is taken off it.
        if (m.attached != nullptr && measurerExists (m.attached))
            m.attached->removeClient (m.client);
        m.attached = wanted;
        if (wanted != nullptr)
            wanted->addClient (m.client);
    }

    const float dt = lastFrameSeconds;
    // Raising to 60 * dt makes the easing independent of the frame rate. At 60 frames a second a
    // step closes 0.3 of the gap; at 30 it closes 1 - 0.49 = 0.51, the same as two steps at 60.
    const float attack = 1.0f - std::pow (0.7f, 60.0f * dt);
    const float decay = std::pow (0.93f, 60.0f * dt);
    bool live = false;
    for (auto& mp : meters)
    {
        auto& m = *mp;
        float target = 0.0f;
        if (m.attached != nullptr)
            for (int ch = 0; ch < 2; ++ch)
            {
                const auto reading = m.client.getAndClearAudioLevel (ch).dB;
                // Decibels to linear gain, 10^(dB / 20): -20 dB becomes 0.1. Readings at or below
                // -100 dB count as silence. The louder of the two channels sets the target.
                const float gain = reading > -100.0f ? std::pow (10.0f, reading * 0.05f) : 0.0f;
                target = std::max (target, LevelMeter::linearToMeterPos (gain));
            }
        m.level += attack * (target - m.level);
        // The peak jumps up with the level at once and then shrinks by the decay factor until the
        // level passes it again.
        if (m.level > m.peak)
            m.peak = m.level;
        else
            m.peak *= decay;
        live = live || m.level > 0.01f || m.peak > 0.01f;
    }
    // Only the bars move; a last repaint shows them settled.
    if (live || metersLive)
    {
        collectConnectedPorts();
        repaintArea (barsArea (getContentArea()));
    }
    metersLive = live;
}

void MixerNodeComponent::collectConnectedPorts()
{
    connectedPorts.clear();
    if (node == nullptr)
        return;
    const int n = getChannelCount();
    for (auto& c : node->getInputs())
        if (c.targetPort >= 0 && c.targetPort < n)
            connectedPorts.push_back (c.targetPort);
    std::sort (connectedPorts.begin(), connectedPorts.end());
}

juce::Rectangle<float> MixerNodeComponent::barsArea (juce::Rectangle<float> r) const
{
    if (connectedPorts.empty())
        return {};
    const float top = r.getY() + std::min (2.0f, r.getHeight());
    const float barHeight = std::min (60.0f, r.getHeight() - std::min (2.0f, r.getHeight()) - 28.0f);
    // Each bar is 6 wide with a gap of 3, and no gap follows the last: three bars need 9 * 3 - 3 =
    // 24. The group is centred in the content, and 28 pixels below it stay free for the labels.
    const float needed = 9.0f * (float) connectedPorts.size() - 3.0f;
    const float g6 = std::max (6.0f, needed);
    const float firstX = r.getX() + (r.getWidth() - g6) / 2.0f + (g6 - needed) / 2.0f;
    return { firstX, top, needed, std::max (0.0f, barHeight) };
}

std::optional<juce::uint64> MixerNodeComponent::getContentDigest()
{
    // The levels are left out on purpose of scope: they belong to paintMoving, so a moving bar
    // does not alter this digest.
    BoxPicture::Digest d;
    d.add (node != nullptr).add (getChannelCount());
    if (node != nullptr)
        for (auto& c : node->getInputs())
            d.add (c.targetPort);
    d.add (LF::getMinimapAccent());
    return d.get();
}

void MixerNodeComponent::paintNode (juce::Graphics& g, juce::Rectangle<float> r)
{
    if (node == nullptr)
        return;
    bool anyConnected = false;
    for (auto& c : node->getInputs())
        anyConnected = anyConnected || (c.targetPort >= 0 && c.targetPort < getChannelCount());
    if (! anyConnected)
        return;

    g.setColour (LF::getMinimapAccent().withAlpha (0.8f));
    g.setFont (LF::getInterStatic (9.0f, LF::FontWeight::Regular));
    const float labelTop = r.getY() + r.getHeight() - 22.0f;
    const struct { const char* text; float x; } labels[] { { "1\xe2\x86\x91", 0.05f }, { "1\xe2\x86\x93", 0.25f }, { "2\xe2\x86\x91", 0.5f }, { "2\xe2\x86\x93", 0.7f } };
    for (auto& l : labels)
        g.drawText (juce::String::fromUTF8 (l.text), juce::Rectangle<float> (l.x * r.getWidth(), labelTop, 0.2f * r.getWidth(), 12.0f),
                    juce::Justification::centred, true);
}

void MixerNodeComponent::paintMoving (juce::Graphics& g, juce::Rectangle<float> r)
{
    if (node == nullptr)
        return;
    collectConnectedPorts();
    const auto bars = barsArea (r);
    if (bars.isEmpty() && connectedPorts.empty())
        return;
    const float top = bars.getY(), barHeight = bars.getHeight();
    for (size_t i = 0; i < connectedPorts.size(); ++i)
    {
        const float x = bars.getX() + 9.0f * (float) i;
        g.setColour (LF::getMeterBackground());
        g.fillRoundedRectangle (x, top, 6.0f, barHeight, 1.5f);
        // The meters can lag behind the channel count until updateVisualState rebuilds them; such
        // a channel gets only its empty background.
        if (connectedPorts[i] >= (int) meters.size())
            continue;
        const auto& m = *meters[(size_t) connectedPorts[i]];
        const float fill = juce::jlimit (0.0f, 1.0f, m.level) * barHeight;
        if (fill > 0.5f)
        {
            g.setColour (m.level < 0.7f ? LF::getMeterGreen() : m.level < 0.9f ? LF::getMeterYellow() : LF::getMeterRed());
            g.fillRoundedRectangle (x, top + barHeight - fill, 6.0f, fill, 1.5f);
        }
        if (m.peak > 0.02f)
        {
            g.setColour (m.peak > 0.9f ? LF::getMeterRed() : LF::getMeterPeak());
            g.fillRect (x, top + barHeight - juce::jlimit (0.0f, 1.0f, m.peak) * barHeight, 6.0f, 1.5f);
        }
    }
}
} // namespace zarpo
