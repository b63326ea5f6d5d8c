// Writes the fuzz targets' starting corpora from the program's own saved trees, one folder per
// target under the folder given on the command line.
#include "FuzzInput.h"

#include "HeadlessEngine.h"
#include "audio/MeliskPresets.h"
#include "audio/Metronome.h"
#include "audio/ZarpoPluginTypes.h"
#include "composition/CompositionNode.h"
#include "composition/DrumClipLibrary.h"
#include "composition/MidiClipLibrary.h"
#include "composition/GroupNode.h"
#include "composition/MixerNode.h"
#include "composition/PluginNode.h"
#include "modulation/EnvelopeFollowerSource.h"
#include "composition/SongArrangement.h"
#include "core/HostState.h"
#include "core/MidiCCBindingManager.h"
#include "core/PreferencesFile.h"
#include "core/PresetManager.h"
#include "core/ZarpoProject.h"
#include "engine/plugins/BuiltInPluginTypes.h"
#include "modulation/LFOSource.h"
#include "support/HandDrivenProject.h"
#include "core/scan/ScanMessages.h"
#include "composition/LiveCodeLibrary.h"
#include "modulation/ModSource.h"
#include "modulation/ModulationRoute.h"
#include "modulation/ModulationMatrix.h"

#include <iostream>

namespace
{
// Creating a folder that already exists does no harm, so callers need not prepare one. A file of
// the same name from an earlier run is replaced, not appended to.
void write (const juce::File& folder, const juce::String& name, const void* data, size_t size)
{
    folder.createDirectory();
    folder.getChildFile (name).replaceWithData (data, size);
}

// The byte count leaves out the terminating zero, so the seed holds the text alone, as a file on
// disk would.
void writeText (const juce::File& folder, const juce::String& name, const juce::String& text)
{
    write (folder, name, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

void writeTree (const juce::File& folder, const juce::String& name, const juce::ValueTree& tree)
{
    writeText (folder, name, tree.toXmlString());
}

/** An OSC message of int32 and float32 arguments, encoded as it travels. */
std::string oscMessage (const std::string& address, const std::string& tags, std::initializer_list<juce::uint32> words)
{
    // An OSC string ends in at least one zero and fills a multiple of four bytes. "/note" has 5
    // characters, becomes 6 with its zero and is padded to 8; "/transport/play" has 15 and is
    // exactly 16 with its zero, so nothing more is added.
    auto padded = [] (std::string s)
    {
        s.push_back ('\0');
        while (s.size() % 4 != 0)
            s.push_back ('\0');
        return s;
    };
    // The type tags start with a comma even when there are no arguments, so an empty tag string
    // still takes four bytes. The caller must pass one word for each tag; nothing here compares
    // the two.
    auto packet = padded (address) + padded ("," + tags);
    // Arguments go out with the highest byte first, whatever the machine's own order: 60 becomes
    // 00 00 00 3c. A float is passed in as its bit pattern, so both argument types share this
    // loop.
    for (auto w : words)
        for (int shift = 24; shift >= 0; shift -= 8)
            packet.push_back ((char) ((w >> shift) & 0xff));
    return packet;
}

std::string bundleOf (std::initializer_list<std::string> elements)
{
    // The length is given because the literal contains zeros and would otherwise end after
    // "#bundle". Those 7 characters and a zero make 8 bytes; the other 8 are the time tag, whose
    // value of 1 means "at once" in OSC.
    std::string packet ("#bundle\0\0\0\0\0\0\0\0\1", 16);
    // Each element follows its own size, again with the highest byte first. A "/transport/play"
    // message is 16 bytes of address and 4 of tags, so its size field reads 00 00 00 14.
    for (const auto& e : elements)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            packet.push_back ((char) ((e.size() >> shift) & 0xff));
        packet += e;
    }
    return packet;
}
/** The project as the plug-in hands it to a host: its tree with host sync, the host parameters
    and the edit, framed, and the same tree unframed as states were saved before the frame. */
void writeHostStates (const juce::File& folder, const juce::String& name, zarpo::ZarpoProject& project)
{
    // The binding goes into the project itself before the state is taken, and it is not removed
    // afterwards, so a state read from the same project later can hold it too. Its target is a new
    // random id, which makes the seed's bytes differ from run to run.
    zarpo::MidiCCBinding binding;
    binding.ccNumber = 21;
    binding.channel = 1;
    binding.targetType = "macro_knob";
    binding.targetId = juce::Uuid().toString();
    binding.displayName = "Macro 1";
    project.getMidiCCBindingManager()->getBindings().push_back (binding);

    auto tree = project.getState();
    tree.setProperty ("hostSyncEnabled", true, nullptr);
    juce::ValueTree parameters ("APVTS");
    // Ten parameters in all: these two and macro1 to macro8.
    juce::StringArray ids { "masterVolume", "hostSync" };
    for (int i = 1; i <= 8; ++i)
        ids.add ("macro" + juce::String (i));
    for (const auto& id : ids)
    {
        juce::ValueTree parameter ("PARAM");
        parameter.setProperty ("id", id, nullptr);
        // hostSync is on, in agreement with the hostSyncEnabled property set on the tree above;
        // the other parameters rest at zero.
        parameter.setProperty ("value", id == "hostSync" ? 1.0 : 0.0, nullptr);
        parameters.appendChild (parameter, nullptr);
    }
    tree.appendChild (parameters, nullptr);
    project.appendEditStateTo (tree);

    // Both files come from this one finished tree, so they differ only in how it is stored: here
    // through the encoder, below as the plain binary form of a ValueTree.
    const auto framed = zarpo::hoststate::encode (tree);
    write (folder, name + "_framed", framed.getData(), framed.getSize());
    juce::MemoryOutputStream bare;
    tree.writeToStream (bare);
    write (folder, name + "_unframed", bare.getData(), bare.getDataSize());
}
} // namespace

int main (int argc, char** argv)
{
    // Exactly one argument is accepted. With any other number the program ends with status 2
    // before it has written anything.
    if (argc != 2)
    {
        std::cerr << "usage: zarpo_fuzz_seeds <corpus folder>\n";
        return 2;
    }
    // Declared ahead of everything that uses JUCE here, so it is destroyed last, after the
    // engines, projects and nodes made below.
    const juce::ScopedJuceInitialiser_GUI framework;
    // A relative argument is taken from the current folder; an absolute path stands as it is.
    const juce::File root = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);

