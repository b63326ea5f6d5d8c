#pragma once

#include <juce_core/juce_core.h>

namespace zarpo::testing
{
/** Points HOME (and with it the application-data folder, "~/.config") at a fresh temporary
    folder while alive, and deletes the folder afterwards. */
class TempHome
{
public:
    TempHome();
    ~TempHome();

    juce::File getFolder() const { return folder; }
    /** "<temp home>/.config/Zarpo". */
    juce::File getAppDataFolder() const;

    TempHome (const TempHome&) = delete;
    TempHome& operator= (const TempHome&) = delete;

private:
    juce::File folder;
    juce::String previousHome;
    bool hadHome = false;
};
} // namespace zarpo::testing
