// A saved modulation tree loaded into a matrix, then a few ticks.
#include "FuzzInput.h"

#include "modulation/ModulationMatrix.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    zarpo::fuzz::initialiseOnce();
    auto tree = zarpo::fuzz::treeFrom (data, size);
    if (! tree.isValid())
        return 0;

    zarpo::ModulationMatrix matrix;
    matrix.setState (tree);
    for (int tick = 0; tick < 8; ++tick)
    {
        matrix.processAutomationSources (tick * 0.25, 120.0);
        matrix.process (0.01);
    }
    matrix.getState();
    return 0;
}
