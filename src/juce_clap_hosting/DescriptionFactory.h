#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace juce_clap_helpers
{
/** Something done with each plug-in description of one CLAP factory; a failed result stops the walk. */
class DescriptionFactory
{
public:
    virtual ~DescriptionFactory() = default;
    virtual juce::Result performOnDescription (juce::PluginDescription&) = 0;
};

/** Keeps a copy of every description it is handed. */
class DescriptionLister : public DescriptionFactory
{
public:
    juce::Result performOnDescription (juce::PluginDescription& description) override
    {
        list.add (new juce::PluginDescription (description));
        return juce::Result::ok();
    }

    juce::OwnedArray<juce::PluginDescription> list;
};
} // namespace juce_clap_helpers
