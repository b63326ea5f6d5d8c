#pragma once

#include "modulation/ModSource.h"
#include "ui/modulation/SourceTypeIconComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace zarpo
{
class LiveScopeStrip;
class ModulationMatrix;

/** The frame of a modulation source card: stripe, icon, editable name, route buttons, menu and scope. [msg] */
class SourceCardBase : public juce::Component, public juce::Label::Listener
{
public:
    static constexpr int headerHeight = 24, scopeHeight = 28, scopeGap = 3;

    /** Neither pointer is owned or null; the matrix outlives the card. */
    SourceCardBase (ModSource* source, ModulationMatrix* matrix);
    ~SourceCardBase() override;

    std::function<void()> onRemoveRequested;
    std::function<void()> onShowRoutesRequested;
    std::function<void (bool hovered)> onHoverChanged;
    std::function<void()> onSourceEdited;
    std::function<void()> onAddRouteRequested;

    virtual int getBodyHeight() const = 0;
    virtual bool showsScope() const { return true; }
    /** Copies the source into the controls; a source the matrix no longer holds changes nothing. */
    virtual void refreshFromSource();
    virtual void layoutBody (juce::Rectangle<int> body) = 0;
    void labelTextChanged (juce::Label*) override;

    /** Body plus 70 px, or plus 42 without a scope. */
    int getDesiredHeight() const;
    int getRouteCount() const;
    void setDimmed (bool shouldBeDimmed);
    bool isDimmed() const noexcept { return dimmed; }
    bool isHovered() const noexcept { return hovered; }
    void showOverflowMenu();

    /** The source while the matrix still holds it, else null (it may have been removed from outside). */
    ModSource* findSource() const;
    const juce::Uuid& getSourceId() const noexcept { return sourceId; }
    LiveScopeStrip& getScope() noexcept { return *scope; }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    SourceTypeIconComponent typeIcon;
    juce::Label nameLabel;
    juce::TextButton addRouteButton { "+ Route" }, routeCountButton, overflowButton, removeButton;

protected:
    /** The card's source as its concrete kind while the matrix still holds its id, else null. */
    template <typename Concrete>
    Concrete* findSourceAs() const { return dynamic_cast<Concrete*> (findSource()); }

    /** Only a cache of what the card was built for: read it through findSource(). */
    ModSource* const source;
    ModulationMatrix* const matrix;

private:
    /** Places the header controls; returns the inner area below the header. */
    juce::Rectangle<int> layoutHeader();

    const juce::Uuid sourceId;
    std::unique_ptr<LiveScopeStrip> scope;
    juce::Colour stripeColour;
    bool dimmed = false, hovered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SourceCardBase)
};
} // namespace zarpo
