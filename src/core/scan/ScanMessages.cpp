/*
 * Encodes the scan channel's requests and replies as XML blocks and decodes them again. A request
 * built by makeScanRequest passes through writeMessage to the worker, which reads it back with
 * readMessage and takes its id and folders from the element. On the way back, readFoundPlugins
 * turns a reply into descriptions. The functions keep no state between calls.
 */
#include "core/scan/ScanMessages.h"

#include "engine/OutsideText.h"

namespace zarpo::scan
{
juce::MemoryBlock writeMessage (const juce::XmlElement& element)
{
    juce::MemoryOutputStream stream (256);
    element.writeTo (stream, juce::XmlElement::TextFormat().withoutHeader().singleLine());
    return stream.getMemoryBlock();
}

std::unique_ptr<juce::XmlElement> readMessage (const juce::MemoryBlock& block)
{
    return engine::outsidetext::parseXml (block);
}

std::unique_ptr<juce::XmlElement> makeScanRequest (int requestId, const juce::String& formatName, const juce::String& file,
                                                   const juce::FileSearchPath& searchPath)
{
    auto request = std::make_unique<juce::XmlElement> ("SCAN");
    request->setAttribute ("id", requestId);
    request->setAttribute ("type", formatName);
    request->setAttribute ("file", file);
    // An empty path leaves the attribute out, and requestSearchPath then reads a missing attribute
    // back as a path without folders.
    if (searchPath.getNumPaths() > 0)
        request->setAttribute ("searchPath", searchPath.toString());
    return request;
}

juce::FileSearchPath requestSearchPath (const juce::XmlElement& request)
{
    return juce::FileSearchPath (request.getStringAttribute ("searchPath"));
}

int messageId (const juce::XmlElement& element)
{
    return element.getIntAttribute ("id", 0);
}

juce::OwnedArray<juce::PluginDescription> readFoundPlugins (const juce::XmlElement& found)
{
    juce::OwnedArray<juce::PluginDescription> result;
    for (auto* child : found.getChildIterator())
    {
        juce::PluginDescription description;
        // The framework loads any "PLUGIN" element, even one that names nothing; such an entry
        // could never be created again, so it is dropped with the rest that do not load.
        if (description.loadFromXml (*child) && description.name.isNotEmpty()
            && description.pluginFormatName.isNotEmpty() && description.fileOrIdentifier.isNotEmpty())
        {
            description.lastInfoUpdateTime = juce::Time::getCurrentTime();
            // The list owns its entries, so each accepted description is copied to the heap; the
            // local one ends with this pass of the loop.
            result.add (new juce::PluginDescription (description));
        }
    }
    return result;
}
} // namespace zarpo::scan
