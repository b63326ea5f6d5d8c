#pragma once

#include "ui/editors/RhythmEditorPanel.h"
#include "ui/editors/VelocityLaneDataSource.h"

namespace zarpo
{
/** The Rhythm editor's stems: one per hit (index lane x 1000 + hit), filtered to the grid's
    selected lane. [msg] */
class RhythmEditorPanel::RhythmVelocityDataSource : public VelocityLaneDataSource
{
public:
    explicit RhythmVelocityDataSource (RhythmEditorPanel& owner) : panel (&owner) {}

    std::vector<VelocityItem> getVelocityItems() const override;
    /** Clamped to 0.01..1, under the node's lock; an index naming no hit is ignored. */
    void setVelocityForItem (int index, float value) override;
    double getVisibleLength() const override;
    float getHorizontalZoom() const override { return 1.0f; }
    float getHorizontalScrollOffset() const override { return 0.0f; }
    float getGridLeftEdgeX() const override { return 60.0f; }

private:
    RhythmEditorPanel* panel;
};
} // namespace zarpo