    // Mini-notation: our own snippets.
    const auto miniNotation = root.getChildFile ("mininotation");
    // Shared by the sections that number their files, each of which sets it back to 0 first.
    int index = 0;
    for (const auto& snippet : zarpo::LiveCodeLibrary::getSnippets())
        writeText (miniNotation, "snippet" + juce::String (index++), snippet.code);

    // Lyrics: the vocal instrument's factory lyrics and its first state's text.
    const auto lyric = root.getChildFile ("lyric");
    index = 0;
    for (const auto& preset : zarpo::meliskPresets)
        writeText (lyric, "preset" + juce::String (index++), preset.lyric);
    writeText (lyric, "mixed", "LA_ la*4 , ~ \"amazing grace\" [aa>ow] [h aa] chi do-re");

    // Node state: every node kind's fresh saved tree.
    const auto nodeState = root.getChildFile ("nodestate");
    // The upper bound is included, because lastTypeNumber is itself a valid kind. The tree given
    // in holds nothing but the number; what is written is the node's own full state. A kind that
    // yields no node gets no seed.
    for (int type = 0; type <= zarpo::CompositionNode::lastTypeNumber; ++type)
    {
        juce::ValueTree tree ("CompositionNode");
        tree.setProperty ("type", type, nullptr);
        if (auto node = zarpo::CompositionNode::createFromState (tree))
            writeTree (nodeState, "type" + juce::String (type), node->getState());
    }

    // Modulation: a matrix with one source of each kind, loaded by word and saved by the matrix.
    {
        // These sources carry only their word. Passing them through setState and getState turns
        // them into the matrix's saved form, where each source has the id that the routes below
        // need.
        juce::ValueTree words ("ModulationMatrix");
        juce::ValueTree sources ("Sources");
        for (const char* word : { "LFO", "Envelope", "StepSequencer", "Random", "EnvelopeFollower", "AudioSidechain",
                                  "MacroKnob", "Midi", "MiniNotation", "Osc", "Automation" })
        {
            juce::ValueTree source ("ModSource");
            source.setProperty ("sourceType", word, nullptr);
            sources.appendChild (source, nullptr);
        }
        words.appendChild (sources, nullptr);
        zarpo::ModulationMatrix matrix;
        matrix.setState (words);
        auto saved = matrix.getState();
        juce::ValueTree routes ("Routes");
        for (const auto& source : saved.getChildWithName ("Sources"))
        {
            // Each route takes its source id from the saved tree, so it points at a source that is
            // in the same file. They all drive one target, global:tempo, at half depth, which puts
            // several routes on a single parameter.
            zarpo::ModulationRoute route;
            route.id = juce::Uuid();
            route.sourceId = juce::Uuid (source.getProperty ("id").toString());
            route.targetId = "global:tempo";
            route.depth = 0.5f;
            routes.appendChild (route.toValueTree(), nullptr);
        }
        // A ValueTree is a handle to shared data, so writing to the child found here changes saved
        // itself. The routes are copied in because a tree can have only one parent, and whatever
        // the child held before is replaced.
        saved.getChildWithName ("Routes").copyPropertiesAndChildrenFrom (routes, nullptr);
        writeTree (root.getChildFile ("modulationmatrix"), "all_sources", saved);
    }

