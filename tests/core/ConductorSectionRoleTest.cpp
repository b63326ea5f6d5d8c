/*
 * Plays a song of four one-bar sections on a hand-driven clock and checks that the conductor
 * receives the role and energy of the section being played. The sections are added and song mode
 * is switched on before the transport is updated and playback starts.
 */
#include "core/ZarpoProject.h"

#include "composition/Pattern.h"
#include "engine/Engine.h"
#include "support/HandDrivenProject.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace zarpo
{
TEST (ConductorSectionRole, EachSectionHandsItsRoleToTheConductorWithItsEnergy)
{
    testing::TempHome home;
    engine::Engine engine { "ZarpoTest", nullptr, std::make_unique<testing::HeadlessBehaviour>() };
    auto project = std::make_unique<ZarpoProject> (engine, testing::handDrivenClock());
    project->addNode (std::make_unique<Pattern>());
    auto& conductor = project->getConductorState();
    conductor.enabled = true;

    struct Row { int role; float energy; };
    // The roles -1 and 16 are expected to arrive unchanged, not clamped or replaced.
    const Row rows[] = { { 0, 0.2f }, { 7, 1.0f }, { -1, 0.4f }, { 16, 0.6f } };
    auto& song = project->getSongArrangement();
    for (const auto& row : rows)
    {
        SongSection s;
        s.lengthBars = 1;
        s.roleId = row.role;
        s.energy = row.energy;
        song.addSection (s);
    }
    song.setSongMode (true);
    project->updateArrangementTransport();
    project->playInternal();

    auto& clock = project->getClock();
    for (int bar = 0; bar < 4; ++bar)
    {
        SCOPED_TRACE (bar);
        // Stops at least one beat inside the section, clear of its boundary: for bar 2 the clock
        // runs to beat 9 or just past it.
        while (clock.getCurrentBeat() < bar * 4.0 + 1.0)
            clock.advanceManually (8.0);
        EXPECT_EQ (conductor.sectionRole.load(), rows[bar].role);
        EXPECT_FLOAT_EQ (conductor.targetEnergy, rows[bar].energy);
    }
    project.reset();
}
} // namespace zarpo
