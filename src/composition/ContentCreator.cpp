/*
 * Fills out a project with the parts its inventory lacks, a bass line and a pad, both derived from
 * the notes of a pattern already there. The reference pattern is reduced to one chord root per
 * bar, the roots become notes, the notes become a pattern node owned by the project, and a chain
 * of instrument, effects and mixer port is then wired behind it. The order matters: the
 * instrument's track must exist before effects can be inserted, and the chain's last node must be
 * known before the mixer is connected. Random choices are drawn in code order from the caller's
 * generator, so an added or moved draw changes the later ones.
 */
#include "composition/ContentCreator.h"

#include "audio/MixerChannelPlugin.h"
#include "composition/ChordType.h"
#include "composition/HarmonyRules.h"
#include "composition/MixerNode.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "composition/RhythmLibrary.h"
#include "composition/Scale.h"
#include "composition/ScaleLibrary.h"
#include "composition/SongProjectView.h"
#include "engine/Edit.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "engine/plugins/VolumeAndPanPlugin.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zarpo
{
namespace
{
// One effect a chain can ask for: word is what callers pass and what the node keeps as
// internalType, engineType is what the plugin cache is asked for, and displayName is the base of
// the numbered node name.
struct EffectKind
{
    const char* word;
    const char* engineType;
    const char* displayName;
};

constexpr EffectKind effectKinds[] = {
    { "reverb", "reverb", "Reverb" },
    { "delay", "delay", "Delay" },
    { "compressor", "compressor", "Compressor" },
    { "chorus", "chorus", "Chorus" },
    { "phaser", "phaser", "Phaser" },
    { "eq", "4bandEq", "EQ" },
    { "filter", "lowpass", "Multimode Filter" },
};

// Matches the whole word, case included. The result points into the static table, so nobody frees
// it; nullptr makes wireNewChain skip that effect.
const EffectKind* findEffectKind (const juce::String& word)
{
    for (const auto& kind : effectKinds)
        if (word == kind.word)
            return &kind;
    return nullptr;
}

constexpr double minimumLengthBeats = 0.0625;
constexpr double barBeats = 4.0;

/** The reference's pattern when its active state holds notes. */
const Pattern* referencePattern (const ClassifiedElement& reference)
{
    // The type check is what makes the static_cast below valid, and the null check has to come
    // before it.
    if (reference.sourceNode == nullptr || reference.sourceNode->getType() != CompositionNode::Type::Pattern)
        return nullptr;
    const auto* pattern = static_cast<const Pattern*> (reference.sourceNode);
    const auto& state = pattern->states[(size_t) pattern->activeState];
    return state.notes.empty() ? nullptr : pattern;
}

/** One chord root (pitch class) per 4-beat bar: the pitch class that sounds longest and loudest,
    the lowest on a tie, or root for a silent bar. */
std::vector<int> barChordRoots (const Pattern& pattern, int root)
{
    const auto& state = pattern.states[(size_t) pattern.activeState];
    // Only whole bars count, but at least one: a length of 10 beats gives 2 bars, so notes from
    // beat 8 on are not considered, and a length of 3 still gives 1.
    const int bars = std::max (1, (int) (state.length * 0.25));
    std::vector<int> roots;
    roots.reserve ((size_t) bars);
    for (int b = 0; b < bars; ++b)
    {
        std::array<float, 12> weights {};
        float total = 0.0f;
        const double from = barBeats * b, to = from + barBeats;
        for (const auto& n : state.notes)
        {
            // A note belongs to the bar it starts in, with its full duration, even when it rings
            // into the next one. A start at exactly 4.0 counts for the second bar.
            if (n.start < from || n.start >= to)
                continue;
            // Two beats at velocity 0.5 weigh 1.0, as much as one beat at full velocity.
            const float w = (float) n.duration * n.velocity;
            // The second modulo keeps negative pitches in range: -1 % 12 is -1, plus 12 is 11.
            weights[(size_t) (((n.pitch % 12) + 12) % 12)] += w;
            total += w;
        }
        // Without this test a bar of all-zero weights would yield pitch class 0 instead of the
        // root.
        if (total > 0.0f)
            roots.push_back ((int) (std::max_element (weights.begin(), weights.end()) - weights.begin()));
        else
            roots.push_back (root);
    }
    return roots;
}

Note generatedNote (double start, double duration, int pitch, float velocity)
{
    Note n {};
    n.start = start;
    n.duration = duration;
    n.pitch = pitch;
    n.velocity = velocity;
    n.channel = 1;
    n.timingOffset = 0.0;
    n.velocityVar = 0.0f;
    n.aftertouch = n.pressure = n.slide = n.pitchBend = 0.0f;
    return n;
}

// Takes ownership of the notes, hands the new node to the project and returns a pointer that does
// not own it.
Pattern* addGeneratedPattern (SongProjectView& project, const Pattern& reference, const juce::String& base, float y,
                              std::vector<Note> notes, ElementRole role)
{
    // Stable, so notes with the same start, such as the voices of one pad chord, keep the order
    // they were generated in.
    std::stable_sort (notes.begin(), notes.end(), [] (const Note& a, const Note& b) { return a.start < b.start; });

    auto pattern = std::make_unique<Pattern>();
    // The part gets the length of the reference's active state, so both span the same number of
    // beats; the floor keeps a zero length from being copied.
    pattern->states[0].length = std::max (reference.states[(size_t) reference.activeState].length, minimumLengthBeats);
    // The node is not in the project yet and so does not count itself: the first one gets number
    // 1.
    pattern->name = ContentCreator::getNumberedName (project, base);
    pattern->posX = 100.0f;
    pattern->posY = y;
    pattern->createdForRole = (int) role;
    for (const auto& n : notes)
        pattern->addNote (n);
    return static_cast<Pattern*> (project.addNode (std::move (pattern)));
}

// Index of the first volume or meter plugin, or the end of the list when there is neither.
// Inserting there repeatedly keeps the effects in call order: with synth, volume, meter the first
// effect goes to 1, the next to 2, both ahead of the volume.
int indexAheadOfMixStages (const engine::PluginList& list)
{
    for (int i = 0; i < list.size(); ++i)
        if (dynamic_cast<engine::VolumeAndPanPlugin*> (list[i]) != nullptr
            || dynamic_cast<engine::LevelMeterPlugin*> (list[i]) != nullptr)
            return i;
    return list.size();
}

// Stores the same record at both ends, since removal looks for outputs by target id and inputs by
// source id. It touches the node records only, not the engine.
void connectRecords (CompositionNode& from, CompositionNode& to, int targetPort = 0)
{
    const NodeConnection connection { from.id, to.id, 0, targetPort };
    from.addOutput (connection);
    to.addInput (connection);
}
} // namespace

// Returns how many parts were added. Nothing is made without a reference element, or when the
// reference has no notes to read roots from.
int ContentCreator::createMissingElements (SongProjectView& project, ProjectInventory& inventory, random::Generator& rng)
{
    auto& elements = inventory.elements;
    if (elements.empty())
        return 0;

    const auto hasRole = [&elements] (ElementRole role)
    {
        return std::any_of (elements.begin(), elements.end(), [role] (const ClassifiedElement& e) { return e.role == role; });
    };

    // The first melody or lead in inventory order wins. Whether it has a usable pattern is decided
    // later by referencePattern.
    auto found = std::find_if (elements.begin(), elements.end(), [] (const ClassifiedElement& e)
    {
        return e.role == ElementRole::Melody || e.role == ElementRole::Lead;
    });
    if (found == elements.end())
        found = std::find_if (elements.begin(), elements.end(), [] (const ClassifiedElement& e)
        {
            // Drums are passed over because the chord roots are read from the reference's pitches.
            return e.role != ElementRole::Drums && e.sourceNode != nullptr
                && e.sourceNode->getType() == CompositionNode::Type::Pattern;
        });
    if (found == elements.end())
        return 0;
    // A copy: appending to the inventory may move the elements.
    const ClassifiedElement reference = *found;

    int created = 0;
    const auto addPart = [&] (ElementRole role, Pattern* pattern, const char* instrument, const char* effect, float y)
    {
        // No pattern means the reference held no notes; neither the inventory nor the count
        // changes.
        if (pattern == nullptr)
            return;
        ClassifiedElement element;
        element.role = role;
        element.sourceNode = pattern;
        // Fills in the element's instrument, effects and output node, so it must run before
        // push_back copies the element. Its result is not needed: the part counts even if the
        // instrument could not be loaded.
        wireNewChain (project, pattern, instrument, { effect }, y, element);
        elements.push_back (element);
        ++created;
    };

    // The height given here equals the one createBassLine gives its pattern, which puts the whole
    // chain on one row of the canvas; the pad does the same at 1050.
    if (! hasRole (ElementRole::Bass))
        addPart (ElementRole::Bass, createBassLine (project, reference, inventory.rootNote, inventory.scaleName, rng),
                 "pravino", "compressor", 750.0f);
    if (! hasRole (ElementRole::Pad))
        addPart (ElementRole::Pad, createPadPart (project, reference, inventory.rootNote, inventory.scaleName, rng),
                 "zelzel", "reverb", 1050.0f);
    return created;
}

Pattern* ContentCreator::createBassLine (SongProjectView& project, const ClassifiedElement& reference, int root,
                                         const juce::String& scaleName, random::Generator& rng)
{
    const auto* source = referencePattern (reference);
    if (source == nullptr)
        return nullptr;

    const auto& scale = ScaleLibrary::getByName (scaleName);
    // Drawn once per part, so every bar repeats the same rhythm.
    const int hits = 4 + random::uniformInt (rng, 0, 4);
    const auto rhythm = RhythmLibrary::generateEuclidean (hits, 16, 0);

    std::vector<double> onsets;
    // The onsets are shifted by 4 beats per bar below, so one at 4.0 or later would land in the
    // following bar.
    for (const double onset : rhythm.onsets)
        if (onset < barBeats)
            onsets.push_back (onset);
    std::sort (onsets.begin(), onsets.end());

    std::vector<Note> notes;
    const auto roots = barChordRoots (*source, root);
    for (size_t bar = 0; bar < roots.size(); ++bar)
    {
        const int c = roots[bar];
        for (const double onset : onsets)
        {
            // With u uniform from 0 to 1, about 15% of the notes take the fifth, 10% the fourth
            // and 75% stay on the chord root.
            const float u = random::unitFloat (rng);
            int pitch = c + 36;
            if (u < 0.15f)
                pitch = scale.quantizePitch (c + 43, root);     // the fifth above
            else if (u < 0.25f)
                pitch = scale.quantizePitch (c + 41, root);     // the fourth above
            // Roots 0 to 11 give 36 to 47, well inside the limits. The clamp matters when
            // quantizing or an unusual root leads further out, and it then sets the limit itself
            // rather than shifting by octaves.
            pitch = std::clamp (pitch, 24, 60);
            const float velocity = random::uniformFloat (rng, 0.7f, 0.95f);
            notes.push_back (generatedNote (barBeats * (double) bar + onset, 0.5, pitch, velocity));
        }
    }
    return addGeneratedPattern (project, *source, "Bass Pattern", 750.0f, std::move (notes), ElementRole::Bass);
}

// Writes one sustained chord per bar. Each voicing is led from the one before it, so the bars must
// be built in order.
Pattern* ContentCreator::createPadPart (SongProjectView& project, const ClassifiedElement& reference, int root,
                                        const juce::String& scaleName, random::Generator& rng)
{
    const auto* source = referencePattern (reference);
    if (source == nullptr)
        return nullptr;

    const auto& scale = ScaleLibrary::getByName (scaleName);
    std::vector<Note> notes;
    std::vector<int> voicing;
    const auto roots = barChordRoots (*source, root);
    for (size_t bar = 0; bar < roots.size(); ++bar)
    {
        const int c = roots[bar];
        // Third and fifth start as 4 and 7 semitones above the root and are then fitted to the
        // scale; the root itself is used as it is.
        const std::vector<int> triad { c + 60, scale.quantizePitch (c + 64, root), scale.quantizePitch (c + 67, root) };
        if (bar == 0)
        {
            voicing = triad;
        }
        else
        {
            // voiceLead takes the root as a pitch: the one the plain triad stands on.
            const ChordType chord { "triad", { 0, triad[1] - triad[0], triad[2] - triad[0] } };
            // A triad of 69, 72, 76 is passed as root 69 with intervals 0, 3, 7.
            auto led = HarmonyRules::voiceLead (voicing, triad[0], chord, 55, 78);
            // An empty result falls back to the plain triad, so the next bar always has a voicing
            // to lead from.
            voicing = led.empty() ? triad : std::move (led);
        }

        for (const int pitch : voicing)
        {
            const float velocity = random::uniformFloat (rng, 0.45f, 0.65f);
            // Only the written note is clamped; voicing keeps its own pitches for the next bar.
            // Four beats fill the bar, so each chord ends where the next begins.
            notes.push_back (generatedNote (barBeats * (double) bar, 4.0, std::clamp (pitch, 48, 84), velocity));
        }
    }
    return addGeneratedPattern (project, *source, "Pad Pattern", 1050.0f, std::move (notes), ElementRole::Pad);
}

// Returns nullptr, with the element untouched, when the instrument cannot be loaded. The source
// may be null. Without a track or an edit the effects are left out and the instrument itself
// becomes the output.
PluginNode* ContentCreator::wireNewChain (SongProjectView& project, Pattern* source, const juce::String& instrumentWord,
                                          const std::vector<juce::String>& effectWords, float y, ClassifiedElement& element)
{
    auto* instrument = project.loadInternalPluginAsNode (instrumentWord);
    if (instrument == nullptr)
        return nullptr;

    // The instrument is already in the project and counts itself, so the first one is number 2.
    instrument->name = getNumberedName (project, instrument->name);
    instrument->posX = 550.0f;
    instrument->posY = y;
    element.instrument = instrument;

    if (source != nullptr)
    {
        connectRecords (*source, *instrument);
        project.wireConnection (source, instrument);
    }

    auto* edit = project.getEdit();
    if (instrument->track != nullptr && edit != nullptr)
    {
        CompositionNode* previous = instrument;
        int made = 0;
        for (const auto& word : effectWords)
        {
            const auto* kind = findEffectKind (word);
            // An unknown word, like a plugin that cannot be created below, drops only that effect:
            // previous stays put, so the next one links to the last node made.
            if (kind == nullptr)
                continue;
            auto plugin = edit->getPluginCache().createNewPlugin (kind->engineType, {});
            if (plugin == nullptr)
                continue;
            auto& list = instrument->track->pluginList;
            // The position in the track's list follows the order of the connection records, so
            // both describe the same chain.
            list.insertPlugin (plugin, indexAheadOfMixStages (list));

            auto node = std::make_unique<PluginNode>();
            node->setPlugin (plugin);
            node->track = instrument->track;
            node->internalType = word;
            node->isEffect = true;
            node->name = getNumberedName (project, kind->displayName);
            // Counts only effects really made, so skipped words leave no gap: 750, 950, 1150.
            node->posX = 750.0f + 200.0f * (float) made;
            node->posY = y;
            auto* effect = static_cast<PluginNode*> (project.addNode (std::move (node)));
            element.effectChain.push_back (effect);
            // The effect already sits on the instrument's track: the records are all it needs.
            connectRecords (*previous, *effect);
            previous = effect;
            ++made;
        }
    }

    element.outputNode = element.effectChain.empty() ? instrument : element.effectChain.back();
    if (auto* mixer = findMixerNode (project))
        connectToMixer (project, element.outputNode, mixer);
    // connectToMixer unmutes too, but runs only when there is a mixer; this covers a project
    // without one.
    if (instrument->track != nullptr)
        instrument->track->setMute (false);
    return instrument;
}

void ContentCreator::connectToMixer (SongProjectView& project, PluginNode* node, CompositionNode* mixer)
{
    if (node == nullptr || mixer == nullptr)
        return;

    // A node that is not a MixerNode still gets connected, using the default channel count and
    // default channel settings.
    const auto* mixerNode = dynamic_cast<const MixerNode*> (mixer);
    const int channelCount = mixerNode != nullptr ? mixerNode->getChannelCount() : MixerNode::defaultChannelCount;

    // Only channel ports count: the bus returns sit just above them and are never handed out.
    int port = 0;
    // Takes the lowest unused port, so gaps are refilled: with 0, 1 and 3 in use it picks 2. When
    // all are taken, port stays 0 and that channel is shared.
    for (int candidate = 0; candidate < channelCount; ++candidate)
    {
        const auto& inputs = mixer->getInputs();
        const bool used = std::any_of (inputs.begin(), inputs.end(),
                                       [candidate] (const NodeConnection& c) { return c.targetPort == candidate; });
        if (! used)
        {
            port = candidate;
            break;
        }
    }

    // Has to follow the search, which would otherwise see this connection's own port as used.
    connectRecords (*node, *mixer, port);

    if (node->track != nullptr)
    {
        project.routeTrackToMaster (node->track.get());
        node->track->setMute (false);
    }

    project.insertMixerChannelPlugin (node);
    if (auto* channel = project.findMixerChannelPlugin (node))
    {
        channel->setSlotActive (port, true);
        // The slot starts from the mixer's stored settings for this channel, not from the plugin's
        // own values.
        const auto state = mixerNode != nullptr ? mixerNode->getChannelState (port) : MixerNode::ChannelState {};
        auto& slot = channel->slots[(size_t) std::min (port, MixerChannelPlugin::numSlots - 1)];
        // Decibels to linear gain: 0 dB gives 1.0 and -20 dB gives 0.1. From -100 dB down the
        // result is exact silence, where the formula would leave 0.00001.
        slot.gain = state.volumeDb <= -100.0f ? 0.0f : std::pow (10.0f, state.volumeDb * 0.05f);
        slot.pan = state.pan;
        slot.muted = state.muted;
    }
}

// Counts every node whose name begins with the base, numbered or not: with "Delay" and "Delay 1"
// present the next is "Delay 3". The result therefore depends on whether the node being named is
// already in the project.
juce::String ContentCreator::getNumberedName (const SongProjectView& project, const juce::String& base)
{
    int count = 0;
    for (const auto& node : project.getNodes())
        if (node->name.startsWith (base))
            ++count;
    return base + " " + juce::String (count + 1);
}

// With several mixers the first in the project's node order is used.
CompositionNode* ContentCreator::findMixerNode (SongProjectView& project)
{
    for (const auto& node : project.getNodes())
        if (node->getType() == CompositionNode::Type::Mixer)
            return node.get();
    return nullptr;
}
} // namespace zarpo