    // Engine edit: a track of each built-in plug-in type.
    {
        zarpo::engine::testing::HeadlessEngine h;
        // Each type sits alone on a track named after it. auxreturn is not in this list: it goes
        // on the Bus track below, which is routed to the track called Out.
        for (const char* type : { "auxsend", "chorus", "compressor", "delay", "4bandEq", "4osc", "lowpass",
                                  "phaser", "reverb", "sampler" })
            h.track ({ type }, type);
        h.route (h.track ({ "auxreturn" }, "Bus"), h.track ({}, "Out"));
        // What is written next is the edit's own state tree, so the edit is flushed into it first.
        h.edit->flushState();
        writeTree (root.getChildFile ("edit"), "built_in_types", h.edit->state);
    }

    // Project file: every node kind, a source and its route, a scene, a song and the edit with
    // its master track, as saved; and the same file in the older form that names an edit file.
    {
        const auto folder = root.getChildFile ("projectfile");
        // saveToFile below is handed its path directly and does not pass through write, which
        // creates the folder for the other seeds.
        folder.createDirectory();
        // The engine must outlive the project, which is built on it; being declared first, it is
        // destroyed after it. The plug-in types are registered before the project exists, so they
        // are known when nodes and tracks ask for them.
        zarpo::engine::Engine engine { "ZarpoFuzzSeeds", nullptr, std::make_unique<zarpo::testing::HeadlessBehaviour>() };
        zarpo::engine::registerBuiltInInstrumentsAndEffects (engine.getPluginManager());
        zarpo::registerZarpoPluginTypes (engine.getPluginManager());
        zarpo::ZarpoProject project (engine, zarpo::testing::handDrivenClock());
        for (int type = 0; type <= zarpo::CompositionNode::lastTypeNumber; ++type)
        {
            juce::ValueTree tree ("CompositionNode");
            tree.setProperty ("type", type, nullptr);
            // The type number alone does not say which transformer is meant, so this kind names
            // one as well.
            if (type == (int) zarpo::CompositionNode::Type::Transformer)
                tree.setProperty ("transformerType", "Transpose", nullptr);
            if (auto node = zarpo::CompositionNode::createFromState (tree))
                project.addNode (std::move (node));
        }
        // The matrix takes over the source, and the pointer it returns is used only to read the id
        // for the route.
        auto* lfo = project.getModulationMatrix().addSource (std::make_unique<zarpo::LFOSource>());
        project.getModulationMatrix().addRoute (lfo->id, "global:tempo", 0.5f);
        // Captured once the nodes, the source and the route are in place, so the scene is taken
        // from the filled project. It is number 0, the one the song section below refers to.
        project.getSceneManager().captureScene (0, project);
        {
            // The arrangement is changed with the clock's lock held. The inner block ends the hold
            // before the master track is made and the files are saved.
            const juce::ScopedLock sl (project.getClock().getLock());
            zarpo::SongSection section;
            section.sceneIndex = 0;
            project.getSongArrangement().addSection (section);
            project.getSongArrangement().setSongMode (true);
        }
        project.ensureMasterTrack();
        project.getMetronome()->enabled = true;
        project.setProjectDetails ("seed");
        // Saved before writeHostStates is called, because that adds a MIDI binding to the project
        // and this file is written without it.
        project.saveToFile (folder.getChildFile ("every_kind.zpi"));
        writeHostStates (root.getChildFile ("hoststate"), "every_kind", project);

        // In the older form two on/off properties, mtsEnabled and linkEnabled, stand in place of
        // mtsMode and linkMode, and the schema version is 0. The edit file it names is not written
        // by this program, so a loader that follows the path finds nothing there.
        auto legacy = project.getState();
        legacy.setProperty ("schemaVersion", 0, nullptr);
        legacy.removeProperty ("mtsMode", nullptr);
        legacy.setProperty ("mtsEnabled", true, nullptr);
        legacy.removeProperty ("linkMode", nullptr);
        legacy.setProperty ("linkEnabled", false, nullptr);
        legacy.setProperty ("editFile", folder.getChildFile ("missing.tracktionedit").getFullPathName(), nullptr);
        writeTree (folder, "legacy.zpi", legacy);

        // The same kinds wired as a reload finds them: plug-in nodes on their tracks, effects fed
        // by instruments, mixer channels with sends, a group and a follower of a plug-in node.
        project.clear();
        // Plain pointers, since the project owns the nodes. With all four words loaded, index 0 is
        // pravino, which takes the pattern's output, and index 1 is kavrik, which feeds the
        // reverb. A word that yields no node is left out and moves the later ones down.
        std::vector<zarpo::PluginNode*> instruments;
        for (const char* word : { "pravino", "kavrik", "zelzel", "tullox" })
            if (auto* node = project.loadInternalPluginAsNode (word))
                instruments.push_back (node);
        auto* reverb = project.loadInternalEffectAsNode ("reverb");
        auto* mixer = project.addNode (std::make_unique<zarpo::MixerNode>());
        // The pattern is made from its type number through createFromState, the same way the loops
        // above make their nodes.
        juce::ValueTree patternTree ("CompositionNode");
        patternTree.setProperty ("type", (int) zarpo::CompositionNode::Type::Pattern, nullptr);
        auto* pattern = project.addNode (zarpo::CompositionNode::createFromState (patternTree));
        auto* group = static_cast<zarpo::GroupNode*> (project.addNode (std::make_unique<zarpo::GroupNode>()));
        // The group refers to the pattern by the text of its id. The project still owns the
        // pattern, so the group holds no pointer to keep valid.
        group->addChild (pattern->id.toString());
        project.connectNodes (pattern, instruments[0]);
        project.connectNodes (instruments[1], reverb);
        // With four instruments these take mixer ports 0 to 3 and the reverb takes port 4. The
        // instrument that feeds the reverb therefore reaches the mixer twice, once directly and
        // once through the effect.
        for (int port = 0; port < (int) instruments.size(); ++port)
            project.connectNodes (instruments[(size_t) port], mixer, 0, port);
        project.connectNodes (reverb, mixer, 0, 4);
        // The cast holds because this node was created as a MixerNode above. The send is set ahead
        // of the two reconnect calls, so it is in place when they run.
        static_cast<zarpo::MixerNode*> (mixer)->setChannelBfxSend (0, 0, 0.5f);
        project.reconnectMixerChannelPlugins();
        project.reconnectBusSendPluginsAfterLoad();
        auto* follower = project.getModulationMatrix().addEnvelopeFollower ("Follow");
        // The follower also names its input by id text, here the instrument that the pattern
        // plays.
        follower->inputNodeId = instruments[0]->id.toString();
        project.saveToFile (folder.getChildFile ("wired_plugins.zpi"));
        writeHostStates (root.getChildFile ("hoststate"), "wired_plugins", project);
    }

