#pragma once

#include "core/SceneManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace zarpo
{
class ZarpoProject;

/** The scene row: one button per scene slot of the project's scene manager and the crossfade
    length selector. [msg] */
class ScenePanel : public juce::Component,
                   private SceneManager::Listener
{
public:
    ScenePanel();
    ~ScenePanel() override;

    /** Follows the project's scene manager; null detaches. */
    void setProject (ZarpoProject* newProject);
    /** Reads the 16 slots from the scene manager again. */
    void refreshSlotStates();
    /** 0 (instant), 1, 2, 4, 8 or 16 beats from the fade selector. */
    double getSelectedCrossfadeBeats() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    /** A theme switch recolours the slots and the fade label. */
    void lookAndFeelChanged() override;

    /** The active scene changed or a crossfade completed. */
    std::function<void()> onSceneRecalled;

    juce::TextButton& getSlotButton (int index) { return slotButtons[(size_t) index]; }
    juce::ComboBox& getFadeSelector() noexcept { return fadeSelector; }

private:
    void activeSceneChanged (int) override;
    void crossfadeCompleted (int) override;
    void sceneContentChanged (int) override;
    void slotClicked (int index);

    ZarpoProject* project = nullptr;
    std::array<juce::TextButton, SceneManager::numScenes> slotButtons;
    juce::Label fadeLabel { {}, "Fade:" };
    juce::ComboBox fadeSelector;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScenePanel)
};
} // namespace zarpo
