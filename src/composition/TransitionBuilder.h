#pragma once

#include "composition/ArrangementTemplate.h"
#include "composition/ProjectInventory.h"
#include "composition/RandomDraws.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <vector>

namespace zarpo
{
class PluginNode;
class SongProjectView;

/** A drum fill's outline: hits placed over its span, and the intensity it suits. */
struct FillShape
{
    struct Hit
    {
        double position = 0.0;      // fraction 0 to 1 of the fill's span
        float velocity = 1.0f;      // 0 to 1
        int voice = 0;              // 0 snare, 1 tom, 2 kick, 3 hi-hat; others are clamped into 0..3
    };

    juce::String name;
    float energy = 0.5f;            // 0 to 1
    std::vector<Hit> hits;
};

/** What carries one song section into the next: fades, filter sweeps and drum fills. [msg] */
class TransitionBuilder
{
public:
    /** Every transition of a song of at least two parts (lengths in minBars), by each part's role.
        Fades and sweeps are automation curves over the song's beats, marked as the song's own. */
    static void addTransitions (SongProjectView& project, const ProjectInventory& inventory,
                                const std::vector<ArrangementTemplatePart>& parts, random::Generator& rng);

    /** One fade of "gain" from startBeat to endBeat per distinct output node of the inventory. */
    static void addVolumeFade (SongProjectView& project, const ProjectInventory& inventory, double startBeat,
                               double endBeat, bool fadeIn);
    /** One sweep of the filter target's "filterFreq"; nothing, and no draw, without a target. */
    static void addFilterSweep (SongProjectView& project, const ProjectInventory& inventory, double startBeat,
                                double endBeat, bool up, random::Generator& rng);
    /** A fill of bars bars at the end of a new copy of the active state of every drum rhythm with
        fewer than 16 states, in the shape nearest to energy (shifted by up to +-0.08). The active
        state stays; a rhythm without a snare lane (note 38) gets an unchanged copy. */
    static void addDrumFill (SongProjectView& project, const ProjectInventory& inventory, int bars, int beatsPerBar,
                             float energy, random::Generator& rng);

    /** The first "zelzel" instrument, else the first instrument with a "filterFreq" parameter, else null. */
    static PluginNode* findFilterTarget (const ProjectInventory& inventory);
    /** beatsPerBar times the bars of the parts before index (all of them past the end). */
    static double getSectionStartBeat (const std::vector<ArrangementTemplatePart>& parts, std::size_t index,
                                       int beatsPerBar);
    /** The seven fill shapes, built once on first use. [any] */
    static const std::vector<FillShape>& getFillLibrary();
};
} // namespace zarpo
