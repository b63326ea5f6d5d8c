#pragma once

#include "plugin/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace zarpo
{
class MainComponent;
class ZarpoLookAndFeel;

/** The window the host shows for the plug-in: the program's main window content on the
    processor's project, which outlives every editor. [msg] */
class ZarpoPluginEditor : public juce::AudioProcessorEditor,
                          private ZarpoAudioProcessor::RestoreListener
{
public:
    static constexpr int defaultWidth = 1400, defaultHeight = 900;
    static constexpr int minimumWidth = 1024, minimumHeight = 700;
    static constexpr int maximumWidth = 2560, maximumHeight = 1600;

    explicit ZarpoPluginEditor (ZarpoAudioProcessor&);
    ~ZarpoPluginEditor() override;

    void resized() override;

    MainComponent* getContent() const noexcept { return content.get(); }
    /** The look and feel every editor of this process shares. */
    ZarpoLookAndFeel& getSharedLookAndFeel() const noexcept;

private:
    void hostStateWillBeRestored() override;
    void hostStateWasRestored() override;
    void createContent();

    ZarpoAudioProcessor& processor;
    std::unique_ptr<juce::SharedResourcePointer<ZarpoLookAndFeel>> sharedLookAndFeel;
    std::unique_ptr<MainComponent> content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZarpoPluginEditor)
};
} // namespace zarpo
