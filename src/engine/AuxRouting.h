#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zarpo::engine
{
struct RenderPlan;

/** Where a render plan's sends meet its returns. Every send adds into two pool channels of its
    own, in every block of a run, so send steps can run side by side; a return sums the sends of
    its bus that come before it in plan order, always in that order, so the sum is the same on any
    number of threads. [built on msg or export; fed flags: audio, export, workers] */
struct AuxRouting
{
    static constexpr int numBuses = 16;

    struct Send
    {
        int plugin = 0;    // index into the plan's plug-ins
        int step = 0;
        int bus = 0;
        int channel = 0;   // first of its two channels in the pool
    };

    struct Return
    {
        int plugin = 0, step = 0, bus = 0;
        int channel = 0;                 // first of two channels for the sum
        int firstSend = 0, numSends = 0; // into returnSends
    };

    /** Finds the plan's sends and returns on buses 0..15 (others play nothing) and gives each two
        pool channels from firstChannel on, for runs of up to maxBlocks blocks. Returns the number
        of channels it takes. [allocates] */
    int build (const RenderPlan&, int firstChannel, int maxBlocks);

    /** The send or return at the plan's plug-in index, or null. */
    const Send* findSend (int plugin) const noexcept;
    const Return* findReturn (int plugin) const noexcept;
    /** The sends a return sums, in plan order: those on its bus before it in the plan. */
    const int* sendsBegin (const Return& r) const noexcept { return returnSends.data() + r.firstSend; }
    const int* sendsEnd (const Return& r) const noexcept { return returnSends.data() + r.firstSend + r.numSends; }

    /** Marks every send of the run's blocks as not fed. [the calling thread, before the steps run] */
    void beginRun (int numBlocks) noexcept;
    /** A send marks itself when it has added into its channels in the block; a return reads the
        marks of the sends before it, whose steps finished before its own began. */
    void markFed (int send, int block) noexcept { fed[(size_t) (block * (int) sends.size() + send)] = 1; }
    bool isFed (int send, int block) const noexcept { return fed[(size_t) (block * (int) sends.size() + send)] != 0; }

    std::vector<Send> sends;          // in plan order
    std::vector<Return> returns;      // in plan order
    std::vector<int> returnSends;

private:
    std::vector<int> sendOfPlugin, returnOfPlugin;   // per plan plug-in, -1 for neither
    std::vector<std::uint8_t> fed;                   // per block and send
    int maxBlocks = 1;
};
} // namespace zarpo::engine
