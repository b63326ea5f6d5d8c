#include "composition/ArrangementEngine.h"

#include <algorithm>

namespace zarpo
{
namespace
{
using R = SectionRole;

ArrangementTemplatePart part (SectionRole role, int minBars, int maxBars, float energy, float variation)
{
    return { role, minBars, maxBars, energy, variation };
}
} // namespace

std::vector<ArrangementTemplate> ArrangementEngine::getBuiltInTemplates()
{
    return {
        { "Pop Verse-Chorus",
          { part (R::Intro, 4, 8, 0.3f, 0.3f), part (R::Verse, 8, 16, 0.5f, 0.1f), part (R::PreChorus, 4, 4, 0.65f, 0.4f),
            part (R::Chorus, 8, 16, 0.9f, 0.6f), part (R::Verse, 8, 16, 0.5f, 0.1f), part (R::PreChorus, 4, 4, 0.65f, 0.4f),
            part (R::Chorus, 8, 16, 0.9f, 0.6f), part (R::Bridge, 4, 8, 0.6f, 0.8f), part (R::Chorus, 8, 16, 0.9f, 0.6f),
            part (R::Outro, 4, 8, 0.2f, 0.4f) } },
        { "EDM Build-Drop",
          { part (R::Intro, 8, 16, 0.3f, 0.2f), part (R::Buildup, 8, 16, 0.6f, 0.5f), part (R::Drop, 16, 32, 1.0f, 0.7f),
            part (R::Breakdown, 4, 8, 0.3f, 0.4f), part (R::Buildup, 8, 16, 0.7f, 0.5f), part (R::Drop, 16, 32, 1.0f, 0.7f),
            part (R::Outro, 4, 8, 0.2f, 0.3f) } },
        { "Progressive",
          { part (R::A, 16, 32, 0.4f, 0.1f), part (R::B, 16, 32, 0.6f, 0.5f), part (R::C, 16, 32, 0.9f, 0.8f),
            part (R::B, 16, 32, 0.6f, 0.5f), part (R::A, 16, 32, 0.4f, 0.3f) } },
        { "AABA",
          { part (R::A, 8, 16, 0.6f, 0.1f), part (R::A, 8, 16, 0.6f, 0.1f), part (R::B, 8, 16, 0.7f, 0.6f),
            part (R::A, 8, 16, 0.6f, 0.1f) } },
        { "Through-Composed",
          { part (R::A, 8, 16, 0.4f, 0.0f), part (R::B, 8, 16, 0.5f, 0.4f), part (R::C, 8, 16, 0.7f, 0.6f),
            part (R::D, 8, 16, 0.8f, 0.8f), part (R::E, 8, 16, 0.6f, 1.0f) } },
        { "Rondo",
          { part (R::A, 8, 16, 0.6f, 0.1f), part (R::B, 8, 16, 0.7f, 0.5f), part (R::A, 8, 16, 0.6f, 0.1f),
            part (R::C, 8, 16, 0.8f, 0.7f), part (R::A, 8, 16, 0.6f, 0.1f) } },
        { "Minimal Techno",
          { part (R::Intro, 4, 8, 0.2f, 0.2f), part (R::Loop, 16, 32, 0.6f, 0.1f), part (R::Variation, 8, 16, 0.7f, 0.5f),
            part (R::Loop, 8, 16, 0.6f, 0.1f), part (R::Breakdown, 4, 8, 0.3f, 0.4f), part (R::Buildup, 4, 8, 0.7f, 0.5f),
            part (R::Loop, 16, 32, 0.6f, 0.1f), part (R::Outro, 4, 8, 0.2f, 0.3f) } },
        { "Ambient",
          { part (R::Intro, 8, 16, 0.15f, 0.2f), part (R::A, 16, 32, 0.3f, 0.3f), part (R::B, 16, 32, 0.45f, 0.5f),
            part (R::A, 16, 32, 0.3f, 0.3f), part (R::Outro, 8, 16, 0.1f, 0.4f) } },
        { "Hip-Hop",
          { part (R::Intro, 4, 8, 0.3f, 0.2f), part (R::Verse, 8, 16, 0.6f, 0.1f), part (R::Chorus, 4, 8, 0.8f, 0.5f),
            part (R::Verse, 8, 16, 0.6f, 0.2f), part (R::Chorus, 4, 8, 0.8f, 0.5f), part (R::Bridge, 4, 8, 0.5f, 0.7f),
            part (R::Chorus, 4, 8, 0.8f, 0.5f), part (R::Outro, 4, 8, 0.2f, 0.3f) } },
        { "Drum & Bass",
          { part (R::Intro, 8, 16, 0.3f, 0.2f), part (R::Buildup, 4, 8, 0.6f, 0.4f), part (R::Drop, 16, 32, 1.0f, 0.6f),
            part (R::Breakdown, 8, 16, 0.3f, 0.5f), part (R::Buildup, 4, 8, 0.7f, 0.4f), part (R::Drop, 16, 32, 1.0f, 0.7f),
            part (R::Outro, 4, 8, 0.2f, 0.3f) } },
    };
}

juce::StringArray ArrangementEngine::getTemplateNames()
{
    juce::StringArray names;
    for (const auto& t : getBuiltInTemplates())
        names.add (t.name);
    return names;
}

void ArrangementEngine::scaleToDuration (std::vector<ArrangementTemplatePart>& parts, float targetMinutes,
                                         double tempoBpm, int beatsPerBar)
{
    if (parts.empty() || ! (tempoBpm > 0.0) || beatsPerBar < 1)
        return;

    const double targetSeconds = (double) targetMinutes * 60.0;
    const double secondsPerBar = beatsPerBar * (60.0 / tempoBpm);

    long long minBars = 0, slack = 0;
    for (const auto& p : parts)
    {
        minBars += p.minBars;
        slack += p.maxBars - p.minBars;
    }

    const double minSeconds = (double) minBars * secondsPerBar;
    if (! (minSeconds < targetSeconds) || slack <= 0)
        return;

    // Bounded only so that an absurd target converts to an integer at all; far below that bound
    // every part already reaches its maximum.
    const double wanted = (targetSeconds - minSeconds) / secondsPerBar;
    const auto extra = (long long) std::clamp (wanted, 0.0, 1.0e18);

    long long given = 0;
    for (auto& p : parts)
    {
        const int room = p.maxBars - p.minBars;
        if (room <= 0)
            continue;
        const auto share = (long long) ((float) room / (float) slack * (float) extra);
        const int grow = (int) std::min ((long long) room, share);
        p.minBars += grow;
        given += grow;
    }

    auto missing = extra - given;
    for (auto& p : parts)
    {
        if (missing <= 0)
            break;
        if (p.minBars < p.maxBars)
        {
            ++p.minBars;
            --missing;
        }
    }
}

std::vector<SectionRole> ArrangementEngine::getUniqueSectionRoles (const std::vector<ArrangementTemplatePart>& parts)
{
    std::vector<SectionRole> roles;
    for (const auto& p : parts)
        if (std::find (roles.begin(), roles.end(), p.role) == roles.end())
            roles.push_back (p.role);
    return roles;
}
} // namespace zarpo
