/*
 * Lets a composition node drive a plug-in on an engine track: note events become MIDI messages
 * injected into the track, and modulated parameters are pushed to the track volume or to the
 * built-in instrument on each process step. Notes go out on one channel, or for a built-in
 * instrument under an active tuning on a channel each, and two per-pitch records remember which
 * way a note went so that its note-off follows it. Settings also flow back from the instrument
 * into the node parameters, unless modulation is moving them. Saving writes the live patch, or the
 * one last restored when no plug-in of that kind exists.
 */
#include "composition/PluginNode.h"

#include "audio/InternalPluginHelpers.h"
#include "audio/MeliskPlugin.h"
#include "audio/TulloxPlugin.h"
#include "audio/ZelzelPlugin.h"
#include "composition/MidiBytes.h"
#include "core/Logger.h"
#include "core/MTSManager.h"

#include "engine/Edit.h"
#include "engine/EditPlaybackContext.h"
#include "engine/OutsideText.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/FourOscPlugin.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "engine/plugins/VolumeAndPanPlugin.h"

#include <cmath>
#include <limits>

namespace zarpo
{
namespace
{
// One row of a built-in instrument's parameter table, turned into a modulatable parameter by
// addInstrumentParameters. The id is also what the push and live-setting code hands to findParam,
// so a setting whose id has no row here is neither modulated nor taken back from the instrument.
struct ParameterRow
{
    const char* id;
    const char* name;
    float minValue, maxValue, defaultValue;
};

constexpr ParameterRow meliskParameters[] = {
    { "formantShift", "Formant Shift", -1.0f, 1.0f, 0.0f },
    { "breathiness", "Breathiness", 0.0f, 1.0f, 0.1f },
    { "vibrato", "Vibrato", 0.0f, 1.0f, 0.3f },
    { "vibratoRate", "Vibrato Rate", 0.5f, 12.0f, 5.0f },
    { "phonemeSpeed", "Phoneme Speed", 0.1f, 4.0f, 1.0f },
    { "vowelBlend", "Vowel Blend", 0.0f, 1.0f, 0.5f },
};

constexpr ParameterRow zelzelParameters[] = {
    { "osc1Morph", "Osc1 Morph", 0.0f, 1.0f, 0.0f },
    { "osc1Level", "Osc1 Level", 0.0f, 1.0f, 1.0f },
    { "osc1Pan", "Osc1 Pan", -1.0f, 1.0f, 0.0f },
    { "osc2Morph", "Osc2 Morph", 0.0f, 1.0f, 0.5f },
    { "osc2Level", "Osc2 Level", 0.0f, 1.0f, 0.0f },
    { "osc2Pan", "Osc2 Pan", -1.0f, 1.0f, 0.0f },
    { "filterFreq", "Filter Freq", 20.0f, 20000.0f, 8000.0f },
    { "filterReso", "Filter Reso", 0.0f, 1.0f, 0.0f },
    { "filterEnvAmount", "Filter Env", 0.0f, 1.0f, 0.3f },
    { "ampAttack", "Amp Attack", 0.001f, 5.0f, 0.01f },
    { "ampDecay", "Amp Decay", 0.001f, 5.0f, 0.1f },
    { "ampSustain", "Amp Sustain", 0.0f, 1.0f, 0.8f },
    { "ampRelease", "Amp Release", 0.001f, 10.0f, 0.3f },
    { "lfoRate", "LFO Rate", 0.01f, 30.0f, 2.0f },
    { "lfoDepth", "LFO Depth", 0.0f, 1.0f, 0.0f },
    { "chorusMix", "Chorus Mix", 0.0f, 1.0f, 0.3f },
    { "reverbMix", "Reverb Mix", 0.0f, 1.0f, 0.3f },
    { "reverbSize", "Reverb Size", 0.0f, 1.0f, 0.5f },
    { "masterLevel", "Master Level", 0.0f, 1.0f, 0.7f },
};

constexpr ParameterRow tulloxParameters[] = {
    { "masterLevel", "Master Level", 0.0f, 1.0f, 0.8f },
};

// The low four bits are left clear for the channel, counted from 0, which callers OR in: 0x90 | 2
// is a note-on for channel 3.
constexpr int noteOnStatus = 0x90, noteOffStatus = 0x80, polyPressureStatus = 0xa0,
              controllerStatus = 0xb0, channelPressureStatus = 0xd0, pitchWheelStatus = 0xe0;
// Channel 1 is left out of the pool because the zone configuration is sent on it; the fifteen
// channels from 2 to 16 carry one note each.
constexpr int firstMemberChannel = 2, lastMemberChannel = 16;
constexpr int maxLoggedNoteOns = 5;
// Modulation this small counts as none, so a rounding remainder does not keep a parameter marked
// as modulated.
constexpr float modulationThreshold = 1.0e-7f;

int expressionValue (float value) noexcept
{
    return midibytes::dataByte (value);
}

// Must be checked before a pitch is cast to size_t to index the per-pitch records, since a
// negative pitch would turn into a huge index.
bool isPitch (int pitch) noexcept { return pitch >= 0 && pitch < 128; }

const char* yesNo (bool b) noexcept { return b ? "yes" : "no"; }

// A ValueTree property name may not contain spaces, while a plug-in's parameter id may. Ids that
// differ only in a space against an underscore end up under the same key.
juce::String effectPatchKey (const juce::String& parameterId)
{
    return parameterId.replaceCharacter (' ', '_');
}
} // namespace

//==============================================================================
PluginNode::PluginNode() : CompositionNode (Type::Plugin)
{
    // Gain and pan exist on every node from the start, with the same limits that setGainDb and
    // setPan apply. The channel pool must be filled here too, because with an empty pool every MPE
    // note would be dropped.
    name = "Plugin";
    addModulatableParam ("gain", "Gain", -60.0f, 6.0f, 0.0f);
    addModulatableParam ("pan", "Pan", -1.0f, 1.0f, 0.0f);
    initMpeChannelPool();
}

PluginNode::~PluginNode() = default;

//==============================================================================
CompositionNode::SignalType PluginNode::getOutputSignalType() const
{
    // An instrument takes MIDI and gives audio, an effect takes and gives audio, and a MIDI effect
    // takes and gives MIDI. The MIDI effect flag is tested first in both methods, so it wins if
    // both flags are set.
    return isMidiEffect ? SignalType::Midi : SignalType::Audio;
}

CompositionNode::SignalType PluginNode::getInputSignalType() const
{
    if (isMidiEffect)
        return SignalType::Midi;
    return isEffect ? SignalType::Audio : SignalType::Midi;
}

bool PluginNode::acceptsControlInput() const
{
    // The type name alone is enough for the vocal instrument, so its node takes control input even
    // with a single state or while no plug-in is loaded.
    return getNumStates() > 1 || internalType == "melisk";
}

int PluginNode::getActivityCounter() const
{
    // Relaxed order is enough because the counter announces no other data; a reader only sees that
    // it moved.
    return (int) activityCounter.load (std::memory_order_relaxed);
}

// The vocal instrument's lyric states are the only states a plug-in node has; every other node
// answers the stateless defaults.
MeliskPlugin* PluginNode::lyricInstrument() const noexcept
{
    // The name is compared first, so other nodes skip the cast. The result is also null for a
    // vocal node whose plug-in is not loaded, and such a node then reports one state with index 0.
    return internalType == "melisk" ? dynamic_cast<MeliskPlugin*> (plugin.get()) : nullptr;
}

int PluginNode::getNumStates() const
{
    const auto* melisk = lyricInstrument();
    return melisk != nullptr ? melisk->getNumLyricStates() : 1;
}

int PluginNode::getActiveStateIndex() const
{
    const auto* melisk = lyricInstrument();
    return melisk != nullptr ? melisk->getActiveStateIndex() : 0;
}

void PluginNode::setActiveState (int index)
{
    // Also called by a Sequencer on the clock thread: the switch takes no lock and allocates nothing.
    if (auto* melisk = lyricInstrument())
        melisk->setActiveState (index);
}

int PluginNode::addState()
{
    // The result is the number of states after the call, or -1 when the node has no lyric states
    // to add to.
    auto* melisk = lyricInstrument();
    if (melisk == nullptr)
        return -1;
    melisk->addLyricState();
    return melisk->getNumLyricStates();
}

int PluginNode::duplicateState (int index)
{
    auto* melisk = lyricInstrument();
    if (melisk == nullptr)
        return -1;
    // The duplicate call takes no index, so the source state has to be made active first.
    // Duplicating a state therefore also switches the instrument to it.
    melisk->setActiveState (index);
    melisk->duplicateCurrentState();
    return melisk->getNumLyricStates();
}

void PluginNode::deleteState (int index)
{
    if (auto* melisk = lyricInstrument())
        melisk->deleteLyricState (index);
}

//==============================================================================
void PluginNode::setPlugin (engine::Plugin::Ptr newPlugin)
{
    // A null plug-in clears only the pointer. Name, identifier and stashed patches stay, which
    // lets isPluginMissing report the loss and getState still write the sound back.
    plugin = std::move (newPlugin);
    if (plugin == nullptr)
        return;

    // Only a node without an internal type takes the plug-in's name; a built-in one keeps the name
    // it already has.
    if (internalType.isEmpty())
        name = plugin->getName();

    // A hosted plug-in is remembered by the identifier of its description, a built-in one by its
    // type string. This is the text that getState saves.
    if (auto* external = dynamic_cast<engine::ExternalPlugin*> (plugin.get()))
        pluginIdentifier = external->getIdentifierString();
    else
        pluginIdentifier = plugin->getPluginType();

    // The parameters must exist before the live settings are read. In the other order findParam
    // would find nothing, yet the values would already be noted as seen, and adoptLiveSettings
    // would not pick them up until the instrument changed again.
    addInstrumentParameters();
    takeLiveSettings();
    ZARPO_LOG (LogLevel::Info, "PluginNode set to: %s", name.toRawUTF8());
}

void PluginNode::addInstrumentParameters()
{
    // Rows whose id already exists are skipped, so setState and setPlugin can both call this in
    // turn without duplicating a parameter or putting a restored value back to its default.
    auto addRows = [this] (const auto& rows)
    {
        for (const auto& row : rows)
            if (findParam (row.id) == nullptr)
                addModulatableParam (row.id, row.name, row.minValue, row.maxValue, row.defaultValue);
    };

    if (internalType == "melisk")
        addRows (meliskParameters);
    else if (internalType == "zelzel")
        addRows (zelzelParameters);
    else if (internalType == "tullox")
        addRows (tulloxParameters);
}

juce::String PluginNode::getPluginName() const
{
    return plugin != nullptr ? plugin->getName() : juce::String ("No Plugin");
}

// There are two ways to be missing: the hosted wrapper exists but has no instance and reports a
// load error, or there is no plug-in at all although an identifier was saved. A hosted plug-in
// still loading in the background does not count as missing.
bool PluginNode::isPluginMissing() const
{
    if (auto* hosted = dynamic_cast<engine::ExternalPlugin*> (plugin.get()))
        return hosted->getAudioPluginInstance() == nullptr && ! hosted->isInitialisingAsync() && hosted->getLoadError().isNotEmpty();
    return plugin == nullptr && pluginIdentifier.isNotEmpty();
}

juce::String PluginNode::getMissingPluginName() const
{
    // The description is tried first since the wrapper holds it even when no instance could be
    // made. After it come the internal type, the node's name and last the raw identifier.
    if (auto* hosted = dynamic_cast<engine::ExternalPlugin*> (plugin.get()))
        if (const auto& described = hosted->getPluginDescription().name; described.isNotEmpty())
            return described;
    if (internalType.isNotEmpty())
        return internalType;
    return name.isNotEmpty() ? name : pluginIdentifier;
}

bool PluginNode::isHostedPlugin() const noexcept
{
    return dynamic_cast<engine::ExternalPlugin*> (plugin.get()) != nullptr;
}

bool PluginNode::pluginProducesMidi() const
{
    // The question goes to the running instance, so the answer is false while a hosted plug-in is
    // still loading or has failed to load.
    if (auto* external = dynamic_cast<engine::ExternalPlugin*> (plugin.get()))
        if (auto* instance = external->getAudioPluginInstance())
            return instance->producesMidi();
    return false;
}

bool PluginNode::isEffectByDescription() const
{
    // For a hosted plug-in its own description decides, whatever the node's flag says; the flag
    // counts only for built-in plug-ins or when there is none.
    if (auto* external = dynamic_cast<engine::ExternalPlugin*> (plugin.get()))
        return ! external->getPluginDescription().isInstrument;
    return isEffect;
}

void PluginNode::setGainDb (float newGainDb)
{
    // The field, the node parameter and the track volume are set together so that they agree, and
    // 12 dB becomes 6 in all three. The direct write to the track is needed because process pushes
    // the gain only while modulation moves it or has just stopped.
    gainDb = juce::jlimit (-60.0f, 6.0f, newGainDb);
    setParamValue ("gain", gainDb);
    if (track != nullptr)
        if (auto* volume = track->getVolumePlugin())
            volume->setVolumeDb (gainDb);
}

void PluginNode::setPan (float newPan)
{
    // Follows the same rule as the gain: process does not send an unmodulated pan, so the track
    // has to get it here.
    pan = juce::jlimit (-1.0f, 1.0f, newPan);
    setParamValue ("pan", pan);
    if (track != nullptr)
        if (auto* volume = track->getVolumePlugin())
            volume->setPan (pan);
}

void PluginNode::setCustomSample (int slotNumber, const juce::File& file)
{
    if (! file.existsAsFile())
        return;

    // An unreadable file returns before anything is changed, so the slot keeps the sample it had.
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return;

    const auto sampleName = file.getFileNameWithoutExtension();
    // The whole file is kept as text so that it can travel inside the saved tree. JUCE's
    // MemoryBlock uses its own form of base 64, so the text has to be read back with
    // fromBase64Encoding.
    const auto data = bytes.toBase64Encoding();
    // Each slot has at most one entry: a second sample for the same slot replaces the first one in
    // place instead of adding another.
    for (auto& entry : customSamples)
    {
        if (entry.slot == slotNumber)
        {
            entry.name = sampleName;
            entry.data = data;
            return;
        }
    }
    customSamples.push_back ({ slotNumber, sampleName, data });
}

//==============================================================================
juce::ValueTree PluginNode::getState() const
{
    auto tree = CompositionNode::getState();
    // A setting the instrument changed since the last step (a preset, an editor while stopped) is
    // saved as the next step would take it; one that modulation moves keeps the plain value.
    auto parameters = tree.getChildWithName ("Parameters");
    forEachLiveSetting ([&] (const char* paramId, size_t slot, float live)
    {
        // An exact comparison works here because lastSeenLive holds a value loaded earlier from
        // the same setting, with no arithmetic in between. Only the saved tree is corrected; the
        // parameter and lastSeenLive stay as they are, so the next adoptLiveSettings still sees
        // the change.
        if (modulatedLastStep.test (slot) || live == lastSeenLive[slot])
            return;
        if (const auto* parameter = findParam (paramId))
            if (auto saved = parameters.getChildWithProperty ("id", juce::String (paramId)); saved.isValid())
                saved.setProperty ("value", (double) parameter->clampToRange (live), nullptr);
    });
    tree.setProperty ("nodeType", "Plugin", nullptr);
    tree.setProperty ("pluginIdentifier", pluginIdentifier, nullptr);
    if (internalType.isNotEmpty())
        tree.setProperty ("internalType", internalType, nullptr);
    if (isEffect)
        tree.setProperty ("effect", true, nullptr);
    if (isMidiEffect)
        tree.setProperty ("midiEffect", true, nullptr);
    if (isMidiEffect && ! hostInstrumentNodeId.isNull())
        tree.setProperty ("hostInstrumentNodeId", hostInstrumentNodeId.toString(), nullptr);
    if (isMidiEffect && holdingTrack != nullptr)
        tree.setProperty ("holdingTrackName", holdingTrack->getName(), nullptr);
    tree.setProperty ("nodeGainDb", (double) gainDb, nullptr);
    tree.setProperty ("nodePan", (double) pan, nullptr);
    // Written only when it differs from 48, the value setState falls back to, so the two numbers
    // must be changed together.
    if (mpePitchBendRange != 48)
        tree.setProperty ("mpePitchBendRange", mpePitchBendRange, nullptr);
    // A length within 0.001 beat of the fallback in setState is left out: 4.0005 is not written
    // and comes back as 4.
    if (std::abs (loopLengthBeats - 4.0) > 0.001)
        tree.setProperty ("pluginLoopLength", loopLengthBeats, nullptr);

    // Without a live plug-in of its kind the node writes back the patch it was restored with, so
    // a save never drops a sound because no plug-in existed to write it.
    auto keepStashed = [&tree] (const juce::ValueTree& stashed)
    {
        // A ValueTree can have only one parent, so a copy is attached and the stash stays free for
        // the next save.
        if (stashed.isValid())
            tree.appendChild (stashed.createCopy(), nullptr);
    };

    if (internalType == "pravino")
    {
        // The cast tests both that a plug-in is loaded and that it is of the expected kind;
        // otherwise the patch from the last restore is written instead.
        if (auto* fourOsc = dynamic_cast<engine::FourOscPlugin*> (plugin.get()))
        {
            juce::ValueTree patch ("PravinoPatch");
            // At most four oscillators are saved, and fewer when the synth has fewer, so the index
            // stays inside oscParams.
            for (int i = 0; i < juce::jmin (4, fourOsc->getNumOscillators()); ++i)
            {
                const auto& osc = *fourOsc->oscParams[i];
                juce::ValueTree child ("Osc");
                child.setProperty ("waveShape", osc.waveShape.get(), nullptr);
                child.setProperty ("level", (double) osc.level->getCurrentValue(), nullptr);
                child.setProperty ("tune", (double) osc.tune->getCurrentValue(), nullptr);
                child.setProperty ("fineTune", (double) osc.fineTune->getCurrentValue(), nullptr);
                child.setProperty ("pulseWidth", (double) osc.pulseWidth->getCurrentValue(), nullptr);
                patch.appendChild (child, nullptr);
            }
            patch.setProperty ("filterType", fourOsc->filterType.get(), nullptr);
            // Pairs each saved property name with the parameter it is read from, so one loop can
            // write them all. The names are part of the saved format and cannot be changed freely.
            const std::pair<const char*, engine::AutomatableParameter*> values[] = {
                { "filterFreq", fourOsc->filterFreq },       { "filterReso", fourOsc->filterResonance },
                { "filterAmount", fourOsc->filterAmount },   { "ampAttack", fourOsc->ampAttack },
                { "ampDecay", fourOsc->ampDecay },           { "ampSustain", fourOsc->ampSustain },
                { "ampRelease", fourOsc->ampRelease },       { "filterAttack", fourOsc->filterAttack },
                { "filterDecay", fourOsc->filterDecay },     { "filterSustain", fourOsc->filterSustain },
                { "filterRelease", fourOsc->filterRelease }, { "masterLevel", fourOsc->masterLevel },
            };
            for (const auto& [key, parameter] : values)
                patch.setProperty (key, (double) parameter->getCurrentValue(), nullptr);
            patch.setProperty ("voiceMode", fourOsc->voiceMode.get(), nullptr);
            patch.setProperty ("voices", fourOsc->voices.get(), nullptr);
            tree.appendChild (patch, nullptr);
        }
        else
        {
            keepStashed (stashedPravinoPatch);
        }
    }

    if (internalType == "zelzel")
    {
        if (auto* zelzel = dynamic_cast<ZelzelPlugin*> (plugin.get()))
            tree.appendChild (zelzel->getPatchState(), nullptr);
        else
            keepStashed (stashedZelzelPatch);
    }
    // lyricInstrument has already compared the type, so the second branch is reached only by a
    // vocal node without its live instrument.
    if (auto* melisk = lyricInstrument())
        tree.appendChild (melisk->getPatchState(), nullptr);
    else if (internalType == "melisk")
        keepStashed (stashedMeliskPatch);
    if (internalType == "tullox")
    {
        if (auto* drums = dynamic_cast<TulloxPlugin*> (plugin.get()))
            tree.appendChild (drums->getPatchState(), nullptr);
        else
            keepStashed (stashedTulloxPatch);
    }

    if (! customSamples.empty())
    {
        juce::ValueTree samples ("CustomSamples");
        for (const auto& entry : customSamples)
        {
            juce::ValueTree child ("Sample");
            child.setProperty ("slot", entry.slot, nullptr);
            child.setProperty ("name", entry.name, nullptr);
            child.setProperty ("data", entry.data, nullptr);
            samples.appendChild (child, nullptr);
        }
        tree.appendChild (samples, nullptr);
    }

    // Built-in effects need no cast to their own class: every automatable parameter is saved under
    // its cleaned id, which covers any effect type with the same loop.
    if (isInternalEffectType (internalType) && plugin != nullptr)
    {
        juce::ValueTree patch ("InternalEffectPatch");
        for (auto* parameter : plugin->getAutomatableParameters())
            patch.setProperty (effectPatchKey (parameter->paramID), (double) parameter->getCurrentValue(), nullptr);
        tree.appendChild (patch, nullptr);
    }
    else if (isInternalEffectType (internalType))
    {
        keepStashed (stashedInternalEffectPatch);
    }

    return tree;
}

void PluginNode::setState (const juce::ValueTree& tree)
{
    // Held for the whole restore, so that code taking the same lock does not meet a node that is
    // half old and half new.
    const ScopedConnectionLock lock (*this);

    // The instrument's parameters must exist before the base reads the saved values into them.
    internalType = tree.getProperty ("internalType", internalType).toString();
    addInstrumentParameters();

    CompositionNode::setState (tree);

    pluginIdentifier = tree.getProperty ("pluginIdentifier", juce::String()).toString();
    // Read a second time with a different fallback. The first read kept the current type if the
    // tree names none, while this one clears it, so afterwards the node has exactly the type that
    // the tree gives.
    internalType = tree.getProperty ("internalType", juce::String()).toString();
    isEffect = (bool) tree.getProperty ("effect", false);
    isMidiEffect = (bool) tree.getProperty ("midiEffect", false);
    if (isMidiEffect)
    {
        const auto hostText = tree.getProperty ("hostInstrumentNodeId", juce::String()).toString();
        // Without a saved id the node keeps the host id it had, rather than taking a null one.
        if (hostText.isNotEmpty())
            hostInstrumentNodeId = juce::Uuid (hostText);
    }

    auto finiteOr = [] (double value, double fallback) { return std::isfinite (value) ? value : fallback; };
    gainDb = engine::outsidetext::readFiniteFloat (tree, "nodeGainDb", 0.0);
    pan = engine::outsidetext::readFiniteFloat (tree, "nodePan", 0.0);
    // A range outside what one data-entry byte can carry would divide by zero or be sent garbled.
    mpePitchBendRange = juce::jlimit (1, 127, (int) tree.getProperty ("mpePitchBendRange", 48));
    // With an infinite or undefined length the loop test in process could never succeed and
    // onLoopComplete would never be called, so such a value becomes 4 beats.
    loopLengthBeats = finiteOr (engine::outsidetext::readFiniteNumber (tree, "pluginLoopLength", 4.0), 4.0);

    // Runs after the base class has restored its parameters, so the node's own saved gain and pan
    // win over whatever the parameter list held.
    setParamValue ("gain", gainDb);
    setParamValue ("pan", pan);

    // A patch the tree does not contain leaves the earlier stash in place. The copy detaches the
    // stash from the caller's tree, so later edits there do not reach it.
    auto stash = [&tree] (const char* tag, juce::ValueTree& into)
    {
        const auto child = tree.getChildWithName (tag);
        if (child.isValid())
            into = child.createCopy();
    };
    stash ("PravinoPatch", stashedPravinoPatch);
    stash ("ZelzelPatch", stashedZelzelPatch);
    stash ("MeliskPatch", stashedMeliskPatch);
    stash ("TulloxPatch", stashedTulloxPatch);
    stash ("InternalEffectPatch", stashedInternalEffectPatch);

    // The samples are replaced as a set, and only if the tree has the section; a tree without it
    // leaves the current samples alone.
    const auto samples = tree.getChildWithName ("CustomSamples");
    if (samples.isValid())
    {
        customSamples.clear();
        for (const auto& child : samples)
            customSamples.push_back ({ (int) child.getProperty ("slot", 0), child.getProperty ("name", juce::String()).toString(),
                                       child.getProperty ("data", juce::String()).toString() });
    }
}

//==============================================================================
// Real-time: [clock] -------------------------------------------------------
int PluginNode::pitchWheelValueFor (double semitones, int bendRangeSemitones) noexcept
{
    // 8192 is the wheel's centre, meaning no bend. Returning it for a range of zero or less avoids
    // the division by zero below, and a pitch that is not finite also ends up unbent.
    if (bendRangeSemitones <= 0 || ! std::isfinite (semitones))
        return 8192;
    // A retuning worked out from frequencies can arrive a hair short of an exact wheel step;
    // truncation toward zero must not turn that into the step below.
    const auto steps = semitones * 8192.0 / (double) bendRangeSemitones;
    // The nudge points away from zero, so bends up and down are treated alike. Two semitones in a
    // range of 48 give 341.33 steps, cut to 341, and so a wheel value of 8533.
    const auto offset = std::trunc (steps + std::copysign (1.0e-6, steps));
    // A full upward bend works out as 16384, one more than the wheel's 14 bits can hold, so it is
    // limited to 16383.
    return (int) juce::jlimit (0.0, 16383.0, offset + 8192.0);
}

void PluginNode::inject (int byte1, int byte2, int byte3) noexcept
{
    // Without a track the message is silently dropped, so callers need no test of their own.
    if (track != nullptr)
        track->injectLiveMidiMessage (juce::MidiMessage (byte1, byte2, byte3), 0);
}

void PluginNode::inject (int byte1, int byte2) noexcept
{
    // Channel pressure has a single data byte, so it needs the two-byte form of the message.
    if (track != nullptr)
        track->injectLiveMidiMessage (juce::MidiMessage (byte1, byte2), 0);
}

void PluginNode::receiveMidiMessage (const juce::MidiMessage& message) noexcept
{
    // Goes straight to the track without touching the per-pitch records. Notes sent this way are
    // unknown to isNoteActive, and the sender has to release them with its own note-off.
    if (track != nullptr)
        track->injectLiveMidiMessage (message, 0);
}

void PluginNode::sendExpression (int channel, int pitch, const Note& note) noexcept
{
    // The channel comes in counted from 1, while the status byte wants it counted from 0. A value
    // of zero or less sends nothing at all, so plain notes cost no extra messages.
    const auto c = channel - 1;
    if (note.aftertouch > 0.0f)
        inject (polyPressureStatus | c, pitch, expressionValue (note.aftertouch));
    if (note.pressure > 0.0f)
        inject (channelPressureStatus | c, expressionValue (note.pressure));
    // Controller 74 is the one MPE uses for the slide dimension. Like channel pressure it acts on
    // the whole channel, so it stays with one note only when that note has a channel to itself.
    if (note.slide > 0.0f)
        inject (controllerStatus | c, 74, expressionValue (note.slide));
}

void PluginNode::receiveNoteEvent (const NoteEvent& event) noexcept
{
    // Counted before the early returns, so a MIDI effect or a node without a track still shows
    // activity.
    if (event.noteOn)
        activityCounter.fetch_add (1, std::memory_order_relaxed);

    if (isMidiEffect)
        return;

    if (track == nullptr)
    {
        ZARPO_LOG (LogLevel::Warn, "PluginNode %s: receiveNoteEvent but track is null!", name.toRawUTF8());
        return;
    }

    // A pitch outside the MIDI range has no key to play or release.
    if (! isPitch (event.note.pitch))
        return;

    // Separate channels are used only for built-in instruments while a tuning mode is on; a hosted
    // plug-in is always played on the node's single channel.
    const bool mpe = MTSManager::getInstance().getMode() != MTSMode::Off && internalType.isNotEmpty();

    // A note-off releases the note wherever its note-on was booked, whatever the mode is now.
    if (! event.noteOn)
    {
        const auto pitch = event.note.pitch;
        // An entry of 0 means that the pitch holds no member channel, which works because member
        // channels start at 2.
        if (const auto channel = mpeNoteChannels[(size_t) pitch]; channel != 0)
        {
            inject (noteOffStatus | (channel - 1), pitch, 0);
            releaseMpeChannel (channel);
            mpeNoteChannels[(size_t) pitch] = 0;
            // If the mode changed while a key was held, the pitch can be in both records. It then
            // goes on to the single-channel release below, as otherwise that second note would
            // keep sounding.
            if (! activeNotes.test ((size_t) pitch))
                return;
        }
        else if (mpe && ! activeNotes.test ((size_t) pitch))
        {
            // In this mode a pitch found in neither record was filtered out or dropped for want of
            // a channel, so there is nothing to release.
            return;
        }
        activeNotes.reset ((size_t) pitch);
        inject (noteOffStatus | (midiChannel - 1), pitch, 0);
        return;
    }

    if (mpe)
        playMpe (event);
    else
        playSingleChannel (event);
}

void PluginNode::playSingleChannel (const NoteEvent& event) noexcept
{
    const auto pitch = event.note.pitch;
    const auto c = juce::jlimit (1, 16, midiChannel);

    // A pitch that is still sounding is released first, so the instrument does not get two
    // note-ons that share a single note-off.
    if (activeNotes.test ((size_t) pitch))
        inject (noteOffStatus | (c - 1), pitch, 0);

    if (event.note.pitchBend != 0.0f)
    {
        // The note's bend is a fraction of the bend range. A bend of 0.5 with a range of 48 is 24
        // semitones, giving a wheel value of 12288, sent as low byte 0 and high byte 96. It goes
        // out before the note-on so that the note starts at its bent pitch.
        const auto wheel = pitchWheelValueFor ((double) event.note.pitchBend * mpePitchBendRange, mpePitchBendRange);
        inject (pitchWheelStatus | (c - 1), wheel & 127, wheel >> 7);
    }

    const auto velocity = midibytes::noteOnVelocity (event.note.velocity);
    inject (noteOnStatus | (c - 1), pitch, velocity);
    logFirstNoteOns (pitch, velocity);
    // Sent after the note-on because key pressure refers to a key that is already down.
    sendExpression (c, pitch, event.note);
    activeNotes.set ((size_t) pitch);
}

void PluginNode::playMpe (const NoteEvent& event) noexcept
{
    const auto pitch = event.note.pitch;
    auto& tuning = MTSManager::getInstance();

    // A filtered pitch takes no channel and leaves no record, so it cannot use up the pool.
    if (tuning.shouldFilterNoteForInternalPlugin (pitch))
        return;

    // A repeated pitch gives its old channel back first. The record has room for one channel per
    // pitch, so overwriting it would leave the old note sounding and its channel lost to the pool
    // until reset.
    if (const auto held = mpeNoteChannels[(size_t) pitch]; held != 0)
    {
        inject (noteOffStatus | (held - 1), pitch, 0);
        releaseMpeChannel (held);
        mpeNoteChannels[(size_t) pitch] = 0;
    }

    // 0 means that all fifteen member channels are in use. The new note is then dropped and no
    // sounding note is cut off to make room.
    const auto channel = allocateMpeChannel();
    if (channel == 0)
    {
        ZARPO_LOG (LogLevel::Warn, "PluginNode %s: no free MPE channels, dropping note %d", name.toRawUTF8(), pitch);
        return;
    }

    // Must come before the wheel message, since it tells the instrument the bend range that the
    // wheel value is worked out for. It is sent once, with the first note after construction or
    // reset.
    if (! mpeConfigSent)
        sendMpeConfigMessage();

    const auto retuning = tuning.getRetuningForInternalPlugin (pitch);
    // Bend and retuning are added in semitones before the conversion, so rounding happens once.
    // With no bend, a retuning of 0.5 in a range of 48 gives 85 steps and a wheel value of 8277.
    const auto wheel = pitchWheelValueFor ((double) event.note.pitchBend * mpePitchBendRange + retuning, mpePitchBendRange);
    // Sent even when the wheel is centred, because the channel may still carry the bend of the
    // note that used it before.
    inject (pitchWheelStatus | (channel - 1), wheel & 127, wheel >> 7);
    inject (noteOnStatus | (channel - 1), pitch, midibytes::noteOnVelocity (event.note.velocity));
    sendExpression (channel, pitch, event.note);
    mpeNoteChannels[(size_t) pitch] = (std::int8_t) channel;
}

void PluginNode::logFirstNoteOns (int pitch, int velocity) noexcept
{
    // The count rises on every call, including those that log nothing, and reset does not clear
    // it, so the details appear for the first five single-channel notes of a node.
    if (injectedNoteOnCount++ >= maxLoggedNoteOns)
        return;

    // The track is used without a test because receiveNoteEvent has already returned if there is
    // none; another caller would have to check first.
    const auto trackName = track->getName();
    ZARPO_LOG (LogLevel::Info, "PluginNode '%s': injected noteOn ch=%d pitch=%d vel=%d into track '%s' (listeners=%d)",
               name.toRawUTF8(), midiChannel, pitch, velocity, trackName.toRawUTF8(), 0);

    if (plugin == nullptr)
        return;

    if (auto* external = dynamic_cast<engine::ExternalPlugin*> (plugin.get()))
    {
        auto* instance = external->getAudioPluginInstance();
        ZARPO_LOG (LogLevel::Info, "  plugin: hasInstance=%s, enabled=%s, isSynth=%s, acceptsMidi=%s, prepared=%s, outCh=%d, latency=%d",
                   yesNo (instance != nullptr), yesNo (external->isEnabled()), yesNo (external->isSynth()),
                   yesNo (instance != nullptr && instance->acceptsMidi()),
                   yesNo (instance != nullptr && instance->getSampleRate() > 0.0),
                   instance != nullptr ? instance->getTotalNumOutputChannels() : 0,
                   instance != nullptr ? instance->getLatencySamples() : -1);
        auto* edit = track->getEdit();
        const auto outputId = track->getOutput().getOutputDeviceID();
        ZARPO_LOG (LogLevel::Info, "  track: muted=%s, output='%s', processing=%s, hasContext=%s",
                   yesNo (track->isMuted()), outputId.toRawUTF8(), yesNo (track->isProcessing()),
                   yesNo (edit != nullptr && edit->getTransport().getCurrentPlaybackContext() != nullptr));
        if (auto* meter = track->getLevelMeterPlugin())
            ZARPO_LOG (LogLevel::Info, "  levelMeter: L=%.4f R=%.4f", (double) meter->measurer.getLevelDb (0), (double) meter->measurer.getLevelDb (1));
        if (instance != nullptr)
            ZARPO_LOG (LogLevel::Info, "  AUv3 buses: inCh=%d, outCh=%d, inBuses=%d, outBuses=%d",
                       instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels(),
                       instance->getBusCount (true), instance->getBusCount (false));
        // The count has already been raised for this note, so 3 means the third note-on. It passes
        // that value once, which keeps the delayed check from being scheduled again.
        if (injectedNoteOnCount == 3)
            scheduleDelayedLevelCheck();
        return;
    }

    ZARPO_LOG (LogLevel::Info, "  internal plugin: enabled=%s", yesNo (plugin->isEnabled()));
}

void PluginNode::scheduleDelayedLevelCheck() noexcept
{
    // Notes are handled on the clock thread, so only a flag is raised here; starting the timer is
    // left to deliverPendingChange.
    engine::MessageThreadNotifier::flag (delayedLevelCheck);
}

void PluginNode::DelayedLevelCheck::deliverPendingChange()
{
    // Once per node, for hosted plug-ins only: the check holds the track, so a track deleted
    // meanwhile is only looked at, never freed under it.
    engine::AudioTrack::Ptr held = node.track;
    if (held == nullptr)
        return;
    // The lambda holds its own reference to the track and none to the node, so the node may be
    // deleted during the 300 ms.
    juce::Timer::callAfterDelay (300, [held]
    {
        // Holding the track keeps it in memory but not in its edit, so a track removed in the
        // meantime is left unread.
        if (held->getEdit() == nullptr || ! held->isInEdit())
            return;
        if (auto* meter = held->getLevelMeterPlugin())
            ZARPO_LOG (LogLevel::Info, "  [delayed 300ms] track '%s' level: L=%.4f R=%.4f", held->getName().toRawUTF8(),
                       (double) meter->measurer.getLevelDb (0), (double) meter->measurer.getLevelDb (1));
    });
}

void PluginNode::sendMpeConfigMessage() noexcept
{
    // Returns before the flag is set, so a node that had no track yet still sends the
    // configuration later.
    if (track == nullptr)
        return;

    // Controllers 101 and 100 select a registered parameter and controller 6 sets its value, so
    // the order matters. Parameter 6 on channel 1 sets up the MPE zone, here with 15 member
    // channels, which are channels 2 to 16.
    inject (controllerStatus, 101, 0);
    inject (controllerStatus, 100, 6);
    inject (controllerStatus, 6, 15);
    for (int channel = firstMemberChannel; channel <= lastMemberChannel; ++channel)
    {
        // Registered parameter 0 is the pitch bend range in semitones. It must equal the range
        // given to pitchWheelValueFor, or every bend and retuning would sound at the wrong size.
        inject (controllerStatus | (channel - 1), 101, 0);
        inject (controllerStatus | (channel - 1), 100, 0);
        inject (controllerStatus | (channel - 1), 6, mpePitchBendRange);
    }
    mpeConfigSent = true;
}

int PluginNode::allocateMpeChannel() noexcept
{
    // Takes the lowest free channel. Bit n of the pool stands for channel n and is set while that
    // channel is free, so channel 2 is the bit with value 4.
    for (int channel = firstMemberChannel; channel <= lastMemberChannel; ++channel)
    {
        if ((mpeChannelPool & (1u << channel)) != 0)
        {
            mpeChannelPool &= ~(1u << channel);
            return channel;
        }
    }
    return 0;
}

void PluginNode::releaseMpeChannel (int channel) noexcept
{
    // Anything outside the member range is ignored, including the 0 that stands for no channel.
    // Setting a bit that is already set changes nothing, so releasing a channel twice does no
    // harm.
    if (channel >= firstMemberChannel && channel <= lastMemberChannel)
        mpeChannelPool |= 1u << channel;
}

void PluginNode::initMpeChannelPool() noexcept
{
    // Marks every member channel as free, which is right only when no pitch still holds one; reset
    // therefore clears the per-pitch channels along with it.
    mpeChannelPool = 0;
    for (int channel = firstMemberChannel; channel <= lastMemberChannel; ++channel)
        mpeChannelPool |= 1u << channel;
}

bool PluginNode::isMpeChannelFree (int channel) const noexcept
{
    // The range is tested before the shift, because shifting by a negative or too large amount is
    // undefined.
    return channel >= firstMemberChannel && channel <= lastMemberChannel && (mpeChannelPool & (1u << channel)) != 0;
}

int PluginNode::getMpeChannelForPitch (int pitch) const noexcept
{
    // Gives 0 both for a pitch without a channel and for a pitch outside 0 to 127.
    return isPitch (pitch) ? mpeNoteChannels[(size_t) pitch] : 0;
}

bool PluginNode::isNoteActive (int pitch) const noexcept
{
    // Covers only notes played on the single channel; a note on a member channel is found through
    // getMpeChannelForPitch.
    return isPitch (pitch) && activeNotes.test ((size_t) pitch);
}

// Decides what, if anything, a step has to send for one parameter. While modulated it gives the
// effective value, in the first step after modulation ends the plain value once, and after that
// nothing, so a setting the user changes in the instrument is not overwritten. Each slot remembers
// the last step of one parameter, so two parameters must not share a slot.
std::optional<float> PluginNode::valueToPush (const ModulatableParameter* parameter, size_t slot) noexcept
{
    const bool modulated = parameter != nullptr && std::abs (parameter->modulation) > modulationThreshold;
    const bool wasModulated = modulatedLastStep.test (slot);
    // The old flag is read before this line replaces it; otherwise the end of a modulation would
    // go unnoticed and the instrument would stay at its last modulated value.
    modulatedLastStep.set (slot, modulated);
    if (modulated)
        return parameter->getEffectiveValue();
    if (wasModulated && parameter != nullptr)
        return parameter->clampToRange (parameter->value);
    return std::nullopt;
}

void PluginNode::process (double deltaBeats)
{
    if (track != nullptr)
    {
        if (auto* volume = track->getVolumePlugin())
        {
            if (const auto gain = valueToPush (findParam ("gain"), gainPushSlot))
                volume->setVolumeDb (*gain);
            if (const auto panValue = valueToPush (findParam ("pan"), panPushSlot))
                volume->setPan (*panValue);
        }
    }

    // Uses the same slot as forEachLiveSetting does for this setting, so the modulated flag set
    // here is the one the live-setting code checks.
    if (plugin != nullptr && internalType == "tullox")
        if (auto* drums = dynamic_cast<TulloxPlugin*> (plugin.get()))
            if (const auto level = valueToPush (findParam ("masterLevel"), firstInstrumentPushSlot))
                drums->masterLevel.exchange (*level);
    if (internalType == "zelzel")
        if (auto* zelzel = dynamic_cast<ZelzelPlugin*> (plugin.get()))
            pushZelzelModulation (*zelzel);
    if (auto* melisk = lyricInstrument())
        pushMeliskModulation (*melisk);

    // The position advances only while a callback is set and the length is above zero.
    if (onLoopComplete && loopLengthBeats > 0.0)
    {
        loopPositionBeats += deltaBeats;
        if (loopPositionBeats >= loopLengthBeats)
        {
            // The overshoot is carried into the next round, so timing does not slip: with a length
            // of 4, moving from 3.9 by 0.25 leaves 0.15. The position is moved back before the
            // callback runs, and one call reports at most one completed loop.
            loopPositionBeats -= loopLengthBeats;
            onLoopComplete();
        }
    }
}

// Calls visit with the id, push slot and current value of each setting that the built-in
// instrument shares with the node. Slots follow the order of the settings table, exactly as in the
// push methods, and both must keep that numbering or the modulated flags would refer to other
// settings. Without a plug-in, or with another type, nothing is visited.
template <typename Visit>
void PluginNode::forEachLiveSetting (Visit&& visit) const noexcept
{
    auto visitAll = [&visit] (auto& instrument, const auto& settings)
    {
        for (size_t i = 0; i < settings.size(); ++i)
            visit (settings[i].id, firstInstrumentPushSlot + i, (instrument.*settings[i].field).load());
    };

    if (plugin == nullptr)
        return;
    if (internalType == "tullox")
    {
        if (auto* drums = dynamic_cast<TulloxPlugin*> (plugin.get()))
            visit ("masterLevel", firstInstrumentPushSlot, drums->masterLevel.load());
    }
    else if (internalType == "zelzel")
    {
        if (auto* zelzel = dynamic_cast<ZelzelPlugin*> (plugin.get()))
            visitAll (*zelzel, ZelzelPlugin::modulatedSettings);
    }
    else if (auto* melisk = lyricInstrument())
    {
        visitAll (*melisk, MeliskPlugin::modulatedSettings);
    }
}

// Every slot is first set to NaN, which equals nothing, so a value left from a previous plug-in
// cannot pass for one already seen.
void PluginNode::takeLiveSettings() noexcept
{
    // The instrument arrives with its own settings (a preset picked as it was made, a restored
    // patch): they are the node parameters' values from the start, not the parameters' defaults.
    lastSeenLive.fill (std::numeric_limits<float>::quiet_NaN());
    forEachLiveSetting ([this] (const char* paramId, size_t slot, float live)
    {
        // The raw value is stored, not the limited one. With the limited one, a live setting
        // outside the parameter's range would look changed at every later comparison.
        lastSeenLive[slot] = live;
        if (auto* parameter = findParam (paramId))
            parameter->value = parameter->clampToRange (live);
    });
}

void PluginNode::adoptLiveSettings() noexcept
{
    // Only a setting the instrument changed since the last look is taken, so a value written to
    // the node parameter itself stands until the instrument is set again.
    forEachLiveSetting ([this] (const char* paramId, size_t slot, float live)
    {
        // While a setting is modulated, its live value is what this node pushed, and taking it
        // would turn the modulation into the plain value. When modulation ends, valueToPush clears
        // the flag and the plain value is pushed in the same step, so the next look finds that
        // value.
        if (modulatedLastStep.test (slot) || live == lastSeenLive[slot])
            return;
        lastSeenLive[slot] = live;
        if (auto* parameter = findParam (paramId))
            parameter->value = parameter->clampToRange (live);
    });
}

void PluginNode::pushZelzelModulation (ZelzelPlugin& zelzel) noexcept
{
    // Slots index the modulated flags and the last seen values, so a longer settings table stops
    // the build here instead of running past the last slot.
    static_assert (firstInstrumentPushSlot + std::tuple_size_v<decltype (ZelzelPlugin::modulatedSettings)> <= 32,
                   "every modulated wavetable setting needs a push slot");
    for (size_t i = 0; i < ZelzelPlugin::modulatedSettings.size(); ++i)
    {
        const auto& setting = ZelzelPlugin::modulatedSettings[i];
        // An empty result leaves the instrument's setting untouched, so its own controls keep
        // working while nothing modulates them.
        if (const auto value = valueToPush (findParam (setting.id), firstInstrumentPushSlot + i))
            (zelzel.*setting.field).exchange (*value);
    }
}

void PluginNode::pushMeliskModulation (MeliskPlugin& melisk) noexcept
{
    // Starts from the same first slot as the other instruments, which causes no clash because a
    // node has only one internal type at a time.
    for (size_t i = 0; i < MeliskPlugin::modulatedSettings.size(); ++i)
    {
        const auto& setting = MeliskPlugin::modulatedSettings[i];
        if (const auto value = valueToPush (findParam (setting.id), firstInstrumentPushSlot + i))
            (melisk.*setting.field).exchange (*value);
    }
}

void PluginNode::reset()
{
    if (track != nullptr)
    {
        // All sixteen channels are covered, since notes may sit on the node's own channel or on
        // any member channel, and the mode may have changed while they were held.
        for (int channel = 1; channel <= 16; ++channel)
        {
            // Controller 120 cuts all sound at once, release tails included, and 123 then releases
            // all held notes.
            inject (controllerStatus | (channel - 1), 120, 0);
            inject (controllerStatus | (channel - 1), 123, 0);
            // The high byte 64 with low byte 0 is 64 * 128 = 8192, the centre, so no bend is left
            // over for the next notes.
            inject (pitchWheelStatus | (channel - 1), 0, 64);
        }
    }

    // The records are cleared even without a track, and all together: a pitch that kept its
    // channel while the pool counts it as free would share it with the next note.
    activeNotes.reset();
    mpeNoteChannels.fill (0);
    initMpeChannelPool();
    // Makes the next MPE note send the zone and bend range again. The modulated flags are not
    // cleared, so a modulation that ends around a reset still gets its plain value pushed.
    mpeConfigSent = false;
    loopPositionBeats = 0.0;
}
} // namespace zarpo
