/*
 * Hands a component over to a JUCE dialog window, scaling it on the way when the interface scale
 * calls for it.
 */
#include "ui/dialogs/SettingsDialogLauncher.h"

#include "ui/MainComponent.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/windows/ScaledDialogContent.h"

namespace zarpo::settingsdialog
{
juce::DialogWindow* launch (std::unique_ptr<juce::Component> content, const juce::String& title,
                            juce::Component* parent, bool escapeCloses)
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    options.dialogBackgroundColour = ZarpoLookAndFeel::getSurfaceColour();
    // Ownership moves through the wrapper into the options with release(), and on to the window at
    // launch, so the caller must not keep using the content as its own.
    options.content.setOwned (ScaledDialogContent::wrapIfScaled (std::move (content), globalUIScale()).release());
    options.componentToCentreAround = parent;
    options.escapeKeyTriggersCloseButton = escapeCloses;
    options.useNativeTitleBar = true;
    options.resizable = false;
    return options.launchAsync();
}
} // namespace zarpo::settingsdialog
