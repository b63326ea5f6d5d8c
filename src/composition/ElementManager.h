#pragma once

#include "composition/ProjectInventory.h"

#include <juce_core/juce_core.h>

#include <map>

namespace zarpo
{
/** The kind of a song section, saved as a plain int (a section's roleId, -1 = none). */
enum class SectionRole : int
{
    Intro = 0,
    Verse,
    PreChorus,
    Chorus,
    Bridge,
    Breakdown,
    Buildup,
    Drop,
    Outro,
    A,
    B,
    C,
    D,
    E,
    Loop,
    Variation,
    Break
};

/** How loud each kind of element plays in one kind of section: linear scales 0 to 1. */
struct SectionPlan
{
    SectionRole role = SectionRole::Verse;
    std::map<ElementRole, float> gains;     // always all five element roles
};

/** The section vocabulary and the per-section mix plan of song generation. Stateless. [any] */
class ElementManager
{
public:
    /** "Intro" .. "Break", or "Unknown" outside 0 to 16. */
    static juce::String getSectionRoleName (SectionRole role);
    /** The whole text, lower-cased, names the role ("pre-chorus", "break" and "build" included);
        anything else is Verse. Never gives Break. */
    static SectionRole parseSectionRole (const juce::String& text);

    /** Level scales of the five element roles; a role outside 0 to 16 gets the fallback row. */
    static std::map<ElementRole, float> getDefaultGains (SectionRole role);
    static SectionPlan getPlanForSection (SectionRole role);

    /** A level in dB: -96 for a scale of 0.001 or less, else 20 log10 (scale) + baseDb, never below -96. */
    static float gainScaleToDb (float scale, float baseDb) noexcept;
};
} // namespace zarpo
