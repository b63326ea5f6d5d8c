/*
 * Checks that settings stored on a PluginNode reach the live plug-in bound to it through one call,
 * applyStashedPatchToLivePlugin. A test typically binds a plug-in, moves some of its values off
 * the expected ones, puts a tree or a sample list on the node, makes the call and reads the
 * plug-in back. In Pravino and Zelzel patches a missing key resets its setting to a default, while
 * an effect patch leaves the parameter alone, and the expected numbers rest on that difference.
 * The sampler tests also inspect the files that the call leaves on disk.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "audio/AudioPluginTestEdit.h"
#include "audio/InternalPluginHelpers.h"
#include "audio/MeliskPlugin.h"
#include "audio/TulloxPlugin.h"
#include "audio/ZelzelPlugin.h"
#include "composition/PluginNode.h"
#include "core/StashedPatch.h"
#include "engine/AutomatableParameter.h"
#include "engine/PrivateFolder.h"
#include "engine/plugins/FourOscPlugin.h"
#include "engine/plugins/ReverbPlugin.h"
#include "engine/plugins/SamplerPlugin.h"

namespace zarpo
{
namespace
{
juce::ValueTree oscillator (int waveShape, float level, float tune, float fine, float width)
{
    juce::ValueTree osc ("Osc");
    osc.setProperty ("waveShape", waveShape, nullptr);
    osc.setProperty ("level", level, nullptr);
    osc.setProperty ("tune", tune, nullptr);
    osc.setProperty ("fineTune", fine, nullptr);
    osc.setProperty ("pulseWidth", width, nullptr);
    return osc;
}

// This is JUCE's own text form, the byte count, a dot and then the characters, and not the
// standard Base64 that juce::Base64 writes. The two can't be swapped.
juce::String base64Of (const juce::MemoryBlock& bytes)
{
    return bytes.toBase64Encoding();
}

// strlen leaves out the closing zero, so "RIFF-kick-bytes" gives exactly 15 bytes.
juce::MemoryBlock bytesOf (const char* text)
{
    return juce::MemoryBlock (text, std::strlen (text));
}

/** A plug-in node bound to a live built-in plug-in of the given word. */
class StashedPatchTest : public ::testing::Test
{
protected:
    // The node gets both the word and the plug-in, since a patch is applied only where the two
    // fit. A failed make would put null in the node as well, so callers assert on the result
    // before they go on. Binding again in the same test replaces the plug-in but keeps the node.
    template <class T>
    juce::ReferenceCountedObjectPtr<T> bind (const juce::String& word)
    {
        auto plugin = edit.make<T>();
        node.internalType = word;
        node.plugin = plugin.get();
        return plugin;
    }

    // Declared before the node, so it is destroyed after it and outlives the node's hold on the
    // plug-in.
    testing::AudioPluginTestEdit edit;
    PluginNode node;
};

