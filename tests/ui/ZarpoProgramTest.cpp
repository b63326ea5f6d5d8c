// The standalone program itself, started as a user starts it, on the test's display.

#include "core/ZarpoProject.h"
#include "support/HandDrivenProject.h"
#include "support/MessageLoop.h"
#include "support/TempHome.h"
#include "ui/support/X11Windows.h"

#include <gtest/gtest.h>

#include <regex>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

namespace
{
#ifdef ZARPO_PROGRAM
constexpr const char* programPath = ZARPO_PROGRAM;
#else
constexpr const char* programPath = "";
#endif

/** The display the program and the window tools use; empty: the test's own. */
juce::String programDisplay;

/** Runs a command to its end and gives its output; the window tools look at the program's display. */
juce::String outputOf (const juce::StringArray& command)
{
    juce::StringArray line;
    if (programDisplay.isNotEmpty() && (command[0] == "xdotool" || command[0] == "xprop"))
        line.addArray ({ "env", "DISPLAY=" + programDisplay });
    line.addArray (command);
    juce::ChildProcess process;
    if (! process.start (line, juce::ChildProcess::wantStdOut))
        return {};
    return process.readAllProcessOutput();
}

/** The visible windows of this title on the program's display. */
int visibleWindowsNamed (const juce::String& title)
{
    const auto found = outputOf ({ "xdotool", "search", "--onlyvisible", "--name", "^" + title + "$" }).trim();
    return found.isEmpty() ? 0 : juce::StringArray::fromLines (found).size();
}

/** The window's position and size as the window tools see it. */
juce::Rectangle<int> geometryOf (unsigned long window)
{
    const auto lines = juce::StringArray::fromLines (outputOf ({ "xdotool", "getwindowgeometry", "--shell", juce::String ((juce::int64) window) }));
    auto value = [&] (const char* key)
    {
        for (const auto& line : lines)
            if (line.startsWith (juce::String (key) + "="))
                return line.fromFirstOccurrenceOf ("=", false, false).getIntValue();
        return -1;
    };
    return { value ("X"), value ("Y"), value ("WIDTH"), value ("HEIGHT") };
}

/** The program's one window, once it is shown. (The window is made again while it is set up, and
    the one it replaces, never shown, may linger on the display a moment longer.) */
std::optional<unsigned long> findProgramWindow()
{
    // The program's windows carry its application name as their class; windows that other tests
    // of this display show in-process have none, so they are never taken for the program's.
    static const std::regex title ("^Zarpo v1\\.0\\.0 beta 6( - .*)?( \\*)?$");
    juce::StringArray ids;
    for (const auto& id : juce::StringArray::fromLines (outputOf ({ "xdotool", "search", "--onlyvisible", "--class", "^Zarpo$" }).trim()))
        if (id.isNotEmpty() && std::regex_match (outputOf ({ "xdotool", "getwindowname", id }).trim().toStdString(), title))
            ids.add (id);
    if (ids.size() != 1)
        return std::nullopt;
    return (unsigned long) ids[0].getLargeIntValue();
}

/** The program started in a home of the test's, with its arguments as separate words. */
class Program
{
public:
    /** The environment may add settings such as "ZARPO_SCALE=2", or name one to remove (a name
        without "="); a folder starts the program there. */
    Program (const juce::File& homeFolder, const juce::StringArray& arguments, const juce::StringArray& environment = {},
             const juce::File& folder = {})
    {
        juce::StringArray command { "env", "-u", "XDG_CONFIG_HOME", "-u", "ZARPO_SCALE" };
        for (const auto& setting : environment)
            if (! setting.containsChar ('='))
                command.addArray ({ "-u", setting });
        command.add ("HOME=" + homeFolder.getFullPathName());
        if (programDisplay.isNotEmpty())
            command.add ("DISPLAY=" + programDisplay);
        for (const auto& setting : environment)
            if (setting.containsChar ('='))
                command.add (setting);
        if (folder != juce::File())
            command.addArray ({ "sh", "-c", "cd \"$0\" && exec \"$@\"", folder.getFullPathName() });
        command.add (programPath);
        command.addArray (arguments);
        started = process.start (command, 0);
    }

