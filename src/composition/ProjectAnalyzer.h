#pragma once

#include "composition/ProjectInventory.h"

#include <juce_core/juce_core.h>

namespace zarpo
{
class CompositionNode;
class Pattern;
class PluginNode;
class SongProjectView;

/** Reads the user's graph as song parts with their instruments, key and tempo. Stateless. [msg] */
class ProjectAnalyzer
{
public:
    /** Every Pattern and Rhythm node in node order, classified and traced; the master key when it
        is on, else the key found in the notes of the parts that are not drums. */
    static ProjectInventory analyze (SongProjectView& project);

    /** The role the notes of the pattern's active state suggest (Melody without notes). */
    static ElementRole classifyPattern (const Pattern& pattern);

    /** True for the drum sampler and the drum synth; false for null. */
    static bool isDrumInstrument (const PluginNode* node);

    /** Fills the element's instrument and effect chain from a depth-first walk through the plug-in
        and transformer nodes downstream of from; other kinds end the walk. */
    static void traceDownstream (CompositionNode* from, SongProjectView& project, ClassifiedElement& element);

    /** "Drums", "Bass", "Pad", "Melody", "Lead", else "Unknown". */
    static juce::String getRoleName (ElementRole role);
};
} // namespace zarpo
