// A saved node tree given to every node kind's setState, then a few clock steps.
#include "FuzzInput.h"

#include "composition/CompositionNode.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    zarpo::fuzz::initialiseOnce();
    auto tree = zarpo::fuzz::treeFrom (data, size);
    if (! tree.isValid())
        return 0;

    for (int type = 0; type <= zarpo::CompositionNode::lastTypeNumber; ++type)
    {
        auto copy = tree.createCopy();
        copy.setProperty ("type", type, nullptr);
        auto node = zarpo::CompositionNode::createFromState (copy);
        if (node == nullptr)
            continue;
        for (int step = 0; step < 8; ++step)
            node->process (0.125);
        node->getState();
    }
    return 0;
}
