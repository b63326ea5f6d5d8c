#include "modulation/LevelClient.h"

#include <algorithm>

namespace zarpo
{
void LevelClient::attach (engine::LevelMeasurer* m)
{
    detach();
    if (m == nullptr)
        return;

    client.reset();
    m->addClient (client);
    measurer = m;
    attached.store (true, std::memory_order_relaxed);
}

void LevelClient::detach()
{
    // A measurer destroyed before its reader has already let go of every client.
    if (auto* m = measurer.get())
        m->removeClient (client);
    measurer = nullptr;
    attached.store (false, std::memory_order_relaxed);
}

float LevelClient::readAndClearLevelDb() noexcept
{
    return std::max (client.getAndClearAudioLevel (0).dB, client.getAndClearAudioLevel (1).dB);
}
} // namespace zarpo
