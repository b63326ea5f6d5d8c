/*
 * Holds the factory drum kits as a constant table and copies a chosen kit into a plug-in's shared
 * settings. Each kit has a name, a master level and eight rows, and a row's position decides which
 * channel, and so which trigger note, it lands on. The copy writes the same atomics that the audio
 * side reads, so a kit can be loaded while the instrument plays. The default setup is the first
 * kit of the table put through the same copy.
 */
#include "audio/TulloxPresets.h"

#include "audio/TulloxPlugin.h"
#include "core/Logger.h"

namespace zarpo
{
// Columns: name, shape, tune, pitch decay, noise level, noise colour, attack, hold, decay,
// filter cutoff, filter resonance, drive, level, pan.
//
// Levels: every kit peaks at or below 0 dBFS at the instrument's own output when it plays each drum
// groove of the clip library at the groove's tempo and velocities, and when kick, snare, closed
// hi-hat and crash are hit together at velocity 100. A kit that went over had only its master
// level scaled, so that its loudest groove peaks at -1 dBFS, rounded down to the editor knob's
// step of 0.01; its channels are as designed.
// FactoryLevelsTest renders every kit this way.
const std::array<TulloxKit, 8> tulloxPresets { {
    { "Default Kit", 0.8f, { {
        { "Kick", 0, 0.0f, 0.06f, 0.0f, 8000.0f, 0.001f, 0.0f, 0.4f, 20000.0f, 0.0f, 0.3f, 0.8f, 0.0f },
        { "Snare", 1, 7.0f, 0.03f, 0.5f, 8000.0f, 0.001f, 0.0f, 0.2f, 20000.0f, 0.0f, 0.1f, 0.8f, 0.0f },
        { "Closed HH", 3, 24.0f, 0.001f, 0.8f, 8000.0f, 0.001f, 0.0f, 0.05f, 20000.0f, 0.0f, 0.0f, 0.7f, 0.0f },
        { "Open HH", 3, 24.0f, 0.001f, 0.8f, 8000.0f, 0.001f, 0.0f, 0.4f, 20000.0f, 0.0f, 0.0f, 0.7f, 0.0f },
        { "Clap", 0, 0.0f, 0.001f, 1.0f, 6000.0f, 0.001f, 0.0f, 0.15f, 20000.0f, 0.0f, 0.2f, 0.7f, 0.0f },
        { "Tom", 0, -5.0f, 0.08f, 0.1f, 8000.0f, 0.001f, 0.0f, 0.35f, 20000.0f, 0.0f, 0.1f, 0.8f, 0.0f },
        { "Crash", 3, 20.0f, 0.001f, 0.9f, 12000.0f, 0.001f, 0.0f, 1.5f, 20000.0f, 0.0f, 0.0f, 0.5f, 0.0f },
        { "Ride", 3, 22.0f, 0.001f, 0.7f, 10000.0f, 0.001f, 0.0f, 0.8f, 20000.0f, 0.0f, 0.0f, 0.5f, 0.0f },
    } } },
    { "808 Classic", 0.67f, { {
        { "Kick", 0, -3.0f, 0.12f, 0.0f, 4000.0f, 0.001f, 0.0f, 0.8f, 2000.0f, 0.0f, 0.4f, 0.9f, 0.0f },
        { "Snare", 1, 5.0f, 0.04f, 0.4f, 5000.0f, 0.001f, 0.0f, 0.25f, 8000.0f, 0.0f, 0.0f, 0.8f, 0.0f },
        { "Closed HH", 3, 24.0f, 0.001f, 0.9f, 6000.0f, 0.001f, 0.0f, 0.04f, 12000.0f, 0.0f, 0.0f, 0.6f, 0.2f },
        { "Open HH", 3, 24.0f, 0.001f, 0.9f, 6000.0f, 0.001f, 0.0f, 0.5f, 12000.0f, 0.0f, 0.0f, 0.6f, 0.2f },
        { "Clap", 0, 0.0f, 0.001f, 1.0f, 4000.0f, 0.003f, 0.0f, 0.2f, 10000.0f, 0.0f, 0.1f, 0.7f, 0.0f },
        { "Tom", 0, -7.0f, 0.1f, 0.0f, 8000.0f, 0.001f, 0.0f, 0.6f, 3000.0f, 0.0f, 0.2f, 0.8f, -0.3f },
        { "Cowbell", 3, 12.0f, 0.001f, 0.0f, 8000.0f, 0.001f, 0.0f, 0.3f, 5000.0f, 0.3f, 0.0f, 0.5f, 0.3f },
        { "Clave", 0, 18.0f, 0.001f, 0.0f, 8000.0f, 0.001f, 0.0f, 0.06f, 8000.0f, 0.0f, 0.0f, 0.6f, 0.0f },
    } } },
    { "909 Analog", 0.68f, { {
        { "Kick", 0, -1.0f, 0.08f, 0.05f, 4000.0f, 0.001f, 0.0f, 0.5f, 3000.0f, 0.0f, 0.5f, 0.9f, 0.0f },
        { "Snare", 1, 6.0f, 0.03f, 0.6f, 7000.0f, 0.001f, 0.0f, 0.2f, 10000.0f, 0.0f, 0.15f, 0.8f, 0.0f },
        { "Closed HH", 3, 24.0f, 0.001f, 0.85f, 9000.0f, 0.001f, 0.0f, 0.05f, 15000.0f, 0.0f, 0.0f, 0.65f, 0.15f },
        { "Open HH", 3, 24.0f, 0.001f, 0.85f, 9000.0f, 0.001f, 0.0f, 0.45f, 15000.0f, 0.0f, 0.0f, 0.65f, 0.15f },
        { "Clap", 0, 0.0f, 0.001f, 1.0f, 5000.0f, 0.002f, 0.0f, 0.18f, 12000.0f, 0.0f, 0.15f, 0.7f, 0.0f },
        { "Tom", 0, -3.0f, 0.06f, 0.1f, 8000.0f, 0.001f, 0.0f, 0.4f, 5000.0f, 0.0f, 0.2f, 0.8f, -0.2f },
        { "Crash", 3, 20.0f, 0.001f, 0.9f, 14000.0f, 0.001f, 0.0f, 1.8f, 18000.0f, 0.0f, 0.0f, 0.45f, 0.0f },
        { "Ride", 3, 22.0f, 0.001f, 0.75f, 11000.0f, 0.001f, 0.0f, 0.9f, 16000.0f, 0.0f, 0.0f, 0.5f, -0.1f },
    } } },
    { "Minimal Techno", 0.8f, { {
        { "Kick", 0, -2.0f, 0.1f, 0.0f, 4000.0f, 0.001f, 0.0f, 0.6f, 1500.0f, 0.0f, 0.6f, 0.9f, 0.0f },
        { "Snare", 1, 10.0f, 0.02f, 0.3f, 4000.0f, 0.001f, 0.0f, 0.15f, 6000.0f, 0.0f, 0.0f, 0.6f, 0.0f },
        { "Closed HH", 3, 24.0f, 0.001f, 0.9f, 5000.0f, 0.001f, 0.0f, 0.03f, 8000.0f, 0.0f, 0.0f, 0.5f, 0.3f },
        { "Open HH", 3, 24.0f, 0.001f, 0.9f, 5000.0f, 0.001f, 0.0f, 0.3f, 8000.0f, 0.0f, 0.0f, 0.5f, 0.3f },
        { "Rimshot", 1, 15.0f, 0.01f, 0.2f, 6000.0f, 0.001f, 0.0f, 0.08f, 10000.0f, 0.0f, 0.3f, 0.6f, 0.0f },
        { "Tom", 0, -8.0f, 0.07f, 0.0f, 8000.0f, 0.001f, 0.0f, 0.5f, 2000.0f, 0.0f, 0.3f, 0.7f, 0.0f },
        { "Perc", 2, 18.0f, 0.001f, 0.3f, 10000.0f, 0.001f, 0.0f, 0.1f, 12000.0f, 0.2f, 0.0f, 0.4f, -0.4f },
        { "Click", 3, 24.0f, 0.001f, 0.1f, 8000.0f, 0.001f, 0.0f, 0.02f, 15000.0f, 0.0f, 0.0f, 0.5f, 0.4f },
    } } },
    { "Industrial", 0.51f, { {
        { "Kick", 2, -5.0f, 0.15f, 0.1f, 3000.0f, 0.001f, 0.02f, 0.7f, 1000.0f, 0.3f, 0.8f, 0.9f, 0.0f },
        { "Snare", 2, 3.0f, 0.05f, 0.7f, 6000.0f, 0.001f, 0.0f, 0.3f, 4000.0f, 0.4f, 0.7f, 0.8f, 0.0f },
        { "HH Metal", 3, 24.0f, 0.001f, 0.6f, 3000.0f, 0.001f, 0.0f, 0.08f, 6000.0f, 0.5f, 0.5f, 0.6f, 0.2f },
        { "Noise", 0, 0.0f, 0.001f, 1.0f, 2000.0f, 0.01f, 0.05f, 0.5f, 3000.0f, 0.6f, 0.9f, 0.5f, 0.0f },
        { "Clang", 3, 8.0f, 0.02f, 0.3f, 5000.0f, 0.001f, 0.0f, 0.4f, 7000.0f, 0.7f, 0.6f, 0.6f, -0.3f },
        { "Stomp", 0, -12.0f, 0.2f, 0.2f, 2000.0f, 0.002f, 0.03f, 0.8f, 800.0f, 0.2f, 0.9f, 0.8f, 0.0f },
        { "Crash", 2, 16.0f, 0.001f, 0.8f, 8000.0f, 0.001f, 0.0f, 2.0f, 10000.0f, 0.3f, 0.4f, 0.4f, 0.3f },
        { "Scrape", 2, 20.0f, 0.001f, 0.5f, 4000.0f, 0.001f, 0.0f, 0.6f, 5000.0f, 0.8f, 0.7f, 0.4f, -0.3f },
    } } },
    { "Lo-Fi", 0.68f, { {
        { "Kick", 0, -1.0f, 0.07f, 0.0f, 4000.0f, 0.001f, 0.0f, 0.35f, 2500.0f, 0.0f, 0.4f, 0.85f, 0.0f },
        { "Snare", 1, 8.0f, 0.03f, 0.4f, 3000.0f, 0.001f, 0.0f, 0.18f, 4000.0f, 0.0f, 0.3f, 0.75f, 0.0f },
        { "Closed HH", 3, 20.0f, 0.001f, 0.7f, 3000.0f, 0.001f, 0.0f, 0.04f, 5000.0f, 0.0f, 0.1f, 0.6f, 0.2f },
        { "Open HH", 3, 20.0f, 0.001f, 0.7f, 3000.0f, 0.001f, 0.0f, 0.35f, 5000.0f, 0.0f, 0.1f, 0.6f, 0.2f },
        { "Clap", 0, 0.0f, 0.001f, 0.9f, 2500.0f, 0.003f, 0.0f, 0.15f, 3500.0f, 0.0f, 0.2f, 0.65f, 0.0f },
        { "Tom", 0, -6.0f, 0.09f, 0.05f, 4000.0f, 0.001f, 0.0f, 0.3f, 3000.0f, 0.0f, 0.2f, 0.7f, 0.0f },
        { "Shaker", 3, 24.0f, 0.001f, 0.95f, 2500.0f, 0.001f, 0.0f, 0.12f, 4000.0f, 0.0f, 0.0f, 0.45f, 0.4f },
        { "Snap", 1, 16.0f, 0.001f, 0.3f, 6000.0f, 0.001f, 0.0f, 0.05f, 6000.0f, 0.0f, 0.1f, 0.5f, -0.3f },
    } } },
    { "Trap", 0.64f, { {
        { "Kick", 0, -5.0f, 0.15f, 0.0f, 4000.0f, 0.001f, 0.0f, 1.0f, 1500.0f, 0.0f, 0.5f, 0.95f, 0.0f },
        { "Snare", 1, 4.0f, 0.04f, 0.5f, 7000.0f, 0.001f, 0.0f, 0.25f, 12000.0f, 0.0f, 0.1f, 0.8f, 0.0f },
        { "Closed HH", 3, 24.0f, 0.001f, 0.85f, 8000.0f, 0.001f, 0.0f, 0.03f, 14000.0f, 0.0f, 0.0f, 0.65f, 0.3f },
        { "Open HH", 3, 24.0f, 0.001f, 0.85f, 8000.0f, 0.001f, 0.0f, 0.6f, 14000.0f, 0.0f, 0.0f, 0.55f, 0.3f },
        { "Clap", 0, 0.0f, 0.001f, 1.0f, 5000.0f, 0.002f, 0.0f, 0.2f, 10000.0f, 0.0f, 0.1f, 0.7f, 0.0f },
        { "808 Tom", 0, -10.0f, 0.12f, 0.0f, 8000.0f, 0.001f, 0.0f, 0.8f, 2000.0f, 0.0f, 0.3f, 0.8f, -0.2f },
        { "Crash", 3, 20.0f, 0.001f, 0.9f, 12000.0f, 0.001f, 0.0f, 2.0f, 18000.0f, 0.0f, 0.0f, 0.4f, 0.0f },
        { "Bell", 0, 24.0f, 0.001f, 0.0f, 8000.0f, 0.001f, 0.0f, 0.5f, 8000.0f, 0.4f, 0.0f, 0.5f, -0.3f },
    } } },
    { "Electro", 0.59f, { {
        { "Kick", 0, 0.0f, 0.09f, 0.0f, 5000.0f, 0.001f, 0.0f, 0.45f, 2500.0f, 0.0f, 0.35f, 0.9f, 0.0f },
        { "Snare", 1, 9.0f, 0.025f, 0.55f, 8000.0f, 0.001f, 0.0f, 0.15f, 9000.0f, 0.0f, 0.2f, 0.8f, 0.0f },
        { "Closed HH", 3, 24.0f, 0.001f, 0.8f, 10000.0f, 0.001f, 0.0f, 0.035f, 16000.0f, 0.0f, 0.0f, 0.65f, 0.25f },
        { "Open HH", 3, 24.0f, 0.001f, 0.8f, 10000.0f, 0.001f, 0.0f, 0.4f, 16000.0f, 0.0f, 0.0f, 0.6f, 0.25f },
        { "Zap", 2, 12.0f, 0.04f, 0.0f, 8000.0f, 0.001f, 0.0f, 0.1f, 6000.0f, 0.5f, 0.3f, 0.6f, 0.0f },
        { "Bass Tom", 0, -8.0f, 0.08f, 0.05f, 5000.0f, 0.001f, 0.0f, 0.5f, 3000.0f, 0.0f, 0.25f, 0.75f, 0.0f },
        { "Crash", 3, 20.0f, 0.001f, 0.9f, 13000.0f, 0.001f, 0.0f, 1.6f, 17000.0f, 0.0f, 0.0f, 0.45f, 0.0f },
        { "Blip", 0, 20.0f, 0.01f, 0.0f, 8000.0f, 0.001f, 0.0f, 0.04f, 10000.0f, 0.3f, 0.0f, 0.55f, -0.3f },
    } } },
} };

// Values are stored as given, without the clamping that setPatchState applies, so the rows
// themselves must stay within the editor's ranges. A hit already sounding keeps the sweep and
// envelope times it read when it was triggered, while shape, tune, noise, filter, drive, level and
// pan change under it from the next block.
void applyTulloxKit (TulloxPlugin& plugin, const TulloxKit& kit)
{
    // The fields are stored one after another, not as a unit. A block rendered during the copy can
    // therefore combine the new master level with channels of the previous kit.
    plugin.masterLevel.store (kit.masterLevel);
    // The bound comes from the kit and indexes the plug-in's arrays too, so a kit must not have
    // more rows than the plug-in has channels.
    for (size_t slot = 0; slot < kit.channels.size(); ++slot)
    {
        // The slot, not the name, ties a row to its note: the fifth row answers note 39 whether it
        // is called "Clap", "Rimshot" or "Zap". Reordering rows would move sounds to other notes.
        const auto& row = kit.channels[slot];
        auto& p = plugin.channelParams[slot];
        // The name is a plain string and not an atomic, which is why this function belongs on the
        // message thread.
        plugin.channelNames[slot] = row.name;
        // The table uses 0 sine, 1 triangle, 2 saw and 3 square; another number would silence the
        // oscillator and leave just the noise.
        p.waveShape.store (row.waveShape);
        // The tuning is relative to the slot's own note, so the same number gives different
        // pitches in different rows. The "808 Classic" kick has -3 on note 36, which makes note
        // 33, or 55 Hz.
        p.tune.store (row.tune);
        // At 0.001 s the sweep is over within about 45 samples at 44100 Hz, so such rows have
        // practically a fixed pitch. The 0.12 s of the "808 Classic" kick spreads it over about
        // 5292 samples.
        p.pitchDecay.store (row.pitchDecay);
        // At 1.0, as in several claps, the oscillator's share is 0, so that row's shape and tune
        // have no audible effect.
        p.noiseLevel.store (row.noiseLevel);
        // This cutoff shapes the noise before it is mixed with the oscillator; filterCutoff below
        // acts on the finished mix, so noise passes through both.
        p.noiseColor.store (row.noiseColor);
        p.attack.store (row.attack);
        p.hold.store (row.hold);
        p.decay.store (row.decay);
        // The 20000 Hz rows of "Default Kit" lie above the 19999 Hz threshold and skip the tone
        // filter altogether; their resonance would do nothing.
        p.filterCutoff.store (row.filterCutoff);
        // Resonance lowers the filter's damping as 2 - 2 x value: 0 gives 2, and the 0.8 of
        // "Scrape" gives 0.4.
        p.filterReso.store (row.filterReso);
        // The gain into the tanh stage is 8 x drive + 1, so 0.3 gives 3.4 and 0.9 gives 8.2. Zero
        // skips the stage.
        p.drive.store (row.drive);
        // The level is applied after the drive, so changing it alters loudness without altering
        // the distortion.
        p.level.store (row.level);
        // A pan of 0.4 gives gains of about 0.45 left and 0.89 right.
        p.pan.store (row.pan);
    }
}

void configureTulloxDefaults (TulloxPlugin& plugin)
{
    // The default is found by position, so another kit moved to the front of the table would
    // become the starting sound.
    applyTulloxKit (plugin, tulloxPresets[0]);
    // The first kit already holds 0.8, so this repeats its value. It keeps the starting level
    // there even if that kit's master level is rescaled, in line with the initial masterLevel and
    // the fallback in setPatchState.
    plugin.masterLevel.store (0.8f);
    ZARPO_LOG (LogLevel::Info, "Tullox: Loaded default kit preset");
}
} // namespace zarpo
