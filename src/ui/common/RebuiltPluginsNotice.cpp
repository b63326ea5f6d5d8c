/*
 * Builds the warning text from the rebuilt node names and posts it as an alert. showIfAny() uses
 * messageFor() both for the text and to learn whether there is anything to tell, since no names
 * give an empty message. The names are logged at once, while the alert waits for the message loop
 * with its own copy of the text.
 */
#include "ui/common/RebuiltPluginsNotice.h"

#include "core/Logger.h"
#include "core/ZarpoProject.h"
#include "ui/common/AlertLauncher.h"

namespace zarpo
{
juce::String RebuiltPluginsNotice::messageFor (const juce::File& file, const juce::StringArray& rebuiltNames, bool fileHadNoEdit)
{
    if (rebuiltNames.isEmpty())
        return {};
    const auto why = fileHadNoEdit ? juce::String ("has no usable engine section")
                                   : juce::String ("does not hold the plug-ins of some of its nodes");
    return "\"" + file.getFileName() + "\" " + why + ". These built-in instruments and effects were rebuilt from their "
           + "saved settings: " + rebuiltNames.joinIntoString (", ") + ".\n\nSave the project to keep them whole.";
}

void RebuiltPluginsNotice::showIfAny (const ZarpoProject& project, const juce::File& file, juce::Component* associatedComponent)
{
    const auto message = messageFor (file, project.getRebuiltPluginNodeNames(), project.lastLoadHadNoEdit());
    if (message.isEmpty())
        return;
    ZARPO_LOG (LogLevel::Warn, "Rebuilt built-in plug-ins of \"%s\": %s", file.getFileName().toRawUTF8(),
               project.getRebuiltPluginNodeNames().joinIntoString (", ").toRawUTF8());
    // Posted, as the project's details are, so the box follows the finished load and never
    // reaches a window that has gone meanwhile.
    juce::MessageManager::callAsync ([message, safe = juce::Component::SafePointer<juce::Component> (associatedComponent),
                                      hadComponent = associatedComponent != nullptr]
    {
        // A null pointer has two meanings here: with no component given the alert still appears,
        // but with one given and since deleted it is dropped.
        if (hadComponent && safe == nullptr)
            return;
        AlertLauncher::show ({ "Project repaired", message, { "OK" }, juce::MessageBoxIconType::WarningIcon, safe.getComponent() });
    });
}
} // namespace zarpo
