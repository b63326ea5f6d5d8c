/*
 * Sings short lyrics through one MeliskVoice and checks the state it exposes (phoneme walk,
 * formants, envelope) along with the samples it writes. VoiceDriver stores the settings and lyric
 * in a plug-in, builds the voice on that plug-in and puts it in an MPE synthesiser. Notes go in as
 * MIDI through the synthesiser, but audio is pulled straight from the voice, so a test can also
 * render it after it has stopped. Lyric position lives in the plug-in, so successive notes on one
 * driver move through the syllables, while a fresh driver starts over.
 */
#include "audio/MeliskVoice.h"

#include "AudioPluginTestEdit.h"
#include "audio/MeliskPhonemes.h"
#include "audio/MeliskPlugin.h"
#include "support/UnevenBlocks.h"

#include <gtest/gtest.h>

#include <functional>

namespace zarpo
{
namespace
{
constexpr double rate = 48000.0;

/** One voice inside a one-voice synthesiser, singing a lyric of a plug-in that never renders.
    Voice type "Whisper" (no formant scaling), no vibrato, no breath unless adjusted. */
struct VoiceDriver
{
    // The adjust callback runs after the defaults are set and before they are stored, so a case
    // can override any of them, voice type included. An empty std::function tests false and is
    // skipped.
    explicit VoiceDriver (const juce::String& lyric, const std::function<void (MeliskSettings&)>& adjust = {})
    {
        MeliskSettings s;
        s.voiceType = 4;
        s.vibrato = 0.0f;
        s.breathiness = 0.0f;
        if (adjust)
            adjust (s);
        plugin->storeSettings (s);
        plugin->setLyricText (0, lyric);
        // The rate has to be set before addVoice, because addVoice hands the synthesiser's current
        // rate to the voice it receives.
        synth.MPESynthesiserBase::setCurrentPlaybackSampleRate (rate);
        voice = new MeliskVoice (*plugin, 0);
        synth.addVoice (voice);
        // Legacy mode treats channels 1 to 16 (the range end is exclusive) as ordinary MIDI with a
        // 24 semitone bend range, so the plain channel 1 notes below reach the voice.
        synth.enableLegacyMode (24, juce::Range<int> (1, 17));
    }

    void noteOn (int pitch = 57, float velocity = 1.0f) { synth.handleMidiEvent (juce::MidiMessage::noteOn (1, pitch, velocity)); }
    void noteOff (int pitch = 57) { synth.handleMidiEvent (juce::MidiMessage::noteOff (1, pitch)); }

    /** numSamples of the voice alone, in blocks of 64. */
    juce::AudioBuffer<float> render (int numSamples)
    {
        // A new AudioBuffer holds undefined samples and a JUCE voice adds its output to what is
        // there, so the buffer must be cleared first. The last block may be short: 100 samples are
        // rendered as 64 and then 36.
        juce::AudioBuffer<float> out (2, numSamples);
        out.clear();
        for (int start = 0; start < numSamples; start += 64)
            voice->renderNextBlock (out, start, std::min (64, numSamples - start));
        return out;
    }

