/*
 * Checks what reconnecting a project's nodes gives back: tracks, plug-ins, mixer slots,
 * modulation, clock and playback graph. ReloadProject offers two routes, a file saved and loaded
 * again or a state tree set back in place, and both end in reconnectNodesAfterLoad. The broad
 * tests fill a RichProject, turn it into text with dump before and after, and let sameDump name
 * the first line that differs; the narrow ones build a small project and look at the bound objects
 * directly. A reload replaces the nodes, so tests keep node ids across it and look the nodes up
 * again. LogMark and planVersion cover what the nodes don't show, namely log lines written and
 * playback plans compiled.
 */
#include "core/project/LoadReconnection.h"

#include "audio/GranularPlugin.h"
#include "audio/LinkAudioInputPlugin.h"
#include "audio/MixerChannelPlugin.h"
#include "audio/SlicerPlugin.h"
#include "audio/ZarpoPluginTypes.h"
#include "composition/AudioInputNode.h"
#include "composition/Generator.h"
#include "composition/Granular.h"
#include "composition/GroupNode.h"
#include "composition/LinkAudioInputNode.h"
#include "composition/MixerNode.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "composition/Slicer.h"
#include "composition/SongArrangement.h"
#include "composition/WaveClipLibrary.h"
#include "composition/Waveform.h"
#include "composition/transformers/Transformer.h"
#include "core/Logger.h"
#include "core/MidiCCBindingManager.h"
#include "core/UndoHistory.h"
#include "core/ZarpoProject.h"
#include "engine/DeviceManager.h"
#include "engine/Edit.h"
#include "engine/EditPlaybackContext.h"
#include "engine/Engine.h"
#include "engine/plugins/AuxSendPlugin.h"
#include "engine/plugins/BuiltInPluginTypes.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "engine/Renderer.h"
#include "modulation/AudioSidechainSource.h"
#include "modulation/EnvelopeFollowerSource.h"
#include "modulation/LFOSource.h"
#include "support/HandDrivenProject.h"
#include "support/InstalledPlugins.h"
#include "support/MessageLoop.h"
#include "support/ProgramLog.h"
#include "support/StandardErrorCapture.h"
#include "support/TempHome.h"
#include "support/TestPluginFormat.h"
#include "support/WaveFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace zarpo
{
namespace
{
/** Whether the program's log gained the text since the mark was made. */
struct LogMark
{
    // A negative count now is taken as a gain, so a check on the log passes when no count can be
    // had. Otherwise the count must have grown: marked at 2, a count of 3 is a gain and 2 is not.
    bool gained (const juce::String& text) const
    {
        const auto now = testing::programLogCount (text);
        return now < 0 || now > countAt (text);
    }
    // The first entry for a text wins, so marking the same text twice keeps the older count. A
    // text that was never marked starts from 0, and then any earlier occurrence in the log counts
    // as gained.
    int countAt (const juce::String& text) const
    {
        for (const auto& [t, n] : counts)
            if (t == text)
                return n;
        return 0;
    }
    // Call this before the step under test, because the count stored here is the one gained
    // compares with.
    void mark (const juce::String& text) { counts.push_back ({ text, testing::programLogCount (text) }); }
    std::vector<std::pair<juce::String, int>> counts;
};

// Builds the node from a state tree, the way a stored node is read, with nothing in it but its
// type and, for a transformer, the word that picks its kind. The caller owns the result until it
// is handed to addNode.
std::unique_ptr<CompositionNode> makeNode (CompositionNode::Type type, const juce::String& transformerWord = {})
{
    juce::ValueTree tree ("Node");
    tree.setProperty ("type", (int) type, nullptr);
    if (transformerWord.isNotEmpty())
        tree.setProperty ("transformerType", transformerWord, nullptr);
    return CompositionNode::createFromState (tree);
}

// Walks the nodes of each ratio track and compares addresses only, so the node itself is never
// read.
bool isOnTheClock (ZarpoProject& project, const CompositionNode* node)
{
    auto& clock = project.getClock();
    for (int i = 0; i < clock.getNumRatioTracks(); ++i)
        for (auto* n : clock.getRatioTrack (i)->nodes)
            if (n == node)
                return true;
    return false;
}

/** A project on a headless engine with a host-driven audio interface, so plans really compile. */
struct ReloadProject
{
    // The order of these members matters: the engine is built before the project that refers to
    // it, and the temporary home comes first so that it outlives both.
    testing::TempHome home;
    engine::Engine engine { "ZarpoTest", nullptr, std::make_unique<testing::HeadlessBehaviour>() };
    std::unique_ptr<ZarpoProject> project;

    explicit ReloadProject (PolyrhythmClock::Environment clock = testing::handDrivenClock())
    {
        // The plug-in types are registered before the project exists, so that an edit naming one
        // of them finds it known when it is created or restored.
        engine::registerBuiltInInstrumentsAndEffects (engine.getPluginManager());
        registerZarpoPluginTypes (engine.getPluginManager());
        registerLinkAudioInputType (engine.getPluginManager());
        engine.getDeviceManager().getHostedAudioDeviceInterface().initialise ({ 44100.0, 256, 2, 2, {}, {} });
        project = std::make_unique<ZarpoProject> (engine, std::move (clock));
    }
    // The project goes first, while the engine it was built on and the other members are still
    // alive.
    ~ReloadProject() { project.reset(); }

    ZarpoProject* operator->() { return project.get(); }

    /** The description of a Debian LV2 example plug-in, known to the engine; none when missing. */
    bool knowLv2 (const juce::String& uri)
    {
        // The loading methods take a plug-in's name while the tests know its URI, so the name
        // found here is kept under the URI for lv2Name. When the plug-in isn't installed, the
        // known list stays as it was and the caller decides whether to skip the test or go on
        // without it.
        auto found = testing::findInstalledPlugin (engine.getPluginManager().pluginFormatManager, "LV2", uri);
        if (! found.has_value())
            return false;
        engine.getPluginManager().knownPluginList.addType (*found);
        lv2Names.set (uri, found->name);
        return true;
    }
    // Gives an empty string for a URI that knowLv2 has not found.
    juce::String lv2Name (const juce::String& uri) const { return lv2Names[uri]; }

    /** Saves, empties the project, loads the file again and reconnects. */
    bool saveClearLoadReconnect()
    {
        // Each call writes to the same file in the temporary home, so a second round saves what
        // the first one restored. A failed save returns before anything is cleared; a failed load
        // leaves the project emptied and not reconnected.
        const auto file = home.getFolder().getChildFile ("reload.zpi");
        if (! project->saveToFile (file))
            return false;
        project->clear();
        // The CC bindings are emptied as well, so that any binding seen after the load can only
        // have come from the file.
        if (auto* bindings = project->getMidiCCBindingManager())
            bindings->clearAllBindings();
        if (! project->loadFromFile (file))
            return false;
        project->reconnectNodesAfterLoad();
        return true;
    }

    /** What the main window does with an undo or redo snapshot. */
    void restoreSnapshot (const juce::ValueTree& tree)
    {
        // The old nodes must go before the state brings in the new ones, and reconnection must
        // come last because it works on the nodes setState made. Node pointers taken before this
        // call are stale afterwards. The edit is not reloaded, which is why tests can still
        // compare a plug-in node's track by its address.
        project->resetNodes();
        project->setState (tree);
        project->reconnectNodesAfterLoad();
    }

    juce::StringPairArray lv2Names;
};

// Gives a detached node or an output without a destination a printable word, so dump needs no null
// checks of its own.
juce::String trackLabel (const engine::AudioTrack* track) { return track != nullptr ? track->getName() : juce::String ("none"); }

/** The node kinds whose tracks a reconnection builds afresh behind the others: a Waveform's lane
    clips play the working copy its restore writes anew, and an undo deletes a Slicer's track with
    its node, as it does a Granular's (their players read the node's audio in place). Their tracks are compared by content,
    after the rest, without the plug-in ids a rebuild renews. */
using RebuiltKinds = std::set<CompositionNode::Type>;
const RebuiltKinds waveformsRebuilt { CompositionNode::Type::Waveform };
const RebuiltKinds audioSourcesRebuilt { CompositionNode::Type::Waveform, CompositionNode::Type::Slicer, CompositionNode::Type::Granular };

/** Tracks, their tags, mute and output, their plug-ins with their states, the mixer slots, the
    players of the Slicer nodes, the follower attachments, the registered targets, the CC
    bindings, the scenes and the song, as text two projects can be compared by. */
juce::String dump (ZarpoProject& project, const RebuiltKinds& rebuilt = waveformsRebuilt)
{
    juce::String out;
    juce::StringArray rebuiltTracks;
    auto* edit = project.getEdit();
    // The plug-in states are printed from their trees, so values held only in the running plug-ins
    // are written back to those trees first.
    edit->flushState();
    const auto tracks = edit->getAudioTracks();
    for (auto* track : tracks)
    {
        // A track is matched to its node through the node id it is tagged with. A track with no
        // tag, or with a tag no node answers to, is not treated as rebuilt, so it is compared in
        // its place in the edit and with its plug-in ids.
        auto* owner = project.findNodeById (juce::Uuid (track->getNodeId()));
        const bool isRebuilt = track->getNodeId().isNotEmpty() && owner != nullptr && rebuilt.count (owner->getType()) != 0;
        juce::String text;
        text << "track '" << track->getName() << "' tag=" << track->getNodeId() << " muted=" << (int) track->isMuted()
             << " out=" << track->getOutput().getOutputDeviceID() << " into=" << trackLabel (track->getOutput().getDestinationTrack())
             << "\n";
        for (auto* plugin : track->pluginList)
        {
            // Works on a copy, because the id is dropped for rebuilt tracks and the live plug-in
            // must keep its own.
            auto state = plugin->state.createCopy();
            if (isRebuilt)
                state.removeProperty ("id", nullptr);
            text << "  " << plugin->getPluginType() << " '" << plugin->getName() << "' enabled=" << (int) plugin->isEnabled() << " "
                 << state.toXmlString (juce::XmlElement::TextFormat().singleLine()) << "\n";
            // The gain is read from the running channel plug-in and not from the mixer node, so a
            // saved volume that never reached the audio side shows as a difference. Inactive slots
            // are left out.
            if (auto* channels = dynamic_cast<MixerChannelPlugin*> (plugin))
                for (int slot = 0; slot < MixerChannelPlugin::numSlots; ++slot)
                    if (channels->isSlotActive (slot))
                        text << "    slot " << slot << " gain=" << channels->slots[(size_t) slot].gain.load() << "\n";
            if (auto* send = dynamic_cast<engine::AuxSendPlugin*> (plugin))
                text << "    send bus=" << send->busNumber.get() << " dB=" << send->getGainDb() << "\n";
        }
        if (isRebuilt)
            rebuiltTracks.add (text);
        else
            out << text;
    }
    // Sorting the whole track texts makes the result independent of where the rebuild placed the
    // tracks. Their content must still match exactly, case included.
    rebuiltTracks.sort (false);
    out << rebuiltTracks.joinIntoString ({});

    for (auto& source : project.getModulationMatrix().getSourcesUnlocked())
        if (auto* follower = dynamic_cast<EnvelopeFollowerSource*> (source.get()))
        {
            // The follower knows only a measurer, so its track is found by comparing addresses
            // with each track's level meter. It stays "none" when no track owns that measurer,
            // which tells a detached follower from one on the wrong track.
            juce::String on = "none";
            for (auto* track : tracks)
                if (auto* meter = track->getLevelMeterPlugin(); meter != nullptr && &meter->measurer == follower->getMeasurer())
                    on = track->getName();
            out << "follower '" << follower->name << "' on " << on << "\n";
        }

    // A Slicer plays only through the player it holds, pointed at its audio and markers.
    for (auto& node : project.getNodes())
        if (auto* waveform = dynamic_cast<Waveform*> (node.get()))
        {
            out << "waveform '" << waveform->name << "' audio=" << (int) waveform->getAudioFile().existsAsFile()
                << " seconds=" << waveform->lengthInSeconds << "\n";
        }
        else if (auto* slicer = dynamic_cast<Slicer*> (node.get()))
        {
            auto* player = dynamic_cast<SlicerPlugin*> (slicer->player.get());
            // A count of -1 means that the node holds no Slicer player at all, which is different
            // from a player with 0 slices.
            out << "slicer '" << slicer->name << "' samples=" << slicer->audioBuffer.getNumSamples() << " player on "
                << trackLabel (slicer->playerTrack.get())
                << " slices=" << (player != nullptr ? player->getNumSlices() : -1) << "\n";
        }
        else if (auto* granular = dynamic_cast<Granular*> (node.get()))
        {
            // Besides being there, the player must point at this very node's buffer. One still
            // aimed at another node's audio prints 0 here even if the sound were the same. The
            // density comes from the player, so it shows whether the node's setting was passed on;
            // -1 stands for no player.
            auto* player = dynamic_cast<GranularPlugin*> (granular->player.get());
            out << "granular '" << granular->name << "' samples=" << granular->audioBuffer.getNumSamples() << " player on "
                << trackLabel (granular->playerTrack.get()) << " reads its audio="
                << (int) (player != nullptr && player->getAudioDataView().buffer == &granular->audioBuffer)
                << " density=" << (player != nullptr ? player->density.load() : -1.0f) << "\n";
        }

    out << "targets " << project.getModulationMatrix().getTargetIds().joinIntoString (",") << "\n";
    const auto singleLine = juce::XmlElement::TextFormat().singleLine();
    if (auto* bindings = project.getMidiCCBindingManager())
        out << bindings->getState().toXmlString (singleLine) << "\n";
    out << project.getSceneManager().getState().toXmlString (singleLine) << "\n";
    out << project.getSongArrangement().getState().toXmlString (singleLine) << "\n";
    return out;
}

/** Equal dumps, or the first line where they part (a whole dump is too long to read). */
::testing::AssertionResult sameDump (const juce::String& expected, const juce::String& actual)
{
    if (expected == actual)
        return ::testing::AssertionSuccess();
    const auto a = juce::StringArray::fromLines (expected), b = juce::StringArray::fromLines (actual);
    // Runs to the longer of the two. JUCE gives an empty string for an index past the end, so a
    // dump that stops early is reported at the first non-empty line it lacks.
    for (int i = 0; i < std::max (a.size(), b.size()); ++i)
        if (a[i] != b[i])
            return ::testing::AssertionFailure() << "line " << i << "\n  expected: " << a[i].substring (0, 600)
                                                 << "\n  actual:   " << b[i].substring (0, 600);
    // Reached when the texts differ but no line does, for instance only in their line endings.
    return ::testing::AssertionFailure();
}

// Gives -1 while the edit has no playback context. The tests expect 1 after a reconnection,
// meaning one plan was compiled in the current context; a second build during the same
// reconnection would raise the number.
int planVersion (ZarpoProject& project)
{
    auto* context = project.getEdit()->getTransport().getCurrentPlaybackContext();
    return context != nullptr ? context->getPlanVersion() : -1;
}

/** A project with every built-in instrument and effect, hosted effects, a Mixer with channels and
    sends, note sources, audio sources, input nodes, a group, scenes, a song, CC bindings and a
    follower with a route. */
struct RichProject : ReloadProject
{
    RichProject()
    {
        auto& p = *project;
        // The order of the words sets the indices used further down: "pravino" is instruments[0]
        // and "tullox" instruments[3]. A word that gives no node is left out and would shift those
        // after it.
        for (auto* word : { "pravino", "kavrik", "zelzel", "tullox" })
            if (auto* node = p.loadInternalPluginAsNode (word))
                instruments.push_back (node);
        // Here "reverb" is effects[0], "delay" 1, "compressor" 3, "chorus" 4 and "phaser" 5. The
        // hosted effect is appended after the built-in ones, so these indices are the same whether
        // or not it is installed.
        for (auto* word : { "reverb", "delay", "eq", "compressor", "chorus", "phaser", "filter" })
            if (auto* node = p.loadInternalEffectAsNode (word))
                effects.push_back (node);

        if (knowLv2 ("http://lv2plug.in/plugins/eg-amp"))
            if (auto* hosted = p.loadEffectAsNode (lv2Name ("http://lv2plug.in/plugins/eg-amp")))
                effects.push_back (hosted);
        // midiEffect stays null when the plug-in isn't installed, and the move onto the
        // instrument's track below is then left out.
        if (knowLv2 ("http://lv2plug.in/plugins/eg-fifths"))
            midiEffect = p.loadMidiEffectAsNode (lv2Name ("http://lv2plug.in/plugins/eg-fifths"));

        mixer = static_cast<MixerNode*> (p.addNode (std::make_unique<MixerNode>()));
        pattern = static_cast<Pattern*> (p.addNode (makeNode (CompositionNode::Type::Pattern)));
        auto* generator = p.addNode (std::make_unique<Generator>());
        auto* transpose = p.addNode (makeNode (CompositionNode::Type::Transformer, "Transpose"));
        auto* input = static_cast<AudioInputNode*> (p.addNode (std::make_unique<AudioInputNode>()));
        input->name = "Mic";
        auto* link = static_cast<LinkAudioInputNode*> (p.addNode (std::make_unique<LinkAudioInputNode>()));
        link->name = "Peer";
        auto* group = static_cast<GroupNode*> (p.addNode (std::make_unique<GroupNode>()));
        group->addChild (pattern->id.toString());

        const auto loop = home.getFolder().getChildFile ("loop.wav");
        // Half a second of stereo: 22050 frames at 44100 Hz. The first 200 frames of every 5512
        // are loud and the rest is a faint sine, so bursts begin at frames 0, 5512, 11024 and
        // 16536, and frame 22048 starts one that the end cuts off after two frames.
        testing::writeWaveFile (loop, 2, 44100.0, 22050, [] (int, int i) { return (i % 5512) < 200 ? 0.9f : 0.01f * std::sin ((float) i); });
        waveform = static_cast<Waveform*> (p.addNode (std::make_unique<Waveform>()));
        waveform->loadAudioFile (loop);
        waveform->name = "Pad";
        waveform->outputRouting = 1;
        slicer = static_cast<Slicer*> (p.addNode (std::make_unique<Slicer>()));
        slicer->loadAudioFile (loop);
        slicer->name = "Break";
        slicer->applyStraightSlices (Slicer::SliceMode::Eighths);
        p.wireUpSlicer (slicer);   // as a new Slicer node is wired when it is made
        auto* beat = p.addNode (makeNode (CompositionNode::Type::Pattern));
        granular = static_cast<Granular*> (p.addNode (std::make_unique<Granular>()));
        granular->name = "Cloud";
        granular->loadAudioFile (loop);
        // Set before the player is wired up. dump prints the density the player holds, so this
        // value shows whether the node's parameter reaches the player, both here and after a
        // reload.
        granular->findParam ("density")->value = 42.0f;
        p.wireUpGranular (granular);   // as a new Granular node is wired when it is made

        // Made from built-in clips: the file keeps their clip's id instead of their audio.
        const auto& clips = WaveClipLibrary::getClips();
        // One clip goes to a Waveform and another to a Slicer, so two are needed. With fewer, this
        // part is left out and the chorus and phaser stay without a source.
        if (clips.size() >= 2)
        {
            auto* clipWave = p.addNode (WaveClipLibrary::createWaveformFromClip (clips[0]));
            clipWave->name = "Clip pad";
            p.wireUpNodeForPlayback (clipWave);
            auto* clipSlicer = static_cast<Slicer*> (p.addNode (std::make_unique<Slicer>()));
            clipSlicer->loadFromMemory (clips[1].data, clips[1].size, clips[1].displayName);
            // loadFromMemory is given only the bytes, their size and a name, so the clip's id has
            // to be set by hand. Without it the saved node would have no clip to get its audio
            // back from.
            clipSlicer->presetWaveId = clips[1].id;
            clipSlicer->applyStraightSlices (Slicer::SliceMode::Sixteenths);
            p.wireUpSlicer (clipSlicer);
            p.connectNodes (clipWave, effects[4]);
            p.connectNodes (clipSlicer, effects[5]);
        }

        p.connectNodes (pattern, transpose);
        p.connectNodes (transpose, instruments[0]);
        p.connectNodes (generator, instruments[1]);
        // This instrument feeds the reverb here and a mixer channel below, so a source with two
        // destinations goes through the reload too.
        p.connectNodes (instruments[2], effects[0]);
        p.connectNodes (input, effects[1]);
        // Each source has a mixer channel to itself: the four instruments take 0 to 3, the
        // Waveform 4, the compressor behind the Slicer 5, this delay behind the input node 6 and
        // the Granular 7.
        p.connectNodes (effects[1], mixer, 0, 6);
        for (int i = 0; i < (int) instruments.size(); ++i)
            p.connectNodes (instruments[(size_t) i], mixer, 0, i);
        p.connectNodes (waveform, mixer, 0, 4);
        p.connectNodes (beat, slicer);
        p.connectNodes (slicer, effects[3]);
        p.connectNodes (effects[3], mixer, 0, 5);
        p.connectNodes (granular, mixer, 0, 7);
        if (midiEffect != nullptr)
            p.moveMidiEffectChainToInstrumentTrack (midiEffect, instruments[0]);
        p.wireUpAudioInput (input);
        p.wireUpLinkAudioInput (link);

        mixer->setChannelVolume (0, -6.0f);
        mixer->setChannelVolume (1, -100.0f);
        mixer->setChannelPan (2, 0.5f);
        mixer->setChannelBfxSend (0, 0, 0.5f);
        mixer->setChannelBfxSend (3, 1, 0.25f);
        // Comes after the volumes, pan and sends are set, so that the channel and send plug-ins in
        // the first dump already reflect those values and can be compared with what a reload makes
        // of them.
        p.reconnectMixerChannelPlugins();
        p.reconnectBusSendPluginsAfterLoad();

        auto* follower = p.getModulationMatrix().addEnvelopeFollower ("Follow");
        // The follower gets both the node's id and, by hand, that node's measurer. After a load
        // the reconnection has to find the measurer from the id. instruments[0] must have a track
        // with a level meter here, since neither is checked.
        follower->inputNodeId = instruments[0]->id.toString();
        follower->attachToMeasurer (&instruments[0]->track->getLevelMeterPlugin()->measurer);
        auto* lfo = p.getModulationMatrix().addLFO ("Wobble");
        p.getModulationMatrix().addRoute (lfo->id, ModulationWiring::nodeIdText (*instruments[0]) + ":gain", 0.5f);

        MidiCCBinding volume;
        volume.ccNumber = 7;
        volume.channel = 2;
        volume.targetType = "volume";
        volume.targetId = instruments[0]->id.toString();
        volume.displayName = "Lead volume";
        bindings.getBindings().push_back (volume);
        // Differs from the binding above in two ways: its target is a number written as text
        // instead of a node id, and its channel is left at the default.
        MidiCCBinding macro;
        macro.ccNumber = 74;
        macro.targetType = "macro_knob";
        macro.targetId = "3";
        bindings.getBindings().push_back (macro);

        // Scene 0 is captured before the gain of instruments[1] changes and scene 3 after it, so
        // the two are taken from different states of the project.
        p.getSceneManager().captureScene (0, p);
        instruments[1]->setGainDb (-9.0f);
        p.getSceneManager().captureScene (3, p);
        // The sections name the two scene slots that were captured, 0 and 3, which leaves a gap
        // between them for the saved scenes and song to keep.
        for (auto [name, scene] : { std::pair { "Intro", 0 }, std::pair { "Drop", 3 } })
        {
            SongSection section;
            section.name = name;
            section.sceneIndex = scene;
            p.getSongArrangement().addSection (section);
        }
    }

    // These point into the project, which owns the nodes. They serve for setting up and changing
    // the project before a reload; once the nodes have been replaced they must not be used.
    std::vector<PluginNode*> instruments, effects;
    PluginNode* midiEffect = nullptr;
    MixerNode* mixer = nullptr;
    Pattern* pattern = nullptr;
    Waveform* waveform = nullptr;
    Slicer* slicer = nullptr;
    Granular* granular = nullptr;
    // Initialised after the base class has made the project and before the constructor body runs,
    // which is why the body can use it although it is declared last. The project must have a
    // binding manager.
    MidiCCBindingManager& bindings { *project->getMidiCCBindingManager() };
};
/** A hosted instrument that passes its input through. */
class PassThroughInstance : public juce::AudioPluginInstance
{
public:
    PassThroughInstance()
        : juce::AudioPluginInstance (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo())
                                                      .withOutput ("Out", juce::AudioChannelSet::stereo()))
    {
    }
    void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = "Slow Lead"; }
    const juce::String getName() const override { return "Slow Lead"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    // Writes four bytes so that the instance has some state to save. setStateInformation ignores
    // whatever comes back, so a test can't tell from the instance whether its state was restored.
    void getStateInformation (juce::MemoryBlock& state) override { state.append ("lead", 4); }
    void setStateInformation (const void*, int) override {}
};

/** A format that loads on the message thread in the background; its instances arrive only when
    the test hands them over, so a plug-in of it stays loading for as long as a test needs. */
struct HeldBackFormat : testing::TestPluginFormat
{
    // Must equal the pluginFormatName in the description a test registers, because JUCE picks the
    // format for a description by this name.
    juce::String getName() const override { return "HeldBack"; }
    // Tells the loader that an instance can't be had while the message thread is blocked waiting
    // for it, so creation has to go through the callback.
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return true; }
    // Keeps the callback and ignores the description, rate and block size, so every request is
    // later answered with the same kind of instance.
    void createPluginInstance (const juce::PluginDescription&, double, int, PluginCreationCallback callback) override
    {
        pending.push_back (std::move (callback));
    }

    /** Runs the message loop until a creation was asked for; false when none came. */
    bool awaitRequest()
    {
        // The wait can also end because its limit ran out, so the list is looked at again for the
        // result.
        testing::pumpUntil ([&] { return ! pending.empty(); }, 30000);
        return ! pending.empty();
    }
    void deliverAll()
    {
        // The list is moved out before any callback runs. A callback that asks for another
        // instance then adds to pending without disturbing the loop, and that request waits for
        // the next call. The clear puts the moved-from vector into a known empty state, and the
        // empty error text marks each creation as a success.
        auto now = std::move (pending);
        pending.clear();
        for (auto& callback : now)
            callback (std::make_unique<PassThroughInstance>(), {});
    }

    std::vector<PluginCreationCallback> pending;
};
} // namespace

