#pragma once

#include <juce_core/juce_core.h>

namespace zarpo
{
/** Opens a web address in the desktop's browser ("xdg-open"), leaving no child behind: the
    opener runs detached and this program waits only for the moment it takes to start it. [msg] */
namespace BrowserLauncher
{
/** False when the opener could not be started; only http and https addresses are opened. */
bool open (const juce::String& address);
} // namespace BrowserLauncher
} // namespace zarpo
