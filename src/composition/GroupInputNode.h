#pragma once

#include "composition/CompositionNode.h"

namespace zarpo
{
/** The pin inside a group where connections enter it; it carries nothing itself. [msg] */
class GroupInputNode : public CompositionNode
{
public:
    GroupInputNode() : CompositionNode (Type::GroupInput) { name = "Group Input"; }
    ~GroupInputNode() override = default;

    SignalType getOutputSignalType() const override { return SignalType::Midi; }
    SignalType getInputSignalType() const override { return SignalType::Midi; }

    void process (double) override {}
    void reset() override {}
};
} // namespace zarpo