    ~Program()
    {
        if (process.isRunning())
            process.kill();
    }

    bool isRunning() { return process.isRunning(); }
    bool waitForEnd() { return process.waitForProcessToFinish (60000); }
    bool waitForProcessEnd (int limitMs) { return process.waitForProcessToFinish (limitMs); }
    juce::uint32 exitCode() { return process.getExitCode(); }

    bool started = false;

private:
    juce::ChildProcess process;
};

class ProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (juce::String (programPath).isEmpty() || ! juce::File (programPath).existsAsFile())
            GTEST_SKIP() << "this build has no standalone program";
        if (outputOf ({ "sh", "-c", "command -v xdotool" }).isEmpty())
            GTEST_SKIP() << "xdotool is not installed";
        // The tests find the program's window by its title on the display, so test processes run
        // side by side (ctest -j) take turns on one display.
        ASSERT_TRUE (displayTurn.enter());
        ASSERT_FALSE (findProgramWindow().has_value()) << "another program window is open on this display";
        ASSERT_TRUE (zarpo::testing::x11::prepareWindowManagerAtoms());
    }

    juce::InterProcessLock displayTurn { "zarpo-program-test-" + juce::File::createLegalFileName (juce::SystemStats::getEnvironmentVariable ("DISPLAY", "none")) };
    zarpo::testing::TempHome home;

    juce::File logFile() const
    {
        auto logs = home.getAppDataFolder().getChildFile ("Logs").findChildFiles (juce::File::findFiles, false, "zarpo_*.log");
        logs.sort();
        return logs.isEmpty() ? juce::File() : logs.getLast();
    }

    juce::String log() const { return logFile().loadFileAsString(); }

    bool logContains (const juce::String& text) const { return log().contains (text); }

    /** A saved project with one Mixer, written by the program's own code. */
    juce::File writeProject (const juce::String& name)
    {
        zarpo::engine::Engine engine ("Zarpo", {}, std::make_unique<zarpo::testing::HeadlessBehaviour>());
        zarpo::ZarpoProject project (engine, zarpo::testing::handDrivenClock());
        const auto file = home.getFolder().getChildFile (name);
        EXPECT_TRUE (project.saveToFile (file));
        return file;
    }

    unsigned long waitForWindow (Program& program)
    {
        EXPECT_TRUE (zarpo::testing::pumpUntil ([&] { return logContains ("Main window created") || ! program.isRunning(); }, 60000));
        std::optional<unsigned long> window;
        EXPECT_TRUE (zarpo::testing::pumpUntil ([&] { return (window = findProgramWindow()).has_value() || ! program.isRunning(); }, 60000));
        EXPECT_TRUE (window.has_value());
        return window.value_or (0);
    }

    /** Closes the window as its close button does. The request is repeated until the program has
        ended: one that reaches the program while it still sets up its window may be dropped. */
    void closeAndWait (Program& program, unsigned long window)
    {
        ASSERT_TRUE (zarpo::testing::pumpUntil ([&]
        {
            zarpo::testing::x11::requestClose (window, programDisplay.isEmpty() ? nullptr : programDisplay.toRawUTF8());
            return program.waitForProcessEnd (500);
        }, 60000)) << log();
        EXPECT_EQ (program.exitCode(), 0u);
        EXPECT_TRUE (logContains ("Shutdown complete")) << log();
    }
};
} // namespace

