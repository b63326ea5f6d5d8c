#pragma once

#include <atomic>

namespace zarpo::engine
{
/** Carries changes that clock, MIDI and audio threads only flag over to the message thread, where
    a shared timer delivers them, so those threads post no message, take no lock and allocate
    nothing when they change a value. */
class MessageThreadNotifier
{
public:
    /** Something whose changes are delivered on the message thread. Register it for its whole
        life: add in its constructor, remove in its destructor. */
    class Client
    {
    public:
        virtual ~Client() = default;
        /** The change flagged since the last delivery. [msg] */
        virtual void deliverPendingChange() = 0;

    private:
        friend class MessageThreadNotifier;
        // shared: set by any thread, cleared by msg
        std::atomic<bool> changePending { false };
        // guarded by the registry lock
        int registryIndex = -1;
    };

    /** Takes the registry lock; never call from a real-time thread. [msg, export] */
    static void add (Client&);
    static void remove (Client&);

    /** Marks the client changed; the message thread delivers within one timer tick. Lock-free and
        allocation-free. [any] */
    static void flag (Client&) noexcept;

    /** Delivers every flagged change now, as the timer does. [msg] */
    static void deliverPending();

    /** Milliseconds between two deliveries. */
    static constexpr int intervalMs = 20;
};
} // namespace zarpo::engine
