#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zarpo
{
class ZarpoProject;

/** Tells the user once, after a project file is opened, which built-in instruments and effects had
    to be rebuilt from their nodes' saved settings (the file had no usable engine section, or lacked
    their plug-ins). Nothing when none was rebuilt. [msg] */
struct RebuiltPluginsNotice
{
    /** The alert's text for the file and the rebuilt node names; empty when there are none. */
    static juce::String messageFor (const juce::File& file, const juce::StringArray& rebuiltNames, bool fileHadNoEdit);

    /** Posts the alert (through AlertLauncher) when the project's last reconnection rebuilt any;
        nothing is shown once the associated component has gone. */
    static void showIfAny (const ZarpoProject& project, const juce::File& file, juce::Component* associatedComponent);
};
} // namespace zarpo
