#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <span>

namespace zarpo
{
/** A titled frame around one body component, optionally collapsed to its header. [msg] */
class SectionBlock : public juce::Component
{
public:
    static constexpr int headerHeight = 22;

    explicit SectionBlock (const juce::String& title);

    void setTitle (const juce::String& text);
    void setCollapsible (bool shouldBeCollapsible);
    /** On a change: shows or hides the body, reports, then has the parent lay out again. */
    void setCollapsed (bool shouldBeCollapsed);
    /** Takes the body, deleting the one before. */
    void setBody (std::unique_ptr<juce::Component> newBody);

    bool isCollapsible() const noexcept { return collapsible; }
    bool isCollapsed() const noexcept { return collapsed; }
    juce::Component* getBody() const noexcept { return body.get(); }
    /** 26 when collapsed or empty, else the body's height + 26 (86 for a body of no height). */
    int getDesiredHeight() const;

    void resized() override;
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

    std::function<void (bool collapsed)> onCollapsedChange;

private:
    juce::String title;
    bool collapsible = false;
    bool collapsed = false;
    std::unique_ptr<juce::Component> body;
};

/** How the instrument panels lay out their rows of sections and knobs; every piece is clipped to
    what is left, so a panel too small for its layout shrinks pieces rather than overlapping them. [msg] */
namespace sectionlayout
{
/** An effect's "On" switch: its tick and the word, left of the knobs that start 44 px in. */
inline constexpr int toggleWidth = 42;

/** Up to the height off the top of the area. */
juce::Rectangle<int> takeTop (juce::Rectangle<int>& area, int height);
/** Up to the width off the left of the area. */
juce::Rectangle<int> takeLeft (juce::Rectangle<int>& area, int width);
/** A section's bounds below its header, 8 px in from each side. */
juce::Rectangle<int> sectionBody (const SectionBlock& section);
/** The component at the rectangle, cut to the limit. */
void placeWithin (juce::Component& component, int x, int y, int width, int height, const juce::Rectangle<int>& limit);
/** The knobs side by side from x, each 60 px wide on a 64 px pitch, cut to the limit. */
void placeKnobs (std::span<juce::Component* const> knobs, int x, int y, int height, const juce::Rectangle<int>& limit);
void placeKnobs (std::initializer_list<juce::Component*> knobs, int x, int y, int height, const juce::Rectangle<int>& limit);
} // namespace sectionlayout
} // namespace zarpo
