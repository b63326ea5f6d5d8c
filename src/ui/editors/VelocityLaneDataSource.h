/*
 * Lets one stem lane edit different kinds of note data without knowing who stores them. Items are
 * handed out by value as snapshots, so changing a returned item alters nothing; edits go back
 * through the setters by index.
 */
#pragma once

#include <vector>

namespace zarpo
{
/** What a stem lane edits: items at beats with a velocity and, where supported, note expression. [msg] */
class VelocityLaneDataSource
{
public:
    struct VelocityItem
    {
        double beat = 0.0;
        float velocity = 0.0f;
        bool selected = false;
        int index = 0;
    };

    virtual ~VelocityLaneDataSource() = default;

    virtual std::vector<VelocityItem> getVelocityItems() const = 0;
    virtual void setVelocityForItem (int index, float value) = 0;
    virtual double getVisibleLength() const = 0;
    virtual float getHorizontalZoom() const = 0;
    virtual float getHorizontalScrollOffset() const = 0;
    virtual float getGridLeftEdgeX() const = 0;

    // Note expression is optional: these defaults report no support, read as 0 and drop writes. A
    // source that answers true needs to override the matching getters and setters too, or its
    // edits vanish.
    virtual bool supportsAftertouch() const { return false; }
    virtual float getAftertouchForItem (int) const { return 0.0f; }
    virtual void setAftertouchForItem (int, float) {}
    virtual bool supportsMpeExpression() const { return false; }
    virtual float getPressureForItem (int) const { return 0.0f; }
    virtual void setPressureForItem (int, float) {}
    virtual float getSlideForItem (int) const { return 0.0f; }
    virtual void setSlideForItem (int, float) {}
    virtual float getPitchBendForItem (int) const { return 0.0f; }
    virtual void setPitchBendForItem (int, float) {}
};
} // namespace zarpo
