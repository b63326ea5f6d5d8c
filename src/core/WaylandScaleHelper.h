#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

namespace zarpo
{
/** Looks once, early at start, at the desktop's scale, Wayland and the PipeWire server, before any
    window or audio device exists. [msg; earlyInit on the main thread before other threads start] */
class WaylandScaleHelper
{
public:
    /** What a shell command gave: its first output line and its exit status. */
    struct CommandResult
    {
        bool started = false;
        juce::String firstLine;
        int exitStatus = -1;
    };

    /** The process environment as the probe sees it; the tests hand in their own. */
    struct Environment
    {
        std::function<std::optional<juce::String> (const juce::String& name)> get;
        std::function<void (const juce::String& name, const juce::String& value)> set;
        std::function<bool (const juce::String& path)> fileExists;
        std::function<CommandResult (const juce::String& command)> run;
        std::function<void (const juce::String& line)> log;
    };

    /** The real environment, file system and shell; lines go to the program's log at Info. */
    static Environment systemEnvironment();

    /** What the probe found. */
    struct Result
    {
        bool userScale = false;
        bool wayland = false;
        float scale = 1.0f;
    };

    /** Runs the probe over the real environment and keeps its result for the accessors. Call once,
        before any window and before the audio engine is created. */
    static void earlyInit();
    static void earlyInit (const Environment&);

    /** The probe itself: reads and changes only what env offers, stores nothing. */
    static Result probe (const Environment& env);

    /** Does nothing: the scale is applied by the main window. */
    static void applyScaleCorrection() {}

    static bool isWayland() noexcept;
    static bool hasUserScale() noexcept;
    /** 1.0 until earlyInit has run. */
    static float getContentScale() noexcept;

    /** The leading base-10 number of at most the first 31 characters of a line; 0 without digits. */
    static int readLeadingInteger (const juce::String& line);

    /** The commands that ask for the first screen's width, in the order they are tried. */
    static const juce::StringArray& widthCommands();
};
} // namespace zarpo
