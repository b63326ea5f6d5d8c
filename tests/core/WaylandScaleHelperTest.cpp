/*
 * Checks how the Wayland scale probe turns environment variables, files and command outputs into a
 * scale, a Wayland flag, log lines and PipeWire settings. Most tests fill a FakeEnvironment, run
 * the probe through its callbacks, then compare the result and what the fake recorded. Two tests
 * go elsewhere: one runs real shell commands through the system environment, and one checks the
 * static accessors. Those accessors read process-wide state that earlyInit fills, so their
 * defaults can be checked only before any call to it.
 */
#include "core/WaylandScaleHelper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <vector>

using zarpo::WaylandScaleHelper;

namespace
{
/** An environment of variables, files and command outputs the probe sees instead of the real ones. */
struct FakeEnvironment
{
    // A name missing from the map reads as unset, while a name with an empty value reads as set.
    // The probe treats the two differently, so a test has to choose between them. Values the probe
    // sets land here too, and tests read them back afterwards.
    std::map<juce::String, juce::String> variables;
    std::vector<juce::String> files;
    std::map<juce::String, WaylandScaleHelper::CommandResult> commands;   // missing: started, no output, status 1
    std::vector<juce::String> commandsRun;
    std::vector<juce::String> lines;

    // Builds the callbacks around this object's own containers. They capture `this`, so the fake
    // must stay alive and in place for as long as the returned environment is used.
    WaylandScaleHelper::Environment view()
    {
        WaylandScaleHelper::Environment env;
        env.get = [this] (const juce::String& name) -> std::optional<juce::String>
        {
            const auto it = variables.find (name);
            return it != variables.end() ? std::optional<juce::String> (it->second) : std::nullopt;
        };
        env.set = [this] (const juce::String& name, const juce::String& value) { variables[name] = value; };
        env.fileExists = [this] (const juce::String& path) { return std::find (files.begin(), files.end(), path) != files.end(); };
        env.run = [this] (const juce::String& command)
        {
            commandsRun.push_back (command);
            const auto it = commands.find (command);
            return it != commands.end() ? it->second : WaylandScaleHelper::CommandResult { true, {}, 1 };
        };
        env.log = [this] (const juce::String& line) { lines.push_back (line); };
        return env;
    }

    WaylandScaleHelper::Result probe() { return WaylandScaleHelper::probe (view()); }

    // Makes one width command succeed with the given first line. The index is a position in
    // widthCommands(), which is also the order the probe tries them in, so a lower index answers
    // first.
    void widthFrom (int commandIndex, const juce::String& output)
    {
        commands[WaylandScaleHelper::widthCommands()[commandIndex]] = { true, output, 0 };
    }

    bool logged (const juce::String& line) const { return std::find (lines.begin(), lines.end(), line) != lines.end(); }

    // Counts only commands that are in widthCommands(). The pgrep call of the PipeWire check goes
    // through the same runner and must not be mistaken for a screen probe.
    int widthProbesRun() const
    {
        int n = 0;
        for (const auto& c : commandsRun)
            n += WaylandScaleHelper::widthCommands().contains (c) ? 1 : 0;
        return n;
    }
};
} // namespace