TEST_F (StashedPatchTest, PravinoPatchWritesGivenOscillatorsAndEveryOtherSetting)
{
    auto synth = bind<engine::FourOscPlugin> ("pravino");
    ASSERT_NE (synth, nullptr);
    // Guards the indexing of oscParams up to 3 below.
    ASSERT_EQ (synth->getNumOscillators(), 4);
    // Only the last two oscillators are changed, because the patch will have children for the
    // first two. Values unlike the patch's show whether these are left alone.
    for (int i = 2; i < 4; ++i)
    {
        synth->oscParams[i]->waveShape.setValue (5);
        synth->oscParams[i]->level->setParameter (-12.0f, juce::sendNotification);
        synth->oscParams[i]->tune->setParameter (7.0f, juce::sendNotification);
    }
    // Neither ampAttack nor voices is in the patch, so 3.0 and 3 must give way to the defaults
    // 0.01 and 8.
    synth->ampAttack->setParameter (3.0f, juce::sendNotification);
    synth->voices.setValue (3);

    juce::ValueTree patch ("PravinoPatch");
    // The position of a child picks its oscillator: the first goes to oscillator 0, the second to
    // 1.
    patch.appendChild (oscillator (1, -3.0f, 12.0f, 10.0f, 0.3f), nullptr);
    patch.appendChild (oscillator (4, -9.0f, -5.0f, -20.0f, 0.7f), nullptr);
    patch.setProperty ("filterType", 2, nullptr);
    patch.setProperty ("filterReso", 42.0f, nullptr);
    patch.setProperty ("masterLevel", -2.0f, nullptr);
    node.stashedPravinoPatch = patch;

    applyStashedPatchToLivePlugin (node);

    // For oscillators 2 and 3, fine tune 0 and width 0.5 are the values the synth started with, as
    // the test never sets them.
    const struct { int osc; int shape; float level, tune, fine, width; } oscillators[] = {
        { 0, 1, -3.0f, 12.0f, 10.0f, 0.3f },
        { 1, 4, -9.0f, -5.0f, -20.0f, 0.7f },
        { 2, 5, -12.0f, 7.0f, 0.0f, 0.5f },   // no child: kept as it was
        { 3, 5, -12.0f, 7.0f, 0.0f, 0.5f },
    };
    for (const auto& o : oscillators)
    {
        SCOPED_TRACE (o.osc);
        const auto& p = *synth->oscParams[o.osc];
        EXPECT_EQ (p.waveShape.get(), o.shape);
        EXPECT_FLOAT_EQ (p.level->getCurrentValue(), o.level);
        EXPECT_FLOAT_EQ (p.tune->getCurrentValue(), o.tune);
        EXPECT_FLOAT_EQ (p.fineTune->getCurrentValue(), o.fine);
        EXPECT_FLOAT_EQ (p.pulseWidth->getCurrentValue(), o.width);
    }

    // Present keys land where they belong ("filterReso" in the resonance); missing keys take
    // their defaults, also where the plug-in held another value.
    const struct { const char* name; engine::AutomatableParameter* parameter; float expected; } values[] = {
        { "filterFreq", synth->filterFreq, 69.0f },      { "filterResonance", synth->filterResonance, 42.0f },
        { "filterAmount", synth->filterAmount, 0.0f },   { "ampAttack", synth->ampAttack, 0.01f },
        { "ampDecay", synth->ampDecay, 0.1f },           { "ampSustain", synth->ampSustain, 80.0f },
        { "ampRelease", synth->ampRelease, 0.3f },       { "filterAttack", synth->filterAttack, 0.01f },
        { "filterDecay", synth->filterDecay, 0.3f },     { "filterSustain", synth->filterSustain, 50.0f },
        { "filterRelease", synth->filterRelease, 0.3f }, { "masterLevel", synth->masterLevel, -2.0f },
    };
    for (const auto& v : values)
    {
        SCOPED_TRACE (v.name);
        // The tolerance is absolute: an attack of 0.01 may read as 0.0099 to 0.0101.
        EXPECT_NEAR (v.parameter->getCurrentValue(), v.expected, 1.0e-4f);
    }
    EXPECT_EQ (synth->filterType.get(), 2);
    EXPECT_EQ (synth->voiceMode.get(), 2);
    EXPECT_EQ (synth->voices.get(), 8);
    // Read from the tree itself, not through the cached value. An absent property would cast to 0,
    // so the default has to be written out, not merely implied.
    EXPECT_EQ ((int) synth->state.getProperty ("voices"), 8);
}

TEST_F (StashedPatchTest, ZelzelPatchStoresEveryFieldWithDefaultsForMissingKeys)
{
    auto synth = bind<ZelzelPlugin> ("zelzel");
    ASSERT_NE (synth, nullptr);
    // Both values differ from what is expected later: osc2Level has no key and must fall from 0.9
    // to 0, while chorusEnabled has one and must turn true.
    synth->osc2Level.store (0.9f);
    synth->chorusEnabled.store (false);

    juce::ValueTree patch ("ZelzelPatch");
    patch.setProperty ("osc1Wavetable", 3, nullptr);
    patch.setProperty ("osc2Morph", 0.25, nullptr);
    patch.setProperty ("chorusEnabled", true, nullptr);
    patch.setProperty ("numVoices", 4, nullptr);
    node.stashedZelzelPatch = patch;

    applyStashedPatchToLivePlugin (node);

    EXPECT_EQ (synth->osc1Wavetable.load(), 3);
    EXPECT_FLOAT_EQ (synth->osc2Morph.load(), 0.25f);
    EXPECT_FLOAT_EQ (synth->osc2Level.load(), 0.0f);
    EXPECT_FLOAT_EQ (synth->osc1Level.load(), 1.0f);
    EXPECT_TRUE (synth->chorusEnabled.load());
    EXPECT_EQ (synth->numVoices.load(), 4);
    EXPECT_FLOAT_EQ (synth->filterFreq.load(), 8000.0f);
}

