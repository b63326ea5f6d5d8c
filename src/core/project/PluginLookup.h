#pragma once

#include "engine/AudioTrack.h"

namespace zarpo::pluginlookup
{
/** The first plug-in of the type on the track, or null. */
template <class PluginType>
PluginType* firstPluginOf (engine::AudioTrack& track)
{
    for (auto* plugin : track.pluginList)
        if (auto* p = dynamic_cast<PluginType*> (plugin))
            return p;
    return nullptr;
}

/** As above; a null track has none. */
template <class PluginType>
PluginType* firstPluginOf (engine::AudioTrack* track)
{
    return track != nullptr ? firstPluginOf<PluginType> (*track) : nullptr;
}

/** The position of the first plug-in of the type on the track, or -1. */
template <class PluginType>
int indexOfFirst (engine::AudioTrack& track)
{
    for (int i = 0; i < track.pluginList.size(); ++i)
        if (dynamic_cast<PluginType*> (track.pluginList[i]) != nullptr)
            return i;
    return -1;
}
} // namespace zarpo::pluginlookup