TEST (WaylandScaleHelper, UserScaleIsReadAndBoundedWithoutProbingTheScreen)
{
    struct Case
    {
        const char* value;
        float scale;
        const char* line;
    };
    // A number outside 0.5 to 4 falls back to 1.0 and is not clamped to the nearer bound: "5"
    // gives 1.0, not 4.0. Both bounds themselves are accepted. Text that is not a number also
    // gives 1.0, yet still counts as a user scale and so still keeps the screen from being probed.
    const Case cases[] = {
        { "", 1.0f, "ScaleHelper: ZARPO_SCALE=1.0" },   { "3", 3.0f, "ScaleHelper: ZARPO_SCALE=3.0" },
        { "0.4", 1.0f, "ScaleHelper: ZARPO_SCALE=1.0" }, { "5", 1.0f, "ScaleHelper: ZARPO_SCALE=1.0" },
        { "abc", 1.0f, "ScaleHelper: ZARPO_SCALE=1.0" }, { "1.5", 1.5f, "ScaleHelper: ZARPO_SCALE=1.5" },
        { "0.5", 0.5f, "ScaleHelper: ZARPO_SCALE=0.5" }, { "4", 4.0f, "ScaleHelper: ZARPO_SCALE=4.0" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        FakeEnvironment env;
        env.variables["ZARPO_SCALE"] = c.value;
        env.variables["SWAYSOCK"] = "/run/sway.sock";   // would start the screen probes without the user scale
        env.widthFrom (0, "3840");
        const auto result = env.probe();
        EXPECT_TRUE (result.userScale);
        EXPECT_FLOAT_EQ (result.scale, c.scale);
        EXPECT_TRUE (env.logged ("ScaleHelper: ZARPO_SCALE override detected"));
        EXPECT_TRUE (env.logged (c.line));
        EXPECT_EQ (env.widthProbesRun(), 0);
    }
}

TEST (WaylandScaleHelper, ScreenWidthGivesTheScaleHint)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, juce::String>> outputs;   // command index, first line
        float scale;
        int probesRun;
        juce::String line;   // empty: no scale line
    };
    // Widths from 3200 up give 2.0, from 2400 to 3199 give 1.5, and smaller ones give 1.0 without
    // a log line. The first positive width ends the search even when it is small: after 2399 the
    // second command, which would say 3840, is not run. An empty or zero answer moves on to the
    // next command, so the third one answering means three runs.
    const Case cases[] = {
        { "3840", { { 0, "3840" } }, 2.0f, 1, "ScaleHelper: wlroots HiDPI screen (3840 px) -> scale hint 2.0" },
        { "3200", { { 0, "3200" } }, 2.0f, 1, "ScaleHelper: wlroots HiDPI screen (3200 px) -> scale hint 2.0" },
        { "3199", { { 0, "3199" } }, 1.5f, 1, "ScaleHelper: wlroots HiDPI screen (3199 px) -> scale hint 1.5" },
        { "2560", { { 0, "2560" } }, 1.5f, 1, "ScaleHelper: wlroots HiDPI screen (2560 px) -> scale hint 1.5" },
        { "2400", { { 0, "2400" } }, 1.5f, 1, "ScaleHelper: wlroots HiDPI screen (2400 px) -> scale hint 1.5" },
        { "2399 stops the probing", { { 0, "2399" }, { 1, "3840" } }, 1.0f, 1, {} },
        { "no width anywhere", {}, 1.0f, 4, {} },
        { "a later command answers", { { 0, "" }, { 1, "0" }, { 2, " 2560x1440 pixels" } }, 1.5f, 3,
          "ScaleHelper: wlroots HiDPI screen (2560 px) -> scale hint 1.5" },
        { "the kernel's mode file answers", { { 3, "3840x2160" } }, 2.0f, 4,
          "ScaleHelper: wlroots HiDPI screen (3840 px) -> scale hint 2.0" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeEnvironment env;
        // One of the variables that start the width commands; without it the probe would run none
        // of them and each case would end at 1.0.
        env.variables["HYPRLAND_INSTANCE_SIGNATURE"] = "abc";
        for (const auto& [index, output] : c.outputs)
            env.widthFrom (index, output);
        const auto result = env.probe();
        EXPECT_FALSE (result.userScale);
        EXPECT_FLOAT_EQ (result.scale, c.scale);
        EXPECT_EQ (env.widthProbesRun(), c.probesRun);
        const bool anyScaleLine = std::any_of (env.lines.begin(), env.lines.end(),
                                               [] (const juce::String& l) { return l.contains ("HiDPI"); });
        // Checks for any HiDPI line, not just the expected one, so a wrong line logged at scale
        // 1.0 is caught as well.
        EXPECT_EQ (anyScaleLine, c.line.isNotEmpty());
        if (c.line.isNotEmpty())
            EXPECT_TRUE (env.logged (c.line));
    }
}

