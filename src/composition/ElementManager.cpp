/*
 * Holds the fixed tables behind a song section's name and mix, and converts between text, role,
 * level scale and decibels. The name and gain tables are indexed directly by the SectionRole
 * value, so their order must follow the enum. Nothing is stored between calls.
 */
#include "composition/ElementManager.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zarpo
{
namespace
{
// Must equal the number of SectionRole values, since isKnown uses it as the bound for both tables.
// A role added to the enum needs a name, a gain row and a higher count here.
constexpr int numRoles = 17;

constexpr std::array<const char*, numRoles> roleNames {
    "Intro", "Verse", "PreChorus", "Chorus", "Bridge", "Breakdown", "Buildup", "Drop", "Outro",
    "A", "B", "C", "D", "E", "Loop", "Variation", "Break"
};

using GainRow = std::array<float, 5>;   // Drums, Bass, Pad, Melody, Lead

constexpr std::array<GainRow, numRoles> gainRows { {
    { 0.4f, 0.0f, 0.3f, 0.0f, 0.0f },   // Intro
    { 1.0f, 0.8f, 0.3f, 0.7f, 0.0f },   // Verse
    { 1.0f, 0.9f, 0.5f, 0.8f, 0.3f },   // PreChorus
    { 1.0f, 1.0f, 0.7f, 1.0f, 1.0f },   // Chorus
    { 0.5f, 0.6f, 1.0f, 0.8f, 0.0f },   // Bridge
    { 0.0f, 0.0f, 1.0f, 0.4f, 0.0f },   // Breakdown
    { 0.7f, 0.5f, 0.8f, 0.6f, 0.3f },   // Buildup
    { 1.0f, 1.0f, 0.5f, 0.9f, 1.0f },   // Drop
    { 0.5f, 0.3f, 0.6f, 0.4f, 0.0f },   // Outro
    { 0.8f, 0.7f, 0.4f, 0.6f, 0.0f },   // A
    { 0.9f, 0.8f, 0.5f, 0.8f, 0.5f },   // B
    { 1.0f, 1.0f, 0.7f, 1.0f, 0.8f },   // C
    { 0.8f, 0.9f, 0.8f, 0.7f, 0.6f },   // D
    { 0.6f, 0.5f, 0.9f, 0.5f, 0.4f },   // E
    { 0.8f, 0.7f, 0.4f, 0.6f, 0.0f },   // Loop, as A
    { 0.9f, 0.8f, 0.5f, 0.8f, 0.5f },   // Variation, as B
    { 0.0f, 0.0f, 1.0f, 0.4f, 0.0f },   // Break, as Breakdown
} };

constexpr GainRow fallbackRow { 0.8f, 0.7f, 0.5f, 0.7f, 0.5f };

bool isKnown (SectionRole role) noexcept
{
    // Negative values fail too, so a roleId of -1 is unknown and never becomes a table index.
    return juce::isPositiveAndBelow ((int) role, numRoles);
}
} // namespace

juce::String ElementManager::getSectionRoleName (SectionRole role)
{
    return isKnown (role) ? juce::String (roleNames[(size_t) role]) : juce::String ("Unknown");
}

SectionRole ElementManager::parseSectionRole (const juce::String& text)
{
    struct Word { const char* text; SectionRole role; };
    static constexpr Word words[] = {
        { "intro", SectionRole::Intro },         { "verse", SectionRole::Verse },
        { "prechorus", SectionRole::PreChorus }, { "pre-chorus", SectionRole::PreChorus },
        { "chorus", SectionRole::Chorus },       { "bridge", SectionRole::Bridge },
        { "breakdown", SectionRole::Breakdown }, { "break", SectionRole::Breakdown },
        { "buildup", SectionRole::Buildup },     { "build", SectionRole::Buildup },
        { "drop", SectionRole::Drop },           { "outro", SectionRole::Outro },
        { "a", SectionRole::A },                 { "b", SectionRole::B },
        { "c", SectionRole::C },                 { "d", SectionRole::D },
        { "e", SectionRole::E },                 { "loop", SectionRole::Loop },
        { "variation", SectionRole::Variation },
    };

    const auto lower = text.toLowerCase();
    // Only a match of the whole text counts: "Chorus" finds its role, but "chorus 2" matches no
    // word and ends up as Verse.
    for (const auto& w : words)
        if (lower == w.text)
            return w.role;

    return SectionRole::Verse;
}

std::map<ElementRole, float> ElementManager::getDefaultGains (SectionRole role)
{
    const auto& row = isKnown (role) ? gainRows[(size_t) role] : fallbackRow;
    std::map<ElementRole, float> gains;
    // The column number is cast straight to ElementRole, so the columns must keep the order of
    // that enum's first five values.
    for (int i = 0; i < (int) row.size(); ++i)
        gains[(ElementRole) i] = row[(size_t) i];
    return gains;
}

SectionPlan ElementManager::getPlanForSection (SectionRole role)
{
    return { role, getDefaultGains (role) };
}

float ElementManager::gainScaleToDb (float scale, float baseDb) noexcept
{
    constexpr float floorDb = -96.0f;
    // Written as a negated comparison so that NaN also gives the floor, besides zero and negative
    // scales whose logarithm is unusable.
    if (! (scale > 0.001f))
        return floorDb;

    // A scale of 0.5 with baseDb -6 gives about -6.02 - 6 = -12.02 dB; a scale of 1 gives baseDb
    // itself.
    return std::max (floorDb, 20.0f * std::log10 (scale) + baseDb);
}
} // namespace zarpo
