// A CLAP host hears mark_dirty once for an edit and once for a macro moved in the plug-in window.
#include "plugin/clap/RawClapHost.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <functional>

namespace zarpo::testing::clap
{
namespace
{
/** A mapped X11 window of the test, the parent a host gives the editor. */
struct HostWindow
{
    HostWindow()
    {
        ::XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
        display = ::XOpenDisplay (nullptr);
        if (display == nullptr)
            return;
        window = ::XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1400, 900, 0, 0, 0);
        ::XMapWindow (display, window);
        ::XSync (display, False);
    }

    ~HostWindow()
    {
        if (display == nullptr)
            return;
        ::XDestroyWindow (display, window);
        ::XCloseDisplay (display);
    }

    Display* display = nullptr;
    ::Window window = 0;
};

enum Action { findWindow = 0, editInWindow = 1, addMacro = 2, moveMacroInWindow = 3 };
} // namespace

TEST (ClapZarpoEditor, AnEditAndAMacroMovedInTheWindowAreOneMarkDirtyEach)
{
    ClapModule module (ZARPO_CLAP_WINDOW_FIXTURE);
    const auto act = module.symbol<int (*) (int)> ("zarpo_clap_window_action");
    ASSERT_NE (act, nullptr);
    RawHost host;
    RawPlugin plugin (module, host, "com.quillmarsh.zarpo.fx");
    ASSERT_TRUE (plugin.initialised);
    ASSERT_NE (plugin.gui, nullptr);
    const auto* gui = plugin.gui;
    const auto* p = plugin.plugin;

    // The host's main thread: what the plug-in asked for through request_callback is made here.
    auto serveUntil = [p] (const std::function<bool()>& done, juce::uint32 limitMs)
    {
        const auto limit = juce::Time::getMillisecondCounter() + limitMs;
        while (! done() && juce::Time::getMillisecondCounter() < limit)
        {
            p->on_main_thread (p);
            juce::Thread::sleep (5);
        }
        p->on_main_thread (p);
        return done();
    };
    // Longer than the notice's 100 ms interval and a few of the processor's ticks: a second mark
    // would have come by then.
    auto serveAWhile = [&] { serveUntil ([] { return false; }, 600); };

    ASSERT_TRUE (gui->create (p, CLAP_WINDOW_API_X11, false));
    HostWindow parent;
    ASSERT_NE (parent.display, nullptr);
    const clap_window_t window { CLAP_WINDOW_API_X11, { .x11 = parent.window } };
    ASSERT_TRUE (gui->set_parent (p, &window));
    ASSERT_TRUE (gui->show (p));
    ASSERT_TRUE (serveUntil ([act] { return act (findWindow) == 1; }, 30000));
    serveAWhile();
    EXPECT_EQ (host.dirtyMarks, 0) << "opening the window changes nothing";

    ASSERT_EQ (act (editInWindow), 1);
    EXPECT_TRUE (serveUntil ([&host] { return host.dirtyMarks > 0; }, 10000));
    serveAWhile();
    EXPECT_EQ (host.dirtyMarks, 1);

    // A macro added at the host's value (0) is no move; one the window turns is.
    ASSERT_EQ (act (addMacro), 1);
    serveAWhile();
    EXPECT_EQ (host.dirtyMarks, 1);
    ASSERT_EQ (act (moveMacroInWindow), 1);
    EXPECT_TRUE (serveUntil ([&host] { return host.dirtyMarks > 1; }, 10000));
    serveAWhile();
    EXPECT_EQ (host.dirtyMarks, 2);

    EXPECT_TRUE (gui->hide (p));
    gui->destroy (p);
}
} // namespace zarpo::testing::clap
