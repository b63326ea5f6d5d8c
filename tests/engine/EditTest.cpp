/*
 * Exercises an edit's life from state to destruction. Several tests write the edit to XML, build a
 * second edit from it and compare the two through text and live objects, including damaged input
 * and a hosted plug-in whose binary is absent. Others follow ownership: deleted tracks, clips and
 * orphaned plug-ins stay alive while someone holds them and go only after the last reference is
 * dropped and a purge has run. The rest check that a setting avoids needless writes and that
 * moving a plug-in keeps list and tree in step.
 */
#include <gtest/gtest.h>

#include "engine/support/HeadlessEngine.h"

namespace zarpo::engine::testing
{
namespace
{
// Goes through real text rather than copying the tree, so every value is parsed back from a string
// as it would be from a file. The flush comes first because live values may not be in the tree
// yet. Returns null if the text cannot be parsed.
std::unique_ptr<Edit> reload (HeadlessEngine& h, Edit& edit)
{
    edit.flushState();
    const auto text = edit.state.toXmlString();
    auto xml = juce::parseXML (text);
    if (xml == nullptr)
        return {};
    return Edit::createFromState (*h.engine, juce::ValueTree::fromXml (*xml), {});
}

// The raw pointer is valid only while the edit keeps the track, as the reference returned by the
// lookup is dropped here.
AudioTrack* trackNamed (Edit& edit, const juce::String& name)
{
    return edit.findAudioTrackNamed (name).get();
}

// Counts each property write that the tree reports, which makes a redundant write visible.
struct TreeChangeCounter : juce::ValueTree::Listener
{
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++changes; }
    int changes = 0;
};
} // namespace

TEST (Edit, StateRoundTripKeepsEveryValueOfTheBuiltInTypes)
{
    HeadlessEngine h;
    auto& lead = h.track ({ AuxSendPlugin::xmlTypeName }, "Lead");
    auto& bus = h.track ({ AuxReturnPlugin::xmlTypeName }, "Bus");
    lead.setNodeId ("{node-lead}");
    lead.setMute (true);
    h.route (lead, bus);
    h.edit->tempoSequence.getTempo (0)->setBpm (97.0);

    struct Value
    {
        const char* name;
        AudioTrack* track;
        juce::String type, paramID;
        float value;
    };
    const Value values[] = {
        { "lead volume", &lead, VolumeAndPanPlugin::xmlTypeName, "volume", 0.5f },
        { "lead pan", &lead, VolumeAndPanPlugin::xmlTypeName, "pan", -0.3f },
        { "send level", &lead, AuxSendPlugin::xmlTypeName, "send level", -12.5f },
        { "bus volume", &bus, VolumeAndPanPlugin::xmlTypeName, "volume", 0.9f },
        { "bus pan", &bus, VolumeAndPanPlugin::xmlTypeName, "pan", 0.75f },
    };
    for (const auto& v : values)
        for (auto* p : v.track->pluginList)
            if (p->getPluginType() == v.type)
            {
                // Only the parameter is set here; the flush further down has to carry the value
                // into the state. The loop ends at the first plug-in of the type, the same one the
                // read-back below picks.
                p->getAutomatableParameterByID (v.paramID)->setParameter (v.value, juce::dontSendNotification);
                break;
            }
    h.first<AuxSendPlugin> (lead)->setBusNumber (3);
    h.first<AuxReturnPlugin> (bus)->setBusNumber (3);
    bus.getLevelMeterPlugin()->setEnabled (false);
    h.edit->getMasterVolumePlugin()->setVolumeDb (-3.0f);

    h.edit->flushState();
    const auto originalText = h.edit->state.toXmlString();
    auto loaded = reload (h, *h.edit);
    ASSERT_NE (loaded, nullptr);
    // The loaded edit is flushed as well, so both texts were written from live objects and any
    // value lost or altered on loading shows as a difference.
    loaded->flushState();
    EXPECT_EQ (loaded->state.toXmlString(), originalText);

    // Read back through the objects, not the tree.
    auto* loadedLead = trackNamed (*loaded, "Lead");
    auto* loadedBus = trackNamed (*loaded, "Bus");
    ASSERT_NE (loadedLead, nullptr);
    ASSERT_NE (loadedBus, nullptr);
    for (const auto& v : values)
    {
        SCOPED_TRACE (v.name);
        // The table points at the original tracks, so each entry is translated to its counterpart
        // in the loaded edit.
        auto* track = v.track == &lead ? loadedLead : loadedBus;
        AutomatableParameter* param = nullptr;
        for (auto* p : track->pluginList)
            if (p->getPluginType() == v.type && param == nullptr)
                param = p->getAutomatableParameterByID (v.paramID);
        ASSERT_NE (param, nullptr);
        EXPECT_FLOAT_EQ (param->getCurrentValue(), v.value);
    }
    EXPECT_TRUE (loadedLead->isMuted());
    // The route must lead to the new edit's own bus, and a track routed to another track names no
    // output device.
    EXPECT_EQ (loadedLead->getOutput().getDestinationTrack(), loadedBus);
    EXPECT_EQ (loadedLead->getOutput().getOutputDeviceID(), "");
    EXPECT_EQ (loaded->findAudioTrackForNode ("{node-lead}").get(), loadedLead);
    EXPECT_EQ (loadedLead->pluginList.findFirstOfType<AuxSendPlugin>()->busNumber.get(), 3);
    EXPECT_FALSE (loadedBus->getLevelMeterPlugin()->isEnabled());
    EXPECT_NEAR (loaded->getMasterVolumePlugin()->getVolumeDb(), -3.0f, 1.0e-4f);
    EXPECT_DOUBLE_EQ (loaded->tempoSequence.getBpm(), 97.0);
    EXPECT_TRUE (loaded->getTransport().endToEnd.get());

    // New ids never collide with loaded ones.
    auto* fresh = loaded->insertNewAudioTrack();
    EXPECT_NE (fresh->itemID, loadedLead->itemID);
    // The new id must lie above one that came from the file, so numbering has to continue after
    // the loaded ids.
    EXPECT_GT (fresh->itemID.raw, loadedBus->getVolumePlugin()->itemID.raw);
}

