#pragma once

#include "ui/editors/NodeEditorPanel.h"
#include "ui/editors/LaneControlStrip.h"
#include "ui/editors/VelocityLaneComponent.h"

#include <array>

#include <memory>

namespace zarpo
{
class Pattern;

/** The docked editor of a Pattern node: its note grid over the stem lane and the lane strips, and
    the routing and record-arm callbacks the main window wires. [msg] */
class PatternEditorPanel : public NodeEditorPanel
{
public:
    class PianoRollGrid;
    class PatternVelocityDataSource;

    explicit PatternEditorPanel (CompositionNode* node);
    ~PatternEditorPanel() override;

    int getPreferredHeight() const override { return 400; }
    void setNode (CompositionNode* newNode) override;
    void resized() override;

    PianoRollGrid& getGrid() const noexcept { return *grid; }

    /** After the merged or per-lane output routing changed. */
    std::function<void (CompositionNode*)> onRoutingChanged;
    /** The user toggled the record button. */
    std::function<void (CompositionNode*, bool)> onRecordArmChanged;
    /** The edited node; null when the panel holds no Pattern. */
    Pattern* pattern = nullptr;
    VelocityLaneComponent velocityLane;
    std::array<std::unique_ptr<LaneControlStrip>, 4> laneStrips;

    static constexpr int velocityLaneHeight = 60;

private:
    std::unique_ptr<PatternVelocityDataSource> velocitySource;
    std::unique_ptr<PianoRollGrid> grid;
};
} // namespace zarpo
