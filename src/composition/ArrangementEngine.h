#pragma once

#include "composition/ArrangementConfig.h"
#include "composition/ArrangementTemplate.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace zarpo
{
class SongProjectView;

/** Turns a project's own parts into an arranged song, and holds the song templates. Stateless. */
class ArrangementEngine
{
public:
    /** Stops the transport, classifies the parts, may add a bass and a pad, writes one state per
        section role into every part, captures one scene per role with that role's mix, fills the
        song with sections recalling them, switches song mode on and adds fades, sweeps and fills.
        Returns a summary, or "Invalid template index.", "Template has no parts." (project
        untouched) or "No Pattern or Rhythm nodes found." (only stopped). Curves an earlier run
        wrote are replaced; the user's own stay. So are the states it wrote into the parts (a scene
        it leaves in place keeps its own copy); the states the user made serve the first roles.
        With keepUserScenes the role scenes pass over the slots the user captured or renamed.
        The same non-zero seed gives the same song, a Generator node's states included.
        Node states, gains, scenes and sections change under the clock lock, since a Link
        start/stop sync may keep the clock running. [msg] */
    static juce::String generate (SongProjectView& project, const ArrangementConfig& config);

    /** A fresh copy of the ten built-in templates, in their fixed order. [any] */
    static std::vector<ArrangementTemplate> getBuiltInTemplates();
    static juce::StringArray getTemplateNames();

    /** Chooses each part's length (stored in minBars) between its minimum and maximum so the song
        comes near targetMinutes at the tempo: the spare bars are shared out by each part's room,
        then handed out one at a time in part order. Never shortens a part below its minimum.
        Nothing changes for an empty list, a tempo of 0 or less, or fewer than 1 beat per bar. */
    static void scaleToDuration (std::vector<ArrangementTemplatePart>& parts, float targetMinutes,
                                 double tempoBpm, int beatsPerBar);

    /** The parts' roles without repeats, in the order they first appear. */
    static std::vector<SectionRole> getUniqueSectionRoles (const std::vector<ArrangementTemplatePart>& parts);
};
} // namespace zarpo
