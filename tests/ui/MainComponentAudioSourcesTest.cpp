// The window's follower and sidechain cards offer every node whose output is audio and that has a
// track, and a pick listens to that track's level meter.
#include "ui/MainComponent.h"

#include "composition/Granular.h"
#include "composition/MixerNode.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "composition/Slicer.h"
#include "core/ZarpoProject.h"
#include "engine/AudioTrack.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "modulation/EnvelopeFollowerSource.h"
#include "support/TempHome.h"
#include "ui/modulation/EnvelopeFollowerSourceCard.h"
#include "ui/modulation/ModulationMatrixPanel.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

namespace zarpo
{
// Follows one choice through all its stages: project nodes, the panel's list of sources, the
// card's box, the follower's stored node id, and at last the meter it reads.
TEST (MainComponentAudioSources, TheFollowerCardOffersEveryAudioNodeWithATrack)
{
    testing::TempHome home;
    testing::ScopedLookAndFeel lookAndFeel;
    MainComponent main;
    auto& project = *main.getProject();
    auto* instrument = project.loadInternalPluginAsNode ("pravino");
    ASSERT_NE (instrument, nullptr);
    instrument->name = "Piano";
    auto* granular = static_cast<Granular*> (project.addNode (std::make_unique<Granular>()));
    granular->name = "Grain Cloud";
    // The wiring decides whether the node is listed: "No Track" below is the same kind of node
    // without this call and must be missing.
    project.wireUpGranular (granular);
    auto* slicer = static_cast<Slicer*> (project.addNode (std::make_unique<Slicer>()));
    slicer->name = "Loop Slicer";
    project.wireUpSlicer (slicer);
    auto* unwired = static_cast<Granular*> (project.addNode (std::make_unique<Granular>()));
    unwired->name = "No Track";
    // Neither a Pattern nor a second Mixer may appear in the list.
    project.addNode (std::make_unique<Pattern>())->name = "Notes";
    project.addNode (std::make_unique<MixerNode>());

    auto& deps = main.getModPanel()->sourceDeps;
    ASSERT_TRUE (deps.listAudioSourceNodes);
    juce::StringArray listed;
    for (const auto& entry : deps.listAudioSourceNodes())
        listed.add (entry.second);
    // Compared in order as well, so the nodes must be listed as they were added.
    EXPECT_EQ (listed, juce::StringArray ({ "Piano", "Grain Cloud", "Loop Slicer" }));

    auto* follower = project.getModulationMatrix().addEnvelopeFollower ("Follow");
    EnvelopeFollowerSourceCard card (follower, &project.getModulationMatrix(), deps);
    card.setSize (300, card.getDesiredHeight());
    // Three nodes and one line ahead of them, so index 2 is the second node, "Grain Cloud".
    ASSERT_EQ (card.inputBox.getNumItems(), 4);
    EXPECT_EQ (card.inputBox.getItemText (2), "Grain Cloud");
    // Sent synchronously, so the card has handled the pick before the next line reads the
    // follower.
    card.inputBox.setSelectedItemIndex (2, juce::sendNotificationSync);
    EXPECT_EQ (follower->inputNodeId, granular->id.toString());
    auto* track = project.findTrackForNode (granular);
    ASSERT_NE (track, nullptr);
    // Compares addresses: the follower must read this very track's measurer, not one like it.
    EXPECT_EQ (follower->getMeasurer(), &track->getLevelMeterPlugin()->measurer);
    testing::saveShot (testing::snapshotOf (card), "MainComponentAudioSources", "follower-on-granular");
}
} // namespace zarpo
