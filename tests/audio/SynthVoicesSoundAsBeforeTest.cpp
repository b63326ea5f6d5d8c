/*
 * Renders fixed notes through the wavetable and the vocal voices and compares sixteen output
 * samples of each with recorded values. A case names the note and a function that adjusts default
 * settings. Wavetable notes go through ZelzelVoiceDriver, while sung notes go through a
 * synthesiser built here. Both produce 9600 samples, from which the spots are taken and compared
 * within one tolerance. The recorded values depend on the sample rate, velocity, length and
 * settings, so changing one of these calls for new spots.
 */
#include "audio/MeliskPlugin.h"
#include "audio/MeliskVoice.h"
#include "audio/ZelzelVoiceDriver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>

namespace zarpo
{
namespace
{
// Spots of notes rendered by the voices while they still called the library for every sine,
// power, exponential and tangent of every sample. The voices' own approximations must keep
// each spot within 1e-5 of it (-100 dB of full scale).
constexpr int spotStart = 301, spotStep = 587, numSpots = 16, numSamples = 9600;
constexpr float tolerance = 1.0e-5f;

using Spots = std::array<float, numSpots>;

Spots spotsOf (const juce::AudioBuffer<float>& out, int channel)
{
    Spots s {};
    // The last spot is 301 + 15 * 587 = 9106, inside the 9600 rendered samples. The step leaves
    // remainder 11 when divided by 64, so all sixteen spots fall at different offsets within the
    // 64-sample blocks of a sung note.
    for (int i = 0; i < numSpots; ++i)
        s[(size_t) i] = out.getSample (channel, spotStart + i * spotStep);
    return s;
}

/** The spots as source text, so a deliberate change of sound can record new ones. */
std::string asText (const Spots& s)
{
    std::ostringstream text;
    // Nine significant digits are enough to turn any float into text and back without change.
    text.precision (9);
    for (auto v : s)
        text << v << "f, ";
    return text.str();
}

void expectNear (const Spots& actual, const Spots& expected)
{
    // EXPECT lets every spot be compared after a failure. The rendered list is put into the
    // message only when a spot fails, and can be pasted into the case.
    for (int i = 0; i < numSpots; ++i)
        EXPECT_NEAR (actual[(size_t) i], expected[(size_t) i], tolerance) << "spot " << i << "; rendered " << asText (actual);
}

struct ZelzelCase
{
    const char* name;
    int note;
    std::function<void (ZelzelSettings&)> adjust;
    Spots left, right;
};

struct MeliskCase
{
    const char* name;
    const char* lyric;
    int note;
    std::function<void (MeliskSettings&)> adjust;
    Spots spots;
};

/** A vocal voice alone in a one-voice synthesiser, rendered in blocks of 64. */
juce::AudioBuffer<float> sing (const MeliskCase& c)
{
    testing::AudioPluginTestEdit edit;
    auto plugin = edit.make<MeliskPlugin>();
    MeliskSettings s;
    c.adjust (s);
    // Settings and lyric are stored before the voice exists and the note starts, so the whole note
    // is sung with them.
    plugin->storeSettings (s);
    plugin->setLyricText (0, c.lyric);
    juce::MPESynthesiser synth;
    // Set before addVoice, which passes the synthesiser's current rate on to the new voice.
    synth.MPESynthesiserBase::setCurrentPlaybackSampleRate (48000.0);
    // addVoice takes ownership, so the plain pointer is valid as long as synth is and must not be
    // deleted here.
    auto* voice = new MeliskVoice (*plugin, 0);
    synth.addVoice (voice);
    // Legacy mode accepts ordinary notes on channels 1 to 16 (the range's end is exclusive), so
    // the note on channel 1 needs no MPE zone. The 24 is the pitch-bend range in semitones.
    synth.enableLegacyMode (24, juce::Range<int> (1, 17));
    synth.handleMidiEvent (juce::MidiMessage::noteOn (1, c.note, 0.9f));
    juce::AudioBuffer<float> out (2, numSamples);
    out.clear();
    // The voice is rendered directly, not through the synthesiser, which only starts the note.
    // 9600 is exactly 150 blocks of 64.
    for (int start = 0; start < numSamples; start += 64)
        voice->renderNextBlock (out, start, std::min (64, numSamples - start));
    return out;
}

// clang-format off
const ZelzelCase zelzelCases[] = {
    { "filter envelope sweep with a sine LFO on a resonant cutoff", 45, [] (ZelzelSettings& s) {
          // Nothing is panned here, so both channels list the same values even with two detuned
          // unison copies.
          s.osc1Unison = 2; s.osc1Detune = 0.3f; s.filterFreq = 600.0f; s.filterEnvAmount = 0.9f; s.filterReso = 0.6f;
          s.filtDecay = 0.15f; s.lfoDest = 3; s.lfoDepth = 0.4f; s.lfoRate = 7.0f; },
      { -0.257185578f, 0.086518243f, 0.239401862f, -0.339102447f, 0.141169697f, 0.1715312f, -0.316571981f, 0.164754212f, 0.122592524f, -0.272291839f, 0.186749056f, 0.0292868055f, -0.190366685f, 0.174146414f, -0.0231149588f, -0.111438699f },
      { -0.257185578f, 0.086518243f, 0.239401862f, -0.339102447f, 0.141169697f, 0.1715312f, -0.316571981f, 0.164754212f, 0.122592524f, -0.272291839f, 0.186749056f, 0.0292868055f, -0.190366685f, 0.174146414f, -0.0231149588f, -0.111438699f } },
    { "sine LFO on the morph of a high band-limited note, panned", 88, [] (ZelzelSettings& s) {
          // Each right value is about 0.325 times the left one. That is an equal-power pan at
          // -0.6: the angle is (1 - 0.6) * pi / 4 = 0.1 pi, and its tangent is 0.325.
          s.osc1Wavetable = 2; s.lfoDest = 0; s.lfoDepth = 0.5f; s.lfoRate = 3.0f; s.osc1Pan = -0.6f; s.filterType = 2; },
      { 0.00188629283f, 0.0029734124f, 0.0031169143f, 0.00371326972f, 0.00303958799f, -0.00120162696f, 0.100979976f, 0.0261279792f, 0.0128627215f, 0.00934485253f, 0.00648356881f, 0.00331503013f, 0.00100345549f, -0.00320826215f, 0.0535985902f, 0.00562400883f },
      { 0.000612893025f, 0.000966120162f, 0.00101274671f, 0.00120651443f, 0.000987621606f, -0.00039043327f, 0.0328103788f, 0.00848949421f, 0.00417935196f, 0.0030363265f, 0.00210663909f, 0.00107711845f, 0.000326042267f, -0.00104242843f, 0.0174152367f, 0.00182735489f } },
    { "pitch vibrato over four unison copies crossfading levels", 78, [] (ZelzelSettings& s) {
          s.osc1Unison = 4; s.osc1Detune = 0.5f; s.osc2Level = 0.5f; s.osc2Wavetable = 6; s.osc2Tune = 7.0f;
          s.lfoDest = 2; s.lfoDepth = 0.35f; s.lfoRate = 6.0f; s.filterType = 3; s.filterReso = 0.3f; },
      { -0.00096150965f, 0.000285435497f, -0.00317577226f, -0.000839728105f, 0.0118436115f, 0.00104644895f, -0.00363857765f, -0.000471806386f, -0.0329759754f, -0.0157264452f, -0.00259604398f, 0.0148440301f, 0.0119073018f, 0.00358236278f, 0.00325227738f, -0.00200194633f },
      { -0.00096150965f, 0.000285435497f, -0.00317577226f, -0.000839728105f, 0.0118436115f, 0.00104644895f, -0.00363857765f, -0.000471806386f, -0.0329759754f, -0.0157264452f, -0.00259604398f, 0.0148440301f, 0.0119073018f, 0.00358236278f, 0.00325227738f, -0.00200194633f } },
};

const MeliskCase meliskCases[] = {
    { "gliding vowels with vibrato and breath", "[aa>iy>uw]", 57, [] (MeliskSettings& s) {
          s.vibrato = 0.6f; s.breathiness = 0.2f; s.ampSustain = 1.0f; },
      { -0.0290921945f, 0.191168576f, 0.1773597f, -0.142986268f, 0.154687762f, -0.126770124f, 0.159301639f, 0.392433584f, 0.251726031f, -0.144350708f, -0.092441991f, 0.238810644f, -0.321544707f, -0.0476520061f, 0.301138699f, -0.375863165f } },
    { "stepped phonemes with an unvoiced one, shifted up", "[s aa m iy]", 62, [] (MeliskSettings& s) {
          s.vibrato = 0.3f; s.formantShift = 0.4f; s.voiceType = 1; s.phonemeSpeed = 2.0f; },
      { -0.0579306036f, -0.0668280646f, 0.0692691281f, -0.0238788798f, 0.0577156991f, -0.0330479443f, -0.243655875f, 0.12591894f, -0.156109273f, 0.176976308f, 0.0922740698f, -0.0708672702f, 0.374653786f, -0.413740724f, 0.473641574f, -0.53315419f } },
    { "the neutral vowel, no vibrato", "", 50, [] (MeliskSettings& s) { s.vibrato = 0.0f; s.breathiness = 0.0f; },
      { 0.0743226409f, 0.122184269f, -0.184883311f, 0.0488994978f, 0.0258987267f, 0.0805241093f, 0.198874146f, -0.17913039f, 0.0737430081f, 0.0983975902f, 0.0459503755f, 0.170708016f, -0.12504366f, 0.0772164762f, 0.16091311f, -0.0024401627f } },
};
// clang-format on
} // namespace

TEST (SynthVoicesSoundAsBefore, WavetableNotesStayWithinATinyStepOfTheLibraryPath)
{
    for (const auto& c : zelzelCases)
    {
        SCOPED_TRACE (c.name);
        testing::ZelzelVoiceDriver d (c.adjust);
        d.noteOn (c.note, 0.9f);
        const auto out = d.render (numSamples);
        SCOPED_TRACE ("left");
        expectNear (spotsOf (out, 0), c.left);
        SCOPED_TRACE ("right");
        expectNear (spotsOf (out, 1), c.right);
    }
}

TEST (SynthVoicesSoundAsBefore, SungNotesStayWithinATinyStepOfTheLibraryPath)
{
    for (const auto& c : meliskCases)
    {
        SCOPED_TRACE (c.name);
        const auto out = sing (c);
        expectNear (spotsOf (out, 0), c.spots);
        // A sung case records only the left channel. The right one must match it exactly, without
        // the tolerance, because the voice is mono.
        EXPECT_EQ (spotsOf (out, 1), spotsOf (out, 0));
    }
}
} // namespace zarpo
