/*
 * Takes the peak of each block per channel, keeps the newest in lastDb, and folds it into the
 * registered clients, which hold their maximum until it is read. The audio thread writes through
 * processBuffer while readers exchange the atomics, so a reading never waits for a block.
 * clientLock guards only the list of clients, not the levels.
 */
#include "engine/plugins/LevelMeasurer.h"

namespace zarpo::engine
{
LevelMeasurer::Client::Client()
{
    reset();
}

DbTimePair LevelMeasurer::Client::getAndClearAudioLevel (int channel) noexcept
{
    if (channel < 0 || channel >= maxChannels)
        return {};
    return { timeMs[(size_t) channel].load(), peakDb[(size_t) channel].exchange (floorDb) };
}

void LevelMeasurer::Client::reset() noexcept
{
    for (int ch = 0; ch < maxChannels; ++ch)
    {
        peakDb[(size_t) ch].store (floorDb);
        timeMs[(size_t) ch].store (0);
    }
}

void LevelMeasurer::Client::updateLevel (int channel, float dB, juce::uint32 time) noexcept
{
    auto& peak = peakDb[(size_t) channel];
    auto previous = peak.load();
    // A failed exchange reloads previous, so the test runs again if a reader has just cleared the
    // peak. With -12 stored, a block at -20 changes nothing; after a clear to -100 it is stored.
    while (dB > previous && ! peak.compare_exchange_weak (previous, dB))
    {
    }
    // Moves on with every block, even when the peak held is from an earlier one.
    timeMs[(size_t) channel].store (time);
}

LevelMeasurer::LevelMeasurer()
{
    // Room for 16 pointers up front, so adding that many does not allocate while the spin lock is
    // held.
    clients.ensureStorageAllocated (16);
    clear();
}

LevelMeasurer::~LevelMeasurer()
{
    // Turns weak references to this object null before its members are destroyed.
    masterReference.clear();
}

void LevelMeasurer::addClient (Client& c)
{
    const juce::SpinLock::ScopedLockType sl (clientLock);
    // A client added twice is listed once, so one removal is enough.
    clients.addIfNotAlreadyThere (&c);
}

void LevelMeasurer::removeClient (Client& c)
{
    const juce::SpinLock::ScopedLockType sl (clientLock);
    clients.removeFirstMatchingValue (&c);
}

int LevelMeasurer::getNumClients() const
{
    const juce::SpinLock::ScopedLockType sl (clientLock);
    return clients.size();
}

float LevelMeasurer::getLevelDb (int channel) const noexcept
{
    if (channel < 0 || channel >= maxChannels)
        return floorDb;
    return lastDb[(size_t) channel].load();
}

void LevelMeasurer::clear() noexcept
{
    for (auto& l : lastDb)
        l.store (floorDb);
}

// Real-time: [audio] -----------------------------------------------------------------------------
void LevelMeasurer::processBuffer (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    const auto now = juce::Time::getMillisecondCounter();
    float levels[maxChannels] {};
    const int numChannels = std::min (maxChannels, buffer.getNumChannels());
    for (int ch = 0; ch < maxChannels; ++ch)
    {
        // A mono buffer reads the same on both sides.
        const int source = std::min (ch, numChannels - 1);
        // Without channels source is -1, and the zero peak becomes the floor of -100 dB.
        const float peak = source >= 0 ? buffer.getMagnitude (source, startSample, numSamples) : 0.0f;
        levels[ch] = juce::Decibels::gainToDecibels (peak, floorDb);
        lastDb[(size_t) ch].store (levels[ch]);
    }

    // Clients miss this block if the list is being changed, but lastDb above already has it.
    const juce::SpinLock::ScopedTryLockType sl (clientLock);
    if (! sl.isLocked())
        return;
    for (auto* c : clients)
        for (int ch = 0; ch < maxChannels; ++ch)
            c->updateLevel (ch, levels[ch], now);
}
} // namespace zarpo::engine
