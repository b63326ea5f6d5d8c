#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace zarpo::engine { class Plugin; }

/** Which hosted plug-ins keep their editor alive: their windows are hidden on close, never
    rebuilt. The list in "ZARPO_KEEPALIVE_PLUGINS" is read again at every call. [msg] */
namespace zarpo::keepalive
{
/** True for a manufacturer containing "u-he", or one of the variable's comma-separated words
    (trimmed, blanks skipped) in the manufacturer or plug-in name; letter case is ignored. */
bool isKeepAliveDescription (const juce::PluginDescription& description);

/** isKeepAliveDescription for a hosted plug-in with a live instance; false for built-ins. */
bool isKeepAlivePlugin (engine::Plugin& plugin);
} // namespace zarpo::keepalive
