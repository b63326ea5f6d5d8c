/*
 * Routes a track either to the default wave output or into another track. The destination is held
 * twice, as an atomic pointer for other threads and as "default" or "track:" plus an id in the
 * track's state. Setters update the pointer first and derive the text from it; resolveFromState
 * goes the other way.
 */
#include "engine/TrackOutput.h"

#include "engine/AudioTrack.h"
#include "engine/DeviceManager.h"
#include "engine/Edit.h"
#include "engine/Engine.h"

namespace zarpo::engine
{
namespace
{
const juce::Identifier outputProperty ("output");
// Made once, so handing the name out only shares it: the clock thread asks on a track's first notes.
const juce::String defaultDeviceID ("default");
}

TrackOutput::TrackOutput (AudioTrack& t) : owner (t) {}

void TrackOutput::setOutputToDefaultDevice (bool)
{
    setOutputToTrack (nullptr);
}

void TrackOutput::setOutputToTrack (AudioTrack* track)
{
    if (track == &owner)
        track = nullptr;
    // The exchange yields the old destination, so the edit is marked as changed only for a real
    // change, while the state text is brought into line either way.
    const bool differs = destination.exchange (track) != track;
    writeState();
    if (differs)
        if (auto* edit = owner.getEdit())
            edit->markStructureChanged();
}

juce::String TrackOutput::getOutputDeviceID() const
{
    if (getDestinationTrack() != nullptr)
        return {};
    if (auto* edit = owner.getEdit())
    {
        const auto id = edit->engine.getDeviceManager().getDefaultWaveOutDeviceID();
        return id.isNotEmpty() ? id : defaultDeviceID;
    }
    return defaultDeviceID;
}

void TrackOutput::resolveFromState()
{
    const auto text = owner.state.getProperty (outputProperty).toString();
    AudioTrack* target = nullptr;
    if (text.startsWith ("track:"))
        if (auto* edit = owner.getEdit())
            target = edit->findTrackForID (EditItemID::fromString (text.fromFirstOccurrenceOf ("track:", false, false)));
    destination.store (target == &owner ? nullptr : target);
    // An id that finds no track is overwritten with "default", which loses the stored routing, so
    // the destination tracks must exist before this runs.
    if (target == nullptr && text.startsWith ("track:"))
        owner.state.setProperty (outputProperty, "default", nullptr);
}

void TrackOutput::writeState()
{
    auto* target = getDestinationTrack();
    const juce::String text = target != nullptr ? "track:" + target->itemID.toString() : juce::String ("default");
    if (owner.state.getProperty (outputProperty).toString() != text)
        owner.state.setProperty (outputProperty, text, nullptr);
}
} // namespace zarpo::engine