    // Declaration order matters, as members are destroyed in reverse: the synthesiser deletes its
    // voice first, then the plug-in the voice was built on is let go, and the edit goes last.
    testing::AudioPluginTestEdit edit;
    MeliskPlugin::Ptr plugin = edit.make<MeliskPlugin>();
    juce::MPESynthesiser synth;
    // Owned by the synthesiser since addVoice; this pointer must not be deleted here.
    MeliskVoice* voice = nullptr;
};

float peak (const juce::AudioBuffer<float>& a) { return a.getMagnitude (0, a.getNumSamples()); }

// Loops over the size of the first buffer, so the second needs at least as many channels and
// samples.
float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float d = 0.0f;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            d = std::max (d, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    return d;
}

// The name must be in the phoneme table, because the result of the lookup is used as an index
// without a check.
const PhonemeDefinition& phoneme (const char* name)
{
    return phonemeTable[(size_t) findPhoneme (name, (int) std::strlen (name))];
}
} // namespace

// The formants are compared without slack because nothing pulls them away from the neutral values,
// which are also the starting point of the smoothing for lyrics that do have phonemes.
TEST (MeliskVoice, WithoutPhonemesTheNeutralVowelSoundsAtFullAmplitude)
{
    struct Case { const char* name; const char* lyric; };
    const Case cases[] = { { "an empty lyric", "" }, { "a rest", "," }, { "empty brackets", "[]" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VoiceDriver d (c.lyric);
        d.noteOn();
        const auto out = d.render (4800);
        EXPECT_EQ (d.voice->getNumPhonemes(), 0);
        const auto f = d.voice->getFormants();
        EXPECT_FLOAT_EQ (f.f1, 730.0f);
        EXPECT_FLOAT_EQ (f.f2, 1090.0f);
        EXPECT_FLOAT_EQ (f.f3, 2440.0f);
        EXPECT_FLOAT_EQ (f.amplitude, 1.0f);
        EXPECT_FLOAT_EQ (f.noise, 0.0f);
        EXPECT_GT (peak (out), 0.01f) << "voiced and audible";
    }
}

TEST (MeliskVoice, ARestTakesItsTurnInTheSequence)
{
    VoiceDriver d ("la , hello");
    // Phoneme counts for "la", the rest and "hello", then "la" again as the sequence wraps. The
    // rest counts as an entry of its own with 0 phonemes, and the counter checked at the end runs
    // on to 4 instead of wrapping to 1.
    const int expectedSteps[] = { 2, 0, 5, 2 };
    for (int note = 0; note < 4; ++note)
    {
        SCOPED_TRACE (note);
        d.noteOn();
        EXPECT_GT (peak (d.render (2400)), 0.01f);
        EXPECT_EQ (d.voice->getNumPhonemes(), expectedSteps[note]);
        d.noteOff();
        // One second for the release to run out. The synthesiser has a single voice, which must be
        // free before the next note can start on it.
        d.render (48000);
    }
    EXPECT_EQ (d.plugin->syllableCounter.load(), 4);
}

// Two seconds of singing let both the walk and the smoothing settle, so the formants can be
// compared with the table entry of the phoneme that is expected to hold.
TEST (MeliskVoice, TheWalkHoldsTheLastPhonemeAtItsOwnValues)
{
    struct Case { const char* name; const char* lyric; const char* last; int lastIndex; std::function<void (MeliskSettings&)> adjust; };
    const Case cases[] = {
        { "one phoneme holds", "[ow]", "ow", 0, {} },
        { "several: the last holds", "[aa iy uw]", "uw", 2, {} },
        { "a glide ends on the last phoneme itself", "[aa>iy]", "iy", 1, {} },
        { "speed 0 freezes on the first", "[iy aa]", "iy", 0, [] (MeliskSettings& s) { s.phonemeSpeed = 0.0f; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VoiceDriver d (c.lyric, c.adjust);
        d.noteOn();
        d.render (96000);
        EXPECT_EQ (d.voice->getEventIndex(), c.lastIndex);
        const auto& p = phoneme (c.last);
        const auto f = d.voice->getFormants();
        // Mirrors the 80 Hz lower limit of the first formant, which applies even if the table
        // holds a smaller value.
        EXPECT_NEAR (f.f1, std::max (p.f1, 80.0f), 0.5f);
        EXPECT_NEAR (f.f2, p.f2, 0.5f);
        EXPECT_NEAR (f.f3, p.f3, 0.5f);
        EXPECT_NEAR (f.amplitude, p.amplitude, 1.0e-3f);
        // Progress is checked only where the walk has moved on; a single phoneme or a speed of 0
        // stays at index 0 and makes no claim about it.
        if (c.lastIndex > 0)
            EXPECT_FLOAT_EQ (d.voice->getEventProgress(), 1.0f);
    }
}

TEST (MeliskVoice, VoiceTypeAndShiftScaleTheFormantsWithinTheirLimits)
{
    struct Case { const char* name; const char* lyric; int voiceType; float shift; float f1, f2, f3; };
    // The shift is in octaves, a factor of 2 to the power of the shift, and limits apply after
    // scaling. Three octaves up turn 730, 1090 and 2440 Hz into 5840, 8720 and 19520 Hz, which are
    // held at 5000, 8000 and 12000 Hz. The lower limits are 80, 200 and 500 Hz.
    const Case cases[] = {
        { "whisper leaves aa as it is", "[aa]", 4, 0.0f, 730.0f, 1090.0f, 2440.0f },
        { "soprano scales", "[aa]", 0, 0.0f, 730.0f * 1.15f, 1090.0f * 1.08f, 2440.0f * 1.05f },
        { "bass scales", "[aa]", 3, 0.0f, 730.0f * 0.82f, 1090.0f * 0.9f, 2440.0f * 0.95f },
        { "below 0 acts as soprano", "[aa]", -1, 0.0f, 730.0f * 1.15f, 1090.0f * 1.08f, 2440.0f * 1.05f },
        { "above 5 acts as robot", "[aa]", 7, 0.0f, 730.0f, 1090.0f, 2440.0f },
        { "one octave up doubles", "[aa]", 4, 1.0f, 1460.0f, 2180.0f, 4880.0f },
        { "three octaves up meet the upper limits", "[aa]", 4, 3.0f, 5000.0f, 8000.0f, 12000.0f },
        { "an unvoiced 0 Hz formant sounds at the lower limit", "[s]", 4, 0.0f, 80.0f, 200.0f, 6000.0f },
        { "low limits hold under a downward shift", "[uw]", 4, -3.0f, 80.0f, 200.0f, 500.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VoiceDriver d (c.lyric, [&] (MeliskSettings& s) { s.voiceType = c.voiceType; s.formantShift = c.shift; });
        d.noteOn();
        d.render (96000);
        const auto f = d.voice->getFormants();
        EXPECT_NEAR (f.f1, c.f1, 0.5f);
        EXPECT_NEAR (f.f2, c.f2, 0.5f);
        EXPECT_NEAR (f.f3, c.f3, 0.5f);
    }
}

TEST (MeliskVoice, EnvelopeTimesOfAMillisecondOrLessActAsOneMillisecond)
{
    // At 48 kHz a 1 ms attack reaches full level after 48 samples, a 2 ms one after 96.
    struct Case { const char* name; float seconds; bool doneAfter60; };
    // The 2 ms row is the counterexample: after 60 samples it must still be in its attack, which
    // shows that the minimum is not longer than intended.
    const Case cases[] = { { "1 ms", 0.001f, true }, { "0.5 ms", 0.0005f, true }, { "0", 0.0f, true },
                           { "negative", -1.0f, true }, { "2 ms", 0.002f, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // With sustain at 1 the release starts from full level, so its length can be measured with
        // the same sample counts as the attack.
        VoiceDriver d ("[aa]", [&] (MeliskSettings& s) { s.ampAttack = c.seconds; s.ampRelease = c.seconds; s.ampSustain = 1.0f; });
        d.noteOn();
        d.render (40);
        // 40 samples fall short of the 48 in a millisecond, so even a time of 0 or below must
        // still be in the attack here; an instant jump would fail.
        EXPECT_EQ (d.voice->getEnvelopeStage(), MeliskVoice::Stage::Attack);
        d.render (20);
        EXPECT_EQ (d.voice->getEnvelopeStage() != MeliskVoice::Stage::Attack, c.doneAfter60);
        d.render (1000);
        d.noteOff();
        d.render (40);
        EXPECT_TRUE (d.voice->isActive()) << "still releasing";
        d.render (20);
        EXPECT_EQ (! d.voice->isActive(), c.doneAfter60);
    }
}

TEST (MeliskVoice, FullBreathOrAnUnvoicedPhonemeLeavesNoVoicedSource)
{
    // Only the glottal pulse depends on the pitch; the noise runs the same in every new voice.
    struct Case { const char* name; const char* lyric; float breathiness; bool pitchMatters; };
    const Case cases[] = {
        { "breath 1", "[aa]", 1.0f, false },
        { "breath above 1", "[aa]", 3.0f, false },
        { "an unvoiced phoneme", "[s]", 0.0f, false },
        { "half breath keeps the pulse", "[aa]", 0.5f, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Builds a new driver for each pitch, so both renders start with identical noise and any
        // difference between them comes from the pulse.
        auto sing = [&] (int pitch)
        {
            VoiceDriver d (c.lyric, [&] (MeliskSettings& s) { s.breathiness = c.breathiness; });
            d.noteOn (pitch);
            return d.render (9600);
        };
        const auto low = sing (48), high = sing (67);
        // Guards the comparison below, since two silent renders would also show no difference.
        EXPECT_GT (peak (low), 1.0e-4f);
        EXPECT_EQ (largestDifference (low, high) > 1.0e-6f, c.pitchMatters);
    }
}

TEST (MeliskVoice, TheFirstPhonemeIsReachedThroughTheSmoothing)
{
    VoiceDriver d ("[iy]");
    d.noteOn();
    d.render (500);
    // 1 - 0.998^500 of the way from the neutral vowel's 1090 Hz to 2290 Hz.
    const auto share = (d.voice->getFormants().f2 - 1090.0f) / (2290.0f - 1090.0f);
    // 0.998^500 is about 0.3675, so the share is about 0.6325 and the second formant stands near
    // 1849 Hz. A step per block instead of per sample would miss this.
    EXPECT_NEAR (share, 1.0f - std::pow (0.998f, 500.0f), 1.0e-3f);
    EXPECT_NEAR (share, 0.63f, 0.01f);
}

TEST (MeliskVoice, AStopWithoutTailOffEndsAtOnceWithTailOffReleases)
{
    // A release of 0.5 s is 24000 samples, so the 480 rendered after the first stop lie well
    // inside it and must still be audible.
    VoiceDriver d ("[aa]", [] (MeliskSettings& s) { s.ampRelease = 0.5f; });
    d.noteOn();
    d.render (4800);
    d.voice->noteStopped (true);
    EXPECT_EQ (d.voice->getEnvelopeStage(), MeliskVoice::Stage::Release);
    EXPECT_GT (peak (d.render (480)), 1.0e-3f);
    // Cuts the release short: level and activity drop within the call itself, before another block
    // is rendered.
    d.voice->noteStopped (false);
    EXPECT_EQ (d.voice->getEnvelopeLevel(), 0.0f);
    EXPECT_FALSE (d.voice->isActive());
    EXPECT_EQ (peak (d.render (480)), 0.0f);
}

TEST (MeliskVoice, OutputGoesToTheFirstTwoChannelsOnly)
{
    VoiceDriver d ("[aa]");
    d.noteOn();
    // The third channel is there to catch a voice that writes to every channel it is given.
    juce::AudioBuffer<float> out (3, 2400);
    out.clear();
    d.voice->renderNextBlock (out, 0, 2400);
    EXPECT_GT (out.getMagnitude (0, 0, 2400), 1.0e-3f);
    for (int i = 0; i < 2400; ++i)
        ASSERT_EQ (out.getSample (0, i), out.getSample (1, i));
    EXPECT_EQ (out.getMagnitude (2, 0, 2400), 0.0f);
}
TEST (MeliskVoice, HostBlockSizesDoNotChangeTheSound)
{
    // The voice works in chunks inside each block: blocks that end inside a chunk, or are
    // shorter than one, carry the walk, the smoothing, the phases and the filters on unchanged.
    struct Case { const char* name; const char* lyric; std::function<void (MeliskSettings&)> adjust; };
    const Case cases[] = {
        { "gliding vowels with vibrato and breath", "[aa>iy>uw>eh]", [] (MeliskSettings& s) { s.vibrato = 0.5f; s.breathiness = 0.2f; } },
        { "a fast walk through consonants", "s-sh-ah", [] (MeliskSettings& s) { s.phonemeSpeed = 3.0f; s.vibrato = 1.0f; } },
    };
    constexpr int numSamples = 6000;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VoiceDriver inSixtyFours (c.lyric, c.adjust);
        inSixtyFours.noteOn();
        const auto expected = inSixtyFours.render (numSamples);

        VoiceDriver uneven (c.lyric, c.adjust);
        uneven.noteOn();
        const auto actual = zarpo::testing::renderInUnevenBlocks (*uneven.voice, numSamples);

        // Exact equality is intended: both drivers start from the same state, so even a rounding
        // difference means that something depends on where a block ends.
        EXPECT_EQ (largestDifference (expected, actual), 0.0f);
        EXPECT_GT (peak (actual), 0.01f);
    }
}
} // namespace zarpo
