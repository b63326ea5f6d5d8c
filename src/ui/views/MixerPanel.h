#pragma once

#include "engine/plugins/LevelMeasurer.h"
#include "ui/common/UiFrameClock.h"
#include "ui/views/ChannelStrip.h"
#include "ui/views/StripSpectrum.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace zarpo
{
class CompositionNode;
class MasteringChainPanel;
class MidiCCBindingManager;
class ZarpoProject;

/** The mixing desk of the project's Mixer node: channel strips, bus returns, merged spectrum and mastering. [msg] */
class MixerPanel : public juce::Component,
                   public UiFrameClock::Listener
{
public:
    static constexpr int headerHeight = 28;
    static constexpr int columnWidth = 80;
    static constexpr int minimumHeight = 120;
    static constexpr int maximumHeight = 800;
    static constexpr int defaultHeight = 360;   // used while preferredHeight is 0 or less

    /** Either may be null; both must outlive the panel. */
    MixerPanel (ZarpoProject* project, MidiCCBindingManager* bindings);
    ~MixerPanel() override;

    /** The project's Mixer node, or null; assigned by the owner, read at the next refresh. */
    CompositionNode* mixerNode = nullptr;
    std::function<void (int channelCount)> onChannelCountChanged;
    std::function<void (bool snapshotNow)> onMixerEdited;
    /** The height the user dragged, -1 until the top edge is dragged. */
    int preferredHeight = -1;

    /** Rebuilds every column from the Mixer node and the project. */
    void refresh();
    /** Detaches meters and strips from every track and plug-in, then deletes the strips. */
    void invalidateAllStrips();
    /** Gives every stored "volume" and "pan" binding the callback of the strip it names. */
    void reconnectCCBindings();

    void setSpectrumVisible (bool visible);
    void setMasteringVisible (bool visible);
    bool isSpectrumVisible() const noexcept { return spectrumVisible; }
    bool isMasteringVisible() const noexcept { return masteringVisible; }
    void handleSoloToggle (ChannelStrip* strip);

    /** How often the owner rebuilt or invalidated the desk. */
    int getRefreshCount() const noexcept { return refreshCount; }
    int getInvalidateCount() const noexcept { return invalidateCount; }

    int getSoloChannel() const noexcept { return soloChannel; }
    const std::vector<std::unique_ptr<ChannelStrip>>& getStrips() const noexcept { return strips; }
    /** The strip of a channel, or null when the column is a placeholder. */
    ChannelStrip* getStripForChannel (int channel) const noexcept;
    /** The columns in channel order: strips and placeholders. */
    std::vector<juce::Component*> getColumns() const;
    juce::TextButton& getChannelCountButton() noexcept { return channelCountButton; }
    juce::TextButton& getSpectrumButton() noexcept { return spectrumButton; }
    juce::TextButton& getMasteringButton() noexcept { return masteringButton; }
    juce::Slider& getBusReturnFader (int bus) noexcept { return busReturns[(size_t) (bus & 1)].fader; }
    juce::TextButton& getBusReturnMute (int bus) noexcept { return busReturns[(size_t) (bus & 1)].mute; }
    juce::Label& getBusReturnLabel (int bus) noexcept { return busReturns[(size_t) (bus & 1)].label; }
    float getBusReturnLevel (int bus) const noexcept { return busReturns[(size_t) (bus & 1)].displayLevel; }
    MasteringChainPanel* getMasteringPanel() const noexcept { return masteringPanel.get(); }
    juce::Viewport& getViewport() noexcept { return viewport; }
    const std::array<float, StripSpectrum::numBands>& getMergedSpectrum() const noexcept { return merged; }
    const std::array<float, StripSpectrum::numBands>& getMergedPeaks() const noexcept { return mergedPeaks; }

    /** A bus-return display step: moves by x 0.17 towards the target and is 0 below 0.005. */
    static float stepBusLevel (float level, float target) noexcept;
    /** Draws the merged spectrum and its peaks into the area. */
    static void paintMergedSpectrum (juce::Graphics&, juce::Rectangle<float> area,
                                     const std::array<float, StripSpectrum::numBands>& spectrum,
                                     const std::array<float, StripSpectrum::numBands>& peaks);

    void uiFrameTick() override;
    bool isUiFrameVisible() const override { return isShowing(); }
    bool isUiFrameAnimating() const override { return drawsMovingLevels; }
    void paint (juce::Graphics&) override;
    void resized() override;
    void lookAndFeelChanged() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    struct BusReturn
    {
        juce::Slider fader { juce::Slider::LinearVertical, juce::Slider::NoTextBox };
        juce::TextButton mute { "M" };
        juce::Label label;
        engine::LevelMeasurer::Client client;
        juce::WeakReference<engine::LevelMeasurer> measurer;
        float displayLevel = 0.0f;
    };

    void setupBusReturnControls (int bus, const juce::String& name);
    void detachBusReturnMeterClients();
    void updateBusReturnMeters();
    void clearColumns();
    void cleanUpSolo();
    void channelCountClicked();
    juce::Rectangle<int> inPanel (const juce::Component&) const;

    ZarpoProject* project = nullptr;
    MidiCCBindingManager* bindingManager = nullptr;

    std::vector<std::unique_ptr<ChannelStrip>> strips;
    std::vector<std::unique_ptr<juce::Component>> placeholders;
    std::vector<juce::Component*> columns;   // strips and placeholders in channel order
    juce::Component container;   // before the viewport, which shows it, so it outlives it
    juce::Viewport viewport;
    void applyBusReturnColours (BusReturn&);
    std::array<BusReturn, 2> busReturns;
    bool drawsMovingLevels = false;   // the merged spectrum or a return meter, as the last tick saw

    juce::TextButton channelCountButton { "8ch" };
    juce::TextButton spectrumButton { "Spectrum" };
    juce::TextButton masteringButton { "Mastering" };
    bool spectrumVisible = false;
    bool masteringVisible = false;
    std::unique_ptr<MasteringChainPanel> masteringPanel;

    std::array<float, StripSpectrum::numBands> merged {};
    std::array<float, StripSpectrum::numBands> mergedPeaks {};

    bool draggingHeight = false;
    int dragStartHeight = 0;
    int dragStartScreenY = 0;
    int soloChannel = -1;
    int refreshCount = 0;
    int invalidateCount = 0;

    JUCE_DECLARE_NON_COPYABLE (MixerPanel)
};
} // namespace zarpo
