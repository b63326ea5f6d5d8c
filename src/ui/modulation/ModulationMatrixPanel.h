#pragma once

#include "modulation/ModSource.h"
#include "ui/modulation/RoutePillCard.h"
#include "ui/modulation/SourceCardBase.h"
#include "ui/modulation/SourcePanelDeps.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace zarpo
{
class ModulationMatrix;

/** The card of a source by its kind; none for a null source or a kind outside 0..10. [msg] */
std::unique_ptr<SourceCardBase> makeSourceCard (ModSource* source, ModulationMatrix* matrix, const SourcePanelDeps& deps);

/** The side panel that lists the matrix's sources as cards and its routes as pills, and adds both. [msg] */
class ModulationMatrixPanel : public juce::Component
{
public:
    /** One item of the target menu. */
    struct Entry
    {
        juce::String targetId, label;
    };

    /** The matrix is not owned and outlives the panel. */
    explicit ModulationMatrixPanel (ModulationMatrix* matrix);
    ~ModulationMatrixPanel() override;

    /** After every edit through the panel: true when structural (sources or routes added or removed,
        a mouse release over the content), false for a change of route values. */
    std::function<void (bool structural)> onEdited;
    SourcePanelDeps sourceDeps;

    /** Another matrix, rebuilt; filter and hover stay. */
    void setModulationMatrix (ModulationMatrix* newMatrix);
    /** After the matrix changed from outside the panel. */
    void refresh() { rebuildContent(); }
    /** Gives every "macro_knob" binding that names a macro source of the matrix a callback that finds
        the source by id when it fires. */
    void reconnectMacroCCBindings();

    void filterRoutesToSource (const juce::Uuid& sourceId);
    void clearRouteFilter();
    void showAddMenu();
    void addSourceOfType (ModSource::Type type);
    void showTargetMenuForSource (const juce::Uuid& sourceId, juce::Component* menuTarget);
    void onSourceHoverChanged (const juce::Uuid& sourceId, bool hovered);
    void onRouteHoverChanged (const juce::Uuid& routeId, bool hovered);
    void removeSourceById (const juce::Uuid& sourceId);

    void rebuildContent();
    void layoutContent();
    void applyFocus();

    void lookAndFeelChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    ModulationMatrix* getModulationMatrix() const noexcept { return matrix; }
    const std::vector<std::unique_ptr<SourceCardBase>>& getCards() const noexcept { return cards; }
    const std::vector<std::unique_ptr<RoutePillCard>>& getPills() const noexcept { return pills; }
    juce::Component& getContent() noexcept { return *content; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    const juce::Uuid& getRouteFilterSourceId() const noexcept { return routeFilterSourceId; }

    juce::Label headerLabel, sourcesLabel, routesLabel;
    juce::TextButton addButton { "+ Add" }, showAllButton { "Show all" };

private:
    /** Reports a mouse release anywhere over the content as a structural edit. */
    class ContentEditWatcher : public juce::MouseListener
    {
    public:
        explicit ContentEditWatcher (ModulationMatrixPanel& owner) : panel (owner) {}
        void mouseUp (const juce::MouseEvent&) override;

    private:
        ModulationMatrixPanel& panel;
    };

    void edited (bool structural);
    void styleSectionLabels();

    ModulationMatrix* matrix;
    juce::Viewport viewport;
    std::unique_ptr<juce::Component> content;
    std::vector<std::unique_ptr<SourceCardBase>> cards;
    std::vector<std::unique_ptr<RoutePillCard>> pills;
    ContentEditWatcher watcher { *this };
    juce::Uuid hoveredSourceId = juce::Uuid::null(), hoveredRouteId = juce::Uuid::null(),
               routeFilterSourceId = juce::Uuid::null();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulationMatrixPanel)
};
} // namespace zarpo