    // OSC: the addresses the service answers, alone and in bundles.
    {
        const auto osc = root.getChildFile ("oscdatagram");
        // The float arguments are bit patterns: 0x43000000 is 128.0, 0x3f000000 is 0.5 and
        // 0x3f800000 is 1.0. "/note" appears with its second argument as an integer, 100, and
        // inside the bundle as a float, so both types are covered. "/scene/3" carries its number
        // in the address and has no arguments.
        const std::string packets[] = {
            oscMessage ("/transport/play", "", {}),
            oscMessage ("/transport/tempo", "f", { 0x43000000 }),
            oscMessage ("/scene/3", "", {}),
            oscMessage ("/note", "ii", { 60, 100 }),
            oscMessage ("/noteoff", "i", { 60 }),
            oscMessage ("/lfo/rate", "f", { 0x3f000000 }),
            bundleOf ({ oscMessage ("/transport/play", "", {}), oscMessage ("/note", "if", { 60, 0x3f800000 }) }),
        };
        index = 0;
        for (const auto& p : packets)
            write (osc, "packet" + juce::String (index++), p.data(), p.size());
    }

    // Tuning files: a scale in cents and ratios, a partial keyboard mapping, the built-in scale.
    {
        const auto tuning = root.getChildFile ("tuningfile");
        // The line after the description is the number of pitches, and seven ratios follow. The
        // starting pitch 1/1 is implied in this format, and the last entry, 2/1, is the interval
        // at which the scale repeats.
        writeText (tuning, "just.scl", "! just.scl\n!\nJust major\n 7\n!\n 9/8\n 5/4\n 4/3\n 3/2\n 5/3\n 15/8\n 2/1\n");
        // A point marks a pitch as cents, so "150." counts as cents although no digit follows it.
        // The word after 1200.000 is a trailing remark, which the format allows.
        writeText (tuning, "cents.scl", "Quarter tones\n 3\n 50.0\n 150.\n 1200.000 octave\n");
        // The mapping repeats every 12 keys from middle note 60, and x leaves a key silent. Key 60
        // plays degree 0, 61 nothing and 62 degree 1. The reference key 69 is 9 above the middle,
        // lands on degree 5 and so has a pitch to tune to 440. The octave is degree 7, which suits
        // a seven-note scale.
        writeText (tuning, "white.kbm", "! white keys\n12\n0\n127\n60\n69\n440.0\n7\n0\nx\n1\nx\n2\n3\nx\n4\nx\n5\nx\n6\n");
        // A map size of 0 means no key list follows: keys go up the scale one degree at a time.
        writeText (tuning, "linear.kbm", "0\n0\n127\n60\n69\n440.0\n0\n");
    }

