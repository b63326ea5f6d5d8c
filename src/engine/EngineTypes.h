#pragma once

#include <functional>

#include <juce_core/juce_core.h>

namespace zarpo::engine
{
/** Identity of a track, plug-in or clip inside one edit; 0 is "none". Saved in the edit tree. */
struct EditItemID
{
    juce::uint64 raw = 0;

    bool isValid() const noexcept { return raw != 0; }
    juce::String toString() const { return juce::String ((juce::int64) raw); }
    static EditItemID fromString (const juce::String& text) { return { (juce::uint64) text.getLargeIntValue() }; }

    bool operator== (const EditItemID& other) const noexcept { return raw == other.raw; }
    bool operator!= (const EditItemID& other) const noexcept { return raw != other.raw; }
};

/** A span of edit time in seconds, start <= end. */
struct TimeRange
{
    double start = 0.0;
    double end = 0.0;

    double getLength() const noexcept { return end - start; }
};

/** Severity of an engine log line; matches the program logger's levels 0..3. */
enum class EngineLogLevel : int
{
    debug = 0,
    info = 1,
    warn = 2,
    error = 3
};

/** Where the engine's log lines go; the bundles install one that writes the program log.
    Called on the message or export thread, never on the audio thread. */
using LogSink = std::function<void (int level, const char* file, int line, const juce::String& message)>;
} // namespace zarpo::engine