TEST_F (ProgramTest, TheCommandLineOpensOnlyAnExistingProjectFile)
{
    const auto project = writeProject ("song.zpi");
    const auto other = home.getFolder().getChildFile ("song.txt");
    ASSERT_TRUE (project.copyFileTo (other));
    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        bool opens;
    };
    const Case cases[] = {
        { "quoted path and a blank", { "\"" + project.getFullPathName() + "\" " }, true },
        { "plain path", { project.getFullPathName() }, true },
        { "an option", { "-v" }, false },
        { "a missing file", { home.getFolder().getChildFile ("gone.zpi").getFullPathName() }, false },
        { "another extension", { other.getFullPathName() }, false },
        { "nothing", {}, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        home.getAppDataFolder().getChildFile ("Logs").deleteRecursively();
        Program program (home.getFolder(), c.arguments);
        ASSERT_TRUE (program.started);
        const auto window = waitForWindow (program);
        ASSERT_NE (window, 0u);
        closeAndWait (program, window);
        EXPECT_EQ (logContains ("Loaded project: " + project.getFullPathName()), c.opens);
        EXPECT_FALSE (logContains ("Failed to load"));
    }
}

TEST_F (ProgramTest, AStartAndQuitLogTheirStepsInOrder)
{
    Program program (home.getFolder(), {});
    const auto window = waitForWindow (program);
    ASSERT_NE (window, 0u);

    // The first window is centred on the display.
    const auto screen = juce::StringArray::fromTokens (outputOf ({ "xdotool", "getdisplaygeometry" }).trim(), " ", "");
    ASSERT_EQ (screen.size(), 2);
    const auto geometry = juce::StringArray::fromLines (outputOf ({ "xdotool", "getwindowgeometry", "--shell", juce::String ((juce::int64) window) }));
    auto value = [&] (const char* key)
    {
        for (const auto& line : geometry)
            if (line.startsWith (juce::String (key) + "="))
                return line.fromFirstOccurrenceOf ("=", false, false).getIntValue();
        return -1;
    };
    // Nine tenths of the display (Xvfb has no panels, so the user area is all of it), but never
    // below the window's minimum.
    const int width = juce::jmax (1400, screen[0].getIntValue() * 9 / 10);
    const int height = juce::jmax (900, screen[1].getIntValue() * 9 / 10);
    EXPECT_EQ (value ("WIDTH"), width);
    EXPECT_EQ (value ("HEIGHT"), height);
    EXPECT_EQ (value ("X"), screen[0].getIntValue() / 2 - width / 2);
    EXPECT_EQ (value ("Y"), screen[1].getIntValue() / 2 - height / 2);

    closeAndWait (program, window);
    const auto text = log();
    int at = 0;
    for (const char* line : { "Initializing Zarpo application", "Look and feel initialized", "Creating main window",
                              "Available audio device type: ", "Installed plugin scanner (VST3/AU/CLAP/LV2 out-of-process)",
                              "REX SDK not available  -  .rex/.rx2 files will not be loadable", "MainComponent created",
                              "Main window created", "Shutting down Zarpo", "Shutdown complete" })
    {
        SCOPED_TRACE (line);
        const int next = text.indexOf (at, line);
        EXPECT_GE (next, 0);
        if (next >= 0)
            at = next;
    }
}

TEST_F (ProgramTest, AScanMarkerWithoutCoordinatorStartsTheProgram)
{
    Program program (home.getFolder(), { "PluginScan" });
    const auto window = waitForWindow (program);
    ASSERT_NE (window, 0u);
    EXPECT_TRUE (logContains ("Initializing Zarpo application"));
    closeAndWait (program, window);
}

