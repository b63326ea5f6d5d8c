/*
 * Builds ten demo projects as node graphs and saves them so that repeated builds can give
 * identical text. buildDemo looks up a tempo in demoList and a build function in buildSteps by the
 * same index, and creates the Mixer before running that function. The build functions share one
 * Builder, which hands out random seeds and Mixer channels in call order and gathers failures in
 * its ok flag, so reordering calls changes the result. Once the graph stands, the Mixer is placed
 * and effects that lead to it are unmuted. saveDemo then writes the project and replaces its
 * identifiers by numbered ones.
 */
#include "DemoProjects.h"

#include "audio/InternalPluginHelpers.h"
#include "audio/MeliskPlugin.h"
#include "audio/MixerChannelPlugin.h"
#include "audio/MeliskPresets.h"
#include "audio/ZelzelPlugin.h"
#include "audio/ZelzelPresets.h"
#include "composition/Generator.h"
#include "composition/Granular.h"
#include "composition/LiveCode.h"
#include "composition/MixerNode.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "composition/Rhythm.h"
#include "composition/ScaleLibrary.h"
#include "composition/Sequencer.h"
#include "composition/Slicer.h"
#include "composition/WaveClipLibrary.h"
#include "composition/transformers/Arpeggiator.h"
#include "composition/transformers/ChordGenerator.h"
#include "composition/transformers/Humanize.h"
#include "composition/transformers/MarkovChain.h"
#include "composition/transformers/ProbabilityGate.h"
#include "composition/transformers/RandomTranspose.h"
#include "composition/transformers/ScaleQuantizer.h"
#include "composition/transformers/StyleLearner.h"
#include "composition/transformers/TransposeTransformer.h"
#include "composition/transformers/VelocityScaler.h"
#include "core/ModulationWiring.h"
#include "core/ZarpoProject.h"
#include "engine/plugins/FourOscPlugin.h"
#include "modulation/AutomationSource.h"
#include "modulation/EnvelopeFollowerSource.h"
#include "modulation/EnvelopeSource.h"
#include "modulation/LFOSource.h"
#include "modulation/MacroKnobSource.h"
#include "modulation/MidiSource.h"
#include "modulation/MiniNotationSource.h"
#include "modulation/OscSource.h"
#include "modulation/RandomSource.h"
#include "modulation/StepSequencerSource.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <map>

namespace zarpo::demos
{
namespace
{
// The position in this list is the index that buildDemo takes, and buildSteps must keep the same
// order. The resource name is the file name with its dot turned into an underscore, so the two
// have to change together.
const std::array<DemoInfo, numDemos> demoList { {
    { "AmbientDrift_zpi", "AmbientDrift.zpi", 70.0 },
    { "AlgorithmicBeats_zpi", "AlgorithmicBeats.zpi", 100.0 },
    { "ArpeggioWorkshop_zpi", "ArpeggioWorkshop.zpi", 125.0 },
    { "ChoralStates_zpi", "ChoralStates.zpi", 80.0 },
    { "EuclideanGrooves_zpi", "EuclideanGrooves.zpi", 110.0 },
    { "GranularTextures_zpi", "GranularTextures.zpi", 90.0 },
    { "LiveCodeEnsemble_zpi", "LiveCodeEnsemble.zpi", 105.0 },
    { "MarkovPiano_zpi", "MarkovPiano.zpi", 95.0 },
    { "SlicerRemix_zpi", "SlicerRemix.zpi", 115.0 },
    { "StyleMorphing_zpi", "StyleMorphing.zpi", 120.0 },
} };

/** The project under construction, its Mixer and the next free Mixer channel. */
struct Builder
{
    // Owns the nodes. The pointers that Builder's methods return are borrowed and are good only
    // while the project keeps those nodes.
    ZarpoProject& project;
    // Counts up by one for each node made by add and for each instrument. Inserting, removing or
    // reordering such a call therefore shifts the seeds of the nodes after it in that demo.
    std::uint64_t seed;
    // Stays null until buildDemo has created the Mixer; chain, toMixer and placeMixerLast need it
    // set.
    MixerNode* mixer = nullptr;
    // Also the number of channels handed out so far, which placeMixerLast uses to work out the
    // height of the Mixer's box.
    int nextChannel = 0;
    bool ok = true;   // every connection and modulation route was taken

    // Name, position and seed are set while the node is still held here, because addNode takes
    // over the ownership. The cast gives the caller back the concrete type, so a demo can set that
    // type's own fields.
    template <typename Node>
    Node* add (std::unique_ptr<Node> node, const juce::String& name, juce::Point<float> position)
    {
        node->name = name;
        place (*node, position);
        node->setRandomSeed (seed++);
        return static_cast<Node*> (project.addNode (std::move (node)));
    }

    // Convenience form for nodes that need no constructor arguments; it uses up one seed through
    // the overload above.
    template <typename Node>
    Node* add (const juce::String& name, juce::Point<float> position)
    {
        return add (std::make_unique<Node>(), name, position);
    }

    // The word must name an internal instrument the project can load, as the node is used straight
    // away. One seed is taken even if none of the three casts below matches, so later seeds don't
    // depend on the kind of instrument.
    PluginNode* instrument (const char* word, juce::Point<float> position)
    {
        auto* node = project.loadInternalPluginAsNode (word);
        jassert (node != nullptr);
        // A new instrument starts on a factory preset drawn at random; the demos draw theirs from the seed.
        juce::Random random ((juce::int64) seed++);
        // The plug-in's concrete type decides which preset function gets the seeded generator. An
        // instrument of another type, or a node without a plug-in, passes through with the
        // settings it was loaded with.
        if (auto* zelzel = dynamic_cast<ZelzelPlugin*> (node->plugin.get()))
            configureZelzelDefaults (*zelzel, random);
        else if (auto* pravino = dynamic_cast<engine::FourOscPlugin*> (node->plugin.get()))
            configurePravinoDefaults (*pravino, random);
        else if (auto* melisk = dynamic_cast<MeliskPlugin*> (node->plugin.get()))
            configureMeliskDefaults (*melisk, random);
        place (*node, position);
        return node;
    }

