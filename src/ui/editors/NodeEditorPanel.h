#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace zarpo
{
class CompositionNode;
class ZarpoProject;

/** The frame of every node editor docked below the canvas: header, height drag and the main window's callbacks. [msg] */
class NodeEditorPanel : public juce::Component, public juce::Label::Listener
{
public:
    /** The node may be null. */
    explicit NodeEditorPanel (CompositionNode* nodeToEdit);
    ~NodeEditorPanel() override = default;

    /** The editor for the node's kind, the list of its members for a group, null for kinds without one. */
    static std::unique_ptr<NodeEditorPanel> createForNode (CompositionNode* node);

    /** Shows the node: the freeze toggle and the header follow it. */
    virtual void setNode (CompositionNode* newNode);
    /** The docking height while userHeight is below 1. */
    virtual int getPreferredHeight() const { return 360; }
    /** The lowest height the user can drag the panel to: every row keeps its controls whole. */
    virtual int getMinimumHeight() const { return minUserHeight; }
    /** Renames the node's display name from the header label. */
    void labelTextChanged (juce::Label* label) override;
    /** Recolours a concrete editor's own controls after a theme change. */
    virtual void applyThemeColoursToControls() {}

    /** The width the panel is laid out at: its parent's while docked (the main window gives it the
        whole width, and asks for heights before it sets the bounds), else its own; 1600 before either. */
    int getDockedWidth() const;
    /** The area below the header where a concrete editor lays out its controls; never negative. */
    juce::Rectangle<int> getContentBounds() const;
    /** Sends name, ": ", the value and suffix to the status line while the user drags the slider. */
    void setupSliderReadout (juce::Slider& slider, const juce::String& name, const juce::String& suffix, int decimals);
    /** Reads the node's display name and name into the header again. */
    void updateHeaderLabels();
    /** Recolours the header from the current theme. */
    void applyThemeColours();

    /** A reference that asynchronous callbacks hold: it turns null once the panel is gone. */
    juce::Component::SafePointer<NodeEditorPanel> getWeakReference() { return { this }; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void lookAndFeelChanged() override;

    static constexpr int headerHeight = 28;
    static constexpr int dragZoneHeight = 5;
    static constexpr int minUserHeight = 120;
    static constexpr int maxUserHeight = 800;

    /** A transient status text; an empty text ends it. */
    std::function<void (const juce::String&)> onStatusMessage;
    CompositionNode* node = nullptr;
    /** Set by the main window right after creating the panel; the base never reads it. */
    ZarpoProject* project = nullptr;
    juce::Label displayNameLabel;
    juce::Label nodeNameLabel;
    juce::TextButton freezeButton;
    /** True after a discrete edit (a snapshot now), false during a continuous one. */
    std::function<void (bool)> onNodeEdited;
    /** The height the user dragged the top edge to, getMinimumHeight()..800; -1 until dragged. */
    int userHeight = -1;

private:
    void showFreezeButtonFor (CompositionNode* shown);

    bool dragging = false;
    int dragStartHeight = 0;
    int dragStartScreenY = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NodeEditorPanel)
};
} // namespace zarpo
