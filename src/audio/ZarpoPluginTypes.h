#pragma once

namespace zarpo::engine
{
class PluginManager;
}

namespace zarpo
{
/** Registers the program's own engine plug-ins under their type words: "zarpo_mixer_channel",
    "zarpo_spectrum_capture", "zarpo_recording_capture", "zarpo_mono_duplicator",
    "zarpo_mastering_chain", the drum synthesizer "zarpo_tullox", the wavetable instrument
    "zarpo_zelzel" and the vocal instrument "zarpo_melisk". Called by the engine bundle, in the plug-in builds too. [msg] */
void registerZarpoPluginTypes (engine::PluginManager&);

/** Registers "linkAudioInput"; only the standalone program's engine offers it. [msg] */
void registerLinkAudioInputType (engine::PluginManager&);

/** Registers the editors' audio scrubber "zarpo_scribble"; only the standalone program's engine
    offers it. [msg] */
void registerScribbleType (engine::PluginManager&);

/** Registers the types only the standalone program's engine offers, after registerZarpoPluginTypes:
    "zarpo_scribble", then "linkAudioInput" last. [msg] */
void registerStandalonePluginTypes (engine::PluginManager&);
} // namespace zarpo
