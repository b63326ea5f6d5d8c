#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace zarpo
{
/** "midi_settings.xml": the computer keyboard's octave and velocity and the enabled MIDI inputs. [msg] */
class MidiSettingsFile
{
public:
    struct Values
    {
        int baseOctave = 3;           // 0..8
        float qwertyVelocity = 0.8f;  // 0..1
        juce::StringArray deviceIds;  // in opening order; may hold empty texts
    };

    /** "midi_settings.xml" in the application-data folder "Zarpo", which is created on asking. */
    static juce::File getDefaultFile();

    static int clampOctave (int octave) noexcept;
    /** Negative values and NaN give 0. */
    static float clampVelocity (float velocity) noexcept;

    /** The file's values, clamped as the setters clamp; missing values read as the defaults.
        Nothing for a missing, unreadable or damaged file (anything the guarded XML reader
        refuses, a device or a pipe), with a warning naming it. The root's tag is not checked. */
    static std::optional<Values> read (const juce::File& file);

    /** Writes through the checked atomic writer, so an interrupted or short write leaves the old
        file whole. False when any step failed; the file is then untouched. */
    static bool write (const juce::File& file, const Values& values);
};
} // namespace zarpo
