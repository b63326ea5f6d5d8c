#pragma once

#include "modulation/ModTarget.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

namespace zarpo
{
/** The project's modulation: targets by id (and, as they join, sources and routes), all under one
    spin lock. Edited on the message thread, evaluated once per clock step on the clock thread.
    Lock order: the clock lock before this one, never the reverse. */
class ModulationMatrix
{
public:
    ModulationMatrix();
    ~ModulationMatrix();

    /** Stores the target under its id, replacing one of the same id. */
    void registerTarget (std::shared_ptr<ModTarget> target);
    /** Removes the routes to the id, then the target. An unknown id still counts the version up. */
    void unregisterTarget (const juce::String& targetId);
    /** The target, or nullptr. Valid while it stays registered. */
    ModTarget* getTarget (const juce::String& targetId) const;
    int getNumTargets() const;

    /** Removes every source, route and source-parameter target. */
    void clear();

    /** Copies the sources' parameter values into their targets' base values. [clock] */
    void syncSourceParamBaseValues() noexcept;
    /** Runs every source for the elapsed time and applies the routes. [clock] */
    void process (double seconds) noexcept;
    /** Plays back or records the automation sources at the beat. [clock] */
    void processAutomationSources (double beat, double tempoBpm) noexcept;
    /** Triggers (note-on) or releases the envelope sources keyed to the node. [clock, msg, midi] */
    void triggerEnvelopeSources (juce::StringRef nodeIdText, bool noteOn) noexcept;
    /** Gives every source a seed of its own derived from seed. */
    void reseedSources (std::uint64_t seed) noexcept;

    /** Counted up on every change of targets, sources and routes. [any] */
    int getRoutingVersion() const noexcept { return routingVersion.load(); }

private:
    mutable juce::SpinLock lock;
    std::map<juce::String, std::shared_ptr<ModTarget>> targets;
    std::atomic<int> routingVersion { 0 };

    JUCE_DECLARE_NON_COPYABLE (ModulationMatrix)
};
} // namespace zarpo
