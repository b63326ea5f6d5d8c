#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zarpo
{
class CompositionNode;
class MidiCCBindingManager;
class ZarpoProject;

/** The mixer page of the bottom area: the channel strips of the Mixer node it shows. This
    version keeps the page's interface and draws an empty page. [msg] */
class MixerPanel : public juce::Component
{
public:
    MixerPanel (ZarpoProject* project, MidiCCBindingManager* bindings);
    ~MixerPanel() override = default;

    /** Rebuilds the strips of mixerNode. */
    void refresh();
    /** Drops every strip's track and plug-in pointers before tracks are removed or rebuilt. */
    void invalidateAllStrips();
    /** Gives the stored volume and pan bindings their value callbacks again. */
    void reconnectCCBindings();

    void paint (juce::Graphics&) override;

    /** Told the new channel count after the user switched it. */
    std::function<void (int)> onChannelCountChanged;
    /** True: an undo snapshot now; false: a coalesced one. */
    std::function<void (bool)> onMixerEdited;
    /** The Mixer node shown, assigned by the main window; null while there is none. */
    CompositionNode* mixerNode = nullptr;
    /** The height the user dragged the top edge to; -1 until dragged. */
    int preferredHeight = -1;

    int getRefreshCount() const noexcept { return refreshCount; }
    int getInvalidateCount() const noexcept { return invalidateCount; }

private:
    ZarpoProject* project = nullptr;
    MidiCCBindingManager* bindingManager = nullptr;
    int refreshCount = 0;
    int invalidateCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixerPanel)
};
} // namespace zarpo
