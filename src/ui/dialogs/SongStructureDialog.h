#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zarpo
{
class ZarpoProject;

/** "Generate Song Arrangement": builds a song's sections, and the nodes they need, into the
    project. This version tells that generation is not available yet and calls nothing. [msg] */
class SongStructureDialog
{
public:
    static constexpr const char* dialogTitle = "Generate Song Arrangement";

    /** Opens the dialog; onGenerated runs once after a successful generation. */
    static void show (ZarpoProject* project, juce::Component* parent, std::function<void()> onGenerated);
};
} // namespace zarpo