TEST (Edit, DamagedOrUnknownContentTakesDefaultsOrIsDropped)
{
    HeadlessEngine h;
    h.track ({}, "Lead");
    h.edit->flushState();
    // The damage is done to a copy, leaving the harness's own edit intact.
    auto tree = h.edit->state.createCopy();
    auto trackTree = tree.getChildWithProperty ("name", "Lead");
    ASSERT_TRUE (trackTree.isValid());
    auto volumeTree = trackTree.getChildWithProperty ("type", "volume");
    // Text that is no number falls back to the default of 0 dB, whereas the readable but excessive
    // pan of 7 is clamped to 1.
    volumeTree.setProperty ("volume", "abc", nullptr);
    volumeTree.setProperty ("pan", 7.0, nullptr);
    juce::ValueTree unknown ("PLUGIN");
    unknown.setProperty ("type", "zarpo_scribble", nullptr);
    trackTree.addChild (unknown, 0, nullptr);
    // No track has this id, so the route must end up without a destination.
    trackTree.setProperty ("output", "track:987654", nullptr);

    auto loaded = Edit::createFromState (*h.engine, tree, {});
    ASSERT_NE (loaded, nullptr);
    auto* lead = trackNamed (*loaded, "Lead");
    ASSERT_NE (lead, nullptr);
    // Volume and level meter remain; the unknown plug-in placed before them is gone.
    EXPECT_EQ (lead->pluginList.size(), 2);
    EXPECT_NEAR (lead->getVolumePlugin()->getVolumeDb(), 0.0f, 1.0e-4f);
    EXPECT_FLOAT_EQ (lead->getVolumePlugin()->getPan(), 1.0f);
    EXPECT_EQ (lead->getOutput().getDestinationTrack(), nullptr);
    // Just one warning is expected, for the unknown plug-in: the bad volume, pan and route are
    // repaired without one. Stopping on a mismatch also keeps the next line from reading an empty
    // log.
    ASSERT_EQ (h.countLog (EngineLogLevel::warn), 1);
    EXPECT_EQ (h.log.back().message, "Edit load: unknown plug-in type 'zarpo_scribble' on track 'Lead' dropped");

    juce::ValueTree notAnEdit ("ZarpoProject");
    EXPECT_EQ (Edit::createFromState (*h.engine, notAnEdit, {}), nullptr);
    EXPECT_EQ (Edit::createFromState (*h.engine, {}, {}), nullptr);
}

TEST (Edit, HostedPluginWithAMissingBinaryKeepsItsDescriptionAndState)
{
    HeadlessEngine h;
    auto& t = h.track ({}, "Synth");
    juce::PluginDescription description;
    description.name = "Ghost";
    description.pluginFormatName = "VST3";
    description.fileOrIdentifier = "/nonexistent/Ghost.vst3";
    description.uniqueId = 1234;
    description.isInstrument = true;
    auto plugin = h.edit->getPluginCache().createNewPlugin (ExternalPlugin::xmlTypeName, description);
    ASSERT_NE (plugin, nullptr);
    // Written straight into the tree, since no instance exists that could produce it.
    plugin->state.setProperty ("state", "AAECAwQ=", nullptr);
    t.pluginList.insertPlugin (plugin, 0);
    const auto identifier = description.createIdentifierString();

    auto once = reload (h, *h.edit);
    ASSERT_NE (once, nullptr);
    // The second round trip matters: this time the saving edit was itself loaded without the
    // binary, so its flush must not replace the stored state with an empty one.
    auto twice = reload (h, *once);
    ASSERT_NE (twice, nullptr);
    auto hosted = trackNamed (*twice, "Synth")->pluginList.findFirstOfType<ExternalPlugin>();
    ASSERT_NE (hosted, nullptr);
    EXPECT_EQ (hosted->getIdentifierString(), identifier);
    EXPECT_EQ (hosted->getName(), "Ghost");
    EXPECT_TRUE (hosted->isSynth());
    EXPECT_EQ (hosted->state.getProperty ("state").toString(), "AAECAwQ=");
    EXPECT_EQ (hosted->getAudioPluginInstance(), nullptr);
    EXPECT_TRUE (hosted->getLoadError().isNotEmpty());
}

