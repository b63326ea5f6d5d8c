#pragma once

#include <array>

namespace zarpo
{
class TulloxPlugin;

/** One channel of a drum kit: its name and the 13 channel settings in their saved order. */
struct TulloxChannelPreset
{
    const char* name;
    int waveShape;
    float tune, pitchDecay, noiseLevel, noiseColor, attack, hold, decay, filterCutoff, filterReso, drive, level, pan;
};

/** One factory kit of the drum synthesizer; the slot decides each sound's note. */
struct TulloxKit
{
    const char* name;
    float masterLevel;
    std::array<TulloxChannelPreset, 8> channels;
};

/** The eight factory kits; the first is the one a new node starts with. */
extern const std::array<TulloxKit, 8> tulloxPresets;

/** Copies a whole kit into the plug-in: master level, channel names and every setting. [msg] */
void applyTulloxKit (TulloxPlugin&, const TulloxKit&);

/** The set-up of a new "tullox" node: the first kit at master level 0.8. [msg] */
void configureTulloxDefaults (TulloxPlugin&);
} // namespace zarpo