TEST (WaylandScaleHelper, WaylandNeedsANonEmptyVariableButEmptyOnesStillStartTheProbes)
{
    struct Case
    {
        const char* name;
        std::map<juce::String, juce::String> variables;
        bool wayland;
        bool probes;
    };
    // Detecting Wayland and probing the screen are separate decisions. The session type and the
    // display name can prove Wayland but start no width command, while the Hyprland and Sway
    // variables start them by merely being present.
    const Case cases[] = {
        { "session type", { { "XDG_SESSION_TYPE", "wayland" } }, true, false },
        { "session type x11", { { "XDG_SESSION_TYPE", "x11" } }, false, false },
        { "display", { { "WAYLAND_DISPLAY", "wayland-0" } }, true, false },
        { "empty display", { { "WAYLAND_DISPLAY", "" } }, false, false },
        { "hyprland", { { "HYPRLAND_INSTANCE_SIGNATURE", "x" } }, true, true },
        { "empty SWAYSOCK", { { "SWAYSOCK", "" } }, false, true },
        { "SWAYSOCK", { { "SWAYSOCK", "/run/sway" } }, true, true },
        { "nothing", {}, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeEnvironment env;
        env.variables = c.variables;
        const auto result = env.probe();
        EXPECT_EQ (result.wayland, c.wayland);
        EXPECT_EQ (env.logged ("ScaleHelper: Wayland compositor detected"), c.wayland);
        EXPECT_EQ (env.widthProbesRun() > 0, c.probes);
    }
}

TEST (WaylandScaleHelper, RunningPipeWireIsHiddenUntilTheEngineStarts)
{
    const juce::String hidden = "ScaleHelper: PipeWire detected  -  ALSA shim disabled for safe startup";
    struct Case
    {
        const char* name;
        std::map<juce::String, juce::String> variables;
        bool socketExists;
        int pgrepStatus;
        bool hides;
        bool pgrepRuns;
    };
    // With a runtime folder the socket alone decides, and pgrep is not run even if it would find a
    // process. Without one, pgrep decides, and status 0 means a process was found. Setting
    // ZARPO_USE_PIPEWIRE_ALSA to either value tested here switches off both checks.
    const Case cases[] = {
        { "runtime folder without the socket, even with a PipeWire process", { { "XDG_RUNTIME_DIR", "/run/user/7" } }, false, 0, false, false },
        { "runtime folder with the socket", { { "XDG_RUNTIME_DIR", "/run/user/7" } }, true, 1, true, false },
        { "no runtime folder, process found", {}, false, 0, true, true },
        { "no runtime folder, no process", {}, false, 1, false, true },
        { "opted out with 0", { { "XDG_RUNTIME_DIR", "/run/user/7" }, { "ZARPO_USE_PIPEWIRE_ALSA", "0" } }, true, 0, false, false },
        { "opted out with an empty value", { { "ZARPO_USE_PIPEWIRE_ALSA", "" } }, false, 0, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeEnvironment env;
        env.variables = c.variables;
        // Both variables start with recognisable values, so the checks below can tell an
        // overwritten remote from an untouched one and see where the real folder was copied.
        env.variables["PIPEWIRE_RUNTIME_DIR"] = "/run/pw-real";
        env.variables["PIPEWIRE_REMOTE"] = "pipewire-custom";
        if (c.socketExists)
            env.files.push_back ("/run/user/7/pipewire-0");
        env.commands["pgrep -x pipewire > /dev/null 2>&1"] = { true, {}, c.pgrepStatus };
        env.probe();
        const bool pgrepRan = std::find (env.commandsRun.begin(), env.commandsRun.end(), "pgrep -x pipewire > /dev/null 2>&1")
                              != env.commandsRun.end();
        EXPECT_EQ (pgrepRan, c.pgrepRuns);
        EXPECT_EQ (env.logged (hidden), c.hides);
        if (c.hides)
        {
            EXPECT_EQ (env.variables["PIPEWIRE_REMOTE"], "/dev/null/nonexistent");
            EXPECT_EQ (env.variables["ZARPO_REAL_PIPEWIRE_DIR"], "/run/pw-real");
        }
        else
        {
            EXPECT_EQ (env.variables["PIPEWIRE_REMOTE"], "pipewire-custom");
            // Looks the name up with count, because operator[] on the map would insert the missing
            // entry and hide the difference between unset and empty.
            EXPECT_EQ (env.variables.count ("ZARPO_REAL_PIPEWIRE_DIR"), 0u);
        }
    }
}

// PipeWire is hidden here just as above, but PIPEWIRE_RUNTIME_DIR was never set. The probe must
// then leave the copy absent and not store an empty folder name in it.
TEST (WaylandScaleHelper, NoRealFolderLeavesTheCopyUnset)
{
    FakeEnvironment env;
    env.variables["XDG_RUNTIME_DIR"] = "/run/user/7";
    env.files.push_back ("/run/user/7/pipewire-0");
    env.probe();
    EXPECT_EQ (env.variables["PIPEWIRE_REMOTE"], "/dev/null/nonexistent");
    EXPECT_EQ (env.variables.count ("ZARPO_REAL_PIPEWIRE_DIR"), 0u);
}

TEST (WaylandScaleHelper, LeadingIntegerOfTheFirstLine)
{
    // Leading blanks are skipped and reading stops at the first character that is not a digit, so
    // "12a34" gives 12. No digits give 0, which the width search takes as no answer, and a number
    // too large for int gives the largest int instead of wrapping round.
    const std::pair<const char*, int> cases[] = {
        { "2560", 2560 }, { "  3840x2160", 3840 }, { "abc", 0 }, { "", 0 }, { "12a34", 12 },
        { "99999999999999999999", std::numeric_limits<int>::max() },
        { "                               7", 0 },   // the digit lies past the 31 characters read
    };
    for (const auto& [line, value] : cases)
    {
        SCOPED_TRACE (line);
        EXPECT_EQ (WaylandScaleHelper::readLeadingInteger (line), value);
    }
}

TEST (WaylandScaleHelper, ShellRunnerGivesTheFirstLineAndTheExitStatus)
{
    const auto env = WaylandScaleHelper::systemEnvironment();
    // The doubled backslashes leave the newline escapes for the shell's printf to expand. Two
    // lines are printed, and only the first may come back, without its line end.
    const auto printed = env.run ("printf '2560\\n1440\\n'");
    EXPECT_TRUE (printed.started);
    EXPECT_EQ (printed.firstLine, "2560");
    EXPECT_EQ (printed.exitStatus, 0);
    // The status must be the plain exit code 3, not the wait status a POSIX system reports for it,
    // in which the code sits in the higher bits.
    const auto failed = env.run ("exit 3");
    EXPECT_EQ (failed.firstLine, "");
    EXPECT_EQ (failed.exitStatus, 3);
}

TEST (WaylandScaleHelper, AccessorsAnswerTheDefaultsUntilTheProbeRuns)
{
    // The plug-in builds never probe; their windows read these.
    EXPECT_FALSE (WaylandScaleHelper::isWayland());
    EXPECT_FALSE (WaylandScaleHelper::hasUserScale());
    EXPECT_FLOAT_EQ (WaylandScaleHelper::getContentScale(), 1.0f);

    FakeEnvironment env;
    env.variables["ZARPO_SCALE"] = "2";
    env.variables["WAYLAND_DISPLAY"] = "wayland-1";
    // Unlike probe(), which hands its result back, earlyInit stores it for the static accessors.
    // The new values stay for the rest of the process.
    WaylandScaleHelper::earlyInit (env.view());
    EXPECT_TRUE (WaylandScaleHelper::isWayland());
    EXPECT_TRUE (WaylandScaleHelper::hasUserScale());
    EXPECT_FLOAT_EQ (WaylandScaleHelper::getContentScale(), 2.0f);
}
