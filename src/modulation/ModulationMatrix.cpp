/*
 * Carries the values of modulation sources to their targets, with edits and the per-tick work
 * taking turns on one spin lock. An edit changes the lists and makes the route cache outdated, and
 * removed sources and targets are kept alive until the lock is released. A process call advances
 * the sources, rebuilds the cache if the routing version differs, adds the share of the cached
 * routes to their targets, and hands the sums on the sources' own parameters back to those
 * sources. Methods named Locked or Unlocked expect the caller to hold the lock, which is not
 * re-entrant.
 */
#include "modulation/ModulationMatrix.h"

#include "modulation/AudioSidechainSource.h"
#include "modulation/AutomationSource.h"
#include "modulation/EnvelopeFollowerSource.h"
#include "modulation/EnvelopeSource.h"
#include "modulation/LFOSource.h"
#include "modulation/MacroKnobSource.h"
#include "modulation/MidiSource.h"
#include "modulation/MiniNotationSource.h"
#include "modulation/ModSourcePalette.h"
#include "modulation/OscSource.h"
#include "modulation/RandomSource.h"
#include "modulation/StepSequencerSource.h"

#include <algorithm>

namespace zarpo
{
namespace
{
using ScopedLock = juce::SpinLock::ScopedLockType;

/** juce::String::hashCode64 of the id's 32-digit text, computed without building the text. */
std::uint64_t hashOfIdText (const juce::Uuid& id) noexcept
{
    // Each byte gives two characters, high half first. Byte 0x3a adds '3' (51) and then 'a' (97):
    // from h = 0 that makes 51, then 51 * 101 + 97 = 5248. The arithmetic is unsigned, so overflow
    // simply wraps.
    constexpr char digits[] = "0123456789abcdef";
    std::uint64_t h = 0;
    const auto* raw = id.getRawData();
    for (int i = 0; i < 16; ++i)
    {
        h = h * 101u + (std::uint64_t) (unsigned char) digits[raw[i] >> 4];
        h = h * 101u + (std::uint64_t) (unsigned char) digits[raw[i] & 15];
    }
    return h;
}

float clampDepth (float d) noexcept { return d < -1.0f ? -1.0f : (d > 1.0f ? 1.0f : d); }
// A multiplier of 8 becomes 4 and 0 becomes 0.25, so setRouteRateMultiplier cannot store a zero or
// negative rate.
float clampRate (float r) noexcept  { return r < 0.25f ? 0.25f : (r > 4.0f ? 4.0f : r); }

// Calls fn for the sources carrying the given type tag. The cast is unchecked, so Source must be
// the class that belongs to that tag; a mismatched pair would be undefined behaviour.
template <typename Source, typename Fn>
void forEachOfType (const std::vector<std::unique_ptr<ModSource>>& sources, ModSource::Type type, Fn&& fn)
{
    for (auto& s : sources)
        if (s->type == type)
            fn (static_cast<Source&> (*s));
}
} // namespace

ModulationMatrix::ModulationMatrix() = default;

// Holders of pointers are emptied before the objects they point at: the parameter entries and the
// cache first, then the targets, and the sources last.
ModulationMatrix::~ModulationMatrix()
{
    sourceParamTargets.clear();
    cachedRoutes.clear();
    routedTargets.clear();
    routes.clear();
    targets.clear();
    sources.clear();
}

//==============================================================================
void ModulationMatrix::registerTarget (std::shared_ptr<ModTarget> target)
{
    if (target == nullptr)
        return;

    // Copied now because target is swapped with the slot below and is null afterwards when the id
    // was new.
    auto id = target->getId();
    {
        const ScopedLock sl (lock);
        // A new id creates an empty slot, whose null pointer forgetTargetLocked ignores. Routes
        // name their target by id, so routes already leading to this id stay and find the new
        // object at the next rebuild.
        auto& slot = targets[id];
        forgetTargetLocked (slot.get());    // the cache may point at the target being replaced
        prepareCacheStorageLocked();
        std::swap (slot, target);    // the replaced one, if any, is released after the lock
        bump();
    }
}

void ModulationMatrix::unregisterTarget (const juce::String& targetId)
{
    std::shared_ptr<ModTarget> removed;
    {
        const ScopedLock sl (lock);
        // Removing the routes also empties the cached ones. Together with forgetTargetLocked
        // below, this takes every raw pointer to the target out of the cache before the target can
        // be released.
        removeRoutesToTargetLocked (targetId);
        const auto found = targets.find (targetId);
        if (found != targets.end())
        {
            forgetTargetLocked (found->second.get());
            removed = std::move (found->second);
            targets.erase (found);
        }
        bump();
    }
}

ModTarget* ModulationMatrix::getTarget (const juce::String& targetId) const
{
    const ScopedLock sl (lock);
    // The lock covers the lookup alone. The pointer stays valid only as long as the matrix or
    // another shared_ptr holds the target.
    return getTargetUnlocked (targetId);
}

ModTarget* ModulationMatrix::getTargetUnlocked (const juce::String& targetId) const
{
    const auto found = targets.find (targetId);
    return found != targets.end() ? found->second.get() : nullptr;
}

int ModulationMatrix::getNumTargets() const
{
    const ScopedLock sl (lock);
    return (int) targets.size();
}

juce::StringArray ModulationMatrix::getTargetIds() const
{
    const ScopedLock sl (lock);
    juce::StringArray ids;
    for (const auto& entry : targets)
        ids.add (entry.first);
    return ids;
}

//==============================================================================
ModSource* ModulationMatrix::addSource (std::unique_ptr<ModSource> source)
{
    if (source == nullptr)
        return nullptr;

    // Taken before the move empties source. The matrix owns the object from here on, and the
    // pointer handed back ends with removeSource, clear or setState.
    auto* raw = source.get();
    const ScopedLock sl (lock);
    adoptSourceLocked (std::move (source));
    bump();
    return raw;
}

void ModulationMatrix::adoptSourceLocked (std::unique_ptr<ModSource> source)
{
    source->matrixLock = &lock;
    // A negative index means that no colour was chosen yet; any other index is kept. With 0, 1 and
    // 1 in use, the new source gets 2. setState swaps the old sources out before adopting new
    // ones, so their colours do not count.
    if (source->colourPaletteIndex < 0)
    {
        std::vector<int> used;
        used.reserve (sources.size());
        for (auto& s : sources)
            used.push_back (s->colourPaletteIndex);
        source->colourPaletteIndex = ModSourcePalette::pickNextIndex (used);
    }
    sources.push_back (std::move (source));
    registerSourceParamTargets (*sources.back());
}

template <typename Source>
Source* ModulationMatrix::addNew (std::unique_ptr<Source> source, const juce::String& name)
{
    // The name must be set before addSource, which builds the display names of the parameter
    // targets from it. Those names are constant, so a later change of the source's name does not
    // reach them.
    source->name = name;
    return static_cast<Source*> (addSource (std::move (source)));
}

LFOSource* ModulationMatrix::addLFO (const juce::String& n)                         { return addNew (std::make_unique<LFOSource>(), n); }
EnvelopeSource* ModulationMatrix::addEnvelope (const juce::String& n)               { return addNew (std::make_unique<EnvelopeSource>(), n); }
StepSequencerSource* ModulationMatrix::addStepSequencer (const juce::String& n, int steps) { return addNew (std::make_unique<StepSequencerSource> (steps), n); }
RandomSource* ModulationMatrix::addRandom (const juce::String& n)                   { return addNew (std::make_unique<RandomSource>(), n); }
EnvelopeFollowerSource* ModulationMatrix::addEnvelopeFollower (const juce::String& n) { return addNew (std::make_unique<EnvelopeFollowerSource>(), n); }
AudioSidechainSource* ModulationMatrix::addAudioSidechain (const juce::String& n)   { return addNew (std::make_unique<AudioSidechainSource>(), n); }
MacroKnobSource* ModulationMatrix::addMacroKnob (const juce::String& n)             { return addNew (std::make_unique<MacroKnobSource>(), n); }
MidiSource* ModulationMatrix::addMidi (const juce::String& n)                       { return addNew (std::make_unique<MidiSource>(), n); }
MiniNotationSource* ModulationMatrix::addMiniNotation (const juce::String& n)       { return addNew (std::make_unique<MiniNotationSource>(), n); }
OscSource* ModulationMatrix::addOsc (const juce::String& n)                         { return addNew (std::make_unique<OscSource>(), n); }
AutomationSource* ModulationMatrix::addAutomation (const juce::String& n)           { return addNew (std::make_unique<AutomationSource>(), n); }

void ModulationMatrix::removeSource (const juce::Uuid& sourceId)
{
    std::vector<std::unique_ptr<ModSource>> removed;        // destroyed after the lock
    // Locals are destroyed in reverse order, so the parameter targets go before the source they
    // belong to.
    std::vector<std::shared_ptr<ModTarget>> releasedTargets;
    {
        const ScopedLock sl (lock);
        // This drops the routes leading into the source's parameters; the erase that follows drops
        // the routes leaving the source.
        unregisterSourceParamTargets (sourceId, releasedTargets);
        routes.erase (std::remove_if (routes.begin(), routes.end(), [&] (const auto& r) { return r.sourceId == sourceId; }),
                      routes.end());
        for (auto it = sources.begin(); it != sources.end();)
        {
            if ((*it)->id == sourceId)
            {
                removed.push_back (std::move (*it));
                it = sources.erase (it);
            }
            else
                ++it;
        }
        // Cached routes hold raw source pointers, so they must be gone before the removed source
        // is destroyed at the end of the method.
        prepareCacheStorageLocked();
        bump();
    }
}

ModSource* ModulationMatrix::getSource (const juce::Uuid& sourceId) const
{
    const ScopedLock sl (lock);
    return findSourceLocked (sourceId);
}

// For callers already holding the lock. Calling getSource there would wait forever, as a
// juce::SpinLock cannot be taken twice by one thread.
ModSource* ModulationMatrix::getSourceUnlocked (const juce::Uuid& sourceId) const
{
    return findSourceLocked (sourceId);
}

ModSource* ModulationMatrix::findSourceLocked (const juce::Uuid& sourceId) const noexcept
{
    for (auto& s : sources)
        if (s->id == sourceId)
            return s.get();
    return nullptr;
}

// Turns each modulatable parameter of a source into a target, so routes can modulate sources too.
// The id is built from the source id and the parameter id alone, so a stored route finds its
// target again as long as the source keeps its id. The caller holds the lock.
void ModulationMatrix::registerSourceParamTargets (ModSource& source)
{
    const auto idText = source.id.toString();
    for (auto& d : source.getModulatableSourceParams())
    {
        const auto targetId = "mod:" + idText + ":" + d.paramId;
        auto target = std::make_shared<ModTarget> (targetId, source.name + ":" + d.displayName,
                                                   d.minValue, d.maxValue, d.defaultValue);
        targets[targetId] = target;
        // The map and this entry share the target. The entry also keeps the function that
        // syncSourceParamBaseValues calls to get the base value.
        sourceParamTargets.push_back ({ source.id, d.paramId, std::move (target), std::move (d.getCurrentValue) });
    }
}

// Takes a source's parameter targets out of the map and the entry list, along with the routes
// leading to them. The pointers are moved into released, which the caller must keep until the lock
// is gone, so that no target is destroyed under it.
void ModulationMatrix::unregisterSourceParamTargets (const juce::Uuid& sourceId, std::vector<std::shared_ptr<ModTarget>>& released)
{
    for (auto it = sourceParamTargets.begin(); it != sourceParamTargets.end();)
    {
        if (it->sourceId != sourceId)
        {
            ++it;
            continue;
        }
        const auto targetId = it->target->getId();
        removeRoutesToTargetLocked (targetId);
        const auto found = targets.find (targetId);
        if (found != targets.end())
        {
            forgetTargetLocked (found->second.get());
            released.push_back (std::move (found->second));
            targets.erase (found);
        }
        // registerTarget may have put another object under this id, so the entry's own target is
        // forgotten and released separately from the one in the map. When both are the same
        // object, the second pass finds nothing left to forget.
        forgetTargetLocked (it->target.get());
        released.push_back (std::move (it->target));
        it = sourceParamTargets.erase (it);
    }
}

//==============================================================================
juce::Uuid ModulationMatrix::addRoute (const juce::Uuid& sourceId, const juce::String& targetId, float depth)
{
    {
        const ScopedLock sl (lock);
        if (findSourceLocked (sourceId) == nullptr)
            return {};
    }
    {
        const ScopedLock sl (lock);
        if (getTargetUnlocked (targetId) == nullptr)
            return {};
    }

    ModulationRoute route;
    route.sourceId = sourceId;
    route.targetId = targetId;
    // A depth of 1.5 is stored as 1, and -3 as -1; a negative depth turns the modulation around.
    route.depth = clampDepth (depth);
    // The default constructor draws a new random id, by which later calls find the route.
    route.id = juce::Uuid();

    const ScopedLock sl (lock);
    routes.push_back (route);
    prepareCacheStorageLocked();
    bump();
    return route.id;
}

void ModulationMatrix::removeRoute (const juce::Uuid& routeId)
{
    const ScopedLock sl (lock);
    // An unknown id removes nothing, yet the cache is still emptied and built again.
    routes.erase (std::remove_if (routes.begin(), routes.end(), [&] (const auto& r) { return r.id == routeId; }), routes.end());
    prepareCacheStorageLocked();
    bump();
}

void ModulationMatrix::removeRoutesToTargetLocked (const juce::String& targetId)
{
    routes.erase (std::remove_if (routes.begin(), routes.end(), [&] (const auto& r) { return r.targetId == targetId; }),
                  routes.end());
    // This empties the cache but does not refill it. Refilling needs a routingVersion that differs
    // from cachedVersion, so callers finish with bump; otherwise the remaining routes would stay
    // silent.
    prepareCacheStorageLocked();
}

int ModulationMatrix::indexOfRoute (const juce::Uuid& routeId) const noexcept
{
    for (size_t i = 0; i < routes.size(); ++i)
        if (routes[i].id == routeId)
            return (int) i;
    return -1;
}

// Edits one route in place under the lock; an unknown id changes nothing. The number of routes
// stays the same, so the cache needs no new room, but its copy of the route keeps the old values
// until the next rebuild.
template <typename Change>
void ModulationMatrix::changeRoute (const juce::Uuid& routeId, Change&& change)
{
    const ScopedLock sl (lock);
    const int index = indexOfRoute (routeId);
    if (index < 0)
        return;
    change (routes[(size_t) index]);
    bump();
}

void ModulationMatrix::setRouteDepth (const juce::Uuid& routeId, float depth)
{
    changeRoute (routeId, [depth] (ModulationRoute& r) { r.depth = clampDepth (depth); });
}

void ModulationMatrix::setRouteRateMultiplier (const juce::Uuid& routeId, float multiplier)
{
    changeRoute (routeId, [multiplier] (ModulationRoute& r) { r.rateMultiplier = clampRate (multiplier); });
}

void ModulationMatrix::setRouteCurveType (const juce::Uuid& routeId, CurveType curve)
{
    changeRoute (routeId, [curve] (ModulationRoute& r) { r.curveType = curve; });
}

void ModulationMatrix::setRouteBipolar (const juce::Uuid& routeId, bool bipolar)
{
    changeRoute (routeId, [bipolar] (ModulationRoute& r) { r.bipolar = bipolar; });
}

void ModulationMatrix::setRouteBypassed (const juce::Uuid& routeId, bool bypassed)
{
    changeRoute (routeId, [bypassed] (ModulationRoute& r) { r.bypassed = bypassed; });
}

// Takes no lock and returns a pointer into the routes vector, or null for an unknown id. Adding or
// removing routes can move the elements, so the pointer must not be kept across such a change.
const ModulationRoute* ModulationMatrix::getRoute (const juce::Uuid& routeId) const noexcept
{
    const int index = indexOfRoute (routeId);
    return index >= 0 ? &routes[(size_t) index] : nullptr;
}

std::vector<ModulationRoute> ModulationMatrix::getRoutesCopy() const
{
    // Copied under the lock, so the caller can walk the result while the matrix changes.
    const ScopedLock sl (lock);
    return routes;
}

std::vector<ModulationRoute> ModulationMatrix::getRoutesForSource (const juce::Uuid& sourceId) const
{
    std::vector<ModulationRoute> found;
    for (const auto& r : routes)
        if (r.sourceId == sourceId)
            found.push_back (r);
    return found;
}

std::vector<ModulationRoute> ModulationMatrix::getRoutesForTarget (const juce::String& targetId) const
{
    std::vector<ModulationRoute> found;
    for (const auto& r : routes)
        if (r.targetId == targetId)
            found.push_back (r);
    return found;
}

void ModulationMatrix::prepareCacheStorageLocked()
{
    // The cache is stale after any such change. Emptying it here lets go of its copies on this
    // thread, and the room reserved lets the clock thread rebuild it without allocating. The list
    // of targets fed so far stays: the rebuild clears their sums first.
    cachedRoutes.clear();
    cachedRoutes.reserve (routes.size());
    // A rebuild lists each target once, so there can be no more targets than routes.
    routedTargets.reserve (routes.size());
}

// Takes a target off the list of those fed so far, so that the next rebuild does not clear a
// released object. It leaves cachedRoutes alone, so callers must also empty those through
// prepareCacheStorageLocked.
void ModulationMatrix::forgetTargetLocked (const ModTarget* target) noexcept
{
    if (target != nullptr)
        routedTargets.erase (std::remove (routedTargets.begin(), routedTargets.end(), target), routedTargets.end());
}

// Real-time: [clock] --------------------------------------------------------------------------------
void ModulationMatrix::syncSourceParamBaseValues() noexcept
{
    // Brings the base value of each parameter target up to the source's present setting.
    // writeModulationToSources measures its offset from this base, so an old base would give a
    // wrong offset near the ends of the range.
    const ScopedLock sl (lock);
    for (auto& entry : sourceParamTargets)
        entry.target->setBaseValue (entry.getCurrentValue());
}

void ModulationMatrix::setSourceTempo (double bpm) noexcept
{
    const ScopedLock sl (lock);
    for (auto& s : sources)
    {
        // The type tag selects the cast, and other kinds are left alone. A new kind that follows
        // the tempo needs a case here and in syncToPosition.
        switch (s->type)
        {
            case ModSource::Type::LFO:              static_cast<LFOSource&> (*s).tempoBpm = bpm; break;
            case ModSource::Type::StepSequencer:    static_cast<StepSequencerSource&> (*s).tempoBpm = bpm; break;
            case ModSource::Type::Random:           static_cast<RandomSource&> (*s).tempoBpm = bpm; break;
            case ModSource::Type::MiniNotation:     static_cast<MiniNotationSource&> (*s).tempoBpm = bpm; break;
            case ModSource::Type::Automation:       static_cast<AutomationSource&> (*s).tempoBpm = bpm; break;
            default: break;
        }
    }
}

void ModulationMatrix::processAutomationSources (double beat, double tempoBpm) noexcept
{
    const ScopedLock sl (lock);
    for (auto& s : sources)
    {
        if (s->type != ModSource::Type::Automation)
            continue;

        auto& automation = static_cast<AutomationSource&> (*s);
        automation.syncToPosition (beat, tempoBpm);

        // Only the first route of the source, in list order, decides which target is recorded or
        // driven.
        const auto route = std::find_if (routes.begin(), routes.end(), [&] (const auto& r) { return r.sourceId == s->id; });
        if (route == routes.end())
            continue;
        auto* target = getTargetUnlocked (route->targetId);
        if (target == nullptr)
            continue;

        if (automation.isRecording())
        {
            // Recording stores the target's base value as a fraction of its range: a base of 45 in
            // 20..120 gives (45 - 20) / 100 = 0.25. An empty range is skipped, since it would
            // divide by zero.
            const float range = target->maxValue - target->minValue;
            if (range > 0.0f)
                automation.recordValue (beat, (target->getBaseValue() - target->minValue) / range);
        }
        else if (automation.getNumBreakpoints() > 0)
        {
            // The reverse of recording: 0.25 in 20..120 sets the base to 45. Because the base is
            // written and not the sum, modulation from other routes still adds on top.
            target->setBaseValue (target->minValue + (target->maxValue - target->minValue) * automation.getValue());
        }
    }
}

void ModulationMatrix::process (double seconds) noexcept
{
    // The lock is held for the whole call, and target callbacks run inside it, so a callback must
    // not call a matrix method that takes the lock. The order matters too: sources advance before
    // their values are read, and parameter offsets are written last, so they reach a source's
    // process in the next call at the earliest. That lets sources modulate each other in a circle
    // without endless recursion.
    const ScopedLock sl (lock);
    for (auto& s : sources)
        s->process (seconds);
    applyModulation();
    writeModulationToSources();
}

void ModulationMatrix::rebuildRouteCacheIfNeededLocked() noexcept
{
    // Read once and stored at the end, so the cache is marked with the version it was built for.
    const int version = routingVersion.load();
    if (version == cachedVersion)
        return;

    // A target that loses its last route holds no stale sum. The targets fed so far are the only
    // ones that can hold one; a target is taken off this list before it can be released.
    for (auto* target : routedTargets)
        target->clearModulation();

    cachedRoutes.clear();
    routedTargets.clear();
    for (const auto& route : routes)
    {
        // Bypassed routes never enter the cache, so bypassing a route costs nothing per tick and
        // takes effect through a rebuild.
        if (route.bypassed)
            continue;
        auto* source = findSourceLocked (route.sourceId);
        auto* target = getTargetUnlocked (route.targetId);
        // A route whose source or target is not present stays in routes and is only left out here.
        // It starts to work at a rebuild after that id has been registered.
        if (source == nullptr || target == nullptr)
            continue;

        // Room for every route was reserved on the message thread; a route list grown past it
        // (which only the message thread can do, and it reserves) would be the only allocation.
        cachedRoutes.push_back ({ route, source, target });
        // Several routes may share a target; listing it once keeps the list within its reserved
        // room.
        if (std::find (routedTargets.begin(), routedTargets.end(), target) == routedTargets.end())
            routedTargets.push_back (target);
    }
    cachedVersion = version;
}

void ModulationMatrix::applyModulation() noexcept
{
    rebuildRouteCacheIfNeededLocked();
    // addModulation only adds, so without this the sums would grow from call to call.
    for (auto* target : routedTargets)
        target->clearModulation();

    for (const auto& cached : cachedRoutes)
    {
        const auto& route = cached.route;
        if (route.bypassed || cached.source == nullptr || cached.target == nullptr)
            continue;

        float v = route.rateMultiplier == 1.0f ? cached.source->getValue()
                                                : cached.source->getValueWithRateMultiplier (route.rateMultiplier);
        // Shifts a value from -1..1 to 0..1, so a route that is not bipolar pushes one way only:
        // -1 gives 0 and 0 gives 0.5.
        if (! route.bipolar)
            v = (v + 1.0f) * 0.5f;
        v = ModulationRoute::applyCurve (route.curveType, v);
        // Depth is a share of the target's full range. If v is 0.25 after the curve, a depth of
        // 0.5 on a range of 0..200 adds 0.25 * 0.5 * 200 = 25. Routes to the same target add up,
        // and the clamp comes only in getValue.
        cached.target->addModulation (v * route.depth * (cached.target->maxValue - cached.target->minValue));
    }
}

void ModulationMatrix::writeModulationToSources() noexcept
{
    // Offsets from the last call are dropped first, so a parameter that is no longer modulated
    // returns to its own setting.
    for (auto& s : sources)
        s->clearParamModulation();

    for (auto& entry : sourceParamTargets)
    {
        // The difference is taken after clamping, so a source never gets an offset that leaves the
        // range: with 0..10, base 8 and sum 5, getValue is 10 and the offset is 2, not 5.
        const float offset = entry.target->getValue() - entry.target->getBaseValue();
        if (offset == 0.0f)
            continue;
        if (auto* source = findSourceLocked (entry.sourceId))
            source->applyParamModulation (entry.paramId, offset);
    }
}

void ModulationMatrix::triggerEnvelopeSources (juce::StringRef nodeIdText, bool noteOn) noexcept
{
    if (nodeIdText.isEmpty())
        return;     // an empty trigger id matches no node

    const ScopedLock sl (lock);
    // Several envelopes may share one node id, and all of them start or release together.
    forEachOfType<EnvelopeSource> (sources, ModSource::Type::Envelope, [&] (EnvelopeSource& e)
    {
        if (e.triggerNodeId == nodeIdText)
        {
            if (noteOn)
                e.trigger();
            else
                e.release();
        }
    });
}

void ModulationMatrix::processMidiNote (int note, float velocity, bool isNoteOn) noexcept
{
    const ScopedLock sl (lock);
    forEachOfType<MidiSource> (sources, ModSource::Type::Midi, [&] (MidiSource& m) { m.receiveMidiNote (note, velocity, isNoteOn); });
}

void ModulationMatrix::reseedSources (std::uint64_t seed) noexcept
{
    const ScopedLock sl (lock);
    // Mixing in the id gives sources different seeds from one common seed, while the same seed and
    // id give the same result every time.
    for (auto& s : sources)
        s->setSeed (seed ^ hashOfIdText (s->id));
}

void ModulationMatrix::syncToPosition (double beat, double tempoBpm) noexcept
{
    const ScopedLock sl (lock);
    for (auto& s : sources)
    {
        // Moves the beat-driven sources to a song position; the others have no case and keep their
        // state.
        switch (s->type)
        {
            case ModSource::Type::LFO:              static_cast<LFOSource&> (*s).syncToPosition (beat, tempoBpm); break;
            case ModSource::Type::StepSequencer:    static_cast<StepSequencerSource&> (*s).syncToPosition (beat, tempoBpm); break;
            case ModSource::Type::Random:           static_cast<RandomSource&> (*s).syncToPosition (beat, tempoBpm); break;
            case ModSource::Type::MiniNotation:     static_cast<MiniNotationSource&> (*s).syncToPosition (beat, tempoBpm); break;
            case ModSource::Type::Automation:       static_cast<AutomationSource&> (*s).syncToPosition (beat, tempoBpm); break;
            default: break;
        }
    }
}

//==============================================================================
void ModulationMatrix::processMidiCC (int controller, int value, int channel) noexcept
{
    // The first Midi source that is learning takes the message alone. The others do not see it, so
    // their values do not move while a controller is being assigned.
    for (auto& s : sources)
    {
        if (s->type == ModSource::Type::Midi && static_cast<MidiSource&> (*s).learning.load())
        {
            static_cast<MidiSource&> (*s).receiveMidiCC (controller, value, channel);
            return;
        }
    }
    forEachOfType<MidiSource> (sources, ModSource::Type::Midi, [&] (MidiSource& m) { m.receiveMidiCC (controller, value, channel); });
}

void ModulationMatrix::processMidiAftertouch (int value, int channel) noexcept
{
    // Unlike controller messages, aftertouch is passed to every Midi source, whether one is
    // learning or not.
    forEachOfType<MidiSource> (sources, ModSource::Type::Midi, [&] (MidiSource& m) { m.receiveMidiAftertouch (value, channel); });
}

void ModulationMatrix::processMidiPitchWheel (int value, int channel) noexcept
{
    forEachOfType<MidiSource> (sources, ModSource::Type::Midi, [&] (MidiSource& m) { m.receiveMidiPitchWheel (value, channel); });
}

void ModulationMatrix::processOscValue (const juce::String& address, float value) noexcept
{
    // Works as for controllers: the first learning Osc source takes the address and value alone,
    // and otherwise every Osc source receives them.
    for (auto& s : sources)
    {
        if (s->type == ModSource::Type::Osc && static_cast<OscSource&> (*s).learning.load())
        {
            static_cast<OscSource&> (*s).receiveOscValue (address, value);
            return;
        }
    }
    forEachOfType<OscSource> (sources, ModSource::Type::Osc, [&] (OscSource& o) { o.receiveOscValue (address, value); });
}

void ModulationMatrix::reset() noexcept
{
    // Sets the sum of every registered target to 0, not only of those in the cache. Base values
    // and routes stay, so modulation builds up again at the next process call.
    const ScopedLock sl (lock);
    for (auto& s : sources)
        s->reset();
    for (auto& [id, target] : targets)
        target->clearModulation();
}

//==============================================================================
void ModulationMatrix::clear()
{
    std::vector<SourceParamTarget> oldEntries;
    std::vector<std::unique_ptr<ModSource>> oldSources;
    TargetMap oldTargets;
    std::vector<ModulationRoute> oldRoutes;
    {
        const ScopedLock sl (lock);
        // All targets leave the matrix, including those added through registerTarget, so the list
        // is emptied in one go instead of target by target.
        routedTargets.clear();
        prepareCacheStorageLocked();
        std::swap (oldEntries, sourceParamTargets);
        std::swap (oldSources, sources);
        std::swap (oldTargets, targets);
        std::swap (oldRoutes, routes);
        bump();
    }
    // Released here, outside the lock: entries and targets first, the sources last.
    oldEntries.clear();
    // For a target held nowhere else, this is where it is destroyed; a target that other owners
    // still share lives on.
    oldTargets.clear();
    oldRoutes.clear();
    oldSources.clear();
}

std::unique_ptr<ModSource> ModulationMatrix::createSourceForWord (const juce::String& word)
{
    // The words are case-sensitive and must match the sourceType property that setState reads. An
    // unknown word gives null, and setState then skips that child. The 8 steps only give the
    // sequencer a start before its own setState runs.
    if (word == "LFO")                  return std::make_unique<LFOSource>();
    if (word == "Envelope")             return std::make_unique<EnvelopeSource>();
    if (word == "StepSequencer")        return std::make_unique<StepSequencerSource> (8);
    if (word == "Random")               return std::make_unique<RandomSource>();
    if (word == "EnvelopeFollower")     return std::make_unique<EnvelopeFollowerSource>();
    if (word == "AudioSidechain")       return std::make_unique<AudioSidechainSource>();
    if (word == "MacroKnob")            return std::make_unique<MacroKnobSource>();
    if (word == "Midi")                 return std::make_unique<MidiSource>();
    if (word == "MiniNotation" || word == "Pattern") return std::make_unique<MiniNotationSource>();
    if (word == "Osc")                  return std::make_unique<OscSource>();
    if (word == "Automation")           return std::make_unique<AutomationSource>();
    return nullptr;
}

juce::ValueTree ModulationMatrix::getState() const
{
    juce::ValueTree tree ("ModulationMatrix");
    juce::ValueTree sourcesTree ("Sources"), routesTree ("Routes");
    {
        // Held over both loops, so the saved routes and sources belong to the same moment. Targets
        // are not written: parameter targets are built again from their sources, and the others
        // come from registerTarget.
        const ScopedLock sl (lock);
        for (auto& s : sources)
            sourcesTree.appendChild (s->getState(), nullptr);
        for (auto& r : routes)
            routesTree.appendChild (r.toValueTree(), nullptr);
    }
    tree.appendChild (sourcesTree, nullptr);
    tree.appendChild (routesTree, nullptr);
    return tree;
}

void ModulationMatrix::setState (const juce::ValueTree& state)
{
    // The new sources read their own keys before the matrix owns them (and before they hold its
    // lock), so the work under the lock is only the exchange.
    std::vector<std::unique_ptr<ModSource>> loaded;
    // Without a Sources child the loop has nothing to visit, and the load leaves the matrix
    // without sources. The same goes for Routes.
    for (const auto& child : state.getChildWithName ("Sources"))
    {
        if (auto source = createSourceForWord (child.getProperty ("sourceType").toString()))
        {
            source->setState (child);
            loaded.push_back (std::move (source));
        }
    }

    std::vector<ModulationRoute> loadedRoutes;
    for (const auto& child : state.getChildWithName ("Routes"))
        loadedRoutes.push_back (ModulationRoute::fromValueTree (child));

    // These are destroyed in reverse order after the lock: the entries, then the targets, then the
    // old sources.
    std::vector<std::unique_ptr<ModSource>> oldSources;
    std::vector<std::shared_ptr<ModTarget>> releasedTargets;
    std::vector<SourceParamTarget> oldEntries;
    {
        const ScopedLock sl (lock);
        // Only the parameter targets of the old sources leave the map; targets added through
        // registerTarget stay. This must come before the new sources are adopted, because a
        // reloaded source can bring the same ids and its new targets would be erased instead.
        for (auto& entry : sourceParamTargets)
        {
            const auto found = targets.find (entry.target->getId());
            if (found != targets.end())
            {
                forgetTargetLocked (found->second.get());
                releasedTargets.push_back (std::move (found->second));
                targets.erase (found);
            }
            forgetTargetLocked (entry.target.get());
        }
        // The lists must be swapped out before adoptSourceLocked appends to them, or old and new
        // sources would mix.
        std::swap (oldEntries, sourceParamTargets);
        std::swap (oldSources, sources);
        std::swap (routes, loadedRoutes);

        for (auto& source : loaded)
            adoptSourceLocked (std::move (source));
        // Until now the cached routes still point at the old sources. They are dropped before
        // those sources are destroyed, and room is reserved for the number of loaded routes.
        prepareCacheStorageLocked();
        bump();
    }
}
} // namespace zarpo