TEST_F (ProgramTest, ASecondLaunchHandsItsFileToTheRunningProgramAndBringsItForward)
{
    const auto project = writeProject ("live set.zpi");
    Program first (home.getFolder(), {});
    const auto window = waitForWindow (first);
    ASSERT_NE (window, 0u);
    zarpo::testing::x11::ActivationWatcher activations;

    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        bool opens;
    };
    const Case cases[] = {
        { "a project file, its path holding a blank", { project.getFullPathName() }, true },
        { "no arguments", {}, false },
        { "an option", { "-v" }, false },
    };
    int expectedActivations = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int opensBefore = log().indexOf ("Opening project from command line") >= 0 ? 1 : 0;

        Program second (home.getFolder(), c.arguments);
        ASSERT_TRUE (second.waitForEnd());
        EXPECT_EQ (second.exitCode(), 0u);
        ++expectedActivations;
        ASSERT_TRUE (zarpo::testing::pumpUntil ([&] { return activations.requestsFor (window) >= expectedActivations; }));
        if (c.opens)
        {
            ASSERT_TRUE (zarpo::testing::pumpUntil ([&] { return logContains ("Loaded project: " + project.getFullPathName()); }));
            EXPECT_TRUE (logContains ("Opening project from command line: " + project.getFullPathName()));
        }
        else
        {
            EXPECT_EQ (log().indexOf ("Opening project from command line") >= 0 ? 1 : 0, opensBefore);
        }
        EXPECT_TRUE (first.isRunning());
        ASSERT_EQ (findProgramWindow(), std::optional<unsigned long> (window));   // still the one window
    }
    closeAndWait (first, window);
}

TEST_F (ProgramTest, DamagedSettingsAndPathsThatAreNotProjectFilesNeitherHangNorStopTheProgram)
{
    const auto settings = home.getAppDataFolder();
    ASSERT_TRUE (settings.createDirectory().wasOk());
    const auto preferences = settings.getChildFile ("preferences.xml");
    const auto fifo = home.getFolder().getChildFile ("pipe.zpi");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto zero = home.getFolder().getChildFile ("zero.zpi");
    ASSERT_EQ (::symlink ("/dev/zero", zero.getFullPathName().toRawUTF8()), 0);
    const auto deep = home.getFolder().getChildFile ("deep.zpi");
    {
        juce::MemoryOutputStream out;
        out << "<ZarpoProject schemaVersion=\"1\">";
        for (int i = 0; i < 100000; ++i)
            out << "<a>";
        for (int i = 0; i < 100000; ++i)
            out << "</a>";
        out << "</ZarpoProject>";
        ASSERT_TRUE (deep.replaceWithData (out.getData(), out.getDataSize()));
    }

    const auto presets = home.getFolder().getChildFile ("Documents").getChildFile ("Zarpo").getChildFile ("Presets");
    std::string deepPreset = "<ZarpoPreset>";
    for (int i = 0; i < 100000; ++i)
        deepPreset += "<a>";

    struct Case
    {
        const char* name;
        const char* preferencesText;   // planted in the settings folder; null: none
        juce::File launch;              // on the command line; none: nothing
        std::string presetText = {};    // planted as a preset in the library; empty: none
    };
    const Case cases[] = {
        { "preferences with a processing instruction", "<e><?" "?>r", {} },
        { "a FIFO on the command line", nullptr, fifo },
        { "a link to /dev/zero on the command line", nullptr, zero },
        { "a 100,000-deep project on the command line", nullptr, deep },
        { "a preset with a processing instruction", nullptr, {}, "<e><?" "?>r" },
        { "a 100,000-deep preset", nullptr, {}, deepPreset },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        home.getAppDataFolder().getChildFile ("Logs").deleteRecursively();
        settings.getChildFile ("preferences.damaged.xml").deleteFile();
        preferences.deleteFile();
        if (c.preferencesText != nullptr)
        {
            ASSERT_TRUE (preferences.replaceWithText (c.preferencesText));
        }
        presets.deleteRecursively();
        const auto planted = presets.getChildFile ("Damaged").getChildFile ("damaged.zpp");
        if (! c.presetText.empty())
        {
            ASSERT_TRUE (planted.getParentDirectory().createDirectory().wasOk());
            ASSERT_TRUE (planted.replaceWithData (c.presetText.data(), c.presetText.size()));
        }

        Program program (home.getFolder(), c.launch != juce::File() ? juce::StringArray { c.launch.getFullPathName() } : juce::StringArray());
        ASSERT_TRUE (program.started);
        const auto window = waitForWindow (program);
        ASSERT_NE (window, 0u) << log();
        EXPECT_TRUE (program.isRunning()) << log();
        if (c.preferencesText != nullptr)
        {
            EXPECT_TRUE (settings.getChildFile ("preferences.damaged.xml").existsAsFile());
            EXPECT_TRUE (logContains ("Damaged preferences file")) << log();
        }
        if (! c.presetText.empty())
        {
            EXPECT_TRUE (logContains ("PresetManager: skipped " + planted.getFullPathName())) << log();
        }
        if (c.launch != juce::File())
        {
            ASSERT_TRUE (zarpo::testing::pumpUntil ([&] { return logContains ("Failed to load project: " + c.launch.getFullPathName())
                                                                  || ! program.isRunning(); }, 60000));
            EXPECT_TRUE (program.isRunning()) << log();
        }
        // The window still answers: it paints and ends when asked.
        closeAndWait (program, window);
    }
}

