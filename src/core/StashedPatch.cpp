/*
 * Carries a node's stashed patch into its running plug-in, with the node's type word choosing the
 * route. Synth patches are written parameter by parameter, stored field by field, or handed over
 * whole; sampler slots are decoded into files the sampler then loads; effect patches are matched
 * by parameter id. Numbers read here pass through finite-number readers first. A key missing from
 * a pravino or zelzel patch resets that setting to its default, while one missing from an effect
 * patch leaves the parameter as it is.
 */
#include "core/StashedPatch.h"

#include "audio/InternalPluginHelpers.h"
#include "audio/MeliskPlugin.h"
#include "audio/TulloxPlugin.h"
#include "audio/ZelzelPlugin.h"
#include "composition/PluginNode.h"
#include "core/Logger.h"
#include "engine/AutomatableParameter.h"
#include "engine/OutsideText.h"
#include "engine/PrivateFolder.h"
#include "engine/plugins/FourOscPlugin.h"
#include "engine/plugins/SamplerPlugin.h"

#include <limits>

namespace zarpo
{
namespace
{
void setWithNotification (engine::AutomatableParameter* parameter, float value)
{
    if (parameter != nullptr)
        parameter->setParameter (value, juce::sendNotification);
}

// Patch values come from files: a number that is not finite reads as the default, and whole
// numbers are clamped into an int before they are converted.
float floatOf (const juce::ValueTree& tree, const char* key, float fallback)
{
    return engine::outsidetext::readFiniteFloat (tree, juce::Identifier (key), fallback);
}

int intOf (const juce::ValueTree& tree, const char* key, int fallback)
{
    const auto value = engine::outsidetext::readFiniteNumber (tree, juce::Identifier (key), fallback);
    // Casting a double outside int's range is undefined, hence the clamp first: 3e9 becomes
    // 2147483647. The cast then cuts the fraction, so 2.9 gives 2.
    return (int) juce::jlimit ((double) std::numeric_limits<int>::min(),
                               (double) std::numeric_limits<int>::max(), value);
}

void applyPravinoPatch (engine::FourOscPlugin& synth, const juce::ValueTree& patch)
{
    // Child i of the patch belongs to oscillator i by position alone. A patch with two children
    // leaves the third and fourth oscillators untouched.
    for (int i = 0; i < 4 && i < synth.getNumOscillators(); ++i)
    {
        const auto osc = patch.getChild (i);
        if (! osc.isValid())
            continue;
        auto& params = *synth.oscParams[i];
        params.waveShape.setValue (intOf (osc, "waveShape", 0));
        setWithNotification (params.level, floatOf (osc, "level", 0.0f));
        setWithNotification (params.tune, floatOf (osc, "tune", 0.0f));
        setWithNotification (params.fineTune, floatOf (osc, "fineTune", 0.0f));
        setWithNotification (params.pulseWidth, floatOf (osc, "pulseWidth", 0.5f));
    }

    synth.filterType.setValue (intOf (patch, "filterType", 0));
    // Each row ties a patch key to its parameter and the value used when the key is absent or
    // unreadable. All rows are applied, so nothing of the previous sound survives in these
    // parameters.
    const struct { const char* key; engine::AutomatableParameter* target; float fallback; } values[] = {
        { "filterFreq", synth.filterFreq, 69.0f },
        { "filterReso", synth.filterResonance, 0.0f },
        { "filterAmount", synth.filterAmount, 0.0f },
        { "ampAttack", synth.ampAttack, 0.01f },
        { "ampDecay", synth.ampDecay, 0.1f },
        { "ampSustain", synth.ampSustain, 80.0f },
        { "ampRelease", synth.ampRelease, 0.3f },
        { "filterAttack", synth.filterAttack, 0.01f },
        { "filterDecay", synth.filterDecay, 0.3f },
        { "filterSustain", synth.filterSustain, 50.0f },
        { "filterRelease", synth.filterRelease, 0.3f },
        { "masterLevel", synth.masterLevel, -6.0f },
    };
    for (const auto& v : values)
        setWithNotification (v.target, floatOf (patch, v.key, v.fallback));
    synth.voiceMode.setValue (intOf (patch, "voiceMode", 2));
    synth.voices.setValue (intOf (patch, "voices", 8));
}

/** A patch value as a finite number within what an int holds, else the default. */
double finiteOf (const juce::ValueTree& tree, const char* key, double fallback)
{
    return juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(),
                         engine::outsidetext::readFiniteNumber (tree, juce::Identifier (key), fallback));
}

void applyZelzelPatch (ZelzelPlugin& synth, const juce::ValueTree& patch)
{
    // Field by field in block order: the audio thread may start a block between two stores.
#define ZARPO_ZELZEL_STORE(type, name, value) \
    synth.name.store (static_cast<type> (finiteOf (patch, #name, (double) (value))));
    // The list expands to one store per setting. Its name serves as both the synth's member and,
    // through #name, the patch key, so renaming a member also changes the key looked up in saved
    // patches.
    ZARPO_ZELZEL_SETTINGS (ZARPO_ZELZEL_STORE)
#undef ZARPO_ZELZEL_STORE
}

/** A name unique to the sample's bytes, so two slots or two instances that share a sample name
    never write over each other's audio; the name itself is reduced to a plain file name. */
juce::String customSampleFileName (const juce::String& sampleName, const juce::MemoryBlock& bytes)
{
    // Separators become underscores and leading dots go, so "drums/kick" turns into "drums_kick",
    // and ".." ends up empty and takes the fallback name below.
    auto plain = juce::File::createLegalFileName (sampleName.replaceCharacters ("/\\", "__"))
                     .trimCharactersAtStart (".");
    if (plain.isEmpty())
        plain = "sample";
    std::uint64_t hash = 1469598103934665603ull;   // FNV-1a over the bytes
    for (size_t i = 0; i < bytes.getSize(); ++i)
        hash = (hash ^ static_cast<std::uint8_t> (bytes[i])) * 1099511628211ull;
    // Padding keeps the hash part at 16 digits even when its leading digits are zero.
    return plain + "-" + juce::String::toHexString ((juce::int64) hash).paddedLeft ('0', 16) + ".wav";
}

void applyKavrikSamples (engine::SamplerPlugin& sampler, const std::vector<PluginNode::CustomSampleSlot>& slots)
{
    // Must come before the loop: the slots then replace sounds one by one, and a skipped slot
    // keeps what this call set up.
    regenerateKavrikDefaultMedia (sampler);
    const auto folder = engine::privatefolder::inUserRoot ("zarpo_kavrik_samples");
    // An empty File means there is no folder to write to, so no custom sample is loaded.
    if (folder == juce::File())
        return;

    for (const auto& slot : slots)
    {
        juce::MemoryBlock bytes;
        // A count that does not fit the characters after it is damage, never a size to reserve or
        // write: the slot keeps its default sound.
        if (! engine::outsidetext::readBase64Block (slot.data, bytes) || bytes.getSize() == 0)
        {
            ZARPO_LOG (LogLevel::Warn, "Kavrik: the sample '%s' of slot %d is damaged and was not loaded",
                       slot.name.toRawUTF8(), slot.slot);
            continue;
        }

        const auto file = folder.getChildFile (customSampleFileName (slot.name, bytes));
        // The name carries a hash of the bytes, so a file with this name and size is taken to hold
        // them already and is not written again.
        if (! (file.existsAsFile() && file.getSize() == (juce::int64) bytes.getSize()))
        {
            // The bytes go to a temporary file that then takes the target's place, so a failed
            // write never leaves a half-written sample under the final name. On failure the slot
            // is skipped and the others still load.
            juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
            if (! temporary.getFile().replaceWithData (bytes.getData(), bytes.getSize())
                || ! temporary.overwriteTargetFileWithTemporary())
                continue;
        }

        // The slot number comes with the stashed data, so it is checked against the sampler's
        // sounds before being used as an index.
        if (slot.slot >= 0 && slot.slot < sampler.getNumSounds())
        {
            sampler.setSoundMedia (slot.slot, file.getFullPathName());
            sampler.setSoundName (slot.slot, slot.name);
        }
    }
}

void applyEffectPatch (engine::Plugin& effect, const juce::ValueTree& patch)
{
    for (auto* parameter : effect.getAutomatableParameters())
    {
        // A property name cannot hold a space, so an id like "Wet Level" is looked up as
        // "Wet_Level". The unchanged id is tried second, and the underscore form wins if both
        // exist.
        const juce::Identifier keyed (parameter->paramID.replaceCharacter (' ', '_'));
        const juce::Identifier plain (parameter->paramID);
        // Serves as the fallback, so a property that is present but not a finite number leaves the
        // parameter at its present value.
        const auto current = (double) parameter->getCurrentValue();
        if (patch.hasProperty (keyed))
            parameter->setParameter (engine::outsidetext::readFiniteFloat (patch, keyed, current),
                                     juce::sendNotification);
        else if (patch.hasProperty (plain))
            parameter->setParameter (engine::outsidetext::readFiniteFloat (patch, plain, current),
                                     juce::sendNotification);
    }
}
} // namespace

// The type word selects the stash, and the casts below confirm the plug-in's class before anything
// is written; a mismatch does nothing. The stashes are read but not cleared, so calling this again
// applies the same patch again.
void applyStashedPatchToLivePlugin (PluginNode& node)
{
    const auto& word = node.internalType;
    auto* plugin = node.plugin.get();
    if (plugin == nullptr || node.isHostedPlugin())
        return;

    if (word == "pravino" && node.stashedPravinoPatch.isValid())
    {
        if (auto* synth = dynamic_cast<engine::FourOscPlugin*> (plugin))
            applyPravinoPatch (*synth, node.stashedPravinoPatch);
    }
    else if (word == "zelzel" && node.stashedZelzelPatch.isValid())
    {
        if (auto* synth = dynamic_cast<ZelzelPlugin*> (plugin))
            applyZelzelPatch (*synth, node.stashedZelzelPatch);
    }
    else if (word == "melisk" && node.stashedMeliskPatch.isValid())
    {
        if (auto* synth = dynamic_cast<MeliskPlugin*> (plugin))
            synth->setPatchState (node.stashedMeliskPatch);
    }
    else if (word == "tullox" && node.stashedTulloxPatch.isValid())
    {
        if (auto* synth = dynamic_cast<TulloxPlugin*> (plugin))
            synth->setPatchState (node.stashedTulloxPatch);
    }
    else if (word == "kavrik")
    {
        // No stash is tested here, unlike in the other branches: with an empty sample list the
        // default media is still regenerated.
        if (auto* sampler = dynamic_cast<engine::SamplerPlugin*> (plugin))
            applyKavrikSamples (*sampler, node.customSamples);
    }
    else if (isInternalEffectType (word) && node.stashedInternalEffectPatch.isValid())
    {
        // Needs no cast, because effects are reached through the parameter list of the plug-in
        // base class.
        applyEffectPatch (*plugin, node.stashedInternalEffectPatch);
    }
}
} // namespace zarpo
