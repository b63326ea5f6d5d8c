#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace zarpo
{
class ZarpoProject;

/** The ten demo projects the program carries, built in code from the real node classes. [msg] */
namespace demos
{
struct DemoInfo
{
    const char* resourceName;   // the embedded name of the file "<base>.zpi"
    const char* fileName;
    double tempo;
};

constexpr int numDemos = 10;
const std::array<DemoInfo, numDemos>& getDemos() noexcept;

/** Fills an empty project with demo number index (0..9); false for another index. */
bool buildDemo (int index, ZarpoProject& project);

/** Saves the project with saveToFile, then gives every identifier in the file a value fixed by
    its order of first appearance, so the same build writes the same bytes. */
bool saveDemo (const ZarpoProject& project, const juce::File& file);

/** The file's text with every identifier renumbered as saveDemo does. */
juce::String withFixedIdentifiers (const juce::String& text);
} // namespace demos
} // namespace zarpo
