/*
 * Checks which tracks of a four-plug-in chain are muted as its cables into the mixer are drawn,
 * cut, saved and loaded. The fixture builds the nodes unconnected, and each test draws numbered
 * cables and compares the mute flags with the expected ones. Nodes are looked up by id on each
 * use, so the same helpers work before and after a load.
 */
#include "core/project/MixerReach.h"

#include "composition/MixerNode.h"
#include "composition/PluginNode.h"
#include "support/HeadlessProjectFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

using namespace zarpo;

namespace
{
/** Pravino -> Reverb -> Delay -> EQ -> Mixer, with the four cables drawn in any order. */
struct EffectChainFixture : zarpo::testing::HeadlessProjectFixture
{
    // Runs while the fixture is constructed, before SetUp, so the base class must already have
    // made the project by then.
    MixerNode* mixer = static_cast<MixerNode*> (project->addNode (std::make_unique<MixerNode>()));
    std::array<juce::Uuid, 4> ids;   // the synth, then the effects in signal order

    void SetUp() override
    {
        const std::array<PluginNode*, 4> nodes { project->loadInternalPluginAsNode ("pravino"), project->loadInternalEffectAsNode ("reverb"),
                                                 project->loadInternalEffectAsNode ("delay"), project->loadInternalEffectAsNode ("eq") };
        for (size_t i = 0; i < nodes.size(); ++i)
        {
            ASSERT_NE (nodes[i], nullptr);
            ids[i] = nodes[i]->id;
        }
    }

    PluginNode* node (size_t i) { return dynamic_cast<PluginNode*> (project->findNodeById (ids[i])); }
    // Cable i runs from node i to node i + 1, so cable 1 joins the Reverb to the Delay; cable 3
    // has no next effect and ends at the mixer.
    CompositionNode* cableTarget (size_t cable) { return cable == 3 ? static_cast<CompositionNode*> (project->findNodeById (mixer->id)) : node (cable + 1); }

    void draw (size_t cable) { ASSERT_TRUE (project->connectNodes (node (cable), cableTarget (cable), 0, 0)); }
    void remove (size_t cable) { project->disconnectNodes (node (cable), cableTarget (cable)); }

    /** Which of the chain's tracks are muted, in signal order. */
    std::array<bool, 4> muted()
    {
        std::array<bool, 4> m {};
        for (size_t i = 0; i < m.size(); ++i)
        {
            auto* n = node (i);
            // A missing node or track counts as muted, so a node lost in a load can't pass for one
            // that is heard.
            m[i] = n == nullptr || n->track == nullptr || n->track->isMuted();
        }
        return m;
    }

    void saveClearAndLoad()
    {
        const auto file = home.getFolder().getChildFile ("chain.zpi");
        ASSERT_TRUE (project->saveToFile (file));
        project->clear();
        ASSERT_TRUE (project->loadFromFile (file));
        project->reconnectNodesAfterLoad();
        // The loaded project has its own mixer node, and cableTarget reads mixer->id, so the
        // pointer must be renewed before another cable is drawn or removed.
        for (const auto& n : project->getNodes())
            if (auto* m = dynamic_cast<MixerNode*> (n.get()))
                mixer = m;
    }
};

constexpr std::array<bool, 4> noneMuted { false, false, false, false };
} // namespace

TEST_F (EffectChainFixture, EveryOrderOfCablesLeavesTheWholeChainHeard)
{
    // Starts sorted because next_permutation stops once it wraps round to ascending order; from
    // here it visits all 24 orders.
    std::array<size_t, 4> order { 0, 1, 2, 3 };
    do
    {
        SCOPED_TRACE (::testing::Message() << "cables drawn in the order " << order[0] << order[1] << order[2] << order[3]);
        for (auto cable : order)
            draw (cable);
        EXPECT_EQ (muted(), noneMuted);
        for (size_t cable = 0; cable < 4; ++cable)
            remove (cable);
    } while (std::next_permutation (order.begin(), order.end()));
}

TEST_F (EffectChainFixture, AChainDrawnFromTheMixerBackwardsIsHeardAfterALoad)
{
    // The index is unsigned, so it is tested before the decrement: the body sees 3, 2, 1, 0 and
    // the loop ends without a wrapped value being used.
    for (size_t cable = 4; cable-- > 0;)
        draw (cable);
    saveClearAndLoad();
    EXPECT_EQ (muted(), noneMuted);
}

TEST_F (EffectChainFixture, AChainDrawnInSignalOrderIsHeardAfterALoad)
{
    for (size_t cable = 0; cable < 4; ++cable)
        draw (cable);
    saveClearAndLoad();
    EXPECT_EQ (muted(), noneMuted);
}

TEST_F (EffectChainFixture, CuttingACableMutesExactlyWhatNoLongerReachesTheMixer)
{
    struct Case { size_t cut; std::array<bool, 4> muted; };
    const Case cases[] = {
        { 1, { true, true, false, false } },    // between the Reverb and the Delay
        { 3, { true, true, true, true } },      // the EQ into the Mixer
        // The synth into the Reverb: an instrument on its own plays as a fresh one does.
        { 0, { false, false, false, false } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "cut cable " << c.cut);
        for (size_t cable = 0; cable < 4; ++cable)
            draw (cable);
        // With cable 1 cut, the synth and Reverb are stranded while the Delay and EQ still reach
        // the mixer, hence true, true, false, false.
        remove (c.cut);
        EXPECT_EQ (muted(), c.muted);
        saveClearAndLoad();
        EXPECT_EQ (muted(), c.muted) << "after a load";
        draw (c.cut);
        EXPECT_EQ (muted(), noneMuted) << "drawn again";
        // Leaves the chain unconnected, since the next case draws all four cables again on the
        // same project.
        for (size_t cable = 0; cable < 4; ++cable)
            remove (cable);
    }
}

TEST_F (EffectChainFixture, RemovingTheLastEffectMutesTheRestOfTheChain)
{
    for (size_t cable = 0; cable < 4; ++cable)
        draw (cable);
    project->removeNode (node (3));
    // The three remaining nodes are checked singly, as muted() would report the removed EQ as
    // muted too.
    EXPECT_TRUE (node (0)->track->isMuted());
    EXPECT_TRUE (node (1)->track->isMuted());
    EXPECT_TRUE (node (2)->track->isMuted());
}
