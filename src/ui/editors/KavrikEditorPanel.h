#pragma once

#include "engine/plugins/SamplerPlugin.h"
#include "ui/editors/PluginNodeEditorFrame.h"
#include "ui/widgets/SectionBlock.h"

#include <array>

namespace zarpo
{
/** The docked editor of a plug-in node playing the built-in drum sampler ("kavrik"): eight sound
    slots with name, key, gain, pan and a file loader. [msg] */
class KavrikEditorPanel : public PluginNodeEditorFrame
{
public:
    static constexpr int numSlots = 8;

    explicit KavrikEditorPanel (CompositionNode* node);

    void setNode (CompositionNode* newNode) override;
    int getPreferredHeight() const override { return juce::jmax (200, getMinimumHeight()); }
    /** The slots wrap onto as many rows as the panel's width asks for; each row stays whole. */
    int getMinimumHeight() const override;

    static constexpr int slotWidth = 246;
    static constexpr int slotPitch = 36;
    void resized() override;

    /** Fills the eight rows and the gain and pan knobs; nothing without a sampler. */
    void updateFromPlugin();
    /** Asks for an audio file for the slot; nothing without a sampler. */
    void showLoadDialog (int slot);
    /** What the chooser's answer does; a missing file or a slot beyond the sounds changes nothing. */
    void loadSampleIntoPendingSlot (const juce::File& file);
    bool hasEnginePlugin() const override { return sampler != nullptr; }

    /** "C".."B" and n / 12 - 2 for 0..127 (60 is "C3"), "--" for anything else. [any] */
    static juce::String midiNoteName (int note);

    struct SlotRow
    {
        juce::Label name, note;
        juce::Slider gain, pan;
        juce::TextButton load { "..." };
    };

    engine::SamplerPlugin::Ptr sampler;
    std::array<SlotRow, numSlots> slots;
    /** The slot a pending file dialog loads into, -1 before the first. */
    int pendingSlot = -1;

private:
    void fetchPlugin();
    void setupControls();
    void slotMixChanged (int slot);

    SectionBlock soundsSection { "Sounds" }, outputSection { "Output" };
};
} // namespace zarpo
