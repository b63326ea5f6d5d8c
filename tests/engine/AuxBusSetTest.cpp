/*
 * Compares the aux routing of a render plan with a simple reference model, sample for sample. Each
 * case describes chains of sends and returns; the test turns them into real plug-ins and plan
 * steps, builds the routing, then walks the links in the same order, writing sends into a channel
 * pool and collecting returns from it. The model runs over the same chains with one running sum
 * per bus. Since floating-point sums depend on order, exact equality also proves the order of
 * addition.
 */
#include <vector>

#include <gtest/gtest.h>

#include "engine/AuxBusSet.h"
#include "engine/RenderPlan.h"
#include "engine/plugins/AuxReturnPlugin.h"
#include "engine/plugins/AuxSendPlugin.h"
#include "engine/support/HeadlessEngine.h"

namespace zarpo::engine::testing
{
namespace
{
constexpr int samples = 4;

/** One plug-in of a step's chain: a send of a value (fed or not), or a return. */
struct Link
{
    bool isSend;
    int bus;
    float value = 0.0f;
    // An unfed send stays in the plan and takes up a plug-in index, but writes nothing; the model
    // skips it too.
    bool fed = true;
};

/** What the return at each place hears when every fed send adds into one shared bus in plan
    order: the sum the separate send channels must reproduce bit for bit. */
std::vector<std::pair<bool, float>> sharedBusModel (const std::vector<std::vector<Link>>& chains)
{
    float bus[AuxBusSet::numBuses] {};
    bool fed[AuxBusSet::numBuses] {};
    std::vector<std::pair<bool, float>> heard;
    for (const auto& chain : chains)
        for (const auto& l : chain)
        {
            const bool valid = l.bus >= 0 && l.bus < AuxBusSet::numBuses;
            if (l.isSend && l.fed && valid)
            {
                // The first fed send starts the sum from zero, and later ones add to it. Returns
                // leave the sum alone, so a second return on the same bus hears the earlier sends
                // again plus those added since.
                if (! fed[l.bus])
                    bus[l.bus] = 0.0f;
                fed[l.bus] = true;
                bus[l.bus] += l.value;
            }
            else if (! l.isSend)
            {
                const bool any = valid && fed[l.bus];
                // Adding to 0.0f mirrors a return that adds its bus into a cleared track. A bus
                // with no fed send, or one out of range, gives false and silence.
                heard.push_back ({ any, any ? 0.0f + bus[l.bus] : 0.0f });
            }
        }
    return heard;
}
} // namespace

TEST (AuxBusSet, ReturnSumsTheFedSendsBeforeItInPlanOrder)
{
    struct Case
    {
        const char* name;
        std::vector<std::vector<Link>> chains;   // one per step
    };
    // 1 + -1 + 1e-8 is 1e-8 in this order and 0 in most others.
    const Case cases[] = {
        { "three sends, order matters", { { { true, 0, 1.0f } }, { { true, 0, -1.0f } }, { { true, 0, 1.0e-8f } }, { { false, 0 } } } },
        { "the same sends the other way round", { { { true, 0, 1.0e-8f } }, { { true, 0, -1.0f } }, { { true, 0, 1.0f } }, { { false, 0 } } } },
        { "an unfed send is left out", { { { true, 0, 1.0f } }, { { true, 0, 5.0f, false } }, { { true, 0, -1.0f } }, { { true, 0, 3.0e-8f } }, { { false, 0 } } } },
        { "no fed send: silent", { { { true, 0, 1.0f, false } }, { { false, 0 } } } },
        { "no send at all: silent", { { { false, 3 } } } },
        { "a send after the return is heard only later",
          { { { true, 1, 1.0f } }, { { false, 1 }, { true, 1, -1.0f } }, { { true, 1, 1.0e-8f } }, { { false, 1 } } } },
        { "a send before the return in the same chain", { { { true, 2, 1.0e-8f } }, { { true, 2, 1.0f }, { false, 2 } } } },
        { "other buses and a bus outside 0..15 stay apart",
          { { { true, 0, 1.0f }, { true, 5, 2.0f }, { true, 16, 7.0f } }, { { false, 5 }, { false, 16 }, { false, 0 } } } },
    };
    HeadlessEngine h;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RenderPlan plan;
        std::vector<Plugin::Ptr> made;
        for (const auto& chain : c.chains)
        {
            RenderPlan::TrackStep step;
            step.firstPlugin = (int) plan.plugins.size();
            for (const auto& l : chain)
            {
                auto p = h.make (l.isSend ? AuxSendPlugin::xmlTypeName : AuxReturnPlugin::xmlTypeName);
                if (auto* send = dynamic_cast<AuxSendPlugin*> (p.get()))
                    send->setBusNumber (l.bus);
                else
                    dynamic_cast<AuxReturnPlugin&> (*p).setBusNumber (l.bus);
                plan.plugins.push_back (p.get());
                // The plan gets only raw pointers, so these references keep the plug-ins alive
                // while it is in use.
                made.push_back (p);
            }
            step.numPlugins = (int) chain.size();
            plan.steps.push_back (step);
        }
        const int channels = plan.auxRouting.build (plan, 0, 1);
        // A case without sends may need no channels; the pool still gets one so that the buffer is
        // never empty.
        juce::AudioBuffer<float> pool (std::max (1, channels), samples);
        pool.clear();
        plan.auxRouting.beginRun (1);

        const auto expected = sharedBusModel (c.chains);
        size_t heard = 0;
        int index = 0;
        for (const auto& chain : c.chains)
            for (const auto& l : chain)
            {
                // The index counts links in the order they went into plan.plugins, so it must
                // advance for unfed sends as well, before the continue below.
                AuxBusSet set { &plan.auxRouting, pool.getArrayOfWritePointers(), 0, samples, index++ };
                if (l.isSend)
                {
                    float* out[2] {};
                    if (l.fed && set.beginSend (out))
                        for (int i = 0; i < samples; ++i)
                            out[0][i] += l.value, out[1][i] += -l.value;
                    continue;
                }
                juce::AudioBuffer<float> track (2, samples);
                track.clear();
                const bool added = set.addReturn (track, 0);
                ASSERT_LT (heard, expected.size());
                const auto [fed, value] = expected[heard++];
                SCOPED_TRACE ("return " + std::to_string (heard));
                EXPECT_EQ (fed, added);
                for (int i = 0; i < samples; ++i)
                {
                    // Exact comparison is intended. Rounding to nearest is symmetric, so the right
                    // side's sum is exactly the negative of the left's.
                    EXPECT_EQ (value, track.getSample (0, i));
                    EXPECT_EQ (fed ? 0.0f + -value : 0.0f, track.getSample (1, i));
                }
            }
        EXPECT_EQ (expected.size(), heard);
    }
}
} // namespace zarpo::engine::testing
