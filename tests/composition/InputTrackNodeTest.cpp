/*
 * Checks that the two input track nodes limit their gain and pass it on to an engine track. A real
 * engine is started without audio devices, with one empty edit and one track. For each node kind
 * and gain, the test first sets the gain with no track attached, then attaches the track and sets
 * it again.
 */
#include "composition/AudioInputNode.h"
#include "composition/LinkAudioInputNode.h"
#include "engine/AudioTrack.h"
#include "engine/Edit.h"
#include "engine/Engine.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <functional>

using zarpo::InputTrackNode;

namespace
{
// Both overrides keep the engine from opening or listing audio hardware, so the test runs on a
// machine without any.
struct Headless : zarpo::engine::EngineBehaviour
{
    bool autoInitialiseDeviceManager() override { return false; }
    bool addSystemAudioIODeviceTypes() override { return false; }
};

/** One engine track with its default volume stage, without any device. */
struct OneTrack
{
    // The order of the members matters: they are built from top to bottom and destroyed in
    // reverse, so the edit goes before the engine it was created with.
    zarpo::testing::TempHome home;
    zarpo::engine::Engine engine { "ZarpoTest", nullptr, std::make_unique<Headless>() };
    std::unique_ptr<zarpo::engine::Edit> edit = zarpo::engine::Edit::createEmpty (engine, {});
    // Owned by the edit, so the pointer is good only as long as the edit lives.
    zarpo::engine::AudioTrack* track = edit->insertNewAudioTrack();
};
} // namespace

TEST (InputTrackNode, GainIsClampedAndReachesTheTrackVolumeOnceWired)
{
    OneTrack t;
    ASSERT_NE (t.track, nullptr);
    ASSERT_NE (t.track->getVolumePlugin(), nullptr);

    struct Kind { const char* name; std::function<std::unique_ptr<InputTrackNode>()> make; };
    const Kind kinds[] = {
        { "audio input",      [] { return std::make_unique<zarpo::AudioInputNode>(); } },
        { "Link audio input", [] { return std::make_unique<zarpo::LinkAudioInputNode>(); } },
    };
    struct Case { float requested, stored; };
    // Stored gain stays within -60 and 6 dB: -80 rises to -60, 12 drops to 6, and -3.5 passes
    // unchanged.
    const Case cases[] = { { -80.0f, -60.0f }, { 12.0f, 6.0f }, { -3.5f, -3.5f } };
    for (const auto& kind : kinds)
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (kind.name) + " " + juce::String (c.requested));
            auto node = kind.make();
            node->setGainDb (c.requested);             // not wired: only stored
            EXPECT_FLOAT_EQ (node->gainDb, c.stored);

            node->track = t.track;
            // The same gain is already stored, so a shortcut for unchanged values would leave the
            // track's volume untouched and fail here.
            node->setGainDb (c.requested);
            EXPECT_NEAR (t.track->getVolumePlugin()->getVolumeDb(), c.stored, 0.01);
        }
}
