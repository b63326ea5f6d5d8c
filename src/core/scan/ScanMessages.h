#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** The scan channel's messages: one XML element per block, UTF-8, no declaration, one line.
    "SCAN" goes to the worker (id, type, file, and optionally searchPath), "FOUND" comes back with one "PLUGIN" per
    description. [any] */
namespace zarpo::scan
{
inline constexpr const char* workerId = "PluginScan";

/** The element as one block: no declaration, no line breaks, nothing at the end. */
juce::MemoryBlock writeMessage (const juce::XmlElement& element);

/** The block's element, or null when it is not (acceptable) XML. Outside text: checked first. */
std::unique_ptr<juce::XmlElement> readMessage (const juce::MemoryBlock& block);

/** A "SCAN" request for one file of the named format. A search path that is not empty goes in
    "searchPath" (the folders, separated by ';'); workers that do not know the attribute ignore it. */
std::unique_ptr<juce::XmlElement> makeScanRequest (int requestId, const juce::String& formatName, const juce::String& file,
                                                   const juce::FileSearchPath& searchPath = {});

/** The folders a "SCAN" request names; empty when it names none. */
juce::FileSearchPath requestSearchPath (const juce::XmlElement& request);

/** The id a message carries; 0 when it has none. */
int messageId (const juce::XmlElement& element);

/** The descriptions a "FOUND" reply holds, in order; children that do not load, or
    name no plug-in, format or file, are skipped. Each
    one's info-update time is replaced by now (the worker's clock is not ours to trust). */
juce::OwnedArray<juce::PluginDescription> readFoundPlugins (const juce::XmlElement& found);
} // namespace zarpo::scan
