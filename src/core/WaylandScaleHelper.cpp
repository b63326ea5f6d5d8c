/*
 * Probes the desktop before the program opens a window or a device, and sets environment variables
 * that PipeWire clients read later. earlyInit runs probe over an Environment and stores the answer
 * in three function-local statics, which the accessors read back. probe reaches the system only
 * through the Environment's functions: the session variables first, then a PipeWire check, then
 * the scale, from ZARPO_SCALE or from the screen width that shell commands report. The statics
 * have no lock, so earlyInit must finish before another thread reads them.
 */
#include "core/WaylandScaleHelper.h"

#include "core/Logger.h"

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sys/wait.h>

namespace zarpo
{
namespace
{
bool& userScaleFlag() noexcept
{
    static bool flag = false;
    return flag;
}

bool& waylandFlag() noexcept
{
    static bool flag = false;
    return flag;
}

float& desiredScale() noexcept
{
    static float scale = 1.0f;
    return scale;
}

WaylandScaleHelper::CommandResult runThroughShell (const juce::String& command)
{
    WaylandScaleHelper::CommandResult result;
    auto* pipe = ::popen (command.toRawUTF8(), "r");
    if (pipe == nullptr)
        return result;
    result.started = true;
    // fgets takes at most 31 characters and a closing zero, so a longer first line arrives cut. No
    // output at all leaves firstLine empty, with started still true.
    char line[32] = {};
    if (std::fgets (line, (int) sizeof (line), pipe) != nullptr)
        result.firstLine = juce::String::fromUTF8 (line).upToFirstOccurrenceOf ("\n", false, false);
    // The rest of the output is not read; closing waits for the command, which then sees a closed pipe.
    const int status = ::pclose (pipe);
    // Only a normal exit has a status to read; a command ended by a signal, or a failed pclose,
    // gives -1, which cannot be taken for success.
    result.exitStatus = (status != -1 && WIFEXITED (status)) ? WEXITSTATUS (status) : -1;
    return result;
}

bool isSet (const WaylandScaleHelper::Environment& env, const char* name)
{
    // A variable set to empty text counts as set here, unlike in isSetAndNotEmpty.
    return env.get (name).has_value();
}

bool isSetAndNotEmpty (const WaylandScaleHelper::Environment& env, const char* name)
{
    const auto value = env.get (name);
    return value.has_value() && value->isNotEmpty();
}
} // namespace

WaylandScaleHelper::Environment WaylandScaleHelper::systemEnvironment()
{
    Environment env;
    env.get = [] (const juce::String& name) -> std::optional<juce::String>
    {
        if (const char* value = std::getenv (name.toRawUTF8()))
            return juce::String::fromUTF8 (value);
        return std::nullopt;
    };
    env.set = [] (const juce::String& name, const juce::String& value) { ::setenv (name.toRawUTF8(), value.toRawUTF8(), 1); };
    env.fileExists = [] (const juce::String& path) { return juce::File (path).exists(); };
    env.run = runThroughShell;
    env.log = [] (const juce::String& line) { ZARPO_LOG (LogLevel::Info, "%s", line.toRawUTF8()); };
    return env;
}

const juce::StringArray& WaylandScaleHelper::widthCommands()
{
    static const juce::StringArray commands {
        "hyprctl monitors -j 2>/dev/null | grep -o '\"width\":[0-9]*' | head -1 | cut -d: -f2",
        "wlr-randr 2>/dev/null | grep -oE '[0-9]+x[0-9]+' | head -1 | cut -dx -f1",
        "xdpyinfo 2>/dev/null | grep 'dimensions:' | awk '{print $2}' | cut -dx -f1",
        "cat /sys/class/drm/card*/modes 2>/dev/null | head -1 | cut -dx -f1",
    };
    return commands;
}

int WaylandScaleHelper::readLeadingInteger (const juce::String& line)
{
    const auto text = line.substring (0, 31).toStdString();
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    // Signs are not read, so "-5" gives 0, and "2560x1440" stops at the x with 2560. The sum is
    // kept in a wider type and held at the largest int before it could overflow.
    long long value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
    {
        value = value * 10 + (text[at] - '0');
        if (value > std::numeric_limits<int>::max())
            return std::numeric_limits<int>::max();
    }
    return (int) value;
}

void WaylandScaleHelper::earlyInit()
{
    earlyInit (systemEnvironment());
}

void WaylandScaleHelper::earlyInit (const Environment& env)
{
    const auto result = probe (env);
    userScaleFlag() = result.userScale;
    waylandFlag() = result.wayland;
    desiredScale() = result.scale;
}

WaylandScaleHelper::Result WaylandScaleHelper::probe (const Environment& env)
{
    const bool userScale = isSet (env, "ZARPO_SCALE");
    if (userScale)
    {
        env.log ("ScaleHelper: ZARPO_SCALE override detected");
    }

    const bool wayland = env.get ("XDG_SESSION_TYPE").value_or ("") == "wayland" || isSetAndNotEmpty (env, "WAYLAND_DISPLAY")
                         || isSetAndNotEmpty (env, "HYPRLAND_INSTANCE_SIGNATURE") || isSetAndNotEmpty (env, "SWAYSOCK");

    // Any value of this variable, even an empty one, leaves PipeWire's settings alone.
    if (! isSet (env, "ZARPO_USE_PIPEWIRE_ALSA"))
    {
        bool pipeWireRunning = false;
        // The socket file is looked for when the runtime folder is known; the process search is
        // only the fallback.
        if (const auto runtimeDir = env.get ("XDG_RUNTIME_DIR"))
            pipeWireRunning = env.fileExists (*runtimeDir + "/pipewire-0");
        else
            pipeWireRunning = env.run ("pgrep -x pipewire > /dev/null 2>&1").exitStatus == 0;

        if (pipeWireRunning)
        {
            if (const auto realDir = env.get ("PIPEWIRE_RUNTIME_DIR"))
                env.set ("ZARPO_REAL_PIPEWIRE_DIR", *realDir);
            // PipeWire clients, the ALSA shim among them, then find no server while the devices first open.
            env.set ("PIPEWIRE_REMOTE", "/dev/null/nonexistent");
            env.log ("ScaleHelper: PipeWire detected  -  ALSA shim disabled for safe startup");
        }
    }

    float scale = 1.0f;
    if (userScale)
    {
        scale = (float) env.get ("ZARPO_SCALE").value_or ("").getDoubleValue();
        // The negated test also turns NaN away. "1.5" is kept, while "5", "0.2" and text without a
        // number, read as 0, fall back to 1.0; userScale stays true all the same.
        if (! (scale >= 0.5f && scale <= 4.0f))
            scale = 1.0f;
        env.log (juce::String::formatted ("ScaleHelper: ZARPO_SCALE=%.1f", (double) scale));
    }
    else if (isSet (env, "HYPRLAND_INSTANCE_SIGNATURE") || isSet (env, "SWAYSOCK"))
    {
        for (const auto& command : widthCommands())
        {
            const auto result = env.run (command);
            // A command that failed or printed no number gives 0, and the next one is tried. The
            // first usable width ends the search, even when it changes nothing: 1920 keeps 1.0,
            // 2560 gives 1.5 and 3840 gives 2.0.
            const int width = result.started ? readLeadingInteger (result.firstLine) : 0;
            if (width <= 0)
                continue;
            if (width >= 2400)
            {
                scale = width > 3199 ? 2.0f : 1.5f;
                env.log (juce::String::formatted ("ScaleHelper: wlroots HiDPI screen (%d px) -> scale hint %.1f", width, (double) scale));
            }
            break;
        }
    }

    if (wayland)
        env.log ("ScaleHelper: Wayland compositor detected");
    return { userScale, wayland, scale };
}

bool WaylandScaleHelper::isWayland() noexcept { return waylandFlag(); }
bool WaylandScaleHelper::hasUserScale() noexcept { return userScaleFlag(); }
float WaylandScaleHelper::getContentScale() noexcept { return desiredScale(); }
} // namespace zarpo
