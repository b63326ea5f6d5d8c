#pragma once

#include "audio/ZarpoPluginTypes.h"
#include "composition/CompositionNode.h"
#include "core/ZarpoProject.h"
#include "core/project/NodeIdText.h"
#include "engine/Edit.h"
#include "engine/Engine.h"
#include "engine/Renderer.h"
#include "engine/plugins/BuiltInPluginTypes.h"
#include "support/HandDrivenProject.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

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

    /** The track rendered offline from the start for the given seconds (24 bits at the rate) into
        "<name>.wav" in the home, and read back through sox as the samples of its first channel;
        a step that fails is a test failure and leaves what was read so far (nothing). */
    std::vector<float> renderTrackThroughSox (engine::AudioTrack& track, const juce::String& name, double seconds, double rate)
    {
        auto& edit = *project->getEdit();
        edit.getTransport().freePlaybackContext();
        engine::Renderer::Parameters params;
        params.edit = &edit;
        params.destFile = home.getFolder().getChildFile (name + ".wav");
        params.time = { 0.0, seconds };
        params.tracksToDo.setBit (edit.getAllTracks().indexOf (&track));
        params.sampleRate = rate;
        params.bitDepth = 24;
        if (! engine::Renderer::renderToFile (params))
        {
            ADD_FAILURE() << "the render of " << name << " failed";
            return {};
        }

        // Read back as raw floats; reading the output waits until sox has finished.
        const auto raw = home.getFolder().getChildFile (name + ".f32");
        juce::ChildProcess sox;
        if (! sox.start (juce::StringArray { "sox", params.destFile.getFullPathName(), "-t", "f32", "-c", "1",
                                             raw.getFullPathName(), "remix", "1" }))
        {
            ADD_FAILURE() << "sox did not start";
            return {};
        }
        sox.readAllProcessOutput();
        juce::MemoryBlock bytes;
        if (! raw.loadFileAsData (bytes))
        {
            ADD_FAILURE() << "no samples came back from sox for " << name;
            return {};
        }
        const auto* samples = static_cast<const float*> (bytes.getData());
        return std::vector<float> (samples, samples + bytes.getSize() / sizeof (float));
    }
};
} // namespace zarpo::testing
