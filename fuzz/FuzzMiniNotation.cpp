// Mini-notation text as a LiveCode node or a modulation source reads it: parse, then evaluate.
#include "FuzzInput.h"

#include "composition/mininotation/MiniNotation.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const auto result = zarpo::mininotation::parse (zarpo::fuzz::rawString (data, size));
    if (result.root == nullptr)
        return 0;

    zarpo::mininotation::countEventsPerCycle (*result.root);
    for (int cycle = 0; cycle < 3; ++cycle)
    {
        zarpo::mininotation::evaluate (*result.root, 1.0, cycle, cycle + 1.0, cycle);
        zarpo::mininotation::evaluate (*result.root, 2.0, cycle * 2.0 + 0.25, cycle * 2.0 + 0.26, cycle);
        zarpo::mininotation::evaluateContinuous (*result.root, 1.0, cycle + 0.5, cycle);
    }
    return 0;
}
