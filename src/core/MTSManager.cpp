#include "core/MTSManager.h"

namespace zarpo
{
namespace
{
bool isNoteNumber (int noteNumber) noexcept { return noteNumber >= 0 && noteNumber < 128; }
} // namespace

juce::String mtsModeToString (MTSMode m)
{
    switch (m)
    {
        case MTSMode::Client: return "client";
        case MTSMode::Master: return "master";
        case MTSMode::Off: break;
    }
    return "off";
}

MTSMode mtsModeFromString (const juce::String& word)
{
    if (word == "client")
        return MTSMode::Client;
    if (word == "master")
        return MTSMode::Master;
    return MTSMode::Off;
}

void MTSManager::setMode (MTSMode newMode) noexcept
{
    mode.store (newMode, std::memory_order_relaxed);
}

double MTSManager::getRetuningInSemitones (int noteNumber, int) const noexcept
{
    if (getMode() != MTSMode::Client || ! isNoteNumber (noteNumber))
        return 0.0;
    return (double) retuningSemitones[(size_t) noteNumber].load (std::memory_order_relaxed);
}

bool MTSManager::shouldFilterNote (int noteNumber, int) const noexcept
{
    if (getMode() != MTSMode::Client || ! isNoteNumber (noteNumber))
        return false;
    return filtered[(size_t) noteNumber].load (std::memory_order_relaxed);
}

void MTSManager::resetTuning() noexcept
{
    if (getMode() == MTSMode::Master)
        clearTuning();
}

MTSManager& MTSManager::getInstance() noexcept
{
    static MTSManager instance;
    return instance;
}

double MTSManager::getRetuningForInternalPlugin (int noteNumber) const noexcept
{
    if (getMode() == MTSMode::Off || ! isNoteNumber (noteNumber))
        return 0.0;
    return (double) retuningSemitones[(size_t) noteNumber].load (std::memory_order_relaxed);
}

bool MTSManager::shouldFilterNoteForInternalPlugin (int noteNumber) const noexcept
{
    if (getMode() == MTSMode::Off || ! isNoteNumber (noteNumber))
        return false;
    return filtered[(size_t) noteNumber].load (std::memory_order_relaxed);
}

void MTSManager::setRetuning (int noteNumber, double semitones) noexcept
{
    if (isNoteNumber (noteNumber))
        retuningSemitones[(size_t) noteNumber].store ((float) semitones, std::memory_order_relaxed);
}

void MTSManager::setNoteFiltered (int noteNumber, bool shouldFilter) noexcept
{
    if (isNoteNumber (noteNumber))
        filtered[(size_t) noteNumber].store (shouldFilter, std::memory_order_relaxed);
}

void MTSManager::clearTuning() noexcept
{
    for (auto& r : retuningSemitones)
        r.store (0.0f, std::memory_order_relaxed);
    for (auto& f : filtered)
        f.store (false, std::memory_order_relaxed);
}
} // namespace zarpo