    // Unlike instrument, this takes no seed, so adding or removing an effect leaves the seeds of
    // the other nodes as they were. The word must name an internal effect the project can load.
    PluginNode* effect (const char* word, juce::Point<float> position)
    {
        auto* node = project.loadInternalEffectAsNode (word);
        jassert (node != nullptr);
        place (*node, position);
        return node;
    }

    /** Connects each node to the next, the last into the Mixer's next channel. */
    void chain (std::initializer_list<CompositionNode*> nodes)
    {
        // The list must hold at least one node, since its last entry goes to the Mixer. With a
        // single node the loop does nothing and only the Mixer connection is made.
        const std::vector<CompositionNode*> list (nodes);
        for (size_t i = 1; i < list.size(); ++i)
            ok = project.connectNodes (list[i - 1], list[i]) && ok;
        // Each chain call uses up one Mixer channel, so a demo's chains get channels 0, 1, 2 and
        // so on in the order they are written.
        toMixer (list.back());
    }

    /** As the canvas connects a node to the Mixer: the next free channel, the track to the
        master, unmuted, and an active slot of its mixer-channel plug-in. */
    void toMixer (CompositionNode* node)
    {
        // The channel is counted as used even if the connection below is refused; ok then records
        // the failure.
        const int port = nextChannel++;
        // The connection stands left of && so that it is still attempted after an earlier failure.
        // With ok first, one refused cable would stop all later ones from being made.
        ok = project.connectNodes (node, mixer, 0, port) && ok;
        // A node that is not a PluginNode needs just the cable; the track and mixer-channel steps
        // below apply to plug-in nodes alone.
        auto* plugin = dynamic_cast<PluginNode*> (node);
        if (plugin == nullptr)
            return;
        // A plug-in node may have no track, in which case routing and unmuting are skipped but the
        // mixer-channel plug-in is still requested.
        if (plugin->track != nullptr)
        {
            project.routeTrackToMaster (plugin->track.get());
            plugin->track->setMute (false);
        }
        // The insertion has to come before the lookup below, which activates the slot with the
        // same number as the Mixer port. If no channel plug-in is found, the slot is left alone
        // and ok is not changed.
        project.insertMixerChannelPlugin (node);
        if (auto* channel = project.findMixerChannelPlugin (node))
            channel->setSlotActive (port, true);
    }

    // For cables that should not end in the Mixer, such as a second branch of a pattern or a
    // control input. Output port 0 of the source is used; targetPort picks the input.
    void connect (CompositionNode* source, CompositionNode* target, int targetPort = 0)
    {
        ok = project.connectNodes (source, target, 0, targetPort) && ok;
    }

    /** The layouts below are drawn on a grid of columns 220 px apart, which leaves 60 px between
        boxes for the cables; the canvas shows rows a little tighter, below its minimap. */
    static void place (CompositionNode& node, juce::Point<float> position)
    {
        // A layout position of (80, 60) lands at (30, 150). The next column, x = 300, lands at
        // 250, and a row at y = 300 lands at 150 + 240 * 0.9 = 366.
        node.posX = 30.0f + (position.x - 80.0f);
        node.posY = 150.0f + (position.y - 60.0f) * 0.9f;
    }

    /** Puts the Mixer right of every box, level with the middle of the layout, so each cable
        into it enters from its input side. */
    void placeMixerLast()
    {
        // top starts at the largest float and bottom at zero, so top remains greater than bottom
        // if the Mixer is the only node. The test after the loop then leaves the Mixer where it
        // is.
        auto right = 0.0f, top = std::numeric_limits<float>::max(), bottom = 0.0f;
        for (const auto& node : project.getNodes())
            if (node.get() != mixer)
            {
                right = std::max (right, node->posX + widestBox);
                top = std::min (top, node->posY);
                bottom = std::max (bottom, node->posY + tallestBox);
            }
        // Worked example from euclideanGrooves: the rightmost boxes are at x = 470, so right is
        // 630 and the Mixer goes to x = 730. Rows at 168 and 366 give top 168 and bottom 516; two
        // channels give a height of max(100, 96) = 100, so y = (168 + 516 - 100) / 2 = 292.
        if (top > bottom)
            return;
        // The Mixer's box grows by 16 px per channel, from 100 px.
        const auto mixerHeight = std::max (100.0f, 16.0f * (float) (nextChannel + 4));
        // The clamp to top keeps a Mixer that is taller than the whole layout from rising above
        // the first row.
        mixer->posX = right + 100.0f;
        mixer->posY = std::max (top, (top + bottom - mixerHeight) * 0.5f);
    }

    // Upper bounds assumed for the size of a box, used in place of measured sizes. A node type
    // drawn larger than this would need them raised to keep clear of the Mixer.
    static constexpr float widestBox = 160.0f, tallestBox = 150.0f;

    // The modulation sources come from this matrix and not from add, so they take no seed from the
    // Builder and get no canvas position here.
    ModulationMatrix& matrix() { return project.getModulationMatrix(); }

    // The target is addressed as text, the node's id, a colon and the parameter name. A null
    // result from addRoute means the route was not taken and clears ok; the call comes first in
    // the expression so that it is made even after an earlier failure.
    void route (ModSource* source, const CompositionNode& node, const juce::String& parameter, float depth)
    {
        ok = ! matrix().addRoute (source->id, ModulationWiring::nodeIdText (node) + ":" + parameter, depth).isNull() && ok;
    }

