#pragma once

#include <atomic>

namespace zarpo::engine
{
/** Delivers on the message thread, from one shared timer, the changes real-time threads only flag. */
class MessageThreadNotifier
{
public:
    // Flagging is one atomic store, so a clock, MIDI or audio thread that changes a value posts no
    // message, takes no lock and allocates nothing; the timer runs only while clients exist. It
    // delivers every 20 ms while changes come, and drops to a slow rate once none came for a
    // while, so an idle program wakes a few times a second only; a change flagged on the message
    // thread brings the fast rate back at once, one from elsewhere at the next slow tick.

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

    /** Marks the client changed; the message thread delivers within one timer tick. Off the
        message thread lock-free and allocation-free; on it, it may also start the fast rate. [any] */
    static void flag (Client&) noexcept;

    /** Delivers every flagged change now, as the timer does. Returns whether any was pending. [msg] */
    static bool deliverPending();

    /** Milliseconds between two deliveries while changes come. */
    static constexpr int intervalMs = 20;
    /** Milliseconds between two looks once none came for quietTicksBeforeSlowing ticks. */
    static constexpr int idleIntervalMs = 250;
    static constexpr int quietTicksBeforeSlowing = 25;

    /** The timer's interval now, 0 while it is stopped. [msg] */
    static int getTimerIntervalMs();
    /** One tick of the timer, as the message loop gives it. [msg] */
    static void timerTick();
};
} // namespace zarpo::engine
