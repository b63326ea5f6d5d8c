#pragma once

#include "modulation/ModSource.h"
#include "modulation/ModTarget.h"
#include "modulation/ModulationRoute.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace zarpo
{
class LFOSource;
class EnvelopeSource;
class StepSequencerSource;
class RandomSource;
class EnvelopeFollowerSource;
class AudioSidechainSource;
class MacroKnobSource;
class MidiSource;
class MiniNotationSource;
class OscSource;
class AutomationSource;

/** The project's modulation: sources, targets by id, routes and the resolved route cache, all under one
    spin lock. Edited on msg, evaluated once per clock step on the clock thread.
    Lock order: the clock lock before this one, never the reverse; nothing that takes this lock may be
    called while it is held (it is not recursive). */
class ModulationMatrix
{
public:
    /** A route resolved to its source and target; valid until the routing version next changes. */
    struct CachedRoute
    {
        ModulationRoute route;
        ModSource* source = nullptr;
        ModTarget* target = nullptr;
    };

    /** One "mod:" target of an owned source's own parameter. */
    struct SourceParamTarget
    {
        juce::Uuid sourceId;
        juce::String paramId;
        std::shared_ptr<ModTarget> target;
        std::function<float()> getCurrentValue;
    };

    using TargetMap = std::map<juce::String, std::shared_ptr<ModTarget>>;

    ModulationMatrix();
    ~ModulationMatrix();

    // Targets [msg] -------------------------------------------------------------------------------
    /** Stores the target under its id, replacing one of the same id; routes to the id stay. */
    void registerTarget (std::shared_ptr<ModTarget> target);
    /** Removes the routes to the id, then the target. An unknown id still counts the version up. */
    void unregisterTarget (const juce::String& targetId);
    /** The target, or nullptr; valid while it stays registered. */
    ModTarget* getTarget (const juce::String& targetId) const;
    /** The same without the lock, for code that holds it. */
    ModTarget* getTargetUnlocked (const juce::String& targetId) const;
    int getNumTargets() const;
    /** The ids of the registered targets, in id order. */
    juce::StringArray getTargetIds() const;
    /** The targets by id, in id order; unlocked, msg only (every change of the map is made on msg). */
    const TargetMap& getTargetsUnlocked() const noexcept { return targets; }

    // Sources [msg] -------------------------------------------------------------------------------
    /** Takes ownership, picks a palette index when it has none, registers its "mod:" targets.
        Returns the source, or nullptr for a null argument. */
    ModSource* addSource (std::unique_ptr<ModSource> source);
    /** Each builds one kind with its defaults and the given name, and adds it. The pointer stays valid
        until the source is removed, the matrix cleared or its state replaced. */
    LFOSource* addLFO (const juce::String& name);
    EnvelopeSource* addEnvelope (const juce::String& name);
    StepSequencerSource* addStepSequencer (const juce::String& name, int numSteps);
    RandomSource* addRandom (const juce::String& name);
    EnvelopeFollowerSource* addEnvelopeFollower (const juce::String& name);
    AudioSidechainSource* addAudioSidechain (const juce::String& name);
    MacroKnobSource* addMacroKnob (const juce::String& name);
    MidiSource* addMidi (const juce::String& name);
    MiniNotationSource* addMiniNotation (const juce::String& name);
    OscSource* addOsc (const juce::String& name);
    AutomationSource* addAutomation (const juce::String& name);
    /** Removes the source's "mod:" targets and every route from or to them, then the source. */
    void removeSource (const juce::Uuid& sourceId);
    ModSource* getSource (const juce::Uuid& sourceId) const;
    ModSource* getSourceUnlocked (const juce::Uuid& sourceId) const;
    /** The owned sources in order, for the panels; unlocked, msg only. */
    const std::vector<std::unique_ptr<ModSource>>& getSourcesUnlocked() const noexcept { return sources; }

    // Routes [msg; the depth and rate setters also on clock during scene crossfades] ---------------
    /** A new route when the source and target exist; otherwise a fresh id that names no route. */
    juce::Uuid addRoute (const juce::Uuid& sourceId, const juce::String& targetId, float depth);
    void removeRoute (const juce::Uuid& routeId);
    /** Each changes the first route with the id and counts the version up; an unknown id does nothing. */
    void setRouteDepth (const juce::Uuid& routeId, float depth);                       // clamped to -1..1
    void setRouteRateMultiplier (const juce::Uuid& routeId, float multiplier);         // clamped to 0.25..4
    void setRouteCurveType (const juce::Uuid& routeId, CurveType curve);
    void setRouteBipolar (const juce::Uuid& routeId, bool bipolar);
    void setRouteBypassed (const juce::Uuid& routeId, bool bypassed);
    /** Unlocked; valid until the route list next changes. */
    const ModulationRoute* getRoute (const juce::Uuid& routeId) const noexcept;
    std::vector<ModulationRoute> getRoutesCopy() const;
    /** The routes in list order; unlocked, msg only (every change of the list is made on msg). */
    const std::vector<ModulationRoute>& getRoutesUnlocked() const noexcept { return routes; }
    /** Unlocked copies, in list order. */
    std::vector<ModulationRoute> getRoutesForSource (const juce::Uuid& sourceId) const;
    std::vector<ModulationRoute> getRoutesForTarget (const juce::String& targetId) const;

    // Per tick [clock], in this order after the node and tempo base values --------------------------
    /** Copies the sources' parameter values into their "mod:" targets' base values. */
    void syncSourceParamBaseValues() noexcept;
    /** Hands the project tempo to every tempo-counting source. */
    void setSourceTempo (double bpm) noexcept;
    /** Plays back or records the automation sources at the transport's beat. */
    void processAutomationSources (double beat, double tempoBpm) noexcept;
    /** Runs every source for the elapsed seconds, applies the routes, then writes the sources'
        own parameter offsets (which act from the next tick). */
    void process (double seconds) noexcept;

    // Events ---------------------------------------------------------------------------------------
    /** Triggers (note-on) or releases the envelopes keyed to the node's id text. [clock, msg, midi] */
    void triggerEnvelopeSources (juce::StringRef nodeIdText, bool noteOn) noexcept;
    /** While a MIDI source learns, only the first learning one gets it. [msg] */
    void processMidiCC (int controller, int value, int channel) noexcept;
    /** [msg, midi] */
    void processMidiNote (int note, float velocity, bool isNoteOn) noexcept;
    void processMidiAftertouch (int value, int channel) noexcept;      // [msg]
    void processMidiPitchWheel (int value, int channel) noexcept;      // [msg]
    /** While an OSC source learns, only the first learning one gets it. [msg] */
    void processOscValue (const juce::String& address, float value) noexcept;
    /** Gives every source seed XOR the 64-bit hash of its id text. [msg, clock] */
    void reseedSources (std::uint64_t seed) noexcept;
    /** Puts every beat-counting source at the beat and tempo (transport start, seek, section jump).
        Takes the lock. [msg, clock] */
    void syncToPosition (double beat, double tempoBpm) noexcept;
    /** Every source back to its start, every target's modulation to 0. Takes the lock. [msg] */
    void reset() noexcept;

    // Whole state [msg] ----------------------------------------------------------------------------
    /** Destroys every source, route and target, node and tempo targets too; the owner registers its
        targets again. */
    void clear();
    juce::ValueTree getState() const;
    /** Replaces sources and routes; targets registered by others stay. */
    void setState (const juce::ValueTree& state);

    /** Counted up by every change the route cache depends on. [any] */
    int getRoutingVersion() const noexcept { return routingVersion.load(); }
    /** Called after each such change, on the thread that made it and with the matrix's lock held:
        it may note the change (start a timer) but never call back into the matrix or take a lock
        that is held around calls into it. Set it before other threads use the matrix. */
    void setRoutingChangeHandler (std::function<void()> handler) { routingChanged = std::move (handler); }

private:
    static std::unique_ptr<ModSource> createSourceForWord (const juce::String& word);
    template <typename Source> Source* addNew (std::unique_ptr<Source> source, const juce::String& name);

    // lock held by the caller for all of these
    void bump() noexcept
    {
        routingVersion.fetch_add (1);
        if (routingChanged)
            routingChanged();
    }
    void adoptSourceLocked (std::unique_ptr<ModSource> source);
    void registerSourceParamTargets (ModSource& source);
    void unregisterSourceParamTargets (const juce::Uuid& sourceId, std::vector<std::shared_ptr<ModTarget>>& released);
    void removeRoutesToTargetLocked (const juce::String& targetId);
    void prepareCacheStorageLocked();
    void forgetTargetLocked (const ModTarget* target) noexcept;
    void rebuildRouteCacheIfNeededLocked() noexcept;
    void applyModulation() noexcept;
    void writeModulationToSources() noexcept;
    ModSource* findSourceLocked (const juce::Uuid& sourceId) const noexcept;
    int indexOfRoute (const juce::Uuid& routeId) const noexcept;
    template <typename Change> void changeRoute (const juce::Uuid& routeId, Change&& change);

    std::atomic<int> routingVersion { 0 };
    std::function<void()> routingChanged;
    std::vector<std::unique_ptr<ModSource>> sources;
    TargetMap targets;
    std::vector<ModulationRoute> routes;
    // clock: rebuilt after a bump within storage reserved on msg; msg empties the cache and takes a
    // target off routedTargets before releasing it
    std::vector<CachedRoute> cachedRoutes;
    std::vector<ModTarget*> routedTargets;
    int cachedVersion = -1;
    std::vector<SourceParamTarget> sourceParamTargets;
    mutable juce::SpinLock lock;

    JUCE_DECLARE_NON_COPYABLE (ModulationMatrix)
};
} // namespace zarpo
