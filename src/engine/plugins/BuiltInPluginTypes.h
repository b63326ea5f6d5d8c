#pragma once

namespace zarpo::engine
{
class PluginManager;

/** Registers the engine's instruments and effects: "4osc", "sampler", "reverb", "delay", "4bandEq",
    "compressor", "chorus", "phaser" and "lowpass". [msg] */
void registerBuiltInInstrumentsAndEffects (PluginManager&);
} // namespace zarpo::engine
