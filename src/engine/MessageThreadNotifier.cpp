#include "engine/MessageThreadNotifier.h"

#include <vector>

#include <juce_events/juce_events.h>

namespace zarpo::engine
{
namespace
{
class DeliveryTimer : public juce::Timer
{
public:
    void timerCallback() override { MessageThreadNotifier::timerTick(); }
};

/** The registered clients and the timer. Made on first use and never destroyed, so a client
    released late in the program's exit still finds it; the timer runs only while clients exist. */
struct Registry
{
    juce::CriticalSection lock;   // recursive: a delivered listener may remove a client
    std::vector<MessageThreadNotifier::Client*> clients;
    int liveClients = 0;
    int deliveriesRunning = 0;
    bool hasEmptySlots = false;
    int quietTicks = 0;   // msg: ticks in a row that found nothing
    DeliveryTimer timer;
};

Registry& registry()
{
    static Registry* instance = new Registry();
    return *instance;
}

// shared: set by any thread after a client's own flag, cleared by msg before it looks at the flags
std::atomic<bool> anyPending { false };
// shared: whether the timer runs at the fast rate; changed by msg, read by any thread
std::atomic<bool> fastRate { false };

/** Without a lock, unlike the framework's own test, so a real-time thread may ask. [any] */
bool onMessageThread() noexcept
{
    const auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager != nullptr && manager->getCurrentMessageThread() == juce::Thread::getCurrentThreadId();
}

/** Puts the timer at the fast rate and counts the quiet ticks from zero. [msg] */
void runFast (Registry& r)
{
    r.quietTicks = 0;
    if (! fastRate.exchange (true) || ! r.timer.isTimerRunning())
        r.timer.startTimer (MessageThreadNotifier::intervalMs);
}
} // namespace

void MessageThreadNotifier::add (Client& client)
{
    auto& r = registry();
    const juce::ScopedLock lock (r.lock);
    if (client.registryIndex >= 0)
        return;
    client.registryIndex = (int) r.clients.size();
    r.clients.push_back (&client);
    if (++r.liveClients == 1)
        runFast (r);
}

void MessageThreadNotifier::remove (Client& client)
{
    auto& r = registry();
    const juce::ScopedLock lock (r.lock);
    const int index = client.registryIndex;
    if (index < 0)
        return;
    if (--r.liveClients == 0)
    {
        r.timer.stopTimer();
        fastRate.store (false);
    }

    if (r.deliveriesRunning > 0)
    {
        // The delivery loop walks the list by position: leave an empty slot behind.
        r.clients[(size_t) index] = nullptr;
        r.hasEmptySlots = true;
    }
    else
    {
        auto* last = r.clients.back();
        r.clients[(size_t) index] = last;
        last->registryIndex = index;
        r.clients.pop_back();
    }
    client.registryIndex = -1;
}

// Real-time: [any] -------------------------------------------------------------------------------
void MessageThreadNotifier::flag (Client& client) noexcept
{
    client.changePending.store (true);
    anyPending.store (true);
    // The client is registered, so the timer runs; here it may be woken to the fast rate.
    if (! fastRate.load() && onMessageThread())
    {
        auto& r = registry();
        const juce::ScopedLock lock (r.lock);
        if (r.liveClients > 0)
            runFast (r);
    }
}

// Message thread ---------------------------------------------------------------------------------
void MessageThreadNotifier::timerTick()
{
    const bool delivered = deliverPending();
    auto& r = registry();
    const juce::ScopedLock lock (r.lock);
    if (r.liveClients == 0)
        return;
    if (delivered)
        runFast (r);
    else if (fastRate.load() && ++r.quietTicks >= quietTicksBeforeSlowing)
    {
        fastRate.store (false);
        r.timer.startTimer (idleIntervalMs);
    }
}

int MessageThreadNotifier::getTimerIntervalMs()
{
    auto& r = registry();
    return r.timer.isTimerRunning() ? r.timer.getTimerInterval() : 0;
}

bool MessageThreadNotifier::deliverPending()
{
    if (! anyPending.exchange (false))
        return false;
    auto& r = registry();
    const juce::ScopedLock lock (r.lock);
    ++r.deliveriesRunning;
    for (size_t i = 0; i < r.clients.size(); ++i)
        if (auto* client = r.clients[i]; client != nullptr && client->changePending.exchange (false))
            client->deliverPendingChange();

    if (--r.deliveriesRunning == 0 && r.hasEmptySlots)
    {
        r.hasEmptySlots = false;
        std::erase (r.clients, nullptr);
        for (size_t i = 0; i < r.clients.size(); ++i)
            r.clients[i]->registryIndex = (int) i;
    }
    return true;
}
} // namespace zarpo::engine