    // Adds a second prefix, giving "id:plugin:name", for parameters addressed by the plug-in's own
    // name such as "wet level". The demos use it for effects, while names such as "filterFreq" on
    // instruments go through route directly.
    void routeToPlugin (ModSource* source, const CompositionNode& node, const juce::String& parameter, float depth)
    {
        route (source, node, "plugin:" + parameter, depth);
    }
};

// start and duration are in beats and pitch is a MIDI note number, so 60 is middle C.
Note note (double start, int pitch, double duration, float velocity = 0.8f)
{
    Note n;
    n.start = start;
    n.pitch = pitch;
    n.duration = duration;
    n.velocity = velocity;
    return n;
}

/** A pattern of (start, pitch, duration) rows over length beats. */
Pattern* pattern (Builder& b, const juce::String& name, juce::Point<float> position, double length,
                  std::initializer_list<std::array<double, 3>> rows, float velocity = 0.8f)
{
    // Only state 0 is filled. Rows are appended in the order given and are not sorted here; the
    // pitch travels as a double because a row is a single array type, and is cut back to an int.
    auto* node = b.add<Pattern> (name, position);
    node->states[0].length = length;
    for (const auto& row : rows)
        node->states[0].notes.push_back (note (row[0], (int) row[1], row[2], velocity));
    node->reserveStorage();
    return node;
}

/** A drum rhythm: hits per lane (kick, snare, closed hat, ...), as onsets in beats. */
Rhythm* rhythm (Builder& b, const juce::String& name, juce::Point<float> position, double length,
                std::initializer_list<std::pair<int, std::initializer_list<double>>> lanes)
{
    // Lane 0 gets 0.95 with each hit and the other lanes 0.75, which makes the kick stand out. The
    // lane number is used directly as an index, so it must be one that the Rhythm state has.
    auto* node = b.add<Rhythm> (name, position);
    node->states[0].length = length;
    for (const auto& [lane, onsets] : lanes)
        for (auto onset : onsets)
            node->states[0].lanes[(size_t) lane].hits.push_back ({ onset, lane == 0 ? 0.95f : 0.75f });
    return node;
}

/** Onsets of k hits spread as evenly as possible over n steps of the given size. */
std::vector<double> euclid (int k, int n, double step, int rotation = 0)
{
    // Step i is a hit when (i + rotation) * k mod n is below k, which gives exactly k hits for k
    // from 0 to n. For k = 5, n = 16, step 0.25 the hits fall on steps 0, 4, 7, 10 and 13, that is
    // beats 0, 1, 1.75, 2.5 and 3.25. A positive rotation moves the pattern that many steps
    // earlier, wrapping round. It must not be negative, because a negative remainder would also
    // count as below k.
    std::vector<double> onsets;
    for (int i = 0; i < n; ++i)
        if (((i + rotation) * k) % n < k)
            onsets.push_back (i * step);
    return onsets;
}

// Counterpart of rhythm for onsets computed at run time: it takes vectors, as euclid returns them,
// where rhythm takes literal lists. Lanes other than 0 get 0.7 here instead of 0.75.
Rhythm* rhythmFrom (Builder& b, const juce::String& name, juce::Point<float> position, double length,
                    const std::vector<std::pair<int, std::vector<double>>>& lanes)
{
    auto* node = b.add<Rhythm> (name, position);
    node->states[0].length = length;
    for (const auto& [lane, onsets] : lanes)
        for (auto onset : onsets)
            node->states[0].lanes[(size_t) lane].hits.push_back ({ onset, lane == 0 ? 0.95f : 0.7f });
    return node;
}

// The clip index counts from 0 and must not be negative. An index past the end of the library
// gives a Slicer with no clip, which is still wired up and returned, and ok is not cleared.
Slicer* slicer (Builder& b, const juce::String& name, juce::Point<float> position, int clipIndex)
{
    auto* node = b.add<Slicer> (name, position);
    const auto& clips = WaveClipLibrary::getClips();
    if (clipIndex < (int) clips.size())
    {
        const auto& clip = clips[(size_t) clipIndex];
        node->loadFromMemory (clip.data, clip.size, clip.displayName);
        node->presetWaveId = clip.id;
        // Set again after loading, so that the demo's own name stands whatever the load did to it.
        node->name = name;
    }
    // Wiring comes after the clip has been loaded, so playback is set up for a node that already
    // has its sound.
    b.project.wireUpNodeForPlayback (node);
    return node;
}

// Same steps and the same handling of the clip index as slicer, for a Granular node.
Granular* granular (Builder& b, const juce::String& name, juce::Point<float> position, int clipIndex)
{
    auto* node = b.add<Granular> (name, position);
    const auto& clips = WaveClipLibrary::getClips();
    if (clipIndex < (int) clips.size())
    {
        const auto& clip = clips[(size_t) clipIndex];
        node->loadFromMemory (clip.data, clip.size, clip.displayName);
        node->presetWaveId = clip.id;
        node->name = name;
    }
    b.project.wireUpNodeForPlayback (node);
    return node;
}

// Lays out the text as title, blank line, description, blank line, "Features:" and then one "- "
// line per feature, with no line break at the end.
juce::String details (const char* title, const char* chain, std::initializer_list<const char*> features)
{
    juce::String text (title);
    text << "\n\n" << chain << "\n\nFeatures:";
    for (const auto* feature : features)
        text << "\n- " << feature;
    return text;
}

//==============================================================================
void ambientDrift (Builder& b)
{
    auto* generator = b.add<Generator> ("Drift Melody", { 80, 80 });
    generator->applyScaleToAllStates ("Hirajoshi", 9);
    // This is a copy, so the resized weights reach the generator only through setScaleRule below.
    // The scale has to be applied first, because the rule being copied is the one it sets up.
    auto scale = generator->getActiveGeneratorState().scaleRule;
    scale.degreeWeights.resize (ScaleLibrary::getByName ("Hirajoshi").intervals.size()); // one weight per degree
    generator->setScaleRule (scale);
    // Scale and root repeat the generator's (root 9 is A when C is 0), so the quantizer agrees
    // with the notes it receives. Change them in both places.
    auto* quantizer = b.add<ScaleQuantizer> ("Scale Quantizer", { 300, 80 });
    quantizer->scaleName = "Hirajoshi";
    quantizer->rootNote = 9;
    auto* pad = b.instrument ("zelzel", { 520, 80 });
    auto* reverb = b.effect ("reverb", { 740, 80 });
    auto* delay = b.effect ("delay", { 960, 80 });
    b.chain ({ generator, quantizer, pad, reverb, delay });

    auto* pulse = rhythm (b, "Soft Pulse", { 80, 320 }, 8.0, { { 0, { 0.0, 3.0, 4.0, 6.5 } }, { 2, { 1.0, 2.0, 5.0, 7.0 } } });
    auto* drums = b.instrument ("kavrik", { 300, 320 });
    auto* compressor = b.effect ("compressor", { 520, 320 });
    b.chain ({ pulse, drums, compressor });

    auto* lfo = b.matrix().addLFO ("Slow Filter LFO");
    lfo->frequency = 0.05f;
    b.route (lfo, *pad, "filterFreq", 0.4f);
    // The swell returns to its first value, 0.2, so the curve begins and ends at the same level.
    auto* automation = b.matrix().addAutomation ("Reverb Swell");
    automation->addBreakpoint (0.0, 0.2f);
    automation->addBreakpoint (16.0, 0.9f);
    automation->addBreakpoint (32.0, 0.2f);
    b.routeToPlugin (automation, *reverb, "wet level", 0.5f);

    b.project.setProjectDetails (details ("Ambient Drift",
        "A Generator in the Hirajoshi scale runs through a Scale Quantizer into Zelzel, Reverb and Delay. "
        "A sparse Rhythm plays Kavrik through a Compressor underneath.",
        { "Generator with a Japanese scale", "A slow LFO on Zelzel's filter", "Automation on the reverb mix", "One Mixer for every chain" }));
}

void algorithmicBeats (Builder& b)
{
    auto* beat = rhythm (b, "Busy Beat", { 80, 60 }, 4.0,
                         { { 0, { 0.0, 1.5, 2.0, 3.5 } }, { 1, { 1.0, 3.0 } }, { 2, { 0.0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5 } } });
    auto* gate = b.add<ProbabilityGate> ("Thinning Gate", { 300, 60 });
    gate->probability = 0.7f;
    auto* velocity = b.add<VelocityScaler> ("Velocity Scaler", { 520, 60 });
    velocity->scale = 0.9f;
    auto* drums = b.instrument ("tullox", { 740, 60 });
    auto* drumComp = b.effect ("compressor", { 960, 60 });
    auto* drumEq = b.effect ("eq", { 1180, 60 });
    b.chain ({ beat, gate, velocity, drums, drumComp, drumEq });

    auto* lead = pattern (b, "Lead", { 80, 280 }, 4.0, { { 0.0, 72, 0.5 }, { 0.75, 75, 0.25 }, { 1.5, 79, 0.5 }, { 2.5, 77, 0.5 }, { 3.0, 75, 0.75 } });
    auto* leadSynth = b.instrument ("zelzel", { 300, 280 });
    b.chain ({ lead, leadSynth });

    auto* bass = pattern (b, "Bass", { 80, 460 }, 4.0, { { 0.0, 36, 0.75 }, { 1.0, 36, 0.25 }, { 1.5, 39, 0.5 }, { 2.5, 43, 0.5 }, { 3.5, 41, 0.5 } });
    auto* bassSynth = b.instrument ("pravino", { 300, 460 });
    auto* bassComp = b.effect ("compressor", { 520, 460 });
    b.chain ({ bass, bassSynth, bassComp });

    // Two chords of four beats each, C minor (60, 63, 67) and B flat major (58, 62, 65). At eight
    // beats the pad lasts two rounds of the four-beat drums, lead and bass.
    auto* pad = pattern (b, "Pad", { 80, 640 }, 8.0, { { 0.0, 60, 4.0 }, { 0.0, 63, 4.0 }, { 0.0, 67, 4.0 }, { 4.0, 58, 4.0 }, { 4.0, 62, 4.0 }, { 4.0, 65, 4.0 } }, 0.6f);
    auto* padSynth = b.instrument ("zelzel", { 300, 640 });
    auto* padVerb = b.effect ("reverb", { 520, 640 });
    b.chain ({ pad, padSynth, padVerb });

    auto* notation = b.matrix().addMiniNotation ("Accent Pattern");
    notation->setPatternText ("1 0.4 0.7 0.2");
    b.route (notation, *velocity, "scale", 0.3f);
    auto* controller = b.matrix().addMidi ("Mod Wheel");
    // Controller number 1 is the modulation wheel in the MIDI standard.
    controller->setCCNumber (1);
    b.route (controller, *leadSynth, "filterFreq", 0.5f);

    b.project.setProjectDetails (details ("Algorithmic Beats",
        "A Rhythm passes a Probability Gate at 0.7 and a Velocity Scaler into Tullox, a Compressor and an EQ. "
        "Lead, bass and pad Patterns play Zelzel, Pravino with a Compressor, and Zelzel with Reverb.",
        { "A probability gate thinning the drums", "Mini-notation modulating the velocity", "A MIDI controller on the lead filter" }));
}

void arpeggioWorkshop (Builder& b)
{
    // A minor (57, 60, 64) for four beats, then F major (53, 57, 60). This one pattern feeds both
    // arpeggiators.
    auto* chords = pattern (b, "Chords", { 80, 120 }, 8.0, { { 0.0, 57, 4.0 }, { 0.0, 60, 4.0 }, { 0.0, 64, 4.0 }, { 4.0, 53, 4.0 }, { 4.0, 57, 4.0 }, { 4.0, 60, 4.0 } });
    auto* arp = b.add<Arpeggiator> ("Arpeggiator", { 300, 60 });
    arp->octaveRange = 2;
    arp->pattern = Arpeggiator::UpDown;
    arp->rate = 0.25;
    auto* synth = b.instrument ("zelzel", { 520, 60 });
    auto* delay = b.effect ("delay", { 740, 60 });
    auto* eq = b.effect ("eq", { 960, 60 });
    b.chain ({ chords, arp, synth, delay, eq });

    auto* slicerArp = b.add<Arpeggiator> ("Slice Arpeggiator", { 300, 300 });
    slicerArp->pattern = Arpeggiator::Random;
    slicerArp->rate = 0.5;
    // Connected on its own because the pattern already heads the first chain; the chain call
    // further down carries this branch on to the Mixer.
    b.connect (chords, slicerArp);
    auto* loop = slicer (b, "Loop Slicer", { 520, 300 }, 0);
    // The number equals this demo's tempo in demoList, so a change of tempo has to be made here as
    // well. The clip is already loaded by slicer, which the slicing calls below depend on.
    loop->snapBeatLength (125.0);
    loop->sliceMode = Slicer::SliceMode::Eighths;
    loop->applyStraightSlices (Slicer::SliceMode::Eighths);
    b.chain ({ slicerArp, loop });

    auto* random = b.matrix().addRandom ("Random Delay");
    random->rate = 0.5f;
    b.routeToPlugin (random, *delay, "mix proportion", 0.3f);
    auto* macro = b.matrix().addMacroKnob ("Brightness");
    macro->value = 0.5f;
    b.route (macro, *synth, "filterFreq", 0.5f);

    b.project.setProjectDetails (details ("Arpeggio Workshop",
        "A chord Pattern drives an Arpeggiator over two octaves into Zelzel, Delay and EQ. "
        "A second Arpeggiator plays the slices of an embedded loop in a Slicer.",
        { "Two arpeggiators on one pattern", "A Slicer on an embedded loop", "A random source on the delay", "A macro knob on the filter" }));
}

void choralStates (Builder& b)
{
    auto* generator = b.add<Generator> ("Choir Melody", { 80, 80 });
    generator->applyScaleToAllStates ("Minor", 2);
    auto* voice = b.instrument ("melisk", { 300, 80 });
    if (auto* melisk = dynamic_cast<MeliskPlugin*> (voice->plugin.get()))
    {
        // Two states are added before texts are set for 0, 1 and 2, which counts on the plug-in
        // starting out with one.
        melisk->addLyricState();
        melisk->addLyricState();
        melisk->setLyricText (0, "ah oh ah");
        melisk->setLyricText (1, "hello world");
        melisk->setLyricText (2, "la lu la");
    }
    voice->loopLengthBeats = 4.0;
    auto* phaser = b.effect ("phaser", { 520, 80 });
    auto* reverb = b.effect ("reverb", { 740, 80 });
    b.chain ({ generator, voice, phaser, reverb });

    auto* sequencer = b.add<Sequencer> ("Lyric Steps", { 300, 300 });
    sequencer->setStep (0, 0);
    sequencer->setStep (1, 1);
    sequencer->setStep (2, 2);
    // The Sequencer steers the voice and has no sound of its own, so it gets no Mixer channel. It
    // enters the voice by input port 0, the same port that the Generator's cable uses.
    b.connect (sequencer, voice);

    auto* automation = b.matrix().addAutomation ("Hall Size");
    automation->addBreakpoint (0.0, 0.3f);
    automation->addBreakpoint (12.0, 0.8f);
    automation->addBreakpoint (24.0, 0.3f);
    b.routeToPlugin (automation, *reverb, "wet level", 0.4f);

    b.project.setProjectDetails (details ("Choral States",
        "A Generator sings through Melisk, a Phaser and a Reverb. "
        "A Sequencer steps Melisk through three lyric states.",
        { "Three lyric states on the vocal synthesizer", "A sequencer stepping states", "Automation on the reverb" }));
}

void euclideanGrooves (Builder& b)
{
    // The lengths follow from the step counts: 16 steps of 0.25 make 4 beats here and 12 steps
    // make 3 beats in Rhythm B. The two loops therefore start together again every 12 beats.
    auto* a = rhythmFrom (b, "Rhythm A", { 80, 80 }, 4.0, { { 0, euclid (5, 16, 0.25) }, { 2, euclid (7, 16, 0.25, 2) } });
    auto* kavrik = b.instrument ("kavrik", { 300, 80 });
    auto* compressor = b.effect ("compressor", { 520, 80 });
    b.chain ({ a, kavrik, compressor });

    auto* rB = rhythmFrom (b, "Rhythm B", { 80, 300 }, 3.0, { { 1, euclid (3, 12, 0.25, 1) }, { 3, euclid (5, 12, 0.25) } });
    auto* tullox = b.instrument ("tullox", { 300, 300 });
    auto* eq = b.effect ("eq", { 520, 300 });
    b.chain ({ rB, tullox, eq });

    auto* steps = b.matrix().addStepSequencer ("Filter Steps", 8);
    // As 3 and 8 have no common factor, i * 3 mod 8 visits each value from 0 to 7 once, in the
    // order 0, 3, 6, 1, 4, 7, 2, 5. Dividing by 7 spreads these from 0 to 1 in leaps instead of a
    // plain ramp.
    for (int i = 0; i < 8; ++i)
        steps->setStepValue (i, (float) ((i * 3) % 8) / 7.0f);
    steps->rate = 2.0f;
    b.routeToPlugin (steps, *eq, "High-pass freq", 0.5f);

    b.project.setProjectDetails (details ("Euclidean Grooves",
        "Rhythm A spreads five and seven hits over sixteen steps into Kavrik and a Compressor. "
        "Rhythm B plays three against five over twelve steps into Tullox and an EQ.",
        { "Two contrasting Euclidean rhythms", "A step sequencer on the EQ's high-pass filter" }));
}

void granularTextures (Builder& b)
{
    auto* notes = pattern (b, "Cloud Notes", { 80, 160 }, 8.0, { { 0.0, 60, 4.0 }, { 4.0, 67, 4.0 }, { 2.0, 64, 2.0 }, { 6.0, 62, 2.0 } });
    auto* first = granular (b, "Grain Cloud", { 300, 60 }, 1);
    auto* filter = b.effect ("filter", { 520, 60 });
    auto* delay = b.effect ("delay", { 740, 60 });
    b.chain ({ notes, first, filter, delay });
    auto* second = granular (b, "Grain Shimmer", { 300, 300 }, 2);
    // The same pattern heads a second chain, so its notes go to both granular nodes and the second
    // one gets its own Mixer channel.
    b.chain ({ notes, second });
    auto* follower = b.matrix().addEnvelopeFollower ("Cloud Follower");
    // The follower finds its input by node id, not by a cable, so the first cloud must already
    // exist when this is set.
    follower->inputNodeId = ModulationWiring::nodeIdText (*first);
    b.route (follower, *second, "density", 0.4f);

    b.project.setProjectDetails (details ("Granular Textures",
        "One Pattern plays two Granular nodes on embedded clips, the first through a Filter and a Delay. "
        "An envelope follower on the first cloud's track shapes the density of the second.",
        { "Two granular clouds on embedded clips", "An envelope follower across tracks" }));
}

void liveCodeEnsemble (Builder& b)
{
    auto* code = b.add<LiveCode> ("Live Code", { 80, 80 });
    code->setText ("c4 e4 g4 [b4 a4]");
    // A text that fails to parse makes buildDemo return false, just like a refused connection.
    b.ok = code->getParseStatus().ok && b.ok;
    auto* humanize = b.add<Humanize> ("Humanize", { 300, 80 });
    auto* transpose = b.add<RandomTranspose> ("Random Transpose", { 520, 80 });
    transpose->minSemitones = -5;
    transpose->maxSemitones = 7;
    auto* piano = b.instrument ("pravino", { 740, 80 });
    auto* phaser = b.effect ("phaser", { 960, 80 });
    auto* reverb = b.effect ("reverb", { 1180, 80 });
    b.chain ({ code, humanize, transpose, piano, phaser, reverb });

    auto* generator = b.add<Generator> ("Counter Melody", { 80, 320 });
    auto* humanize2 = b.add<Humanize> ("Humanize 2", { 300, 320 });
    auto* transpose2 = b.add<RandomTranspose> ("Random Transpose 2", { 520, 320 });
    // This line is moved only downwards, by up to an octave, while the first one ranges from 5
    // semitones down to 7 up.
    transpose2->minSemitones = -12;
    transpose2->maxSemitones = 0;
    auto* synth = b.instrument ("zelzel", { 740, 320 });
    b.chain ({ generator, humanize2, transpose2, synth });

    auto* lfo = b.matrix().addLFO ("Filter LFO");
    lfo->frequency = 0.25f;
    b.route (lfo, *synth, "filterFreq", 0.3f);

    b.project.setProjectDetails (details ("Live Code Ensemble",
        "LiveCode runs through Humanize and Random Transpose into Pravino, a Phaser and a Reverb. "
        "A Generator with its own Humanize and Random Transpose plays Zelzel.",
        { "A LiveCode text that parses", "Two humanized lines", "An LFO on the Zelzel filter" }));
}

void markovPiano (Builder& b)
{
    auto* seedNotes = pattern (b, "Seed Phrase", { 80, 80 }, 8.0,
                               { { 0.0, 60, 1.0 }, { 1.0, 62, 1.0 }, { 2.0, 64, 1.0 }, { 3.0, 67, 1.0 },
                                 { 4.0, 64, 1.0 }, { 5.0, 62, 1.0 }, { 6.0, 60, 1.0 }, { 7.0, 55, 1.0 } });
    auto* markov = b.add<MarkovChain> ("Markov Chain", { 300, 80 });
    // With two notes of context the phrase is less ambiguous: 64 is followed once by 67 and once
    // by 62, but 62, 64 leads to 67 and 67, 64 leads to 62.
    markov->order = 2;
    markov->mode = 2;
    auto* chords = b.add<ChordGenerator> ("Chord Generator", { 520, 80 });
    auto* piano = b.instrument ("pravino", { 740, 80 });
    auto* chorus = b.effect ("chorus", { 960, 80 });
    auto* compressor = b.effect ("compressor", { 1180, 80 });
    b.chain ({ seedNotes, markov, chords, piano, chorus, compressor });

    auto* envelope = b.matrix().addEnvelope ("Note Envelope");
    // The trigger is the seed pattern's id, so the envelope follows the written phrase and not the
    // notes that the Markov Chain produces.
    envelope->setTriggerNodeId (ModulationWiring::nodeIdText (*seedNotes));
    b.route (envelope, *piano, "pan", 0.3f);

    b.project.setProjectDetails (details ("Markov Piano",
        "A seed Pattern teaches an order-2 Markov Chain that also plays, through a Chord Generator into Pravino. "
        "A Chorus and a Compressor finish the sound.",
        { "An order-2 Markov chain in Both mode", "Chords from single notes", "An envelope triggered by the seed" }));
}

void slicerRemix (Builder& b)
{
    auto* notes = pattern (b, "Slice Triggers", { 80, 80 }, 4.0,
                           { { 0.0, 55, 0.5 }, { 0.5, 57, 0.5 }, { 1.0, 59, 0.5 }, { 1.5, 55, 0.5 },
                             { 2.0, 60, 0.5 }, { 2.5, 58, 0.5 }, { 3.0, 56, 0.5 }, { 3.5, 57, 0.5 } });
    auto* transpose = b.add<TransposeTransformer> ("Transpose", { 300, 80 });
    // The written pitches 55 to 60 reach the Slicer as 60 to 65.
    transpose->semitones = 5;
    auto* loop = slicer (b, "Remix Slicer", { 520, 80 }, 3);
    // Matches this demo's tempo in demoList and has to change with it. Detection runs last, on the
    // clip that slicer loaded.
    loop->snapBeatLength (115.0);
    loop->sliceMode = Slicer::SliceMode::Transient;
    loop->applyTransientDetection();
    auto* eq = b.effect ("eq", { 740, 80 });
    auto* filter = b.effect ("filter", { 960, 80 });
    auto* delay = b.effect ("delay", { 1180, 80 });
    b.chain ({ notes, transpose, loop, eq, filter, delay });

    auto* steps = b.matrix().addStepSequencer ("Filter Steps", 4);
    // Alternates 0.2 and 0.9, so the filter is pushed low and high on successive steps.
    for (int i = 0; i < 4; ++i)
        steps->setStepValue (i, i % 2 == 0 ? 0.2f : 0.9f);
    b.routeToPlugin (steps, *filter, "frequency", 0.4f);
    auto* osc = b.matrix().addOsc ("OSC Delay");
    osc->address = "/remix/delay";
    b.routeToPlugin (osc, *delay, "mix proportion", 0.5f);

    b.project.setProjectDetails (details ("Slicer Remix",
        "A Pattern moved up five semitones triggers the slices of an embedded loop cut at its transients. "
        "The Slicer runs through an EQ, a Filter and a Delay.",
        { "Transient slicing of an embedded loop", "A step sequencer on the filter", "An OSC source on the delay mix" }));
}

void styleMorphing (Builder& b)
{
    auto* phrase = pattern (b, "Learned Phrase", { 80, 60 }, 8.0,
                            { { 0.0, 67, 0.5 }, { 0.5, 65, 0.5 }, { 1.0, 64, 0.5 }, { 1.5, 62, 0.5 },
                              { 2.0, 60, 1.0 }, { 3.0, 64, 0.5 }, { 3.5, 67, 0.5 }, { 4.0, 70, 1.5 },
                              { 6.0, 69, 0.5 }, { 6.5, 67, 1.5 } });
    auto* melody = pattern (b, "Input Melody", { 80, 300 }, 4.0,
                            { { 0.0, 60, 1.0 }, { 1.0, 64, 1.0 }, { 2.0, 67, 1.0 }, { 3.0, 72, 1.0 } });
    auto* learner = b.add<StyleLearner> ("Style Learner", { 320, 180 });
    // Input port 1 is the learning input. The phrase is connected there and nowhere else, so it
    // has no path of its own to the Mixer; the melody enters by port 0 through the chain below.
    b.connect (phrase, learner, 1);
    auto* quantizer = b.add<ScaleQuantizer> ("Scale Quantizer", { 540, 180 });
    quantizer->scaleName = "Bebop Dominant";
    // Root 7 is G when C is 0, the note on which the learned phrase begins and ends (67).
    quantizer->rootNote = 7;
    auto* piano = b.instrument ("pravino", { 760, 180 });
    auto* chorus = b.effect ("chorus", { 980, 180 });
    auto* delay = b.effect ("delay", { 1200, 180 });
    b.chain ({ melody, learner, quantizer, piano, chorus, delay });

    b.project.setProjectDetails (details ("Style Morphing",
        "A learned phrase feeds the Style Learner's learning input while an input melody passes through it. "
        "A Bebop Dominant Scale Quantizer, Pravino, a Chorus and a Delay follow.",
        { "A style learner with a learning input", "A jazz scale quantizer" }));
}

using BuildStep = void (*) (Builder&);
// Must stay in the order of demoList, since buildDemo uses one index for both. An entry left out
// would still compile and leave a null function pointer at the end.
const std::array<BuildStep, numDemos> buildSteps { ambientDrift, algorithmicBeats, arpeggioWorkshop, choralStates, euclideanGrooves,
                                                   granularTextures, liveCodeEnsemble, markovPiano, slicerRemix, styleMorphing };

// Follows the outputs depth first until a path reaches a Mixer. The depth limit ends the search if
// cables form a loop; a Mixer up to 64 cables away is found. Outputs whose target id is not in the
// project are skipped.
bool leadsToMixer (const ZarpoProject& project, const CompositionNode& node, int depth = 0)
{
    if (node.getType() == CompositionNode::Type::Mixer)
        return true;
    for (const auto& output : node.getOutputs())
        if (const auto* target = project.findNodeById (output.targetId); target != nullptr && depth < 64 && leadsToMixer (project, *target, depth + 1))
            return true;
    return false;
}

// Accepts upper and lower case digits. The terminating zero of a string is not a hex digit, which
// is what stops the identifier scan at the end of the text.
bool isHex (juce::juce_wchar c) { return juce::CharacterFunctions::getHexDigitValue (c) >= 0; }
} // namespace

const std::array<DemoInfo, numDemos>& getDemos() noexcept { return demoList; }

bool buildDemo (int index, ZarpoProject& project)
{
    // Checked before the project is touched, so a bad index leaves it unchanged.
    if (index < 0 || index >= numDemos)
        return false;
    // Gives each demo a block of 100 seeds: demo 0 starts at 0x5eed0000, demo 1 at 0x5eed0064. A
    // demo that used more than 100 would run into the next one's block.
    Builder b { project, 0x5eed0000u + (std::uint64_t) index * 100 };
    project.setRandomSeed (0x2a0000u + (std::uint64_t) index);
    project.setTempo (demoList[(size_t) index].tempo);
    project.clearMasterKey();
    // Comes before the build function, because toMixer routes tracks to the master.
    project.ensureMasterTrack();
    // Created first because the chains connect into it, and so it takes the first seed of the
    // block. The position is provisional until placeMixerLast.
    b.mixer = b.add<MixerNode> ("Mixer", { 1400, 300 });
    buildSteps[(size_t) index] (b);
    // Has to wait until the build function is done, since it needs the position of each box and
    // the final channel count.
    b.placeMixerLast();

    // An effect in the middle of a chain is unmuted only when it is connected straight into the
    // Mixer; one that leads there through other effects is made audible here, as the file keeps it.
    for (const auto& node : project.getNodes())
        if (auto* plugin = dynamic_cast<PluginNode*> (node.get()); plugin != nullptr && plugin->isEffect && plugin->track != nullptr
                                                                    && leadsToMixer (project, *plugin))
            plugin->track->setMute (false);
    // False means that at least one connection, route or LiveCode text was refused. The project is
    // not emptied in that case and holds whatever was built.
    return b.ok;
}

juce::String withFixedIdentifiers (const juce::String& text)
{
    // An identifier is 32 hexadecimal digits, plain or dashed 8-4-4-4-12, not inside a longer
    // run of digits.
    std::map<juce::String, juce::String> renamed;
    // Each replacement is as long as the identifier it stands for, 32 or 36 characters, so the
    // output has the length of the input.
    juce::String out;
    out.preallocateBytes (text.getNumBytesAsUTF8());
    auto p = text.getCharPointer();
    // Starting with zero, which is not a hex digit, lets an identifier at the very start of the
    // text be recognised.
    juce::juce_wchar previous = 0;
    // Tries to read one identifier at q and returns its length in characters, 32 plain or 36
    // dashed, or 0 if there is none. The pointer is a copy, so a failed try doesn't move p; digits
    // may then hold a partial result and must be thrown away.
    auto takeId = [] (juce::CharPointer_UTF8 q, bool dashed, juce::String& digits) -> int
    {
        static constexpr int groups[] = { 8, 4, 4, 4, 12 };
        int length = 0;
        for (int g = 0; g < (dashed ? 5 : 1); ++g)
        {
            const int want = dashed ? groups[g] : 32;
            for (int i = 0; i < want; ++i, ++length)
            {
                const auto c = q.getAndAdvance();
                if (! isHex (c))
                    return 0;
                digits << juce::String::charToString (c);
            }
            if (dashed && g < 4)
            {
                if (q.getAndAdvance() != '-')
                    return 0;
                ++length;
            }
        }
        // A further digit or a dash means that the match is only part of something longer. A run
        // of 33 hex digits, for instance, is left as it is.
        return isHex (*q) || *q == '-' ? 0 : length;
    };
    while (! p.isEmpty())
    {
        // Tries only at the start of a run of hex digits. When a try fails, the rest of that run
        // is copied without another try, as previous is then a hex digit.
        if (! isHex (previous) && isHex (*p))
        {
            // The order of the two forms doesn't matter: the plain one needs a digit in the ninth
            // place and the dashed one a dash, so no text matches both.
            for (bool dashed : { false, true })
            {
                juce::String digits;
                if (const int length = takeId (p, dashed, digits); length > 0)
                {
                    // The key has no dashes and is in lower case, so different spellings of one
                    // identifier share a replacement and references within the file still agree.
                    const auto key = digits.toLowerCase();
                    auto found = renamed.find (key);
                    // The number is the count of identifiers seen before, plus one. The first
                    // becomes d3e0000000000001 followed by 16 zeros, the second d3e0000000000002
                    // and the same zeros.
                    if (found == renamed.end())
                        found = renamed.emplace (key, juce::String::toHexString ((juce::int64) 0xd3e0000000000000LL + (juce::int64) renamed.size() + 1)
                                                          .paddedLeft ('0', 16) + "0000000000000000").first;
                    auto replacement = found->second;
                    // Puts the dashes back where the original form had them, so the first
                    // identifier reads d3e00000-0000-0001-0000-000000000000.
                    if (dashed)
                        replacement = replacement.substring (0, 8) + "-" + replacement.substring (8, 12) + "-" + replacement.substring (12, 16)
                                    + "-" + replacement.substring (16, 20) + "-" + replacement.substring (20);
                    out << replacement;
                    // length includes the dashes, so this skips the whole identifier in either
                    // form.
                    p += length;
                    // Stands for the identifier just written, which ends in a hex digit; which
                    // digit it is makes no difference.
                    previous = 'f';
                    // Leaves the inner loop and also jumps past the copying below, which would
                    // otherwise write the character after the identifier without testing it.
                    goto next;
                }
            }
        }
        // Must be read before getAndAdvance moves p on.
        previous = *p;
        out << juce::String::charToString (p.getAndAdvance());
    next:;
    }
    return out;
}

bool saveDemo (const ZarpoProject& project, const juce::File& file)
{
    // The project is first saved to the target itself and then rewritten. If a later step fails,
    // the result is false and the file may still hold the project with its original identifiers.
    if (! project.saveToFile (file))
        return false;
    const auto fixed = withFixedIdentifiers (file.loadFileAsString());
    // The new text goes to a temporary file that then replaces the target, so a failed write
    // doesn't leave the target half written. The text is UTF-8 without a byte order mark and with
    // "\n" line ends, which keeps the bytes the same on each platform.
    juce::TemporaryFile temporary (file);
    return temporary.getFile().replaceWithText (fixed, false, false, "\n") && temporary.overwriteTargetFileWithTemporary();
}
} // namespace zarpo::demos
