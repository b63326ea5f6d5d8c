#pragma once

#include "ui/editors/NodeEditorPanel.h"

#include <memory>

namespace zarpo
{
class Pattern;

/** The docked editor of a Pattern node: its note grid, and the routing and record-arm callbacks
    the main window wires. [msg] */
class PatternEditorPanel : public NodeEditorPanel
{
public:
    class PianoRollGrid;
    class PatternVelocityDataSource;

    explicit PatternEditorPanel (CompositionNode* node);
    ~PatternEditorPanel() override;

    int getPreferredHeight() const override { return 400; }
    void setNode (CompositionNode* newNode) override;

    PianoRollGrid& getGrid() const noexcept { return *grid; }

    /** After the merged or per-lane output routing changed. */
    std::function<void (CompositionNode*)> onRoutingChanged;
    /** The user toggled the record button. */
    std::function<void (CompositionNode*, bool)> onRecordArmChanged;
    /** The edited node; null when the panel holds no Pattern. */
    Pattern* pattern = nullptr;

private:
    std::unique_ptr<PianoRollGrid> grid;
};
} // namespace zarpo
