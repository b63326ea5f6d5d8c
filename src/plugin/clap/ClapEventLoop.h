#pragma once

#include "juce_clap_hosting/ClapAbi.h"

#include <functional>
#include <memory>

namespace zarpo::clapwrap
{
/** The framework's message loop while a plug-in instance lives. When the host offers timer and
    file-descriptor support, the loop runs on the host's main thread through them (the framework's
    host-driven Linux event loop); otherwise the framework's own message thread runs it. The first
    loop of the process starts the framework, the last one shuts it down. [main] */
class ClapEventLoop
{
public:
    explicit ClapEventLoop (const clap_host_t& host);
    ~ClapEventLoop();

    bool isHostDriven() const noexcept;

    /** The plug-in's "clap.timer-support" and "clap.posix-fd-support" calls. [main] */
    void onTimer (clap_id timerId);
    void onFd (int fd, clap_posix_fd_flags_t flags);

    /** Runs the function on the framework's message thread and returns once it has run: at once
        on that thread, else through the framework's blocking call. [any but the audio thread] */
    static void callOnMessageThread (const std::function<void()>& function);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
} // namespace zarpo::clapwrap