TEST (Setting, WritesAMissingValueOnceAndNeverRewritesTheSameValue)
{
    juce::ValueTree tree ("PLUGIN");
    TreeChangeCounter counter;
    tree.addListener (&counter);
    Setting<int> setting;
    // Referring only supplies a default; the tree stays untouched.
    setting.refer (tree, "busNum", 0);
    EXPECT_FALSE (tree.hasProperty ("busNum"));

    // The value equals the default, but the property is missing, so it is written once and
    // counted.
    setting.setValue (0);
    EXPECT_TRUE (tree.hasProperty ("busNum"));
    EXPECT_EQ (counter.changes, 1);
    setting.setValue (0);
    EXPECT_EQ (counter.changes, 1);
    setting.setValue (6);
    setting.setValue (6);
    EXPECT_EQ (counter.changes, 2);
    EXPECT_EQ (setting.get(), 6);

    Setting<juce::String> text;
    text.refer (tree, "mode", "lowpass");
    EXPECT_EQ (text.get(), "lowpass");
    text.setValue ("lowpass");
    text.setValue ("lowpass");
    // The counter is shared with the integer setting: two changes from there plus one for the
    // first write of the text.
    EXPECT_EQ (counter.changes, 3);
    // The counter is destroyed before the tree, so it has to be detached first.
    tree.removeListener (&counter);
}

TEST (Edit, SavesToAFileAndLoadsItBack)
{
    HeadlessEngine h;
    h.track ({ AuxSendPlugin::xmlTypeName }, "Lead").getVolumePlugin()->setVolumeDb (-9.0f);
    const auto file = h.edit->getFile();
    ASSERT_TRUE (h.edit->saveToFile (file));
    auto loaded = Edit::loadFromFile (*h.engine, file, {});
    ASSERT_NE (loaded, nullptr);
    EXPECT_NEAR (trackNamed (*loaded, "Lead")->getVolumePlugin()->getVolumeDb(), -9.0f, 1.0e-3f);
    EXPECT_EQ (loaded->getFile(), file);
    EXPECT_EQ (Edit::loadFromFile (*h.engine, file.getSiblingFile ("missing.zarpoedit"), {}), nullptr);
}

TEST (Edit, DeletedTrackIsGoneAtOnceButLivesThroughTheGracePeriod)
{
    HeadlessEngine h;
    auto& a = h.track ({ TestSource::xmlTypeName }, "A");
    auto& b = h.track ({}, "B");
    h.route (a, b);
    // Our own reference keeps the track inspectable after the edit has let go of it.
    AudioTrack::Ptr held (&b);
    h.run (2);
    h.edit->deleteTrack (&b);
    EXPECT_EQ (h.edit->getNumAudioTracks(), 1);
    EXPECT_EQ (h.edit->findAudioTrackNamed ("B"), nullptr);
    EXPECT_EQ (a.getOutput().getDestinationTrack(), nullptr);
    EXPECT_FALSE (held->isInEdit());
    // A weak reference turns null only when the meter is really destroyed, which makes the end of
    // the track's life observable.
    juce::WeakReference<LevelMeasurer> meter (&held->getLevelMeterPlugin()->measurer);
    // Playing on after the deletion lets a plan without the track take over from the one that
    // still held it.
    h.run (2);
    h.edit->purgeGraveyard (true);
    EXPECT_EQ (held->getReferenceCount(), 2);   // ours and the graveyard's: no plan holds it now
    EXPECT_NE (held->getVolumePlugin(), nullptr);

    held = nullptr;
    // Two purges are needed: the graveyard gives up the track, then the cache gives up plug-ins
    // nobody else uses.
    h.edit->purgeGraveyard (true);
    h.edit->getPluginCache().purgeUnused (true);
    EXPECT_EQ (meter.get(), nullptr);
}

