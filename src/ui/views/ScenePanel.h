#pragma once

#include "core/SceneManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace zarpo
{
class ZarpoProject;

/** The scene row: one button per scene slot of the project's scene manager and the crossfade
    length selector. [msg] */
class ScenePanel : public juce::Component,
                   private SceneManager::Listener,
                   private juce::Timer
{
public:
    /** One scene slot: click recalls, Ctrl-click captures, the right button opens its menu. */
    class SceneSlotButton : public juce::Component
    {
    public:
        SceneSlotButton (ScenePanel& owner, int slotIndex);

        void setPopulated (bool);
        void setActive (bool);
        void setCrossfadeTarget (bool);
        void setPending (bool);
        void setSceneName (const juce::String&);

        bool isPopulated() const noexcept { return populated; }
        bool isActive() const noexcept { return active; }
        bool isCrossfadeTarget() const noexcept { return crossfadeTarget; }
        bool isPending() const noexcept { return pending; }
        const juce::String& getSceneName() const noexcept { return sceneName; }
        /** What the slot shows: its number when unnamed, else the first two characters of its name. */
        juce::String getDisplayText() const;

        void mouseDown (const juce::MouseEvent&) override;
        void showContextMenu();
        void paint (juce::Graphics&) override;

    private:
        ScenePanel& panel;
        int index;
        bool populated = false, active = false, crossfadeTarget = false, pending = false;
        juce::String sceneName;
    };

    static constexpr int slotWidth = 28;
    static constexpr int slotGap = 2;
    static constexpr int timerRateHz = 30;
    static constexpr int followUpDelayMs = 50;

    ScenePanel();
    ~ScenePanel() override;

    /** Follows the project's scene manager; null detaches. */
    void setProject (ZarpoProject* newProject);
    /** Reads the 16 slots from the scene manager again; does nothing without a project. */
    void refreshSlotStates();
    /** 0 (instant), 1, 2, 4, 8 or 16 beats from the fade selector; 0 for no choice. */
    double getSelectedCrossfadeBeats() const;
    /** The click rule for a slot without its right-button menu: Ctrl captures, else a populated
        slot is recalled with the selected fade. */
    void handleSlotClick (int slotIndex, juce::ModifierKeys modifiers);

    void paint (juce::Graphics&) override;
    void resized() override;
    /** A theme switch recolours the fade label and selector. */
    void lookAndFeelChanged() override;

    /** The active scene changed or a crossfade completed: called at once and again 50 ms later. */
    std::function<void()> onSceneRecalled;

    SceneSlotButton& getSlotButton (int index) { return *slotButtons[(size_t) index]; }
    juce::ComboBox& getFadeSelector() noexcept { return fadeSelector; }
    bool isCrossfadeShown() const noexcept { return crossfading; }
    float getShownProgress() const noexcept { return crossfadeProgress; }
    bool isAnimating() const noexcept { return isTimerRunning(); }
    /** One tick of the 30 Hz animation, as the timer runs it; for tests. */
    void timerTickForTesting() { timerCallback(); }

private:
    void activeSceneChanged (int) override;
    void crossfadeStarted (int) override;
    void crossfadeProgressChanged (float) override;
    void crossfadeCompleted (int) override;
    void sceneContentChanged (int) override;
    void scenePending (int) override;
    void timerCallback() override;

    void notifySceneRecalled();
    void postRefresh();
    void handleMenuResult (int slotIndex, int result);
    void showRenameDialog (int slotIndex);

    ZarpoProject* project = nullptr;
    std::array<std::unique_ptr<SceneSlotButton>, SceneManager::numScenes> slotButtons;
    juce::Label fadeLabel { {}, "Fade:" };
    juce::ComboBox fadeSelector;
    bool crossfading = false;
    float crossfadeProgress = 0.0f;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ScenePanel)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScenePanel)
};
} // namespace zarpo
