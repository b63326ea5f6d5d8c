// One ".scl" or ".kbm" text through the tuning reader, decoded as a file is, then built into a
// tuning with the other half at its default.
#include "FuzzInput.h"

#include "core/tuning/Tuning.h"
#include "core/tuning/TuningError.h"

#include <cmath>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    // The readers decode the file's bytes themselves.
    const std::string text (reinterpret_cast<const char*> (data), size);
    namespace Tunings = zarpo::Tunings;
    auto check = [] (const Tunings::Tuning& tuning)
    {
        for (int note = Tunings::Tuning::lowestNote; note <= Tunings::Tuning::highestNote; ++note)
            if (! std::isfinite (tuning.logScaledFrequencyForMidiNote (note)))
                std::abort();
    };
    try
    {
        check (Tunings::Tuning (Tunings::parseSCLData (text), Tunings::defaultKeyboardMapping()));
    }
    catch (const Tunings::TuningError&)
    {
    }
    try
    {
        check (Tunings::Tuning (Tunings::evenTemperament12NoteScale(), Tunings::parseKBMData (text)));
    }
    catch (const Tunings::TuningError&)
    {
    }
    return 0;
}