//==============================================================================
TEST (LoadReconnection, ALoadedProjectIsWiredAsItWasSavedAndBuildsItsPlaybackOnce)
{
    RichProject p;
    // Both reloads are compared with this first dump and not with each other, so a small change
    // that builds up from one load to the next would show as well.
    const auto before = dump (*p.project);

    ASSERT_TRUE (p.saveClearLoadReconnect());
    EXPECT_TRUE (sameDump (before, dump (*p.project)));
    EXPECT_EQ (planVersion (*p.project), 1);

    // A second load reuses each track's mixer channel.
    ASSERT_TRUE (p.saveClearLoadReconnect());
    EXPECT_TRUE (sameDump (before, dump (*p.project)));
    for (auto* track : p->getEdit()->getAudioTracks())
    {
        // The limit is one and not exactly one, because a track need not feed the mixer: the eq,
        // for example, is connected to nothing.
        int channels = 0;
        for (auto* plugin : track->pluginList)
            channels += dynamic_cast<MixerChannelPlugin*> (plugin) != nullptr ? 1 : 0;
        EXPECT_LE (channels, 1) << track->getName();
    }
}

TEST (LoadReconnection, UndoThenRedoGivesBackTheWiringOfEachSnapshot)
{
    RichProject p;
    // Reconnects once before the first snapshot, so that the first dump shows a project in the
    // same condition as the ones taken after undo and redo.
    p->reconnectNodesAfterLoad();
    UndoHistory history;
    history.pushSnapshot (p->getState());
    const auto first = dump (*p.project, audioSourcesRebuilt);

    // One change on an instrument and one on a mixer channel, so the two snapshots differ both in
    // the tracks' own plug-ins and in the mixer slots.
    p.instruments[1]->setGainDb (-12.0f);
    p.mixer->setChannelVolume (0, -18.0f);
    p->reconnectNodesAfterLoad();
    history.pushSnapshot (p->getState());
    const auto second = dump (*p.project, audioSourcesRebuilt);
    // Makes sure the changes are visible in the dump. Were the two texts equal, an undo that
    // restored nothing would pass.
    ASSERT_NE (first, second);

    // From here on the nodes are new ones, so p.instruments and p.mixer are no longer used.
    p.restoreSnapshot (history.undo());
    EXPECT_TRUE (sameDump (first, dump (*p.project, audioSourcesRebuilt)));
    p.restoreSnapshot (history.redo());
    EXPECT_TRUE (sameDump (second, dump (*p.project, audioSourcesRebuilt)));
    EXPECT_EQ (planVersion (*p.project), 1);
}

