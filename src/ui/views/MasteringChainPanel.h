#pragma once

#include "ui/common/UiFrameClock.h"
#include "ui/views/StripSpectrum.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace zarpo
{
class MasteringChainPlugin;
class MasteringModuleView;

/** The editor of the master track's mastering chain: one tab per module, bypasses and presets. [msg] */
class MasteringChainPanel : public juce::Component,
                            public UiFrameClock::Listener
{
public:
    static constexpr int numTabs = 4;
    static const char* const stageNames[numTabs];

    MasteringChainPanel();
    ~MasteringChainPanel() override;

    /** Null detaches; the previous plug-in's analysis feed is switched off, the switches re-read. */
    void setPlugin (MasteringChainPlugin* plugin);
    MasteringChainPlugin* getPlugin() const noexcept { return plugin; }
    /** Shows one module, 0..3 (clamped); the maximizer tab switches the analysis feed off. */
    void selectTab (int tab);
    int getSelectedTab() const noexcept { return selectedTab; }

    /** true: an undo snapshot now; false: a coalesced one. */
    std::function<void (bool snapshotNow)> onMasteringEdited;

    juce::TextButton& getTabButton (int tab) noexcept { return tabs[(size_t) tab]; }
    juce::TextButton& getBypassSwitch (int tab) noexcept { return bypassSwitches[(size_t) tab]; }
    juce::TextButton& getPresetButton (int tab) noexcept { return presetButtons[(size_t) tab]; }
    juce::TextButton& getChainBypassButton() noexcept { return chainBypass; }
    MasteringModuleView& getView (int tab) noexcept { return *views[(size_t) tab]; }
    const StripSpectrum& getAnalyser() const noexcept { return analyser; }
    /** The preset names of a module, in menu order. */
    static juce::StringArray presetNames (int tab);

    void uiFrameTick() override;
    bool isUiFrameVisible() const override { return isShowing(); }
    /** Never by itself: the chain carries the channels' sum, and their strips keep the clock
        going while they have a level to show. */
    bool isUiFrameAnimating() const override { return false; }
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void lookAndFeelChanged() override;

private:
    void applyThemeColours();
    void showPresetMenu (int tab);
    void applyPreset (int tab, int row);
    void analyseNewestBlock();

    MasteringChainPlugin* plugin = nullptr;
    int selectedTab = 0;
    std::array<juce::TextButton, numTabs> tabs;
    std::array<juce::TextButton, numTabs> bypassSwitches;
    std::array<juce::TextButton, numTabs> presetButtons;
    juce::TextButton chainBypass { "Bypass" };
    std::array<std::unique_ptr<MasteringModuleView>, numTabs> views;
    StripSpectrum analyser;
    juce::AudioBuffer<float> transfer { 2, StripSpectrum::fftSize };
};
} // namespace zarpo