TEST_F (StashedPatchTest, MeliskAndTulloxTreesReachTheirPlugins)
{
    {
        auto drums = bind<TulloxPlugin> ("tullox");
        ASSERT_NE (drums, nullptr);
        // Starting from the plug-in's own state gives a complete tree in its own format, with one
        // value changed.
        auto patch = drums->getPatchState();
        patch.setProperty ("masterLevel", 0.25f, nullptr);
        node.stashedTulloxPatch = patch;
        applyStashedPatchToLivePlugin (node);
        EXPECT_FLOAT_EQ (drums->masterLevel.load(), 0.25f);
    }
    {
        auto voice = bind<MeliskPlugin> ("melisk");
        ASSERT_NE (voice, nullptr);
        auto patch = voice->getPatchState();
        // Kept as text because copies of a ValueTree share their data, so a tree could change
        // along with its source.
        const auto before = voice->getPatchState().toXmlString();
        // setProperty would quietly add an unknown key, so this makes sure that the plug-in really
        // uses the name.
        ASSERT_TRUE (patch.hasProperty ("masterLevel"));
        // 0.125 is exact in binary, so it survives a trip through float and still compares equal
        // as a double.
        patch.setProperty ("masterLevel", 0.125, nullptr);
        node.stashedMeliskPatch = patch;
        applyStashedPatchToLivePlugin (node);
        EXPECT_NE (voice->getPatchState().toXmlString(), before);
        EXPECT_DOUBLE_EQ ((double) voice->getPatchState().getProperty ("masterLevel"), 0.125);
    }
}

TEST_F (StashedPatchTest, EffectPatchReadsUnderscoreKeyThenPlainIdAndLeavesOthers)
{
    auto reverb = bind<engine::ReverbPlugin> ("reverb");
    ASSERT_NE (reverb, nullptr);
    // The patch has no key for the width, so 0.6 must still be there afterwards.
    reverb->widthParam->setParameter (0.6f, juce::sendNotification);

    juce::ValueTree patch ("InternalEffectPatch");
    patch.setProperty ("room_size", 0.9, nullptr);
    patch.setProperty ("damping", 0.2, nullptr);
    patch.setProperty ("wet level", 0.1, nullptr);   // plain id of a parameter with a blank
    patch.setProperty ("wet_level", 0.7, nullptr);   // the written key wins
    node.stashedInternalEffectPatch = patch;

    applyStashedPatchToLivePlugin (node);

    EXPECT_FLOAT_EQ (reverb->roomSizeParam->getCurrentValue(), 0.9f);
    EXPECT_FLOAT_EQ (reverb->dampParam->getCurrentValue(), 0.2f);
    EXPECT_FLOAT_EQ (reverb->wetParam->getCurrentValue(), 0.7f);
    EXPECT_FLOAT_EQ (reverb->widthParam->getCurrentValue(), 0.6f);
}

TEST_F (StashedPatchTest, NumbersThatAreNotFiniteReadAsTheDefaultOrLeaveTheParameter)
{
    {
        auto synth = bind<ZelzelPlugin> ("zelzel");
        ASSERT_NE (synth, nullptr);
        juce::ValueTree patch ("ZelzelPatch");
        // Beyond the largest double, about 1.8e308, so the text reads as infinity. The result must
        // be 8000, the same default as for a missing key.
        patch.setProperty ("filterFreq", "1e999", nullptr);
        patch.setProperty ("osc2Morph", "nan", nullptr);
        // Finite, but far above the largest int, 2147483647. The test fixes no exact count, only
        // that it stays positive.
        patch.setProperty ("numVoices", "1e30", nullptr);
        node.stashedZelzelPatch = patch;
        applyStashedPatchToLivePlugin (node);
        EXPECT_FLOAT_EQ (synth->filterFreq.load(), 8000.0f);
        EXPECT_TRUE (std::isfinite (synth->osc2Morph.load()));
        EXPECT_GT (synth->numVoices.load(), 0);
    }
    {
        auto reverb = bind<engine::ReverbPlugin> ("reverb");
        ASSERT_NE (reverb, nullptr);
        reverb->roomSizeParam->setParameter (0.4f, juce::sendNotification);
        juce::ValueTree patch ("InternalEffectPatch");
        // Minus infinity in an effect patch counts like a missing key: the parameter keeps 0.4 and
        // isn't reset.
        patch.setProperty ("room_size", "-1e999", nullptr);
        node.stashedInternalEffectPatch = patch;
        applyStashedPatchToLivePlugin (node);
        EXPECT_FLOAT_EQ (reverb->roomSizeParam->getCurrentValue(), 0.4f);
    }
}

