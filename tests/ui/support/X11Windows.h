#pragma once

#include <map>

namespace zarpo::testing::x11
{
/** Makes the atoms a window manager brings (WM_PROTOCOLS, WM_DELETE_WINDOW) exist on a display
    that has none, before a program starts: the framework only uses atoms that already exist. */
bool prepareWindowManagerAtoms();

/** Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW). */
bool requestClose (unsigned long window, const char* displayName = nullptr);

/** Sees the requests programs send to the window manager to bring a window to the front
    (_NET_ACTIVE_WINDOW), from its construction on; a display without a window manager raises
    nothing by itself. */
class ActivationWatcher
{
public:
    ActivationWatcher();
    ~ActivationWatcher();

    /** How many such requests for the window arrived so far. */
    int requestsFor (unsigned long window);

    ActivationWatcher (const ActivationWatcher&) = delete;
    ActivationWatcher& operator= (const ActivationWatcher&) = delete;

private:
    void* display = nullptr;
    unsigned long activeWindowAtom = 0;
    std::map<unsigned long, int> requests;
};
} // namespace zarpo::testing::x11
