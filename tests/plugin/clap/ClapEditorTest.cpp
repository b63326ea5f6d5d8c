/*
 * Drives CLAP plug-ins through their raw C interface as a host would, with a real X11 window as
 * the editor's parent. The first two tests negotiate API and size, embed the editor, then poll the
 * parent's pixels until the drawing arrives and save the picture as a PNG. The last one runs audio
 * blocks with host parameter values while a second thread changes a macro from the plug-in's side.
 * In each test the editor is created, then given its parent, and destroyed while that parent
 * window still exists.
 */
#include "fixtures/clapwrapper/WrapperFixtureProbe.h"
#include "plugin/clap/ClapParameterIds.h"
#include "plugin/clap/RawClapHost.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <thread>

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
        // A null display means no X server could be reached; the constructor then stops early and
        // the tests assert on display before using the window.
        display = ::XOpenDisplay (nullptr);
        if (display == nullptr)
            return;
        // The last argument makes the background pixel 0, which is black on the usual true-colour
        // screens, so areas not yet drawn can be told from painted ones.
        window = ::XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, (unsigned) w, (unsigned) h, 0, 0, 0);
        ::XMapWindow (display, window);
        ::XSync (display, False);
    }

    ~ParentWindow()
    {
        // Nothing was created without a display. Otherwise the window goes first, since destroying
        // it needs the connection.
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
        // XGetImage gives null on failure; the caller then gets an invalid image and can try
        // again.
        if (x == nullptr)
            return {};
        juce::Image image (juce::Image::RGB, w, h, false);
        // The X pixel carries no usable alpha, so it is forced to opaque; otherwise comparing with
        // opaque colours would fail.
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

// Loaded on the first call and kept until the process ends, so the tests that use the fixture
// share one loaded module.
ClapModule& fixtureModule()
{
    static ClapModule module (ZARPO_CLAP_WRAPPER_FIXTURE);
    return module;
}

TEST (ClapEditor, EmbedsInTheHostsX11WindowAtItsSizeWithinItsLimits)
{
    auto& module = fixtureModule();
    RawHost host;
    // Declared after the module and the host, so it is destroyed before both.
    RawPlugin plugin (module, host, "com.quillmarsh.zarpo.wrapper-fixture");
    ASSERT_TRUE (plugin.initialised);
    ASSERT_NE (plugin.gui, nullptr);
    const auto* gui = plugin.gui;
    const auto* p = plugin.plugin;

    // The last argument asks for a floating window: only an editor embedded through X11 is
    // supported. The refused create() below must not stop the valid one after it.
    EXPECT_TRUE (gui->is_api_supported (p, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE (gui->is_api_supported (p, CLAP_WINDOW_API_X11, true));
    EXPECT_FALSE (gui->is_api_supported (p, CLAP_WINDOW_API_WAYLAND, false));
    EXPECT_FALSE (gui->create (p, CLAP_WINDOW_API_X11, true));
    ASSERT_TRUE (gui->create (p, CLAP_WINDOW_API_X11, false));
    // The scale is refused, and the size read next stays 1400 by 900 instead of doubling.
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

    // Each axis is limited by itself. "the corners" joins the smallest width to the largest height
    // and must pass unchanged, which a fixed aspect ratio would prevent.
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
        // adjust_size writes its answer over its arguments, so it gets copies of the constant
        // case.
        auto aw = c.w, ah = c.h;
        ASSERT_TRUE (gui->adjust_size (p, &aw, &ah));
        EXPECT_EQ (aw, c.expectedW);
        EXPECT_EQ (ah, c.expectedH);
    }
    // Unlike adjust_size, set_size does not correct a size below the limits but refuses it.
    EXPECT_FALSE (gui->set_size (p, 300, 200));

    ParentWindow parent (1400, 900);
    ASSERT_NE (parent.display, nullptr);
    const clap_window_t window { CLAP_WINDOW_API_X11, { .x11 = parent.window } };
    ASSERT_TRUE (gui->set_parent (p, &window));
    ASSERT_TRUE (gui->show (p));

    // The fixture paints its banner at (40, 40); wait until the editor's own thread has drawn it.
    const juce::Colour banner (0xff3fa7d6);
    juce::Image shot;
    // The wait is bounded, so an editor that never draws fails the checks below instead of hanging
    // the run. The last picture taken is kept for those checks.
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
    // This point lies left of the banner, so a window filled with the banner's colour alone would
    // not pass.
    EXPECT_EQ (shot.getPixelAt (20, 600), juce::Colour (0xff20262e));
    const auto folder = juce::File (ZARPO_UI_SHOT_DIR);
    folder.getChildFile ("ClapEditor").createDirectory();
    auto file = folder.getChildFile ("ClapEditor").getChildFile ("embedded.png");
    // FileOutputStream appends to an existing file, so an old picture has to go first.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (shot, stream));

    ASSERT_TRUE (gui->set_size (p, 1024, 700));
    ASSERT_TRUE (gui->get_size (p, &w, &h));
    EXPECT_EQ (w, 1024u);
    EXPECT_EQ (h, 700u);
    EXPECT_TRUE (gui->hide (p));
    // Destroyed by hand here, while the parent window still exists; from then on get_size must
    // fail.
    gui->destroy (p);
    EXPECT_FALSE (gui->get_size (p, &w, &h));
    // A new editor can be made after the old one went.
    ASSERT_TRUE (gui->create (p, CLAP_WINDOW_API_X11, false));
    gui->destroy (p);
}

TEST (ClapEditor, TheZarpoEditorEmbedsAt1400By900WithinItsLimits)
{
    ClapModule module (ZARPO_CLAP_FX_MODULE);
    RawHost host;
    RawPlugin plugin (module, host, "com.quillmarsh.zarpo.fx");
    ASSERT_TRUE (plugin.initialised);
    ASSERT_NE (plugin.gui, nullptr);
    const auto* gui = plugin.gui;
    const auto* p = plugin.plugin;
    ASSERT_TRUE (gui->create (p, CLAP_WINDOW_API_X11, false));
    uint32_t w = 0, h = 0;
    ASSERT_TRUE (gui->get_size (p, &w, &h));
    EXPECT_EQ (w, 1400u);
    EXPECT_EQ (h, 900u);
    // Each array is a width and height pair that adjust_size changes in place.
    uint32_t small[] { 10, 10 }, large[] { 9000, 9000 };
    ASSERT_TRUE (gui->adjust_size (p, &small[0], &small[1]));
    ASSERT_TRUE (gui->adjust_size (p, &large[0], &large[1]));
    EXPECT_EQ (small[0], 1024u);
    EXPECT_EQ (small[1], 700u);
    EXPECT_EQ (large[0], 2560u);
    EXPECT_EQ (large[1], 1600u);

    ParentWindow parent (1400, 900);
    ASSERT_NE (parent.display, nullptr);
    const clap_window_t window { CLAP_WINDOW_API_X11, { .x11 = parent.window } };
    ASSERT_TRUE (gui->set_parent (p, &window));
    ASSERT_TRUE (gui->show (p));

    // The parent starts black: wait until the main window content has painted over most of it.
    juce::Image shot;
    // Looks at one pixel in every 25 both ways: 1400 by 900 gives 56 * 36 = 2016 samples, so a
    // share above 0.9 needs at least 1815 that are not black. An empty image has no samples and
    // counts as 0.0, which avoids dividing by zero.
    auto paintedShare = [] (const juce::Image& image)
    {
        int painted = 0, total = 0;
        for (int y = 0; y < image.getHeight(); y += 25)
            for (int x = 0; x < image.getWidth(); x += 25, ++total)
                painted += image.getPixelAt (x, y) != juce::Colours::black ? 1 : 0;
        return total > 0 ? (double) painted / total : 0.0;
    };
    const auto limit = juce::Time::getMillisecondCounter() + 30000;
    while (juce::Time::getMillisecondCounter() < limit)
    {
        shot = parent.grab (1400, 900);
        if (shot.isValid() && paintedShare (shot) > 0.9)
            break;
        juce::Thread::sleep (50);
    }
    ASSERT_TRUE (shot.isValid());
    EXPECT_GT (paintedShare (shot), 0.9);
    const auto folder = juce::File (ZARPO_UI_SHOT_DIR).getChildFile ("ClapEditor");
    folder.createDirectory();
    auto file = folder.getChildFile ("zarpo-fx-embedded.png");
    file.deleteFile();
    juce::FileOutputStream stream (file);
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (shot, stream));
    gui->destroy (p);
}

// Host values on the audio side while the processor changes the same parameters on its own thread
// and the editor is open: the traffic both ways must neither block nor tear (run it under
// ThreadSanitizer to see the threads' hand-overs checked).
TEST (ClapEditor, ParameterTrafficBothWaysWhileTheEditorIsOpen)
{
    auto& module = fixtureModule();
    RawHost host;
    RawPlugin plugin (module, host, "com.quillmarsh.zarpo.wrapper-fixture");
    ASSERT_TRUE (plugin.initialised);
    ASSERT_TRUE (plugin.gui->create (plugin.plugin, CLAP_WINDOW_API_X11, false));
    ParentWindow parent (1400, 900);
    ASSERT_NE (parent.display, nullptr);
    const clap_window_t window { CLAP_WINDOW_API_X11, { .x11 = parent.window } };
    ASSERT_TRUE (plugin.gui->set_parent (plugin.plugin, &window));
    ASSERT_TRUE (plugin.activate (48000.0, 64));

    auto call = module.symbol<WrapperFixtureCallFunction> ("zarpo_wrapper_fixture_call");
    constexpr int rounds = 200;
    // Sends 200 macro values, 0, 0.005 and so on up to 0.995, while the loop below processes
    // blocks on the test's thread.
    std::thread processorSide ([call]
    {
        for (int i = 0; i < rounds; ++i)
            call (wrapperFixtureSetMacro, (float) i / rounds);
    });
    const auto volume = zarpo::clapwrap::stableParameterId ("masterVolume");
    int failures = 0;
    // Counts the values that leave the plug-in during the loop; with those of the final block they
    // must equal the number of macro changes.
    size_t valuesOut = 0;
    for (int i = 0; i < rounds; ++i)
    {
        InputEvents in;
        // The volume climbs from -60 in equal steps: round 100 sends -27 and round 199 sends 5.67,
        // so each block brings a new value.
        in.add (valueEvent (volume, -60.0 + 66.0 * i / rounds));
        OutputEvents out;
        if (plugin.process (64, in, out) != CLAP_PROCESS_CONTINUE)
            ++failures;
        for (size_t e = 0; e < out.events.size(); ++e)
        {
            EXPECT_NE (out.as<clap_event_param_value_t> (e).param_id, volume);   // never an echo
            ++valuesOut;
        }
    }
    // Joined before the last block, so no macro change can come after it. If 180 values left
    // during the loop, the remaining 20 must be in that block.
    processorSide.join();
    EXPECT_EQ (failures, 0);
    // Whatever the last blocks missed leaves with the next one.
    InputEvents none;
    OutputEvents rest;
    plugin.process (64, none, rest);
    EXPECT_EQ (valuesOut + rest.events.size(), (size_t) rounds);
    plugin.gui->destroy (plugin.plugin);
}
} // namespace zarpo::testing::clap
