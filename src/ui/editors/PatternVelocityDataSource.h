#pragma once

#include "ui/editors/PatternEditorPanel.h"
#include "ui/editors/VelocityLaneDataSource.h"

namespace zarpo
{
struct Note;

/** The Pattern editor's stems: the active state's notes, their velocity and expression, the grid's view. [msg] */
class PatternEditorPanel::PatternVelocityDataSource : public VelocityLaneDataSource
{
public:
    explicit PatternVelocityDataSource (PatternEditorPanel& owner) : panel (&owner) {}

    std::vector<VelocityItem> getVelocityItems() const override;
    void setVelocityForItem (int index, float value) override;
    double getVisibleLength() const override;
    float getHorizontalZoom() const override;
    float getHorizontalScrollOffset() const override;
    float getGridLeftEdgeX() const override { return 32.0f; }

    bool supportsAftertouch() const override { return true; }
    float getAftertouchForItem (int index) const override;
    void setAftertouchForItem (int index, float value) override;
    bool supportsMpeExpression() const override { return true; }
    float getPressureForItem (int index) const override;
    void setPressureForItem (int index, float value) override;
    float getSlideForItem (int index) const override;
    void setSlideForItem (int index, float value) override;
    float getPitchBendForItem (int index) const override;
    void setPitchBendForItem (int index, float value) override;

private:
    /** Writes one field of note index, checked and written under the node's lock. */
    template <typename Write>
    void writeNote (int index, Write&& write);
    float readNote (int index, float Note::*field) const;

    PatternEditorPanel* panel;
};
} // namespace zarpo