TEST_F (StashedPatchTest, APatchOnAPluginOfAnotherClassChangesNothing)
{
    // The node's word says four-oscillator synth, but another plug-in is bound (as a hosted
    // plug-in would be): its settings stay.
    auto other = bind<ZelzelPlugin> ("pravino");
    ASSERT_NE (other, nullptr);
    other->osc1Level.store (0.4f);
    node.stashedPravinoPatch = juce::ValueTree ("PravinoPatch");
    // This patch fits the bound class but not the node's word. Had it been applied, its missing
    // osc1Level would have set the level to 1.0 instead of leaving 0.4.
    node.stashedZelzelPatch = juce::ValueTree ("ZelzelPatch");
    applyStashedPatchToLivePlugin (node);
    EXPECT_FLOAT_EQ (other->osc1Level.load(), 0.4f);
}

// Starts each test with a sampler holding the eight default sounds, in slots 0 to 7. A fatal
// failure in SetUp keeps the test body from running.
class KavrikPatchTest : public StashedPatchTest
{
protected:
    void SetUp() override
    {
        sampler = bind<engine::SamplerPlugin> ("kavrik");
        ASSERT_NE (sampler, nullptr);
        configureKavrikDefaults (*sampler);
        ASSERT_EQ (sampler->getNumSounds(), 8);
    }

    static juce::File folder() { return engine::privatefolder::inUserRoot ("zarpo_kavrik_samples"); }

    engine::SamplerPlugin::Ptr sampler;
};

TEST_F (KavrikPatchTest, WithoutCustomSamplesTheDefaultsArePointedAtAgain)
{
    const auto defaultMedia = sampler->getSoundMedia (0);
    // With no patch and no custom samples on the node, the call alone must bring the default path
    // back.
    sampler->setSoundMedia (0, "/nowhere/else.wav");
    applyStashedPatchToLivePlugin (node);
    EXPECT_EQ (sampler->getSoundMedia (0), defaultMedia);
}

TEST_F (KavrikPatchTest, CustomSamplesStayInsideTheFolderAndKeepTheirOwnAudio)
{
    const auto kickBytes = bytesOf ("RIFF-kick-bytes"), snareBytes = bytesOf ("RIFF-snare-bytes");
    // Each entry is a slot, a display name and the encoded audio. The last text lacks the leading
    // byte count of JUCE's encoding, so it can't be decoded.
    node.customSamples = {
        { 0, "My Kick", base64Of (kickBytes) },
        { 1, "My Kick", base64Of (snareBytes) },          // same name, other audio
        { 2, "../../escape/evil", base64Of (kickBytes) },
        { 20, "Far Slot", base64Of (snareBytes) },        // beyond the 8 sounds: written, not loaded
        { 3, "Broken", "not base64 at all!" },
    };
    // Taken before the call, to show that a sample that can't be decoded leaves its slot's media
    // as it was.
    const auto keptMedia3 = sampler->getSoundMedia (3);

    applyStashedPatchToLivePlugin (node);

    const auto dir = folder();
    ASSERT_TRUE (dir.isDirectory());
    const struct { int slot; const char* name; const juce::MemoryBlock* bytes; } loaded[] = {
        { 0, "My Kick", &kickBytes },
        { 1, "My Kick", &snareBytes },
        { 2, "../../escape/evil", &kickBytes },
    };
    for (const auto& l : loaded)
    {
        SCOPED_TRACE (l.slot);
        const juce::File file (sampler->getSoundMedia (l.slot));
        // The direct parent must be the folder, so the "../../" in the third name may not lead out
        // of it or into a subfolder. The sound's name still keeps that text unchanged.
        EXPECT_EQ (file.getParentDirectory(), dir);
        juce::MemoryBlock written;
        ASSERT_TRUE (file.loadFileAsData (written));
        EXPECT_EQ (written, *l.bytes);
        EXPECT_EQ (sampler->getSoundName (l.slot), l.name);
    }
    // If the file name came from the sample name alone, the second "My Kick" would overwrite the
    // first.
    EXPECT_NE (sampler->getSoundMedia (0), sampler->getSoundMedia (1));
    EXPECT_EQ (sampler->getSoundMedia (3), keptMedia3);

    bool farSlotWritten = false;
    // No sound points at slot 20, so its file is sought by name pattern and recognised by its
    // size, 16 bytes.
    for (const auto& f : dir.findChildFiles (juce::File::findFiles, false, "Far Slot*.wav"))
        farSlotWritten = farSlotWritten || f.getSize() == (juce::int64) snareBytes.getSize();
    EXPECT_TRUE (farSlotWritten);
    // Failed decoding must not leave even an empty file behind.
    EXPECT_TRUE (dir.findChildFiles (juce::File::findFiles, false, "Broken*").isEmpty());
}
} // namespace
} // namespace zarpo