TEST (LoadReconnection, NodesMadeFromABuiltInClipGetItsAudioBackAndKeepTheirOwnNames)
{
    const auto& clips = WaveClipLibrary::getClips();
    ASSERT_FALSE (clips.empty());
    const auto& clip = clips.front();

    // id: the saved clip id when it is not the clip's own.
    struct Case { const char* name; CompositionNode::Type kind; const char* id; bool audio; };
    // A null id stands for the clip's own id. The last two cases save an id that no clip has, so
    // the node has audio before the save but nothing to get it back from afterwards.
    const Case cases[] = {
        { "Waveform", CompositionNode::Type::Waveform, nullptr, true },
        { "Slicer", CompositionNode::Type::Slicer, nullptr, true },
        { "Granular", CompositionNode::Type::Granular, nullptr, true },
        { "Slicer whose clip is gone", CompositionNode::Type::Slicer, "no such clip", false },
        { "Granular whose clip is gone", CompositionNode::Type::Granular, "no such clip", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ReloadProject p;
        std::unique_ptr<CompositionNode> made;
        if (c.kind == CompositionNode::Type::Waveform)
        {
            made = WaveClipLibrary::createWaveformFromClip (clip);
        }
        else if (c.kind == CompositionNode::Type::Slicer)
        {
            auto slicer = std::make_unique<Slicer>();
            slicer->loadFromMemory (clip.data, clip.size, clip.displayName);
            slicer->presetWaveId = c.id != nullptr ? juce::String (c.id) : clip.id;
            made = std::move (slicer);
        }
        else
        {
            auto granular = std::make_unique<Granular>();
            granular->loadFromMemory (clip.data, clip.size, clip.displayName);
            granular->presetWaveId = c.id != nullptr ? juce::String (c.id) : clip.id;
            made = std::move (granular);
        }
        auto* node = p->addNode (std::move (made));
        node->name = "Mine";
        // Copied, because the node it belongs to is gone once the project is cleared.
        const auto nodeId = node->id;
        ASSERT_TRUE (p.saveClearLoadReconnect());

        auto* restored = p->findNodeById (nodeId);
        ASSERT_NE (restored, nullptr);
        // Checked in every case, so a node whose clip is gone must still come back and keep its
        // name; only its audio may be absent.
        EXPECT_EQ (restored->name, "Mine");
        // Puts the kinds on one scale. A Waveform counts as 1 when its file exists and its length
        // is above 0, while the other two give the size of their buffer, so a single test for more
        // than 0 serves all of them.
        int samples = 0;
        if (auto* waveform = dynamic_cast<Waveform*> (restored))
            samples = waveform->getAudioFile().existsAsFile() && waveform->lengthInSeconds > 0.0 ? 1 : 0;
        else if (auto* slicer = dynamic_cast<Slicer*> (restored))
            samples = slicer->audioBuffer.getNumSamples();
        else if (auto* granular = dynamic_cast<Granular*> (restored))
            samples = granular->audioBuffer.getNumSamples();
        EXPECT_EQ (samples > 0, c.audio);
    }
}

TEST (LoadReconnection, AHostedPluginStillLoadingIsBoundAndTheGraphWaitsForIt)
{
    ReloadProject p;
    // The format manager takes ownership in the call below, so this pointer stays usable as long
    // as the engine lives and must not be deleted here.
    auto* format = new HeldBackFormat();
    auto& plugins = p.engine.getPluginManager();
    plugins.pluginFormatManager.addFormat (format);
    juce::PluginDescription description;
    description.name = "Slow Lead";
    description.pluginFormatName = "HeldBack";
    description.fileOrIdentifier = "held:slow-lead";
    description.isInstrument = true;
    description.numOutputChannels = 2;
    plugins.knownPluginList.addType (description);

    auto* instrument = p->loadPluginAsNode ("Slow Lead");
    ASSERT_NE (instrument, nullptr);
    auto* mixer = p->addNode (std::make_unique<MixerNode>());
    p->connectNodes (instrument, mixer, 0, 0);
    ASSERT_TRUE (format->awaitRequest());
    // The first instance is handed over before saving, so the project is saved with its plug-in
    // fully loaded. Only the request made by the later load is held back.
    format->deliverAll();
    // The id and the track name are kept as values, since clearing the project takes away the node
    // and track they come from.
    const auto instrumentId = instrument->id;
    const auto trackName = instrument->track->getName();

    const auto file = p.home.getFolder().getChildFile ("slow.zpi");
    ASSERT_TRUE (p->saveToFile (file));
    p->clear();
    ASSERT_TRUE (p->loadFromFile (file));
    ASSERT_TRUE (format->awaitRequest());   // the restored edit asked for its instance, which waits

    LogMark log;
    // The words in brackets are part of the expected text. "hasInstance=no" makes it match only if
    // the node was bound while its instance was still outstanding.
    const juce::String bound = "Reconnected external plugin node to: Slow Lead on track: " + trackName
                               + " (async=yes, hasInstance=no, isSynth=yes)";
    // Marked after the load and just before the reconnection, so log lines from the set-up and
    // from the first instance don't count.
    log.mark (bound);
    log.mark ("Playback graph rebuilt");
    p->reconnectNodesAfterLoad();

    // Bound and wired while loading; the one graph rebuild waits for the instance.
    auto* restored = dynamic_cast<PluginNode*> (p->findNodeById (instrumentId));
    ASSERT_NE (restored, nullptr);
    auto* hosted = dynamic_cast<engine::ExternalPlugin*> (restored->plugin.get());
    ASSERT_NE (hosted, nullptr);
    EXPECT_TRUE (hosted->isInitialisingAsync());
    EXPECT_TRUE (log.gained (bound));
    EXPECT_NE (p->findMixerChannelPlugin (restored), nullptr);
    // No playback context exists yet, so no plan was compiled for a graph whose plug-in is still
    // missing.
    EXPECT_EQ (planVersion (*p.project), -1);

    format->deliverAll();
    ASSERT_FALSE (hosted->isInitialisingAsync());
    // The postponed rebuild is driven by hand here, once the instance has arrived.
    p->pollGraphRebuild();
    EXPECT_NE (hosted->getAudioPluginInstance(), nullptr);
    // The instance arrives inside the plug-in the node was already bound to; the node must not
    // have been given another one.
    EXPECT_EQ (restored->plugin.get(), hosted);
    EXPECT_EQ (planVersion (*p.project), 1);
    EXPECT_TRUE (log.gained ("Playback graph rebuilt"));
}

//==============================================================================
// The edge cases of a damaged or partial file, each on the least project that shows it.

TEST (LoadReconnection, AConnectionToAMissingNodeAddsNothing)
{
    ReloadProject p;
    auto* pattern = p->addNode (makeNode (CompositionNode::Type::Pattern));
    auto* instrument = p->loadInternalPluginAsNode ("pravino");
    // The new Uuid is random and belongs to no node. Outputs are added straight to the pattern
    // instead of through connectNodes, so the instrument's input side has to come from the
    // reconnection.
    pattern->addOutput ({ pattern->id, juce::Uuid(), 0, 0 });
    pattern->addOutput ({ pattern->id, instrument->id, 0, 0 });
    p->reconnectNodesAfterLoad();
    // An assertion and not an expectation, because the next line reads the first element.
    ASSERT_EQ (instrument->getInputs().size(), 1u);
    EXPECT_EQ (instrument->getInputs()[0].sourceId, pattern->id);
}

TEST (LoadReconnection, NodesOfOneKindBindTheirOwnTracksFirstThenInTrackOrder)
{
    struct Case { const char* name; bool tagged; };
    for (const auto& c : { Case { "tagged tracks", true }, Case { "untagged tracks", false } })
    {
        SCOPED_TRACE (c.name);
        ReloadProject p;
        const auto firstId = p->loadInternalPluginAsNode ("pravino")->id;
        const auto secondId = p->loadInternalPluginAsNode ("pravino")->id;
        const auto tracks = p->getEdit()->getAudioTracks();
        auto* earlier = tracks[tracks.indexOf (dynamic_cast<PluginNode*> (p->findNodeById (firstId))->track.get())];
        auto* later = dynamic_cast<PluginNode*> (p->findNodeById (secondId))->track.get();
        // The file lists the second node first.
        auto tree = p->getState();
        // Now the node order is second, first while the track order is still first, second.
        // Binding by tag and binding by position therefore give opposite results.
        tree.getChildWithName ("Nodes").moveChild (0, 1, nullptr);
        // The tags are taken off the live tracks, which restoreSnapshot leaves in the edit, so
        // only the order is left to bind by.
        if (! c.tagged)
            for (auto* track : tracks)
                track->setNodeId ({});
        p.restoreSnapshot (tree);

        auto* first = dynamic_cast<PluginNode*> (p->findNodeById (firstId));
        auto* second = dynamic_cast<PluginNode*> (p->findNodeById (secondId));
        ASSERT_NE (first, nullptr);
        ASSERT_NE (second, nullptr);
        // Tagged, each keeps its own; untagged, the first in node order takes the earlier track.
        EXPECT_EQ (first->track.get(), c.tagged ? earlier : later);
        EXPECT_EQ (second->track.get(), c.tagged ? later : earlier);
        // Guards against both nodes being bound to one and the same plug-in.
        EXPECT_NE (first->plugin, second->plugin);
    }
}

TEST (LoadReconnection, AHostedPluginMissingFromTheEditIsReportedAndLeftUnbound)
{
    ReloadProject p;
    testing::StandardErrorCapture errors;
    auto node = std::make_unique<PluginNode>();
    node->name = "Gone";
    // The node is made by hand with an identifier but no plug-in behind it, as when a file names a
    // plug-in the edit doesn't hold.
    node->pluginIdentifier = "LV2-Gone-1234";
    auto* raw = static_cast<PluginNode*> (p->addNode (std::move (node)));
    auto* mixer = p->addNode (std::make_unique<MixerNode>());
    p->connectNodes (raw, mixer, 0, 0);
    p->reconnectNodesAfterLoad();

    // The failure has to be reported, the node left without plug-in, track and mixer channel, and
    // no empty track made under its name.
    EXPECT_TRUE (errors.text().contains ("Could not find plugin for identifier: LV2-Gone-1234"));
    EXPECT_EQ (p->findMixerChannelPlugin (raw), nullptr);
    EXPECT_EQ (raw->plugin, nullptr);
    EXPECT_EQ (raw->track, nullptr);
    for (auto* track : p->getEdit()->getAudioTracks())
        EXPECT_NE (track->getName(), "Gone");
}

TEST (LoadReconnection, APatternWithoutOutputsStaysOffTheClock)
{
    ReloadProject p;
    auto* silent = p->addNode (makeNode (CompositionNode::Type::Pattern));
    auto* playing = p->addNode (makeNode (CompositionNode::Type::Pattern));
    auto* instrument = p->loadInternalPluginAsNode ("pravino");
    playing->addOutput ({ playing->id, instrument->id, 0, 0 });
    // Emptied first, so that whatever is on the clock afterwards was put there by the reconnection
    // and not by adding the nodes.
    p->getClock().removeAllNodes();
    p->reconnectNodesAfterLoad();
    EXPECT_FALSE (isOnTheClock (*p.project, silent));
    EXPECT_TRUE (isOnTheClock (*p.project, playing));
}

TEST (LoadReconnection, AMidiEffectWhoseHostIsGoneStaysOnItsTrack)
{
    ReloadProject p;
    if (! p.knowLv2 ("http://lv2plug.in/plugins/eg-fifths"))
        GTEST_SKIP() << "Debian's lv2 example plug-ins are not installed";
    auto* effect = p->loadMidiEffectAsNode (p.lv2Name ("http://lv2plug.in/plugins/eg-fifths"));
    ASSERT_NE (effect, nullptr);
    auto* holding = effect->track.get();
    auto tree = p->getState();
    // The effect is the one node added here, so it is child 0. The random id names a host
    // instrument that isn't in the project.
    tree.getChildWithName ("Nodes").getChild (0).setProperty ("hostInstrumentNodeId", juce::Uuid().toString(), nullptr);
    p.restoreSnapshot (tree);

    auto* restored = dynamic_cast<PluginNode*> (p->getNodes()[0].get());
    ASSERT_NE (restored, nullptr);
    EXPECT_EQ (restored->track.get(), holding);
    EXPECT_EQ (restored->holdingTrack.get(), holding);
    // Index 0 means the effect still stands first in its track's chain.
    EXPECT_EQ (holding->pluginList.indexOf (restored->plugin.get()), 0);
}

TEST (LoadReconnection, MixerSlotGainFollowsTheSavedChannelVolume)
{
    struct Case { const char* name; double volumeDb; float gain; };
    // The gain is 10 to the power of dB / 20: -6 dB gives 10^-0.3, about 0.501187. By that formula
    // -100 dB would be 0.00001 and not 0, so silence is a case of its own.
    const Case cases[] = {
        { "0 dB", 0.0, 1.0f },
        { "-6 dB", -6.0, 0.501187f },
        { "-100 dB is silence", -100.0, 0.0f },
        { "below -100 dB is silence", -140.0, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ReloadProject p;
        auto* instrument = p->loadInternalPluginAsNode ("pravino");
        auto* mixer = static_cast<MixerNode*> (p->addNode (std::make_unique<MixerNode>()));
        p->connectNodes (instrument, mixer, 0, 3);
        // Channel 3 is the one the instrument is connected to, so slot 3 is the one checked below.
        mixer->setChannelVolume (3, 0.0f);
        const auto instrumentId = instrument->id;
        // Below the fader's range only a file brings it.
        auto tree = p->getState();
        // Sets the volume on every channel state found. A node without a "ChannelStates" child
        // gives an invalid tree, which has nothing to walk through, so the instrument is passed
        // over.
        for (auto node : tree.getChildWithName ("Nodes"))
            for (auto channel : node.getChildWithName ("ChannelStates"))
                channel.setProperty ("volumeDb", c.volumeDb, nullptr);
        p.restoreSnapshot (tree);

        auto* channels = p->findMixerChannelPlugin (p->findNodeById (instrumentId));
        ASSERT_NE (channels, nullptr);
        EXPECT_TRUE (channels->isSlotActive (3));
        EXPECT_NEAR (channels->slots[3].gain.load(), c.gain, 1.0e-5f);
    }
}

TEST (LoadReconnection, AnUnmatchedTrackStaysOnlyWhileItHostsAnExternalPlugin)
{
    ReloadProject p;
    if (! p.knowLv2 ("http://lv2plug.in/plugins/eg-amp"))
        GTEST_SKIP() << "Debian's lv2 example plug-ins are not installed";
    LogMark log;
    // The removal is looked for in the program's log and the warning about the kept track on
    // standard error, so both have to be watched from before the restore.
    log.mark ("Removing orphaned track: 'Reverb'");
    testing::StandardErrorCapture warnings;
    auto* hosted = p->loadEffectAsNode (p.lv2Name ("http://lv2plug.in/plugins/eg-amp"));
    auto* builtIn = p->loadInternalEffectAsNode ("reverb");
    ASSERT_NE (hosted, nullptr);
    ASSERT_NE (builtIn, nullptr);
    auto* hostedTrack = hosted->track.get();
    // The names are compared as text after the restore, because a track that was removed can no
    // longer be asked for its name.
    const auto hostedName = hostedTrack->getName();
    // Both nodes leave the file; their tracks stay in the edit.
    auto tree = p->getState();
    // Only the snapshot loses its nodes here. The live project still has both until
    // restoreSnapshot replaces them.
    tree.getChildWithName ("Nodes").removeAllChildren (nullptr);
    p.restoreSnapshot (tree);

    juce::StringArray names;
    for (auto* track : p->getEdit()->getAudioTracks())
        names.add (track->getName());
    EXPECT_TRUE (names.contains (hostedName));
    EXPECT_FALSE (names.contains ("Reverb"));
    EXPECT_TRUE (warnings.text().contains ("Keeping unmatched track '" + hostedName + "'"));
    EXPECT_TRUE (log.gained ("Removing orphaned track: 'Reverb'"));
}

TEST (LoadReconnection, AFollowerAttachesToAnAudioNodeThatIsThere)
{
    // followed is an index into both ids and nodes below, so the two arrays must keep the same
    // order. Index 4 is a random id paired with a null node.
    struct Case { const char* name; int followed; bool attached; };
    const Case cases[] = { { "plug-in node", 0, true }, { "Granular node", 1, true }, { "Slicer node", 2, true },
                           { "node of another kind", 3, false }, { "missing node", 4, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ReloadProject p;
        auto* instrument = p->loadInternalPluginAsNode ("pravino");
        auto* granular = static_cast<Granular*> (p->addNode (std::make_unique<Granular>()));
        p->wireUpGranular (granular);
        auto* slicer = static_cast<Slicer*> (p->addNode (std::make_unique<Slicer>()));
        p->wireUpSlicer (slicer);
        auto* pattern = p->addNode (makeNode (CompositionNode::Type::Pattern));
        const juce::String ids[] = { instrument->id.toString(), granular->id.toString(), slicer->id.toString(),
                                     pattern->id.toString(), juce::Uuid().toString() };
        CompositionNode* nodes[] = { instrument, granular, slicer, pattern, nullptr };
        auto* follower = p->getModulationMatrix().addEnvelopeFollower ("Follow");
        follower->inputNodeId = ids[c.followed];
        // Calls just the modulation step of a reconnection. Nothing is reloaded, so the pointers
        // taken above stay good.
        p->reattachMeasurerModulationSources();
        EXPECT_EQ (follower->getMeasurer() != nullptr, c.attached);
        if (c.attached)
        {
            // The null entry of nodes belongs to a case that must not attach, so it is not used
            // here.
            auto* track = p->findTrackForNode (nodes[c.followed]);
            ASSERT_NE (track, nullptr);
            EXPECT_EQ (follower->getMeasurer(), &track->getLevelMeterPlugin()->measurer);
        }
    }
}

TEST (LoadReconnection, AFollowerOnAGranularNodeMovesWhileItPlaysAfterALoad)
{
    ReloadProject p;
    p->ensureMasterTrack();
    auto* mixer = p->addNode (std::make_unique<MixerNode>());
    auto* granular = static_cast<Granular*> (p->addNode (std::make_unique<Granular>()));
    granular->name = "Cloud";
    const auto tone = p.home.getFolder().getChildFile ("tone.wav");
    // One second of a 220 Hz sine at half of full scale, the same in both channels, so the grains
    // have steady sound wherever they read.
    ASSERT_TRUE (testing::writeWaveFile (tone, 2, 44100.0, 44100, [] (int, int i)
                                         { return 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / 44100.0); }));
    granular->loadAudioFile (tone);
    granular->setParamValue ("density", 40.0f);
    p->wireUpNodeForPlayback (granular);
    ASSERT_TRUE (p->connectNodes (granular, mixer));
    // Both sources get only the node's id and no measurer, so the ones they hold after the load
    // were attached by the reconnection.
    p->getModulationMatrix().addAudioSidechain ("Side")->inputNodeId = granular->id.toString();
    p->getModulationMatrix().addEnvelopeFollower ("Follow")->inputNodeId = granular->id.toString();
    ASSERT_TRUE (p.saveClearLoadReconnect());

    EnvelopeFollowerSource* follower = nullptr;
    AudioSidechainSource* sidechain = nullptr;
    for (auto& source : p->getModulationMatrix().getSourcesUnlocked())
    {
        if (auto* found = dynamic_cast<EnvelopeFollowerSource*> (source.get()))
            follower = found;
        if (auto* found = dynamic_cast<AudioSidechainSource*> (source.get()))
            sidechain = found;
    }
    ASSERT_NE (follower, nullptr);
    ASSERT_NE (sidechain, nullptr);
    ASSERT_NE (follower->getMeasurer(), nullptr);
    EXPECT_EQ (sidechain->getMeasurer(), follower->getMeasurer());
    // Reads the level once before anything has played. The 0 is the starting point that ties the
    // later rise to the render.
    follower->process (0.01);
    EXPECT_EQ (follower->getValue(), 0.0f);

    auto* edit = p->getEdit();
    p->play();
    p->getClock().advanceManually (8.0);
    // The live playback context is let go before the offline render runs the same edit and its
    // plug-ins.
    edit->getTransport().freePlaybackContext();
    engine::Renderer::Parameters params;
    params.edit = edit;
    params.destFile = p.home.getFolder().getChildFile ("cloud.wav");
    params.time = { 0.0, 1.0 };
    // The renderer's bits count positions among all tracks, so each audio track is looked up
    // there; its index among the audio tracks alone could select another track.
    for (auto* track : edit->getAudioTracks())
        params.tracksToDo.setBit (edit->getAllTracks().indexOf (track));
    params.sampleRate = 44100.0;
    ASSERT_TRUE (engine::Renderer::renderToFile (params));
    // The render has fed the node's level meter, and this step lets the follower take up what the
    // meter measured.
    follower->process (0.05);
    EXPECT_GT (follower->getValue(), 0.05f);
    for (auto& node : p->getNodes())
        if (auto* g = dynamic_cast<Granular*> (node.get()))
        {
            // The restored node is looked up afresh, and the shared measurer must be the one on
            // its own track.
            EXPECT_EQ (follower->getMeasurer(), p->findLevelMeasurerForNode (g));
            EXPECT_GT (g->audioBuffer.getNumSamples(), 0);
        }
}

TEST (LoadReconnection, StaleGroupChildrenGoAndEndToEndIsWrittenOnlyWhenMissing)
{
    ReloadProject p;
    LogMark log;
    log.mark ("Nodes reconnected after load");
    auto* group = static_cast<GroupNode*> (p->addNode (std::make_unique<GroupNode>()));
    const auto stale = juce::Uuid().toString();
    // The group lists its own id, which a node in the project does have, next to one that no node
    // has. Only the second may be removed, which the comparison below shows by expecting a single
    // child.
    group->addChild (group->id.toString());
    group->addChild (stale);
    auto& transport = p->getEdit()->getTransport();
    transport.endToEnd.setValue (false);
    p->reconnectNodesAfterLoad();
    EXPECT_EQ (group->childIds, juce::StringArray (group->id.toString()));
    EXPECT_TRUE (log.gained ("Removed stale group child reference: " + stale));
    EXPECT_TRUE (transport.endToEnd.get());
    EXPECT_TRUE (log.gained ("Nodes reconnected after load"));
}
} // namespace zarpo

namespace zarpo
{
// Run under ThreadSanitizer and AddressSanitizer: the clock thread steps the nodes while the
// message thread binds their plug-ins, wires them and rebuilds the graph.
TEST (LoadReconnection, AReconnectionWhileTheClockPlaysLeavesEveryNodeWired)
{
    // An empty environment replaces the hand-driven clock the other tests use, so the clock runs
    // by itself while this thread works.
    ReloadProject p (PolyrhythmClock::Environment {});   // the system's timer thread drives the clock
    auto* pattern = p->addNode (makeNode (CompositionNode::Type::Pattern));
    auto* instrument = p->loadInternalPluginAsNode ("pravino");
    auto* mixer = p->addNode (std::make_unique<MixerNode>());
    p->connectNodes (pattern, instrument);
    p->connectNodes (instrument, mixer, 0, 0);
    auto* follower = p->getModulationMatrix().addEnvelopeFollower ("Follow");
    // Gives each reconnection a level meter to attach to while the clock is running.
    follower->inputNodeId = instrument->id.toString();
    // Their players are taken back and re-pointed while the clock copies the grain settings.
    auto* granular = static_cast<Granular*> (p->addNode (std::make_unique<Granular>()));
    p->wireUpGranular (granular);
    p->connectNodes (granular, mixer, 0, 1);
    auto* slicer = static_cast<Slicer*> (p->addNode (std::make_unique<Slicer>()));
    p->wireUpSlicer (slicer);
    p->connectNodes (pattern, slicer);
    p->connectNodes (slicer, mixer, 0, 2);
    const auto instrumentId = instrument->id;
    const auto granularId = granular->id;
    // Taken once and used in every round, so each round gets new nodes with the same ids and the
    // two ids above find them.
    const auto tree = p->getState();

    for (int round = 0; round < 3; ++round)
    {
        // This restore runs with the clock stopped. The reconnection after playInternal is the one
        // that overlaps with the clock thread, and three rounds give the two threads more chances
        // to meet.
        p.restoreSnapshot (tree);
        p->playInternal();
        ASSERT_TRUE (p->isPlaying());
        p->reconnectNodesAfterLoad();
        auto* restored = dynamic_cast<PluginNode*> (p->findNodeById (instrumentId));
        ASSERT_NE (restored, nullptr);
        EXPECT_NE (restored->plugin, nullptr);
        EXPECT_TRUE (isOnTheClock (*p.project, restored));
        EXPECT_NE (p->findMixerChannelPlugin (restored), nullptr);
        auto* cloud = dynamic_cast<Granular*> (p->findNodeById (granularId));
        ASSERT_NE (cloud, nullptr);
        EXPECT_NE (cloud->player, nullptr);
        // Stopped at the end of each round, so that the next restore doesn't remove nodes while
        // the clock is still stepping them.
        p->stopInternal();
    }
}
} // namespace zarpo