namespace
{
/** A display of the test's own (Xvfb) with the openbox window manager on it, which decorates
    windows as a desktop does; the program tests' displays have no window manager. */
class DecoratedDisplay
{
public:
    DecoratedDisplay()
    {
        if (outputOf ({ "sh", "-c", "command -v Xvfb && command -v openbox" }).trim().isEmpty())
            return;
        const auto numberFile = number.getFile();
        if (! server.start ({ "sh", "-c", "exec Xvfb -displayfd 3 -nolisten tcp -screen 0 1600x1000x24 3>\"$0\"", numberFile.getFullPathName() }, 0))
            return;
        if (! zarpo::testing::pumpUntil ([&] { return numberFile.loadFileAsString().trim().isNotEmpty(); }, 30000))
            return;
        name = ":" + numberFile.loadFileAsString().trim();
        if (! windowManager.start ({ "env", "DISPLAY=" + name, "openbox" }, 0))
            return;
        // Ready once the window manager announces itself on the root window.
        const auto announced = [&]
        {
            return outputOf ({ "env", "DISPLAY=" + name, "xprop", "-root", "_NET_SUPPORTING_WM_CHECK" }).contains ("window id");
        };
        ready = zarpo::testing::pumpUntil (announced, 30000);
    }

    ~DecoratedDisplay()
    {
        programDisplay = {};
        windowManager.kill();
        server.kill();
    }

    bool ready = false;
    juce::String name;

private:
    juce::TemporaryFile number;   // where the server writes its display number
    juce::ChildProcess server, windowManager;
};

juce::String preferencesWith (const juce::String& attributes)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZarpoPreferences welcomeShown=\"1\" " + attributes + "/>\n";
}
} // namespace

TEST_F (ProgramTest, EverySavedAndEveryForcedUIScaleShowsTheWholeInterfaceInALargeWindow)
{
    const auto preferences = home.getAppDataFolder().getChildFile ("preferences.xml");
    ASSERT_TRUE (home.getAppDataFolder().createDirectory().wasOk());
    struct Case
    {
        juce::String name;
        juce::String saved;       // uiScaleFactor in the preferences; empty: no preferences
        juce::String forced;      // ZARPO_SCALE; empty: not set
        double applied;
    };
    std::vector<Case> cases;
    for (const char* scale : { "0.5", "1", "1.5", "2", "3" })
        cases.push_back ({ juce::String ("saved ") + scale, scale, {}, juce::String (scale).getDoubleValue() });
    for (const char* scale : { "0.75", "1.25", "1.5", "2", "3" })
        cases.push_back ({ juce::String ("ZARPO_SCALE ") + scale, {}, scale, juce::String (scale).getDoubleValue() });
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name.toStdString());
        home.getAppDataFolder().getChildFile ("Logs").deleteRecursively();
        preferences.deleteFile();
        if (c.saved.isNotEmpty())
        {
            ASSERT_TRUE (preferences.replaceWithText (preferencesWith ("uiScaleFactor=\"" + c.saved + "\" uiScaleUserSet=\"1\"")));
        }
        // Each start twice: the first one saves what the second one reads.
        for (int start = 0; start < 2; ++start)
        {
            SCOPED_TRACE (start);
            home.getAppDataFolder().getChildFile ("Logs").deleteRecursively();
            Program program (home.getFolder(), {}, c.forced.isNotEmpty() ? juce::StringArray { "ZARPO_SCALE=" + c.forced } : juce::StringArray());
            const auto window = waitForWindow (program);
            ASSERT_NE (window, 0u) << log();
            ASSERT_TRUE (zarpo::testing::pumpUntil ([&] { return logContains ("Window shown: "); }, 60000)) << log();
            const auto geometry = geometryOf (window);
            EXPECT_GE (geometry.getWidth(), 800);
            EXPECT_GE (geometry.getHeight(), 500);

            // "Window shown: 1728x972 at 96,54, interface 1728x972 at UI scale 1.50"
            const std::regex shown ("Window shown: (\\d+)x(\\d+) at -?\\d+,-?\\d+, interface (\\d+)x(\\d+) at UI scale ([0-9.]+)");
            std::smatch m;
            const auto text = log().toStdString();
            ASSERT_TRUE (std::regex_search (text, m, shown)) << text;
            EXPECT_EQ (std::stoi (m[1]), geometry.getWidth());
            EXPECT_EQ (std::stoi (m[2]), geometry.getHeight());
            // The scaled interface fills the window, short of a pixel per scale step at most.
            EXPECT_NEAR (std::stoi (m[3]), geometry.getWidth(), 3);
            EXPECT_NEAR (std::stoi (m[4]), geometry.getHeight(), 3);
            EXPECT_NEAR (std::stod (m[5]), c.applied, 0.005);
            closeAndWait (program, window);
        }
    }
}

