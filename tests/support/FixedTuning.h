#pragma once

#include "core/MTSManager.h"

#include <array>
#include <atomic>

namespace zarpo::testing
{
/** A tuning master of the test: a table of retunings and filtered notes that the process-wide
    microtuning state reports while this object lives. Header only: only the program's suites
    have the microtuning state. */
class FixedTuning : public MTSManager::TuningSource
{
public:
    FixedTuning() { MTSManager::getInstance().setTuningSource (this); }
    ~FixedTuning() override
    {
        auto& tuning = MTSManager::getInstance();
        if (tuning.getTuningSource() == this)
            tuning.setTuningSource (nullptr);
    }

    /** Notes outside 0..127 are ignored. */
    void setRetuning (int noteNumber, double semitones) noexcept
    {
        if (isNoteNumber (noteNumber))
            retuningSemitones[(size_t) noteNumber].store ((float) semitones, std::memory_order_relaxed);
    }
    void setNoteFiltered (int noteNumber, bool shouldFilter) noexcept
    {
        if (isNoteNumber (noteNumber))
            filtered[(size_t) noteNumber].store (shouldFilter, std::memory_order_relaxed);
    }

    double getRetuning (int noteNumber) const noexcept override
    {
        return isNoteNumber (noteNumber) ? (double) retuningSemitones[(size_t) noteNumber].load (std::memory_order_relaxed) : 0.0;
    }
    bool isFiltered (int noteNumber) const noexcept override
    {
        return isNoteNumber (noteNumber) && filtered[(size_t) noteNumber].load (std::memory_order_relaxed);
    }

private:
    static bool isNoteNumber (int noteNumber) noexcept { return noteNumber >= 0 && noteNumber < 128; }

    std::array<std::atomic<float>, 128> retuningSemitones {};
    std::array<std::atomic<bool>, 128> filtered {};
};
} // namespace zarpo::testing
