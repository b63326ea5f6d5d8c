/*
 * Adds to JUCE's plug-in list one line of text that tells which plug-in the scanner last skipped
 * and why. A timer polls the scanner's last skip, whose serial number tells a new one from the one
 * already handled, and describe turns it into the label's sentence. Without a scanner the timer
 * never starts and the line stays empty.
 */
#include "ui/dialogs/PluginListPanel.h"

#include "core/scan/ZarpoPluginScanner.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
namespace
{
constexpr int skipPollMs = 100;

/** A file's name, or the whole identifier of a plug-in that is not a file (an LV2 URI). */
juce::String displayName (const juce::String& fileOrIdentifier)
{
    // Testing for an absolute path first keeps an identifier whole, where getFileName would cut it
    // at a slash.
    return juce::File::isAbsolutePath (fileOrIdentifier) ? juce::File (fileOrIdentifier).getFileName() : fileOrIdentifier;
}

juce::String describe (const ZarpoPluginScanner::Skip& skip, int timeoutMs)
{
    const auto name = "\"" + displayName (skip.fileOrIdentifier) + "\"";
    if (skip.reason == ZarpoPluginScanner::Skip::Reason::Cancelled)
        return TRANS ("Skipped XYZ: the scan was cancelled while it was being examined.").replace ("XYZ", name);
    // A limit of 30000 reads "30 seconds" and one of 500 reads "500 ms".
    const auto limit = timeoutMs >= 1000 ? juce::String (timeoutMs / 1000) + " " + TRANS ("seconds")
                                         : juce::String (timeoutMs) + " ms";
    return TRANS ("Skipped XYZ: it gave no answer within LIMIT.").replace ("XYZ", name).replace ("LIMIT", limit);
}
} // namespace

PluginListPanel::PluginListPanel (juce::AudioPluginFormatManager& formats, juce::KnownPluginList& list, const juce::File& deadMansPedal,
                                  juce::PropertiesFile* settings, const ZarpoPluginScanner* scannerToWatch)
    : juce::PluginListComponent (formats, list, deadMansPedal, settings, true),
      scanner (scannerToWatch)
{
    skipLabel.setFont (ZarpoLookAndFeel::getInterStatic (12.0f));
    skipLabel.setColour (juce::Label::textColourId, ZarpoLookAndFeel::getStatusError());
    skipLabel.setJustificationType (juce::Justification::centredLeft);
    skipLabel.setMinimumHorizontalScale (1.0f);
    addAndMakeVisible (skipLabel);

    // timerCallback uses scanner without a null check, so the timer may run only when there is
    // one.
    if (scanner != nullptr)
    {
        shownSkipSerial = scanner->getLastSkip().serial;   // only skips from now on
        startTimer (skipPollMs);
    }
}

PluginListPanel::~PluginListPanel()
{
    stopTimer();
}

void PluginListPanel::resized()
{
    // The base class places the options button, so it must run before the button's right edge is
    // read. With that edge at 102 in a panel 400 wide, the label starts at 110 and is 288 wide.
    juce::PluginListComponent::resized();
    const auto& options = getOptionsButton();
    const int left = options.isVisible() ? options.getRight() + 8 : 2;
    skipLabel.setBounds (left, getHeight() - 2 - 24, juce::jmax (0, getWidth() - 2 - left), 24);
}

void PluginListPanel::lookAndFeelChanged()
{
    juce::PluginListComponent::lookAndFeelChanged();
    skipLabel.setColour (juce::Label::textColourId, ZarpoLookAndFeel::getStatusError());
    // The dialog's own face was given at opening: it follows the theme as well.
    if (auto* window = findParentComponentOfClass<juce::ResizableWindow>())
        window->setBackgroundColour (ZarpoLookAndFeel::getBackgroundColour());
}

void PluginListPanel::timerCallback()
{
    // If several skips fall between two polls, only the latest is shown.
    const auto skip = scanner->getLastSkip();
    if (skip.serial == shownSkipSerial)
        return;
    shownSkipSerial = skip.serial;
    skipLabel.setText (describe (skip, scanner->getReplyTimeoutMs()), juce::dontSendNotification);
}
} // namespace zarpo