TEST_F (ProgramTest, TheWindowOpensWhereItClosedWithAndWithoutAWindowManager)
{
    std::unique_ptr<DecoratedDisplay> decorated;
    for (const bool withWindowManager : { false, true })
    {
        SCOPED_TRACE (withWindowManager ? "openbox" : "no window manager");
        if (withWindowManager)
        {
            decorated = std::make_unique<DecoratedDisplay>();
            if (! decorated->ready)
            {
                ADD_FAILURE() << "no display with a window manager (Xvfb and openbox are needed)";
                return;
            }
            programDisplay = decorated->name;
        }
        home.getAppDataFolder().getChildFile ("preferences.xml").deleteFile();
        ASSERT_TRUE (home.getAppDataFolder().createDirectory().wasOk());
        ASSERT_TRUE (home.getAppDataFolder().getChildFile ("preferences.xml").replaceWithText (preferencesWith ({})));

        // The first start moves its window; each later one must find it there.
        juce::Rectangle<int> where;
        for (int start = 0; start < 4; ++start)
        {
            SCOPED_TRACE (start);
            home.getAppDataFolder().getChildFile ("Logs").deleteRecursively();
            // With the OpenGL context on the decorated display (this process turns it off for the
            // programs it starts): attaching it must not move the window or change its size.
            Program program (home.getFolder(), {}, withWindowManager ? juce::StringArray { "ZARPO_NO_OPENGL" } : juce::StringArray());
            const auto window = waitForWindow (program);
            ASSERT_NE (window, 0u) << log();
            if (withWindowManager)
            {
                EXPECT_TRUE (zarpo::testing::pumpUntil ([&] { return logContains ("OpenGL context attached to main window"); }, 60000)) << log();
            }
            if (start == 0)
            {
                // Moved once the window has the size the program gave it.
                ASSERT_TRUE (zarpo::testing::pumpUntil ([&] { return logContains ("Window shown: "); }, 60000)) << log();
                const std::regex shown ("Window shown: (\\d+)x(\\d+) ");
                std::smatch m;
                const auto text = log().toStdString();
                ASSERT_TRUE (std::regex_search (text, m, shown));
                const juce::Point<int> size (std::stoi (m[1]), std::stoi (m[2]));
                const auto sized = [&] { const auto g = geometryOf (window); return juce::Point<int> (g.getWidth(), g.getHeight()) == size; };
                ASSERT_TRUE (zarpo::testing::pumpUntil (sized, 30000)) << geometryOf (window).toString();
                outputOf ({ "xdotool", "windowmove", "--sync", juce::String ((juce::int64) window), "60", "40" });
                ASSERT_TRUE (zarpo::testing::pumpUntil (sized, 30000)) << geometryOf (window).toString();
                where = geometryOf (window);
            }
            else
            {
                ASSERT_TRUE (zarpo::testing::pumpUntil ([&] { return logContains ("Window placed at "); }, 60000)) << log();
                const auto near = [&] (juce::Rectangle<int> g)
                {
                    return std::abs (g.getX() - where.getX()) <= 2 && std::abs (g.getY() - where.getY()) <= 2
                           && g.getWidth() == where.getWidth() && g.getHeight() == where.getHeight();
                };
                ASSERT_TRUE (zarpo::testing::pumpUntil ([&] { return near (geometryOf (window)); }, 30000))
                    << "now " << geometryOf (window).toString() << ", closed at " << where.toString();
            }
            closeAndWait (program, window);
        }
    }
}

