#pragma once

#include "core/MidiCCBindingManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace zarpo
{
class MidiInputManager;

/** The "MIDI Settings" dialog's content: input devices, the computer keyboard and the learnt CC bindings. [msg] */
class MidiSettingsPanel : public juce::Component,
                          private MidiCCBindingManager::Listener
{
public:
    static constexpr int bindingRowHeight = 24;
    static constexpr int deleteZoneWidth = 31;   // a click this near a binding row's right edge deletes it

    /** Both managers must outlive the panel. */
    MidiSettingsPanel (MidiInputManager& inputManager, MidiCCBindingManager& bindingManager);
    ~MidiSettingsPanel() override;

    static constexpr const char* dialogTitle = "MIDI Settings";

    /** Opens the panel (420 x 520) in its own "MIDI Settings" window and returns at once; Escape
        closes it. Nothing opens without both managers. */
    static void showAsDialog (MidiInputManager* inputManager, MidiCCBindingManager* bindingManager,
                              juce::Component* parent);

    /** Lays out one section title at the top of the area, taking it from the area, and adds the
        divider that runs from after the title's text to the right edge when there is room. */
    static void layoutSectionHeader (juce::Label& label, juce::Rectangle<int>& area,
                                     std::vector<juce::Rectangle<int>>& dividers, bool isFirstSection);

    /** Rebuilds one toggle per available input device. */
    void refreshDeviceList();

    void paint (juce::Graphics&) override;
    void resized() override;
    void lookAndFeelChanged() override;

    struct DeviceToggle
    {
        juce::String identifier;
        std::unique_ptr<juce::ToggleButton> toggle;
    };

    const std::vector<DeviceToggle>& getDeviceToggles() const noexcept { return deviceToggles; }
    const std::vector<juce::Rectangle<int>>& getDividers() const noexcept { return dividers; }

    juce::Label inputDevicesHeader, qwertyHeader, ccBindingsHeader, noDevicesLabel, baseOctaveLabel, velocityLabel;
    juce::TextButton refreshButton { "Refresh" }, clearAllButton { "Clear All" };
    juce::Slider baseOctaveSlider, velocitySlider;
    juce::ListBox bindingList;

private:
    class BindingListModel : public juce::ListBoxModel
    {
    public:
        explicit BindingListModel (MidiCCBindingManager& manager) : bindings (manager) {}
        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
        void listBoxItemClicked (int row, const juce::MouseEvent&) override;

    private:
        MidiCCBindingManager& bindings;
    };

    void midiLearnStateChanged (bool isLearning) override;
    void bindingsChanged() override;
    void applyThemeColours();

    MidiInputManager& inputs;
    MidiCCBindingManager& bindings;
    BindingListModel bindingModel;
    std::vector<DeviceToggle> deviceToggles;
    std::vector<juce::Rectangle<int>> dividers;

    JUCE_DECLARE_NON_COPYABLE (MidiSettingsPanel)
};
} // namespace zarpo