    // Presets: one saved by the library for every node kind, and a drum sampler's with a sample.
    {
        // createTempFile only picks an unused name; the path then serves as a folder. The manager
        // lives in the inner block, so it is gone before the folder is read and deleted.
        const auto library = juce::File::createTempFile ("zarpo_seed_presets");
        {
            zarpo::PresetManager manager (library);
            for (int type = 0; type <= zarpo::CompositionNode::lastTypeNumber; ++type)
            {
                juce::ValueTree tree ("CompositionNode");
                tree.setProperty ("type", type, nullptr);
                if (auto node = zarpo::CompositionNode::createFromState (tree))
                    manager.savePreset (node.get(), "kind " + juce::String (type), "seed, fuzz", "every kind");
            }
            juce::ValueTree drums ("CompositionNode");
            drums.setProperty ("type", (int) zarpo::CompositionNode::Type::Plugin, nullptr);
            drums.setProperty ("internalType", "kavrik", nullptr);
            juce::ValueTree samples ("CustomSamples");
            juce::ValueTree sample ("Sample");
            // Only the opening of a WAVE file, with no format data or sound. The array also counts
            // the literal's closing zero, so the block is 17 bytes, and JUCE's own Base64 form
            // puts that size in front as "17.".
            const char wave[] = "RIFF....WAVEfmt ";
            juce::MemoryBlock bytes (wave, sizeof (wave));
            sample.setProperty ("slot", 0, nullptr);
            sample.setProperty ("name", "kick", nullptr);
            sample.setProperty ("data", bytes.toBase64Encoding(), nullptr);
            samples.appendChild (sample, nullptr);
            drums.appendChild (samples, nullptr);
            if (auto node = zarpo::CompositionNode::createFromState (drums))
                manager.savePreset (node.get(), "drums", "", "a custom sample");
        }
        const auto presetFolder = root.getChildFile ("preset");
        presetFolder.createDirectory();
        index = 0;
        // The search includes subfolders, and the copies get numbers for names, so two presets
        // with the same file name do not overwrite each other. The order is whatever the search
        // returns, so a number does not tell which kind a seed holds.
        for (const auto& file : library.findChildFiles (juce::File::findFiles, true, "*.zpp"))
            file.copyFileTo (presetFolder.getChildFile ("preset" + juce::String (index++)));
        library.deleteRecursively();
    }

    // Preferences: the defaults and a file with every value, shortcuts and window included.
    {
        const auto preferences = root.getChildFile ("preferences");
        writeText (preferences, "defaults.xml", zarpo::PreferencesFile::toXml ({})->toString());
        // themeId 1 lies within 0 to 2, the range the preferences target insists on for any file
        // the reader accepts.
        zarpo::PreferencesFile::Values values;
        values.modPanelVisible = true;
        values.modPanelWidth = 400;
        values.uiScaleFactor = 1.5;
        values.themeId = 1;
        values.window = zarpo::PreferencesFile::WindowBounds { 20, 30, 1400, 900 };
        // The root element is owned by values and the Binding by the root; the pointer
        // createNewChildElement returns is only borrowed to set the attribute.
        values.shortcuts = std::make_unique<juce::XmlElement> ("KeyboardShortcuts");
        values.shortcuts->createNewChildElement ("Binding")->setAttribute ("command", "newProject");
        writeText (preferences, "full.xml", zarpo::PreferencesFile::toXml (values)->toString());
    }

