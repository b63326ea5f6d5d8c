/*
 * Checks the static functions that turn a section role into a name, a name back into a role, a
 * role into five element gains, and a gain into decibels. Roles are also cast from raw integers,
 * to reach the last valid value and those just outside the range. In each function unusual input
 * ends in a fixed fallback and not in an error: "Unknown", Verse, a middle set of gains, or the
 * -96 dB floor.
 */
#include "composition/ElementManager.h"

#include <gtest/gtest.h>

using zarpo::ElementManager;
using zarpo::ElementRole;
using zarpo::SectionRole;

TEST (ElementManager, RoleNamesAndParsing)
{
    EXPECT_EQ (ElementManager::getSectionRoleName (SectionRole::Intro), "Intro");
    EXPECT_EQ (ElementManager::getSectionRoleName (SectionRole::PreChorus), "PreChorus");
    // 16 is the highest role with a name; 17 and -1 probe the first values past either end.
    EXPECT_EQ (ElementManager::getSectionRoleName ((SectionRole) 16), "Break");
    EXPECT_EQ (ElementManager::getSectionRoleName ((SectionRole) 17), "Unknown");
    EXPECT_EQ (ElementManager::getSectionRoleName ((SectionRole) -1), "Unknown");

    struct Case { const char* text; SectionRole expected; };
    // Case is ignored and the hyphen is optional, but blanks are not trimmed. So " chorus" falls
    // back to Verse, just as unknown and empty text does.
    for (auto c : { Case { "Pre-Chorus", SectionRole::PreChorus }, Case { "PRE-chorus", SectionRole::PreChorus },
                    Case { "prechorus", SectionRole::PreChorus }, Case { "BREAK", SectionRole::Breakdown },
                    Case { "Build", SectionRole::Buildup }, Case { "e", SectionRole::E },
                    Case { "Variation", SectionRole::Variation }, Case { "Outro", SectionRole::Outro },
                    Case { "solo", SectionRole::Verse }, Case { "", SectionRole::Verse },
                    Case { " chorus", SectionRole::Verse } })
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (ElementManager::parseSectionRole (c.text), c.expected);
    }

    // The display names read back, except Break, which the text form never gives.
    for (int r = 0; r < 16; ++r)
    {
        SCOPED_TRACE (r);
        EXPECT_EQ ((int) ElementManager::parseSectionRole (ElementManager::getSectionRoleName ((SectionRole) r)), r);
    }
    // A Break role that passes through text comes back as Breakdown. The table in the next test
    // gives both the same gains, so their levels agree.
    EXPECT_EQ (ElementManager::parseSectionRole ("Break"), SectionRole::Breakdown);
}

TEST (ElementManager, DefaultGainsFollowTheLevelTable)
{
    struct Case { SectionRole role; float drums, bass, pad, melody, lead; };
    const Case cases[] = {
        { SectionRole::Intro, 0.4f, 0.0f, 0.3f, 0.0f, 0.0f },
        { SectionRole::Chorus, 1.0f, 1.0f, 0.7f, 1.0f, 1.0f },
        { SectionRole::Breakdown, 0.0f, 0.0f, 1.0f, 0.4f, 0.0f },
        { SectionRole::D, 0.8f, 0.9f, 0.8f, 0.7f, 0.6f },
        { SectionRole::Loop, 0.8f, 0.7f, 0.4f, 0.6f, 0.0f },
        { SectionRole::Variation, 0.9f, 0.8f, 0.5f, 0.8f, 0.5f },
        { SectionRole::Break, 0.0f, 0.0f, 1.0f, 0.4f, 0.0f },
        { (SectionRole) 17, 0.8f, 0.7f, 0.5f, 0.7f, 0.5f },
        { (SectionRole) -1, 0.8f, 0.7f, 0.5f, 0.7f, 0.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.role);
        const auto gains = ElementManager::getDefaultGains (c.role);
        // Checked first because at() throws when an element is missing.
        ASSERT_EQ (gains.size(), 5u);
        EXPECT_FLOAT_EQ (gains.at (ElementRole::Drums), c.drums);
        EXPECT_FLOAT_EQ (gains.at (ElementRole::Bass), c.bass);
        EXPECT_FLOAT_EQ (gains.at (ElementRole::Pad), c.pad);
        EXPECT_FLOAT_EQ (gains.at (ElementRole::Melody), c.melody);
        EXPECT_FLOAT_EQ (gains.at (ElementRole::Lead), c.lead);

        const auto plan = ElementManager::getPlanForSection (c.role);
        // The plan keeps the role it was given, even one outside the range, while its gains are
        // the fallback set.
        EXPECT_EQ (plan.role, c.role);
        EXPECT_EQ (plan.gains, gains);
    }
}

TEST (ElementManager, GainScaleBecomesDecibelsAboveTheFloor)
{
    struct Case { float scale, baseDb, expected; };
    // Scales up to 0.001 go straight to the floor; above that the result is baseDb + 20 * log10
    // (scale), held at -96 or more. A scale of 0.5 on -6 dB gives -6 - 6.0206 = -12.0206, and 0.01
    // on -60 dB would be -100, so it stops at -96.
    for (auto c : { Case { 0.001f, 0.0f, -96.0f }, Case { 0.0f, 0.0f, -96.0f }, Case { 0.01f, -60.0f, -96.0f },
                    Case { 1.0f, -3.0f, -3.0f }, Case { 0.5f, -6.0f, -12.0206f }, Case { 0.0011f, 0.0f, -59.17f } })
    {
        SCOPED_TRACE (c.scale);
        EXPECT_NEAR (ElementManager::gainScaleToDb (c.scale, c.baseDb), c.expected, 0.01f);
    }
    // A NaN fails every ordered comparison, so a plain test for "at or below 0.001" would let it
    // through; it has to end at the floor too.
    EXPECT_EQ (ElementManager::gainScaleToDb (std::numeric_limits<float>::quiet_NaN(), 0.0f), -96.0f);
}
