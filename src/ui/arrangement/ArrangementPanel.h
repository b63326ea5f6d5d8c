#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zarpo
{
class ZarpoProject;

/** The song arrangement view of the transport strip; fills its bounds with the inset surface. [msg] */
class ArrangementPanel : public juce::Component
{
public:
    /** The project may be null. */
    explicit ArrangementPanel (ZarpoProject* project);

    void setProject (ZarpoProject* newProject);
    ZarpoProject* getProject() const noexcept { return project; }
    /** Sets the enable toggle from the project's arrangement. */
    void refreshEnableState();
    juce::ToggleButton& getEnableToggle() noexcept { return enableToggle; }
    /** The horizontal scroll position in pixels (0: the song's start at the left edge). */
    void setScrollOffset (int pixels) noexcept { scrollOffset = juce::jmax (0, pixels); }
    int getScrollOffset() const noexcept { return scrollOffset; }

    void paint (juce::Graphics&) override;

    void resized() override;

private:
    ZarpoProject* project = nullptr;
    juce::ToggleButton enableToggle { "Arrangement" };
    int scrollOffset = 0;
};
} // namespace zarpo
