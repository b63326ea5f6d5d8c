#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zarpo
{
class ZarpoProject;

/** The full-window performance view over the project: shown in place of the normal content.
    This version shows the view's frame and its crossfade choice. [msg] */
class PerformanceView : public juce::Component
{
public:
    PerformanceView();
    ~PerformanceView() override = default;

    /** (Re)builds the view from the project; null empties it. */
    void setProject (ZarpoProject* newProject);
    ZarpoProject* getProject() const noexcept { return project; }
    /** The crossfade length chosen in the view, as the scene row's. */
    double getSelectedCrossfadeBeats() const;
    juce::ComboBox& getFadeSelector() noexcept { return fadeSelector; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    ZarpoProject* project = nullptr;
    juce::ComboBox fadeSelector;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PerformanceView)
};
} // namespace zarpo