TEST (Edit, PluginsAndTracksOutliveTheirEditAsOrphans)
{
    HeadlessEngine h;
    auto& t = h.track ({ TestSource::xmlTypeName }, "A");
    Plugin::Ptr plugin (t.pluginList[0]);
    AudioTrack::Ptr track (&t);
    LevelMeasurer::Client client;
    t.getLevelMeterPlugin()->measurer.addClient (client);
    juce::WeakReference<LevelMeasurer> meter (&t.getLevelMeterPlugin()->measurer);
    h.run (2);

    // From here on only our references and the engine's list of orphans keep the objects, and
    // their links back to the edit and track must read as null.
    h.edit.reset();
    EXPECT_EQ (plugin->getEdit(), nullptr);
    EXPECT_EQ (plugin->getOwnerTrack(), nullptr);
    EXPECT_EQ (track->getEdit(), nullptr);
    ASSERT_NE (meter.get(), nullptr);
    meter->removeClient (client);   // a late detach finds a live object
    // Nothing is asserted: the call only has to return on a track that has no edit.
    track->injectLiveMidiMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 1));
    plugin = nullptr;
    track = nullptr;
    h.engine->purgeOrphans (true);
    EXPECT_EQ (meter.get(), nullptr);
}

TEST (PluginList, InsertingMovesAPluginAndItsStateBetweenTracks)
{
    HeadlessEngine h;
    auto& a = h.track ({ TestMidi::xmlTypeName }, "A");
    auto& b = h.track ({}, "B");
    Plugin::Ptr midi (a.pluginList[0]);
    // Index 1 lies between B's volume and level meter. Inserting also takes the plug-in out of A,
    // which drops back to its two standard ones.
    b.pluginList.insertPlugin (midi, 1);
    EXPECT_EQ (a.pluginList.size(), 2);
    EXPECT_EQ (b.pluginList.indexOf (midi.get()), 1);
    EXPECT_EQ (midi->getOwnerTrack(), &b);
    EXPECT_EQ (midi->state.getParent(), b.state);
    // The order in the tree has to follow the list, or a reload would bring the plug-ins back in
    // another order.
    EXPECT_EQ (b.state.indexOf (midi->state), b.state.indexOf (b.pluginList[2]->state) - 1);

    b.pluginList.insertPlugin (midi, 99);   // clamped to the end
    // Moving within the same track does not duplicate: the list still holds three, with the
    // plug-in now last.
    EXPECT_EQ (b.pluginList.indexOf (midi.get()), 2);
    midi->removeFromParent();
    EXPECT_EQ (b.pluginList.size(), 2);
    EXPECT_EQ (midi->getOwnerTrack(), nullptr);
    EXPECT_FALSE (midi->state.getParent().isValid());

    // The master volume stays the edit's: a track cannot take it (it would run twice per block).
    b.pluginList.insertPlugin (h.edit->getMasterVolumePlugin(), 0);
    EXPECT_EQ (b.pluginList.size(), 2);
    EXPECT_EQ (h.edit->getMasterVolumePlugin()->getOwnerTrack(), nullptr);
    EXPECT_TRUE (h.edit->getMasterVolumePlugin()->state.getParent().hasType ("MASTERVOLUME"));
}
} // namespace zarpo::engine::testing

namespace zarpo::engine::testing
{
TEST (MidiClip, HoldsMergedEventsRelativeToItsStartUntilRemoved)
{
    HeadlessEngine h;
    auto& t = h.track ({}, "Keys");
    EXPECT_EQ (t.insertMIDIClip ("_zarpo_export", { 1.0, 1.0 }), nullptr);   // empty range
    auto* clip = t.insertMIDIClip ("_zarpo_export", { 1.0, 5.0 });
    ASSERT_NE (clip, nullptr);
    juce::MidiMessageSequence events;
    events.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 1.5);
    events.addEvent (juce::MidiMessage::noteOff (1, 60), 2.0);
    clip->mergeInMidiSequence (events);
    ASSERT_EQ (clip->getSequence().getNumEvents(), 2);
    // Times passed in are absolute and stored from the clip's start: 1.5 - 1.0 = 0.5.
    EXPECT_DOUBLE_EQ (clip->getSequence().getEventTime (0), 0.5);
    // The merge must also pair each note-on with its note-off.
    EXPECT_NE (clip->getSequence().getEventPointer (0)->noteOffObject, nullptr);

    Clip::Ptr held (clip);
    for (auto* c : t.getClips())
        if (c->getName() == "_zarpo_export")
            c->removeFromParent();
    EXPECT_TRUE (t.getClips().isEmpty());
    EXPECT_EQ (held->getTrack(), nullptr);
    h.edit->purgeGraveyard (true);
    EXPECT_EQ (held->getReferenceCount(), 2);   // ours and the grace period's
    held = nullptr;
    h.edit->purgeGraveyard (true);
}
} // namespace zarpo::engine::testing
