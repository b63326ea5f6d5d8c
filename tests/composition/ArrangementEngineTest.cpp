#include "composition/ArrangementEngine.h"

#include <gtest/gtest.h>

using zarpo::ArrangementEngine;
using zarpo::ArrangementTemplatePart;
using zarpo::SectionRole;

namespace
{
std::vector<ArrangementTemplatePart> partsOf (const char* name)
{
    for (auto& t : ArrangementEngine::getBuiltInTemplates())
        if (t.name == name)
            return t.parts;
    ADD_FAILURE() << "no template " << name;
    return {};
}

std::vector<int> lengthsOf (const std::vector<ArrangementTemplatePart>& parts)
{
    std::vector<int> bars;
    for (const auto& p : parts)
        bars.push_back (p.minBars);
    return bars;
}
} // namespace

TEST (ArrangementEngine, BuiltInTemplatesAreTheTenForms)
{
    EXPECT_EQ (ArrangementEngine::getTemplateNames(),
               juce::StringArray ({ "Pop Verse-Chorus", "EDM Build-Drop", "Progressive", "AABA", "Through-Composed",
                                    "Rondo", "Minimal Techno", "Ambient", "Hip-Hop", "Drum & Bass" }));

    struct Case { const char* name; size_t parts; int minBars, maxBars; };
    const Case cases[] = {
        { "Pop Verse-Chorus", 10, 60, 112 }, { "EDM Build-Drop", 7, 64, 128 }, { "Progressive", 5, 80, 160 },
        { "AABA", 4, 32, 64 }, { "Through-Composed", 5, 40, 80 }, { "Rondo", 5, 40, 80 },
        { "Minimal Techno", 8, 64, 128 }, { "Ambient", 5, 64, 128 }, { "Hip-Hop", 8, 40, 80 }, { "Drum & Bass", 7, 60, 120 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto parts = partsOf (c.name);
        EXPECT_EQ (parts.size(), c.parts);
        int low = 0, high = 0;
        for (const auto& p : parts)
        {
            low += p.minBars;
            high += p.maxBars;
            EXPECT_NE (p.role, SectionRole::Break);
        }
        EXPECT_EQ (low, c.minBars);
        EXPECT_EQ (high, c.maxBars);
    }

    const auto ambient = partsOf ("Ambient");
    EXPECT_FLOAT_EQ (ambient.back().energy, 0.1f);
    EXPECT_FLOAT_EQ (ambient.front().energy, 0.15f);
    const auto through = partsOf ("Through-Composed");
    EXPECT_EQ (through.back().role, SectionRole::E);
    EXPECT_FLOAT_EQ (through.back().variation, 1.0f);
    const auto techno = partsOf ("Minimal Techno");
    EXPECT_EQ (techno[2].role, SectionRole::Variation);
    EXPECT_FLOAT_EQ (techno[2].energy, 0.7f);

    // Built afresh: changing one list leaves the next one whole.
    auto first = ArrangementEngine::getBuiltInTemplates();
    first[0].parts.clear();
    EXPECT_EQ (ArrangementEngine::getBuiltInTemplates()[0].parts.size(), 10u);
}

TEST (ArrangementEngine, ScalingFitsThePopFormToTheWantedLength)
{
    struct Case { const char* label; float minutes; std::vector<int> expected; };
    const std::vector<Case> cases {
        { "one minute keeps the minimums", 1.0f, { 4, 8, 4, 8, 8, 4, 8, 4, 8, 4 } },
        { "two minutes is exactly the minimums", 2.0f, { 4, 8, 4, 8, 8, 4, 8, 4, 8, 4 } },
        { "three minutes", 3.0f, { 7, 13, 4, 13, 13, 4, 12, 6, 12, 6 } },
        { "five minutes reaches every maximum", 5.0f, { 8, 16, 4, 16, 16, 4, 16, 8, 16, 8 } },
        { "an absurd length stops at the maximums", 1.0e30f, { 8, 16, 4, 16, 16, 4, 16, 8, 16, 8 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        auto parts = partsOf ("Pop Verse-Chorus");
        ArrangementEngine::scaleToDuration (parts, c.minutes, 120.0, 4);
        EXPECT_EQ (lengthsOf (parts), c.expected);
    }
}

TEST (ArrangementEngine, ScalingIgnoresWhatItCannotUse)
{
    const auto pop = partsOf ("Pop Verse-Chorus");
    struct Case { const char* label; double tempo; int beatsPerBar; };
    for (auto c : { Case { "tempo 0", 0.0, 4 }, Case { "negative tempo", -120.0, 4 }, Case { "0 beats per bar", 120.0, 0 } })
    {
        SCOPED_TRACE (c.label);
        auto parts = pop;
        ArrangementEngine::scaleToDuration (parts, 3.0f, c.tempo, c.beatsPerBar);
        EXPECT_EQ (lengthsOf (parts), lengthsOf (pop));
    }

    std::vector<ArrangementTemplatePart> none;
    ArrangementEngine::scaleToDuration (none, 3.0f, 120.0, 4);
    EXPECT_TRUE (none.empty());

    // No room anywhere: lengths stay however short the song is.
    std::vector<ArrangementTemplatePart> fixed { { SectionRole::Intro, 4, 4, 0.5f, 0.0f }, { SectionRole::Verse, 2, 2, 0.5f, 0.0f } };
    ArrangementEngine::scaleToDuration (fixed, 10.0f, 120.0, 4);
    EXPECT_EQ (lengthsOf (fixed), (std::vector<int> { 4, 2 }));
}

TEST (ArrangementEngine, UniqueRolesKeepTheOrderOfFirstAppearance)
{
    using R = SectionRole;
    EXPECT_EQ (ArrangementEngine::getUniqueSectionRoles (partsOf ("Pop Verse-Chorus")),
               (std::vector<R> { R::Intro, R::Verse, R::PreChorus, R::Chorus, R::Bridge, R::Outro }));
    EXPECT_EQ (ArrangementEngine::getUniqueSectionRoles (partsOf ("EDM Build-Drop")),
               (std::vector<R> { R::Intro, R::Buildup, R::Drop, R::Breakdown, R::Outro }));
    EXPECT_TRUE (ArrangementEngine::getUniqueSectionRoles ({}).empty());
}
