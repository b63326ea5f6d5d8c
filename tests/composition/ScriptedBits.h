#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace zarpo::testing
{
/** A random engine that hands out a fixed list of 64-bit outputs, so that a test can put a draw
    exactly on an edge and count how many outputs it used. */
struct ScriptedBits
{
    std::vector<std::uint64_t> outputs;
    std::size_t used = 0;

    std::uint64_t operator()()
    {
        if (used >= outputs.size())
        {
            ADD_FAILURE() << "drew more outputs than scripted";
            return std::uint64_t (1) << 62;
        }
        return outputs[used++];
    }

    /** The output that gives a unit float of exactly u (u a multiple of 2^-24 below 1). */
    static std::uint64_t forUnit (double u) { return std::uint64_t (u * 0x1p64); }
};
} // namespace zarpo::testing
