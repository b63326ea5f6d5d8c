/*
 * Both import alerts share one helper and differ only in their title: the text names the file
 * without its folder, then gives the reason after a blank line, and no callback is passed, so the
 * caller never hears the answer.
 */
#include "ui/common/FailureAlerts.h"

#include "ui/common/AlertLauncher.h"

namespace zarpo::failurealerts
{
namespace
{
void showImportFailed (const juce::String& title, const juce::File& file, const juce::String& why, juce::Component* near)
{
    AlertLauncher::show ({ title, "Could not import \"" + file.getFileName() + "\".\n\n" + why, { "OK" },
                           juce::MessageBoxIconType::WarningIcon, near });
}
} // namespace

void showMidiImportFailed (const juce::File& file, const juce::String& why, juce::Component* near)
{
    showImportFailed ("MIDI Import Failed", file, why, near);
}

void showPatchImportFailed (const juce::File& file, const juce::String& why, juce::Component* near)
{
    showImportFailed ("Patch Import Failed", file, why, near);
}
} // namespace zarpo::failurealerts
