#pragma once

#include "composition/ProjectInventory.h"
#include "composition/RandomDraws.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace zarpo
{
class CompositionNode;
class Pattern;
class PluginNode;
class SongProjectView;

/** Writes a missing bass and pad from a melodic part's harmony, each with instrument, effect and mixer channel. [msg] */
class ContentCreator
{
public:
    /** Adds a bass when no element is Bass and a pad when none is Pad, following the first Melody
        or Lead element (else the first Pattern that is not drums); appends the new elements to the
        inventory. Returns how many it appended (0 to 2). */
    static int createMissingElements (SongProjectView& project, ProjectInventory& inventory, random::Generator& rng);

    /** A new bass pattern, already added to the project, or null when the reference is no Pattern
        with notes. Pitches stay in 24..60. */
    static Pattern* createBassLine (SongProjectView& project, const ClassifiedElement& reference, int root,
                                    const juce::String& scaleName, random::Generator& rng);
    /** A new pad pattern of one voice-led triad per bar, pitches in 48..84; null as above. */
    static Pattern* createPadPart (SongProjectView& project, const ClassifiedElement& reference, int root,
                                   const juce::String& scaleName, random::Generator& rng);

    /** Loads the instrument on a track of its own, puts the effects (words "reverb", "delay",
        "compressor", "chorus", "phaser", "eq", "filter"; others are skipped) on that track ahead of
        its mix stages, connects source -> instrument -> effects -> Mixer and fills the element's
        instrument, effect chain and output node. Returns the instrument, or null when it cannot
        be made (then nothing changes). */
    static PluginNode* wireNewChain (SongProjectView& project, Pattern* source, const juce::String& instrumentWord,
                                     const std::vector<juce::String>& effectWords, float y, ClassifiedElement& element);

    /** Connects the node to the Mixer's lowest free channel (channel 0 when all are taken) and
        gives the node's mixer-channel stage that channel's level, pan and mute. Null does nothing. */
    static void connectToMixer (SongProjectView& project, PluginNode* node, CompositionNode* mixer);

    /** base + " " + (1 + the number of nodes whose name starts with base). */
    static juce::String getNumberedName (const SongProjectView& project, const juce::String& base);
    /** The first Mixer node, or null. */
    static CompositionNode* findMixerNode (SongProjectView& project);
};
} // namespace zarpo
