#pragma once

#include "audio/ZarpoPluginTypes.h"
#include "composition/CompositionNode.h"
#include "core/ZarpoProject.h"
#include "core/project/NodeIdText.h"
#include "engine/Edit.h"
#include "engine/Engine.h"
#include "engine/plugins/BuiltInPluginTypes.h"
#include "support/HandDrivenProject.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <memory>

namespace zarpo::testing
{
/** The engine tracks tagged with the node's id, in edit order. */
inline juce::Array<engine::AudioTrack*> tracksTaggedFor (ZarpoProject& project, const CompositionNode& node)
{
    juce::Array<engine::AudioTrack*> found;
    const auto idText = juce::String (NodeIdText (node.id).get());
    for (auto* t : project.getEdit()->getAudioTracks())
        if (t->getNodeId() == idText)
            found.add (t);
    return found;
}

/** A project on a headless engine that knows the built-in and the program's plug-ins, its clock
    advanced by hand, in a home of its own. */
struct HeadlessProjectFixture : ::testing::Test
{
    TempHome home;
    engine::Engine audioEngine { "ZarpoTest", nullptr, std::make_unique<HeadlessBehaviour>() };
    std::unique_ptr<ZarpoProject> project;

    HeadlessProjectFixture()
    {
        engine::registerBuiltInInstrumentsAndEffects (audioEngine.getPluginManager());
        registerZarpoPluginTypes (audioEngine.getPluginManager());
        project = std::make_unique<ZarpoProject> (audioEngine, handDrivenClock());
    }

    ~HeadlessProjectFixture() override { project.reset(); }

    juce::Array<engine::AudioTrack*> tracksTaggedFor (const CompositionNode& node) const
    {
        return zarpo::testing::tracksTaggedFor (*project, node);
    }
};
} // namespace zarpo::testing
