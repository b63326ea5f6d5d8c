#pragma once

#include <atomic>

namespace zarpo::engine
{
/** Delivers on the message thread, from one shared timer, the changes real-time threads only flag. */
class MessageThreadNotifier
{
public:
    // Flagging is one atomic store, so a clock, MIDI or audio thread that changes a value posts no
    // message, takes no lock and allocates nothing; the timer runs only while clients exist.

    /** Something whose flagged changes reach it on the message thread; registered for its whole life. */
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
