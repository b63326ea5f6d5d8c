/*
 * Walks a plan once, pairing each return with the earlier sends on its bus and laying out their
 * pool channels. build() fills the tables that the lookups and the fed flags index, so it has to
 * come first; beginRun() then clears the flags ahead of a run's steps.
 */
#include "engine/AuxRouting.h"

#include <algorithm>
#include <cstring>

#include "engine/RenderPlan.h"
#include "engine/plugins/AuxReturnPlugin.h"
#include "engine/plugins/AuxSendPlugin.h"

namespace zarpo::engine
{
int AuxRouting::build (const RenderPlan& plan, int firstChannel, int blocks)
{
    sends.clear();
    returns.clear();
    returnSends.clear();
    sendOfPlugin.assign (plan.plugins.size(), -1);
    returnOfPlugin.assign (plan.plugins.size(), -1);
    int channel = firstChannel;
    for (int s = 0; s < (int) plan.steps.size(); ++s)
    {
        const auto& step = plan.steps[(size_t) s];
        for (int p = step.firstPlugin; p < step.firstPlugin + step.numPlugins; ++p)
        {
            auto* plugin = plan.plugins[(size_t) p];
            if (auto* send = dynamic_cast<AuxSendPlugin*> (plugin))
            {
                const int bus = send->busNumber.get();
                // The plug-in keeps its -1 entry and takes no channels, so findSend() gives null
                // for it.
                if (bus < 0 || bus >= numBuses)
                    continue;
                sendOfPlugin[(size_t) p] = (int) sends.size();
                sends.push_back ({ p, s, bus, channel });
                channel += 2;
            }
            else if (auto* ret = dynamic_cast<AuxReturnPlugin*> (plugin))
            {
                const int bus = ret->busNumber.get();
                if (bus < 0 || bus >= numBuses)
                    continue;
                // firstSend is the present end of returnSends, so each return owns one unbroken
                // slice. With firstChannel 10, sends on buses 2, 5, 2 and then a return on 2, the
                // sends get channels 10, 12 and 14, the return gets 16 and the slice { 0, 2 }, and
                // build() returns 8.
                Return r { p, s, bus, channel, (int) returnSends.size(), 0 };
                for (int k = 0; k < (int) sends.size(); ++k)   // every send so far is before it
                    if (sends[(size_t) k].bus == bus)
                        returnSends.push_back (k);
                r.numSends = (int) returnSends.size() - r.firstSend;
                returnOfPlugin[(size_t) p] = (int) returns.size();
                returns.push_back (r);
                channel += 2;
            }
        }
    }
    maxBlocks = std::max (1, blocks);
    // One row of flags per block: 3 sends and 4 blocks need 12.
    fed.assign (std::max<size_t> (1, sends.size() * (size_t) maxBlocks), 0);
    return channel - firstChannel;
}

const AuxRouting::Send* AuxRouting::findSend (int plugin) const noexcept
{
    if (plugin < 0 || plugin >= (int) sendOfPlugin.size() || sendOfPlugin[(size_t) plugin] < 0)
        return nullptr;
    return &sends[(size_t) sendOfPlugin[(size_t) plugin]];
}

const AuxRouting::Return* AuxRouting::findReturn (int plugin) const noexcept
{
    if (plugin < 0 || plugin >= (int) returnOfPlugin.size() || returnOfPlugin[(size_t) plugin] < 0)
        return nullptr;
    return &returns[(size_t) returnOfPlugin[(size_t) plugin]];
}

void AuxRouting::beginRun (int numBlocks) noexcept
{
    // Rows lie block after block, so the run's flags are one stretch from the start; the clamp
    // keeps it inside fed.
    const auto used = sends.size() * (size_t) std::clamp (numBlocks, 1, maxBlocks);
    if (used > 0)
        std::memset (fed.data(), 0, used);
}
} // namespace zarpo::engine
