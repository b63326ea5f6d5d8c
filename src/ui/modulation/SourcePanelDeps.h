#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <utility>

namespace zarpo
{
namespace engine
{
class LevelMeasurer;
}
class MidiCCBindingManager;

/** The providers through which source cards reach the project and the main window; any may be empty. [msg] */
struct SourcePanelDeps
{
    using NodeList = juce::Array<std::pair<juce::String, juce::String>>; // (node id text, node name)

    /** The Pattern, Rhythm, Generator and Transformer nodes, in the project's node order. */
    std::function<NodeList()> listNoteSourceNodes;
    /** The plug-in nodes that have an engine track, in the project's node order. */
    std::function<NodeList()> listAudioSourceNodes;
    /** The level measurer on the track of the plug-in node with this id text; null when none. */
    std::function<engine::LevelMeasurer* (const juce::String& nodeId)> getLevelMeasurer;
    std::function<MidiCCBindingManager*()> getMidiCCBindingManager;
    /** After a card learned a controller binding. */
    std::function<void()> onBindingsChanged;
};
} // namespace zarpo