TEST_F (ProgramTest, ALaunchAMomentAfterTheFirstAndALaunchWithARelativePathHandTheirFileOver)
{
    const auto project = writeProject ("second.zpi");
    const auto elsewhere = home.getFolder().getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory().wasOk());
    const auto relative = elsewhere.getChildFile ("relative.zpi");
    ASSERT_TRUE (project.copyFileTo (relative));

    Program first (home.getFolder(), {});
    ASSERT_TRUE (first.started);
    // A moment later, while the first one is still starting up.
    juce::Thread::sleep (150);
    Program second (home.getFolder(), { project.getFullPathName() });
    ASSERT_TRUE (second.waitForEnd()) << "the second launch handed over and ended";
    EXPECT_EQ (second.exitCode(), 0u);
    const auto window = waitForWindow (first);
    ASSERT_NE (window, 0u) << log();
    ASSERT_TRUE (zarpo::testing::pumpUntil ([&] { return logContains ("Loaded project: " + project.getFullPathName()); }, 60000)) << log();
    // The handed-over project took the Welcome's place, now and later.
    EXPECT_TRUE (zarpo::testing::pumpUntil ([&] { return visibleWindowsNamed ("Welcome") == 0; }, 30000));

    // Started in another folder than the running program's, with the file's name alone.
    Program third (home.getFolder(), { "relative.zpi" }, {}, elsewhere);
    ASSERT_TRUE (third.waitForEnd());
    EXPECT_EQ (third.exitCode(), 0u);
    ASSERT_TRUE (zarpo::testing::pumpUntil ([&] { return logContains ("Loaded project: " + relative.getFullPathName()); }, 60000)) << log();
    EXPECT_EQ (visibleWindowsNamed ("Welcome"), 0);
    ASSERT_EQ (findProgramWindow(), std::optional<unsigned long> (window));
    closeAndWait (first, window);
}

