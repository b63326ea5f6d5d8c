/*
 * Impl asks the host for a timer and file-descriptor watching, and if it gets them, takes a share
 * in one process-wide host-driven loop. From then on the host's onTimer and onFd calls dispatch
 * the framework's messages. If the host can't drive the loop, hostLoop stays null, both calls do
 * nothing, and the framework's own message thread does the work. callOnMessageThread works in
 * either case.
 */
#include "plugin/clap/ClapEventLoop.h"

// Must come before the JUCE include, which reads it to decide whether to pull in the X11 headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>
#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

#include <set>

namespace zarpo::clapwrap
{
namespace
{
// At 10 ms the queue is emptied about 100 times a second, even when no descriptor wakes the host.
constexpr uint32_t hostTimerPeriodMs = 10;

/** One host-driven loop for the whole process, however many instances share it: the framework's
    own thread stays stopped while it exists. */
struct SharedHostLoop
{
    juce::HostDrivenEventLoop loop;
};
} // namespace

struct ClapEventLoop::Impl : private juce::LinuxEventLoopInternal::Listener
{
    explicit Impl (const clap_host_t& hostToUse)
        : host (hostToUse)
    {
        if (host.get_extension != nullptr)
        {
            hostTimers = static_cast<const clap_host_timer_support_t*> (host.get_extension (&host, CLAP_EXT_TIMER_SUPPORT));
            hostFds = static_cast<const clap_host_posix_fd_support_t*> (host.get_extension (&host, CLAP_EXT_POSIX_FD_SUPPORT));
        }
        // Both extensions must be complete, because teardown relies on the unregister calls as
        // well.
        const bool hostCanDrive = hostTimers != nullptr && hostTimers->register_timer != nullptr && hostTimers->unregister_timer != nullptr
                                  && hostFds != nullptr && hostFds->register_fd != nullptr && hostFds->unregister_fd != nullptr;
        if (hostCanDrive && hostTimers->register_timer (&host, hostTimerPeriodMs, &timerId))
        {
            hostLoop = std::make_unique<juce::SharedResourcePointer<SharedHostLoop>>();
            juce::LinuxEventLoopInternal::registerLinuxEventLoopListener (*this);
            // The listener hears later changes only, so descriptors already in use are handed over
            // here.
            fdCallbacksChanged();
        }
        else
            timerId = CLAP_INVALID_ID;
    }

    ~Impl() override
    {
        // A null hostLoop means nothing was registered with the host.
        if (hostLoop == nullptr)
            return;
        // Deregistered first, so no change notice can register descriptors again during the
        // teardown.
        juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*this);
        for (const int fd : registeredFds)
            hostFds->unregister_fd (&host, fd);
        registeredFds.clear();
        hostTimers->unregister_timer (&host, timerId);
        hostLoop.reset();
    }

    /** Hands the host exactly the descriptors the framework listens to now. */
    void fdCallbacksChanged() override
    {
        const auto current = juce::LinuxEventLoopInternal::getRegisteredFds();
        const std::set<int> wanted (current.begin(), current.end());
        // Only differences reach the host: with 5 and 7 registered and 7 and 9 wanted, 5 is
        // dropped, 9 is added and 7 is left alone.
        for (auto it = registeredFds.begin(); it != registeredFds.end();)
        {
            if (wanted.count (*it) == 0)
            {
                hostFds->unregister_fd (&host, *it);
                it = registeredFds.erase (it);
            }
            else
                ++it;
        }
        // A descriptor the host refuses is not recorded, so the next change tries it again.
        for (const int fd : wanted)
            if (registeredFds.count (fd) == 0
                && hostFds->register_fd (&host, fd, CLAP_POSIX_FD_READ | CLAP_POSIX_FD_ERROR))
                registeredFds.insert (fd);
    }

    void dispatchPending()
    {
        if (hostLoop != nullptr)
            (*hostLoop)->loop.processPendingEvents();
    }

    // Kept by reference and used in the destructor, so the host struct must outlive this object.
    const clap_host_t& host;
    const clap_host_timer_support_t* hostTimers = nullptr;
    const clap_host_posix_fd_support_t* hostFds = nullptr;
    // The framework itself first, then its own message thread: they go in the opposite order.
    juce::ScopedJuceInitialiser_GUI framework;
    juce::SharedResourcePointer<juce::MessageThread> messageThread;
    // Held through a pointer because a SharedResourcePointer creates its object as soon as it
    // exists, and that must wait until the host has granted the timer.
    std::unique_ptr<juce::SharedResourcePointer<SharedHostLoop>> hostLoop;
    clap_id timerId = CLAP_INVALID_ID;
    std::set<int> registeredFds;
};

ClapEventLoop::ClapEventLoop (const clap_host_t& host)
    : impl (std::make_unique<Impl> (host))
{
}

ClapEventLoop::~ClapEventLoop() = default;

bool ClapEventLoop::isHostDriven() const noexcept
{
    return impl->hostLoop != nullptr;
}

void ClapEventLoop::onTimer (clap_id timerId)
{
    if (timerId == impl->timerId)
        impl->dispatchPending();
}

void ClapEventLoop::onFd (int fd, clap_posix_fd_flags_t)
{
    if (impl->hostLoop == nullptr)
        return;
    // The descriptor's callback may post messages, so the queue is emptied after it and not at the
    // next tick.
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
    impl->dispatchPending();
}

void ClapEventLoop::callOnMessageThread (const std::function<void()>& function)
{
    auto* messageManager = juce::MessageManager::getInstance();
    if (messageManager->isThisTheMessageThread())
    {
        function();
        return;
    }
    // The framework takes a plain function pointer and a void*, so the function travels by
    // address. That address stays valid because this call blocks, and the lambda restores the
    // const that the cast removes.
    messageManager->callFunctionOnMessageThread ([] (void* data) -> void*
    {
        (*static_cast<const std::function<void()>*> (data))();
        return nullptr;
    }, const_cast<std::function<void()>*> (&function));
}
} // namespace zarpo::clapwrap
