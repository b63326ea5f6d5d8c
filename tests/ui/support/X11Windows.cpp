#include "ui/support/X11Windows.h"

#include <X11/Xlib.h>
#include <unistd.h>

namespace zarpo::testing::x11
{
namespace
{
/** A window that went away answers false instead of ending the test program. */
int ignoreErrors (Display*, XErrorEvent*)
{
    return 0;
}

/** A connection of its own, whose errors are ignored while it is open; the framework's own
    handler comes back when it closes. */
struct Connection
{
    explicit Connection (const char* name = nullptr) : previous (XSetErrorHandler (ignoreErrors)), display (XOpenDisplay (name)) {}
    ~Connection()
    {
        if (display != nullptr)
        {
            XSync (display, False);
            XCloseDisplay (display);
        }
        XSetErrorHandler (previous);
    }

    XErrorHandler previous;
    Display* display;
};
} // namespace

bool prepareWindowManagerAtoms()
{
    // The server forgets its atoms when its last client leaves, so this connection stays open
    // for the life of the test program.
    static Display* keeper = nullptr;
    // The server may be restarting for a moment after the last client of the test before left.
    for (int attempt = 0; keeper == nullptr && attempt < 50; ++attempt)
        if ((keeper = XOpenDisplay (nullptr)) == nullptr)
            ::usleep (100000);
    if (keeper == nullptr)
        return false;
    const bool made = XInternAtom (keeper, "WM_PROTOCOLS", False) != 0 && XInternAtom (keeper, "WM_DELETE_WINDOW", False) != 0;
    XSync (keeper, False);
    return made;
}

bool requestClose (unsigned long window, const char* displayName)
{
    Connection connection (displayName);
    auto* display = connection.display;
    if (display == nullptr)
        return false;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = (Window) window;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    return XSendEvent (display, (Window) window, False, NoEventMask, &event) != 0;
}

ActivationWatcher::ActivationWatcher()
{
    auto* d = XOpenDisplay (nullptr);
    display = d;
    if (d == nullptr)
        return;
    activeWindowAtom = XInternAtom (d, "_NET_ACTIVE_WINDOW", False);
    XSelectInput (d, DefaultRootWindow (d), SubstructureNotifyMask);
    XSync (d, False);
}

ActivationWatcher::~ActivationWatcher()
{
    if (display != nullptr)
        XCloseDisplay ((Display*) display);
}

int ActivationWatcher::requestsFor (unsigned long window)
{
    auto* d = (Display*) display;
    if (d == nullptr)
        return 0;
    XSync (d, False);
    while (XPending (d) > 0)
    {
        XEvent event;
        XNextEvent (d, &event);
        if (event.type == ClientMessage && event.xclient.message_type == (Atom) activeWindowAtom)
            ++requests[(unsigned long) event.xclient.window];
    }
    return requests[window];
}
} // namespace zarpo::testing::x11