TEST_F (ProgramTest, AtStartUpTheRecoveryOfferIsAloneOnScreenUntilAnswered)
{
    const auto recovery = home.getAppDataFolder().getChildFile ("recovery").getChildFile ("untitled.zpi.recovery");
    ASSERT_TRUE (recovery.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (writeProject ("crashed.zpi").moveFileTo (recovery));
    zarpo::testing::x11::ActivationWatcher activations;

    Program program (home.getFolder(), {});
    const auto window = waitForWindow (program);
    ASSERT_NE (window, 0u) << log();
    ASSERT_TRUE (zarpo::testing::pumpUntil ([&] { return visibleWindowsNamed ("Recover Unsaved Work") == 1; }, 60000)) << log();
    // A launch without a file is answered after everything the start-up posted, the Welcome included.
    Program nudge (home.getFolder(), {});
    ASSERT_TRUE (nudge.waitForEnd());
    ASSERT_TRUE (zarpo::testing::pumpUntil ([&] { return activations.requestsFor (window) >= 1; }));
    EXPECT_EQ (visibleWindowsNamed ("Welcome"), 0) << "only the recovery offer is on screen";

    // "Discard" is the offer's last button, which Escape presses.
    const auto offer = outputOf ({ "xdotool", "search", "--onlyvisible", "--name", "^Recover Unsaved Work$" }).trim();
    // Sent again until the offer goes: a key that reaches it before it takes keys may be dropped.
    ASSERT_TRUE (zarpo::testing::pumpUntil ([&]
    {
        outputOf ({ "xdotool", "key", "--window", offer, "Escape" });
        return zarpo::testing::pumpUntil ([&] { return visibleWindowsNamed ("Recover Unsaved Work") == 0; }, 1000);
    }, 60000));
    EXPECT_TRUE (zarpo::testing::pumpUntil ([&] { return visibleWindowsNamed ("Welcome") == 1; }, 30000)) << "then the Welcome";
    closeAndWait (program, window);
}

TEST_F (ProgramTest, F1ShowsTheManualViewer)
{
    ASSERT_TRUE (home.getAppDataFolder().createDirectory().wasOk());
    ASSERT_TRUE (home.getAppDataFolder().getChildFile ("preferences.xml").replaceWithText (preferencesWith ({})));
    Program program (home.getFolder(), {});
    const auto window = waitForWindow (program);
    ASSERT_NE (window, 0u) << log();
    ASSERT_TRUE (zarpo::testing::pumpUntil ([&] { return logContains ("Window shown: "); }, 60000)) << log();
    // The key is sent again until the viewer is up: one that reaches the window before it takes
    // keys may be dropped.
    EXPECT_TRUE (zarpo::testing::pumpUntil ([&]
    {
        outputOf ({ "xdotool", "key", "--window", juce::String ((juce::int64) window), "F1" });
        return zarpo::testing::pumpUntil ([&] { return visibleWindowsNamed ("Zarpo Documentation") == 1; }, 1000);
    }, 60000));
    closeAndWait (program, window);
}

TEST_F (ProgramTest, AutoplayStartsTheTransportOnlyOnceAProjectFromTheCommandLineHasLoaded)
{
    const auto project = writeProject ("autoplay.zpi");
    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        const char* autoplay;   // a setting, or a name the program's environment goes without
        bool plays;
    };
    const Case cases[] = {
        { "the variable and a project", { project.getFullPathName() }, "ZARPO_AUTOPLAY=1", true },
        { "the variable without a project", {}, "ZARPO_AUTOPLAY=1", false },
        { "a project without the variable", { project.getFullPathName() }, "ZARPO_AUTOPLAY", false },
    };
    // Where the transport's start is logged, as the first line of its own: -1 when it never started.
    auto playLogged = [&]
    {
        static const std::regex play ("\\] Play( \\(count-in\\))?$");
        const auto text = log();
        int at = 0;
        for (const auto& line : juce::StringArray::fromLines (text))
        {
            if (std::regex_search (line.toStdString(), play))
                return at;
            at += line.length() + 1;
        }
        return -1;
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        home.getAppDataFolder().getChildFile ("Logs").deleteRecursively();
        Program program (home.getFolder(), c.arguments, { c.autoplay });
        ASSERT_TRUE (program.started);
        const auto window = waitForWindow (program);
        ASSERT_NE (window, 0u) << log();
        // The start is posted after the load, before the line that reports the window shown.
        ASSERT_TRUE (zarpo::testing::pumpUntil ([&] { return logContains ("Window shown: "); }, 60000)) << log();
        if (c.plays)
        {
            ASSERT_TRUE (zarpo::testing::pumpUntil ([&] { return playLogged() >= 0; }, 60000)) << log();
            const auto loaded = log().indexOf ("Loaded project: " + project.getFullPathName());
            ASSERT_GE (loaded, 0) << log();
            EXPECT_GT (playLogged(), loaded) << "the transport starts after the project has loaded";
        }
        closeAndWait (program, window);
        EXPECT_EQ (playLogged() >= 0, c.plays) << log();
    }
}
