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
    return retuningOf (noteNumber);
}

bool MTSManager::shouldFilterNote (int noteNumber, int) const noexcept
{
    if (getMode() != MTSMode::Client || ! isNoteNumber (noteNumber))
        return false;
    return filterOf (noteNumber);
}

void MTSManager::resetTuning() noexcept
{
    if (getMode() == MTSMode::Master)
        setTuningSource (nullptr);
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
    return retuningOf (noteNumber);
}

bool MTSManager::shouldFilterNoteForInternalPlugin (int noteNumber) const noexcept
{
    if (getMode() == MTSMode::Off || ! isNoteNumber (noteNumber))
        return false;
    return filterOf (noteNumber);
}

double MTSManager::retuningOf (int noteNumber) const noexcept
{
    const auto* source = tuningSource.load();
    return source != nullptr ? source->getRetuning (noteNumber) : 0.0;
}

bool MTSManager::filterOf (int noteNumber) const noexcept
{
    const auto* source = tuningSource.load();
    return source != nullptr && source->isFiltered (noteNumber);
}
} // namespace zarpo
