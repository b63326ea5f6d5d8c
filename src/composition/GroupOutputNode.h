#pragma once

#include "composition/CompositionNode.h"

namespace zarpo
{
/** The pin inside a group where connections leave it; it carries nothing itself. [msg] */
class GroupOutputNode : public CompositionNode
{
public:
    GroupOutputNode() : CompositionNode (Type::GroupOutput) { name = "Group Output"; }
    ~GroupOutputNode() override = default;

    SignalType getOutputSignalType() const override { return SignalType::Midi; }
    SignalType getInputSignalType() const override { return SignalType::Midi; }

    void process (double) override {}
    void reset() override {}
};
} // namespace zarpo
