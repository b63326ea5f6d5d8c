#include "core/tuning/Tuning.h"

#include "core/tuning/TuningError.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace zarpo::Tunings
{
namespace
{
long long floorDiv (long long a, long long b) noexcept { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }
long long floorMod (long long a, long long b) noexcept { return a - floorDiv (a, b) * b; }

/** Cents above the scale's tonic of a scale degree (0 the tonic, degreesPerPeriod one period up). */
double centsOfDegree (const Scale& scale, long long degree) noexcept
{
    const auto periods = floorDiv (degree, scale.degreesPerPeriod());
    const auto step = floorMod (degree, scale.degreesPerPeriod());
    return (double) periods * scale.periodCents() + (step == 0 ? 0.0 : scale.tones[(size_t) step - 1].cents);
}

/** The scale degree a key plays, or nothing when the mapping leaves it unmapped. */
std::optional<long long> degreeOfKey (const Scale& scale, const KeyboardMapping& mapping, int key) noexcept
{
    const long long offset = (long long) key - mapping.middleNote;
    if (mapping.count == 0)
        return offset;

    const auto entry = mapping.keys[(size_t) floorMod (offset, mapping.count)];
    if (entry < 0)
        return std::nullopt;
    const long long repeatDegrees = mapping.octaveDegrees > 0 ? mapping.octaveDegrees : scale.degreesPerPeriod();
    return entry + floorDiv (offset, mapping.count) * repeatDegrees;
}

/** Whether the mapping retunes the note: its first to last key, and beyond the MIDI keys on a side
    where that range reaches their end. */
bool isInKeyRange (const KeyboardMapping& mapping, int note) noexcept
{
    if (note < mapping.firstMidi)
        return note < 0 && mapping.firstMidi == 0;
    if (note > mapping.lastMidi)
        return note > 127 && mapping.lastMidi == 127;
    return true;
}
} // namespace

Tuning::Tuning() : Tuning (evenTemperament12NoteScale(), defaultKeyboardMapping()) {}

Tuning::Tuning (const Scale& s, const KeyboardMapping& m) : scale (s), mapping (m)
{
    if (scale.count < 0 || (int) scale.tones.size() != scale.count)
        throw TuningError ("Scale's pitch list does not match its count");
    if (mapping.count < 0 || (int) mapping.keys.size() != mapping.count)
        throw TuningError ("Keyboard mapping's key list does not match its size");

    const auto referenceDegree = degreeOfKey (scale, mapping, mapping.tuningConstantNote);
    if (! referenceDegree.has_value())
        throw TuningError ("Keyboard mapping is tuning an unmapped key. Note "
                           + std::to_string (mapping.tuningConstantNote) + " is set to "
                           + std::to_string (mapping.tuningFrequency) + " Hz but the mapping leaves it unmapped.");

    const auto referenceCents = centsOfDegree (scale, *referenceDegree);
    const auto referenceRatio = mapping.tuningFrequency / midiNoteZeroHz;

    // An unmapped key keeps the pitch of the nearest mapped key below it, so it still has a
    // finite frequency; it is never sounded.
    std::optional<double> lastCents;
    for (int note = lowestNote; note <= highestNote; ++note)
    {
        const auto i = (size_t) (note - lowestNote);
        std::optional<double> cents;
        if (isInKeyRange (mapping, note))
            if (const auto degree = degreeOfKey (scale, mapping, note))
                cents = centsOfDegree (scale, *degree);

        mapped[i] = cents.has_value();
        if (! cents.has_value())
            cents = lastCents.value_or (referenceCents + 100.0 * (note - mapping.tuningConstantNote));
        lastCents = cents;

        ratios[i] = referenceRatio * std::exp2 ((*cents - referenceCents) / 1200.0);
        logRatios[i] = std::log2 (ratios[i]);
        if (! std::isfinite (ratios[i]) || ! (ratios[i] > 0.0) || ! std::isfinite (logRatios[i]))
            throw TuningError ("Tuning gives note " + std::to_string (note) + " a frequency out of range");
    }
}

size_t Tuning::index (int note) noexcept
{
    return (size_t) (std::clamp (note, lowestNote, highestNote) - lowestNote);
}
} // namespace zarpo::Tunings
