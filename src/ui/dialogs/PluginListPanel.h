#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace zarpo
{
class ZarpoPluginScanner;

/** The "Plugins" dialog's content: the known plug-ins and their scan, with a line beside the
    options button that names the plug-in a cancelled or unanswered examination skipped. [msg] */
class PluginListPanel : public juce::PluginListComponent,
                        private juce::Timer
{
public:
    /** Everything given must outlive the panel; scanner may be null (nothing is ever reported). */
    PluginListPanel (juce::AudioPluginFormatManager& formats, juce::KnownPluginList& list, const juce::File& deadMansPedal,
                     juce::PropertiesFile* settings, const ZarpoPluginScanner* scanner);
    ~PluginListPanel() override;

    void resized() override;
    void lookAndFeelChanged() override;

    /** The skip line, empty until a skip happens while the panel is open. */
    juce::String getSkipText() const { return skipLabel.getText(); }

private:
    void timerCallback() override;

    const ZarpoPluginScanner* scanner;
    int shownSkipSerial = 0;
    juce::Label skipLabel;
};
} // namespace zarpo
