#include "plugin/clap/RawClapHost.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zarpo::testing::clap
{
namespace
{
/** A plain X11 window of the test, the parent a host would give the editor. */
struct ParentWindow
{
    ParentWindow (int w, int h)
    {
        // As hosts do: an X error (the editor asks for window-manager atoms a bare server may not
        // have) is not a reason to end the process.
        ::XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
        display = ::XOpenDisplay (nullptr);
        if (display == nullptr)
            return;
        window = ::XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, (unsigned) w, (unsigned) h, 0, 0, 0);
        ::XMapWindow (display, window);
        ::XSync (display, False);
    }

    ~ParentWindow()
    {
        if (display == nullptr)
            return;
        ::XDestroyWindow (display, window);
        ::XCloseDisplay (display);
    }

    /** The window's content with what its children drew, as an image. */
    juce::Image grab (int w, int h) const
    {
        ::XSync (display, False);
        auto* x = ::XGetImage (display, window, 0, 0, (unsigned) w, (unsigned) h, AllPlanes, ZPixmap);
        if (x == nullptr)
            return {};
        juce::Image image (juce::Image::RGB, w, h, false);
        for (int py = 0; py < h; ++py)
            for (int px = 0; px < w; ++px)
                image.setPixelAt (px, py, juce::Colour ((juce::uint32) (XGetPixel (x, px, py) | 0xff000000u)));
        XDestroyImage (x);
        return image;
    }

    Display* display = nullptr;
    ::Window window = 0;
};
} // namespace

TEST (ClapEditor, EmbedsInTheHostsX11WindowAtItsSizeWithinItsLimits)
{
    static ClapModule module (ZARPO_CLAP_WRAPPER_FIXTURE);
    RawHost host;
    RawPlugin plugin (module, host, "com.quillmarsh.zarpo.wrapper-fixture");
    ASSERT_TRUE (plugin.initialised);
    ASSERT_NE (plugin.gui, nullptr);
    const auto* gui = plugin.gui;
    const auto* p = plugin.plugin;

    EXPECT_TRUE (gui->is_api_supported (p, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE (gui->is_api_supported (p, CLAP_WINDOW_API_X11, true));
    EXPECT_FALSE (gui->is_api_supported (p, CLAP_WINDOW_API_WAYLAND, false));
    EXPECT_FALSE (gui->create (p, CLAP_WINDOW_API_X11, true));
    ASSERT_TRUE (gui->create (p, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE (gui->set_scale (p, 2.0));

    uint32_t w = 0, h = 0;
    ASSERT_TRUE (gui->get_size (p, &w, &h));
    EXPECT_EQ (w, 1400u);
    EXPECT_EQ (h, 900u);
    EXPECT_TRUE (gui->can_resize (p));
    clap_gui_resize_hints_t hints {};
    ASSERT_TRUE (gui->get_resize_hints (p, &hints));
    EXPECT_TRUE (hints.can_resize_horizontally && hints.can_resize_vertically);
    EXPECT_FALSE (hints.preserve_aspect_ratio);

    struct Case { const char* name; uint32_t w, h, expectedW, expectedH; };
    const Case cases[] = {
        { "too small", 800, 600, 1024, 700 },
        { "too large", 4000, 3000, 2560, 1600 },
        { "inside", 1500, 1000, 1500, 1000 },
        { "the corners", 1024, 1600, 1024, 1600 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto aw = c.w, ah = c.h;
        ASSERT_TRUE (gui->adjust_size (p, &aw, &ah));
        EXPECT_EQ (aw, c.expectedW);
        EXPECT_EQ (ah, c.expectedH);
    }
    EXPECT_FALSE (gui->set_size (p, 300, 200));

    ParentWindow parent (1400, 900);
    ASSERT_NE (parent.display, nullptr);
    const clap_window_t window { CLAP_WINDOW_API_X11, { .x11 = parent.window } };
    ASSERT_TRUE (gui->set_parent (p, &window));
    ASSERT_TRUE (gui->show (p));

    // The fixture paints its banner at (40, 40); wait until the editor's own thread has drawn it.
    const juce::Colour banner (0xff3fa7d6);
    juce::Image shot;
    const auto limit = juce::Time::getMillisecondCounter() + 20000;
    while (juce::Time::getMillisecondCounter() < limit)
    {
        shot = parent.grab (1400, 900);
        if (shot.isValid() && shot.getPixelAt (100, 100) == banner)
            break;
        juce::Thread::sleep (20);
    }
    ASSERT_TRUE (shot.isValid());
    EXPECT_EQ (shot.getPixelAt (100, 100), banner);
    EXPECT_EQ (shot.getPixelAt (20, 600), juce::Colour (0xff20262e));
    const auto folder = juce::File (ZARPO_UI_SHOT_DIR);
    folder.getChildFile ("ClapEditor").createDirectory();
    auto file = folder.getChildFile ("ClapEditor").getChildFile ("embedded.png");
    file.deleteFile();
    juce::FileOutputStream stream (file);
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (shot, stream));

    ASSERT_TRUE (gui->set_size (p, 1024, 700));
    ASSERT_TRUE (gui->get_size (p, &w, &h));
    EXPECT_EQ (w, 1024u);
    EXPECT_EQ (h, 700u);
    EXPECT_TRUE (gui->hide (p));
    gui->destroy (p);
    EXPECT_FALSE (gui->get_size (p, &w, &h));
    // A new editor can be made after the old one went.
    ASSERT_TRUE (gui->create (p, CLAP_WINDOW_API_X11, false));
    gui->destroy (p);
}
} // namespace zarpo::testing::clap