    // Scan channel: a request and replies as the worker writes them.
    {
        const auto scanFolder = root.getChildFile ("scanmessage");
        // The call inside is written with its full namespace because the lambda's own name hides
        // the function it needs.
        const auto writeMessage = [&] (const juce::String& name, const juce::XmlElement& element)
        {
            const auto block = zarpo::scan::writeMessage (element);
            write (scanFolder, name, block.getData(), block.getSize());
        };
        writeMessage ("scan", *zarpo::scan::makeScanRequest (-42, "LV2", "http://example.org/plugins/amp"));

        // The reply carries the same id as the request above, -42, so the two seeds belong
        // together; the negative number also puts a minus sign into the attribute.
        juce::XmlElement found ("FOUND");
        found.setAttribute ("id", -42);
        // The first pass describes an effect with two inputs and the second an instrument with
        // none, so one reply holds two differing descriptions.
        for (const bool instrument : { false, true })
        {
            juce::PluginDescription d;
            d.name = instrument ? "Sine" : "Amp";
            d.descriptiveName = d.name;
            d.pluginFormatName = "LADSPA";
            d.category = instrument ? "Instrument" : "Effect";
            d.manufacturerName = "Example";
            d.version = "1.0";
            d.fileOrIdentifier = "/usr/lib/ladspa/example.so";
            d.uniqueId = instrument ? 1044 : 1048;
            d.isInstrument = instrument;
            d.numInputChannels = instrument ? 0 : 2;
            d.numOutputChannels = 2;
            // The parent element takes ownership of its child, so the unique_ptr has to let go of
            // it.
            found.addChildElement (d.createXml().release());
        }
        writeMessage ("found_two", found);
        // This reply has neither descriptions nor an id, so a reader also meets the missing
        // attribute.
        writeMessage ("found_empty", juce::XmlElement ("FOUND"));
    }

    // MIDI import: a few of the program's own clips, and a file of several tracks with tempo
    // changes, a time signature and notes without a note-off.
    {
        const auto folder = root.getChildFile ("midiimport");
        const auto& melodic = zarpo::MidiClipLibrary::getClips();
        // Taking every 24th clip (0, 24, 48 and so on) gives a spread over the library without
        // copying it all. The drum clips below go in steps of 31 and are named by their index.
        for (size_t i = 0; i < melodic.size(); i += 24)
            write (folder, melodic[i].name + ".mid", melodic[i].data, (size_t) melodic[i].dataSize);
        const auto& drums = zarpo::DrumClipLibrary::getClips();
        for (size_t i = 0; i < drums.size(); i += 31)
            write (folder, "drums" + juce::String ((int) i) + ".mid", drums[i].data, (size_t) drums[i].dataSize);

        juce::MidiMessageSequence first, second;
        // Times are in ticks, 96 to a quarter note. The tempo is in microseconds per quarter note:
        // 650000 is about 92.3 beats a minute and 400000, at tick 960 or ten quarters in, is 150.
        // A 7/8 bar lasts 336 ticks, so the change falls inside the third bar.
        first.addEvent (juce::MidiMessage::tempoMetaEvent (650000), 0.0);
        first.addEvent (juce::MidiMessage::timeSignatureMetaEvent (7, 8), 0.0);
        first.addEvent (juce::MidiMessage::tempoMetaEvent (400000), 960.0);
        // Note 60 starts again at 480 while it still sounds, and one note-off at 700 has to serve
        // both. The note-on for 64 has velocity 0, which MIDI treats as a note-off, for a note
        // that never began. Note 36 on channel 10 is never ended.
        second.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
        second.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 480.0);
        second.addEvent (juce::MidiMessage::noteOn (2, 64, (juce::uint8) 0), 500.0);
        second.addEvent (juce::MidiMessage::noteOff (1, 60), 700.0);
        second.addEvent (juce::MidiMessage::noteOn (10, 36, (juce::uint8) 127), 1200.0);
        juce::MidiFile file;
        file.setTicksPerQuarterNote (96);
        file.addTrack (first);
        file.addTrack (second);
        juce::MemoryOutputStream out;
        // Type 1 keeps the tracks separate and playing side by side, so the tempo track applies to
        // the notes of the other one.
        file.writeTo (out, 1);
        write (folder, "tempo_tracks.mid", out.getData(), out.getDataSize());
    }
    return 0;
}
