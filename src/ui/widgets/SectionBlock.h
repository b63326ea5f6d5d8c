#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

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
} // namespace zarpo
