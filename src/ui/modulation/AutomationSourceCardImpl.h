#pragma once

#include "ui/modulation/SourceCardBase.h"

#include <memory>

namespace zarpo
{
class AutomationLanePanel;
class AutomationSource;

/** The card of an automation source: its breakpoint lane over the whole body, without a scope. [msg] */
class AutomationSourceCardImpl : public SourceCardBase
{
public:
    static constexpr int bodyHeight = 120;

    AutomationSourceCardImpl (AutomationSource* source, ModulationMatrix* matrix);
    ~AutomationSourceCardImpl() override;

    int getBodyHeight() const override { return bodyHeight; }
    bool showsScope() const override { return false; }
    void layoutBody (juce::Rectangle<int> body) override;

    /** Works without a project: it holds its source weakly and disables itself once it is gone. */
    std::unique_ptr<AutomationLanePanel> lanePanel;
};
} // namespace zarpo
