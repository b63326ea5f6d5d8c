/*
 * Turns the note-ons of a block into one-shot drum sounds and mixes them into a stereo pair. A hit
 * passes from applyToBuffer through processBlock to triggerChannel, which sets up that channel's
 * voice; renderChannel then advances each active voice until its envelope finishes. Settings live
 * in atomics that other threads may write, while the voices belong to the audio side. Ramp rates
 * are worked out from the sample rate at the hit, so initialise silences all voices when it takes
 * a new rate.
 */
#include "audio/TulloxPlugin.h"

#include <algorithm>
#include <cmath>

#include "core/Logger.h"

namespace zarpo
{
namespace
{
using Params = TulloxPlugin::ChannelParams;
using Stage = TulloxPlugin::EnvelopeStage;

/** One float setting of a channel: its saved key, default and the range the editor offers. */
struct FloatField
{
    const char* key;
    // A pointer to member lets one loop reach the same setting in whichever channel it is applied
    // to.
    std::atomic<float> Params::*member;
    float defaultValue, minValue, maxValue;
};

// getPatchState and setPatchState both walk this table, so a row added here is saved and restored
// without further code. The defaults repeat the initialisers of ChannelParams and have to stay
// equal to them, or a patch lacking a key would sound unlike a fresh channel.
constexpr FloatField floatFields[] = {
    { "tune", &Params::tune, 0.0f, -24.0f, 24.0f },
    { "pitchDecay", &Params::pitchDecay, 0.06f, 0.001f, 1.0f },
    { "noiseLevel", &Params::noiseLevel, 0.0f, 0.0f, 1.0f },
    { "noiseColor", &Params::noiseColor, 8000.0f, 200.0f, 16000.0f },
    { "attack", &Params::attack, 0.001f, 0.0f, 0.1f },
    { "hold", &Params::hold, 0.0f, 0.0f, 0.5f },
    { "decay", &Params::decay, 0.4f, 0.01f, 5.0f },
    { "filterCutoff", &Params::filterCutoff, 20000.0f, 20.0f, 20000.0f },
    { "filterReso", &Params::filterReso, 0.0f, 0.0f, 1.0f },
    { "drive", &Params::drive, 0.0f, 0.0f, 1.0f },
    { "level", &Params::level, 0.8f, 0.0f, 1.0f },
    { "pan", &Params::pan, 0.0f, -1.0f, 1.0f },
};

constexpr float toneFilterOffHz = 19999.0f;
constexpr float driveOffBelow = 0.001f;
constexpr float shortestRampSeconds = 0.001f;

/** A saved number, or the fallback when it is missing or not finite, kept within the editor's
    range so a damaged patch cannot drive a filter unstable. */
float readSetting (const juce::ValueTree& tree, const char* key, float fallback, float minValue, float maxValue)
{
    const auto value = (double) tree.getProperty (key, (double) fallback);
    // This test has to come before the clamp: NaN fails both comparisons below and would pass
    // through unchanged.
    if (! std::isfinite (value))
        return fallback;
    const auto v = (float) value;
    return v < minValue ? minValue : (v > maxValue ? maxValue : v);
}

/** Level change per sample for a ramp of the given length; 1 ms at least. */
float ratePerSample (float seconds, float sampleRate) noexcept
{
    // A decay of 0.4 s at 44100 Hz gives 1/17640 per sample. An attack of 0 counts as 1 ms, 1/44.1
    // per sample, which also avoids dividing by zero.
    return 1.0f / ((seconds > shortestRampSeconds ? seconds : shortestRampSeconds) * sampleRate);
}

// Sets the coefficients and leaves z1 and z2 alone, so a sounding filter can be retuned between
// blocks without losing its state. k is the damping: 2 gives no resonance, and smaller values ring
// more.
void tuneLowPass (TulloxPlugin::Filter& f, double hz, double k, double sampleRate) noexcept
{
    // The limit keeps the argument of tan at or below 0.49 pi, short of the pole at pi/2 where g
    // would blow up.
    const auto g = std::tan (juce::MathConstants<double>::pi * TulloxPlugin::limitFilterFrequency (hz, sampleRate) / sampleRate);
    f.k = k;
    f.a1 = 1.0 / (1.0 + g * (g + k));
    f.a2 = g * f.a1;
    f.a3 = g * f.a2;
}

double runLowPass (TulloxPlugin::Filter& f, double in) noexcept
{
    const auto d = in - f.z2;
    // Both outputs are computed from the old z1 and z2; the states may be overwritten only
    // afterwards.
    const auto bp = f.a1 * f.z1 + f.a2 * d;
    const auto lp = f.z2 + f.a2 * f.z1 + f.a3 * d;
    f.z1 = 2.0 * bp - f.z1;
    f.z2 = 2.0 * lp - f.z2;
    return lp;
}

/** Attack, hold at full level from the sample the attack completes on, then decay. */
float stepEnvelope (TulloxPlugin::ChannelVoice& v) noexcept
{
    // While hold samples remain, an attack still climbs without using them up. The sample on which
    // it reaches 1 falls through and counts as the first held one. The stage already reads Decay
    // during the hold, but the level stays at 1 until the count runs out and the switch below
    // takes over.
    if (v.holdRemaining > 0.0f)
    {
        switch (v.envelopeStage)
        {
            case Stage::Attack:
                v.envelopeLevel += v.attackRate;
                if (v.envelopeLevel < 1.0f)
                    return v.envelopeLevel;
                [[fallthrough]];
            case Stage::Decay:
            case Stage::Finished:
                v.envelopeStage = Stage::Decay;
                v.envelopeLevel = 1.0f;
                v.holdRemaining -= 1.0f;
                return 1.0f;
            case Stage::Idle:
                return 0.0f;
        }
        return 0.0f;
    }

    switch (v.envelopeStage)
    {
        case Stage::Attack:
            v.envelopeLevel += v.attackRate;
            if (v.envelopeLevel >= 1.0f)
            {
                // Without a hold, the peak lasts for this one sample and the next call starts to
                // fall.
                v.envelopeStage = Stage::Decay;
                v.envelopeLevel = 1.0f;
            }
            return v.envelopeLevel;
        case Stage::Decay:
            v.envelopeLevel -= v.decayRate;
            if (v.envelopeLevel <= 0.0f)
            {
                // Finished tells renderChannel that the voice can be switched off after the block.
                v.envelopeStage = Stage::Finished;
                v.envelopeLevel = 0.0f;
            }
            return v.envelopeLevel;
        case Stage::Finished:
        case Stage::Idle:
            return 0.0f;
    }
    return 0.0f;
}
} // namespace

const char* TulloxPlugin::xmlTypeName = "zarpo_tullox";

TulloxPlugin::TulloxPlugin (engine::PluginCreationInfo info) : Plugin (info)
{
    ZARPO_LOG (LogLevel::Info, "TulloxPlugin: Created");
}

TulloxPlugin::~TulloxPlugin() = default;

void TulloxPlugin::reset()
{
    // A render starts from the sound a fresh plug-in makes, so the same hits render the same audio.
    silenceChannels();
    // A temporary voice supplies the seed, so its value is written in the header alone. All
    // channels restart from the same seed.
    for (auto& v : channelVoices)
        v.randomState = ChannelVoice().randomState;
}

void TulloxPlugin::initialise (const engine::PluginInitialisationInfo& info)
{
    nonFinite.startStream();
    // A rate of zero or less keeps the previous one, because the rate is a divisor in the ramp,
    // filter and phase calculations.
    if (info.sampleRate > 0.0)
        sampleRate = info.sampleRate;
    silenceChannels();
    ZARPO_LOG (LogLevel::Info, "TulloxPlugin::initialise  -  SR=%.0f", sampleRate);
}

void TulloxPlugin::silenceChannels() noexcept
{
    // Coefficients, rates and the noise generators stay: the next hit sets what it needs.
    for (auto& v : channelVoices)
    {
        v.toneFilter.z1 = v.toneFilter.z2 = 0.0;
        v.noiseFilter.z1 = v.noiseFilter.z2 = 0.0;
        v.envelopeStage = EnvelopeStage::Idle;
        v.envelopeLevel = 0.0f;
        v.phase = 0.0;
        v.pitchSweep = 0.0f;
        v.holdRemaining = 0.0f;
        v.velocity = 0.0f;
        v.active = false;
    }
}

//==============================================================================
juce::ValueTree TulloxPlugin::getPatchState() const
{
    juce::ValueTree patch ("TulloxPatch");
    patch.setProperty ("masterLevel", (double) masterLevel.load(), nullptr);
    // Each atomic is loaded on its own, so a patch taken during an edit can hold a mix of old and
    // new settings.
    for (int slot = 0; slot < numChannels; ++slot)
    {
        const auto& p = channelParams[(size_t) slot];
        juce::ValueTree channel ("Channel");
        channel.setProperty ("index", slot, nullptr);
        channel.setProperty ("name", channelNames[(size_t) slot], nullptr);
        channel.setProperty ("waveShape", p.waveShape.load(), nullptr);
        for (const auto& field : floatFields)
            channel.setProperty (field.key, (double) (p.*field.member).load(), nullptr);
        patch.appendChild (channel, nullptr);
    }
    return patch;
}

void TulloxPlugin::setPatchState (const juce::ValueTree& tree)
{
    if (! tree.isValid())
        return;

    masterLevel.store (readSetting (tree, "masterLevel", 0.8f, 0.0f, 1.0f));
    const auto count = std::min (tree.getNumChildren(), numChannels);
    for (int i = 0; i < count; ++i)
    {
        const auto child = tree.getChild (i);
        // A child without an index takes its position in the tree. If two children name the same
        // slot, the later one wins; a slot that no child names keeps its current sound.
        const auto slot = (int) child.getProperty ("index", i);
        if (slot < 0 || slot >= numChannels)
            continue;

        auto& p = channelParams[(size_t) slot];
        // A missing name keeps the present one, whereas a missing number goes back to its default.
        channelNames[(size_t) slot] = child.getProperty ("name", channelNames[(size_t) slot]).toString();
        // The shape is stored unclamped, as generateOscSample answers an unknown shape with 0.
        p.waveShape.store ((int) child.getProperty ("waveShape", 0));
        for (const auto& field : floatFields)
            (p.*field.member).store (readSetting (child, field.key, field.defaultValue, field.minValue, field.maxValue));
    }
    ZARPO_LOG (LogLevel::Info, "TulloxPlugin: Patch state restored");
}

//==============================================================================
int TulloxPlugin::getChannelForNote (int note) noexcept
{
    for (int slot = 0; slot < numChannels; ++slot)
        if (midiNotes[(size_t) slot] == note)
            return slot;
    return -1;
}

float TulloxPlugin::generateOscSample (int shape, float phase) noexcept
{
    switch (shape)
    {
        case 0: return std::sin (2.0f * juce::MathConstants<float>::pi * phase);
        // The triangle starts at 0 and rises like the sine: phase 0.25 gives 1, 0.5 gives 0 and
        // 0.75 gives -1.
        case 1: return phase < 0.25f ? 4.0f * phase : (phase < 0.75f ? 2.0f - 4.0f * phase : 4.0f * phase - 4.0f);
        case 2: return 2.0f * phase - 1.0f;
        case 3: return phase < 0.5f ? 1.0f : -1.0f;
        default: return 0.0f;
    }
}

double TulloxPlugin::limitFilterFrequency (double hz, double rate) noexcept
{
    // Written as a negation so that NaN also ends up as 0.
    if (! (hz > 0.0))
        return 0.0;
    // At 22050 Hz the ceiling is 10804.5 Hz, so a 20000 Hz setting is tuned to that instead.
    return std::min (hz, 0.49 * rate);
}

//==============================================================================
// Real-time: [audio] ------------------------------------------------------
void TulloxPlugin::applyToBuffer (const engine::PluginRenderContext& rc)
{
    // The filters feed their state back into each following sample, so a NaN there would persist;
    // silenceChannels zeroes that state.
    nonFinite.run (rc, engine::NonFiniteGuard::Check::Output, [&] { processBlock (rc); }, [this] { silenceChannels(); });
}

void TulloxPlugin::processBlock (const engine::PluginRenderContext& rc) noexcept
{
    juce::ScopedNoDenormals noDenormals;
    auto* buffer = rc.destBuffer;
    if (buffer == nullptr)
        return;

    // Every hit of the block starts at its first sample; a channel hit twice plays the last hit.
    // The raw bytes are read so that no message is copied (a long one would allocate).
    if (rc.bufferForMidiMessages != nullptr)
    {
        for (const auto metadata : *rc.bufferForMidiMessages)
        {
            const auto* data = metadata.data;
            // Masking the low four bits accepts note-ons of all MIDI channels. A note-on with
            // velocity 0 means note-off in MIDI and is skipped, as hits run to their end by
            // themselves. The bytes 0x99, 36, 100 start slot 0 at velocity 0.787.
            if (metadata.numBytes < 3 || (data[0] & 0xf0) != 0x90 || data[2] == 0)
                continue;
            if (const auto channel = getChannelForNote (data[1]); channel >= 0)
                triggerChannel (channel, (float) data[2] / 127.0f);
        }
    }

    const auto numSamples = rc.bufferNumSamples;
    // The hits are handled before this exit, so a note in an empty block still sounds in the next
    // one.
    if (numSamples <= 0)
        return;
    // renderChannel adds to the buffer, so old content must be cleared first.
    for (int ch = 0; ch < buffer->getNumChannels(); ++ch)
        buffer->clear (ch, rc.bufferStartSample, numSamples);
    if (buffer->getNumChannels() < 2)
        return;

    auto* left = buffer->getWritePointer (0, rc.bufferStartSample);
    auto* right = buffer->getWritePointer (1, rc.bufferStartSample);
    for (int slot = 0; slot < numChannels; ++slot)
        renderChannel (slot, left, right, numSamples);
}

void TulloxPlugin::triggerChannel (int channel, float velocity) noexcept
{
    if (channel < 0 || channel >= numChannels)
        return;

    const auto& p = channelParams[(size_t) channel];
    auto& v = channelVoices[(size_t) channel];
    const auto sr = (float) sampleRate;

    v.velocity = velocity;
    v.active = true;
    // Phase, sweep and filters restart, so the tone of a hit does not depend on where the previous
    // one stopped.
    v.phase = 0.0;
    v.pitchSweep = 1.0f;
    v.pitchSweepRate = ratePerSample (p.pitchDecay.load(), sr);
    // The level is kept: a hit on a sounding channel rises from where it is.
    v.attackRate = ratePerSample (p.attack.load(), sr);
    v.decayRate = ratePerSample (p.decay.load(), sr);
    v.envelopeStage = EnvelopeStage::Attack;
    v.toneFilter.z1 = v.toneFilter.z2 = 0.0;
    v.noiseFilter.z1 = v.noiseFilter.z2 = 0.0;
    // Kept in samples: 0.02 s at 44100 Hz is about 882.
    v.holdRemaining = p.hold.load() * sr;
}

void TulloxPlugin::renderChannel (int channel, float* left, float* right, int numSamples) noexcept
{
    if (channel < 0 || channel >= numChannels)
        return;
    auto& v = channelVoices[(size_t) channel];
    if (! v.active)
        return;

    const auto& p = channelParams[(size_t) channel];
    // These settings are read once for the block, so a change made meanwhile is heard from the
    // next block.
    const auto shape = p.waveShape.load();
    const auto noiseLevel = p.noiseLevel.load();
    const auto cutoff = p.filterCutoff.load();
    const auto drive = p.drive.load();
    const auto level = p.level.load();
    const auto master = masterLevel.load();

    // Note 36 with no tuning gives about 65.4 Hz; a tune of 12 doubles it.
    const auto baseHz = 440.0 * std::pow (2.0, ((double) midiNotes[(size_t) channel] - 69.0 + (double) p.tune.load()) / 12.0);
    // Pan -1..1 becomes an angle of 0..pi/2. In the centre both gains are about 0.707, and their
    // squares add up to 1 at every position.
    const auto theta = (p.pan.load() + 1.0f) * 0.5f * (juce::MathConstants<float>::pi / 2.0f);
    const auto leftGain = std::cos (theta);
    const auto rightGain = std::sin (theta);

    tuneLowPass (v.noiseFilter, (double) p.noiseColor.load(), 2.0, sampleRate);
    const bool toneFilterOn = cutoff < toneFilterOffHz;
    if (toneFilterOn)
        tuneLowPass (v.toneFilter, (double) cutoff, 2.0 - 2.0 * (double) p.filterReso.load(), sampleRate);
    const bool driveOn = drive > driveOffBelow;
    const auto driveGain = 8.0f * drive + 1.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto sweep = v.pitchSweep;
        v.pitchSweep = std::max (0.0f, sweep - v.pitchSweepRate);
        // The pitch starts at four times the base and falls linearly in Hz: from about 261.6 to
        // 65.4 Hz for an untuned note 36.
        const auto hz = (3.0 * (double) sweep + 1.0) * baseHz;

        const auto osc = generateOscSample (shape, (float) v.phase);
        v.phase += hz / sampleRate;
        if (v.phase >= 1.0)
            v.phase -= std::floor (v.phase);

        // The unsigned product wraps by definition. The generator advances whatever the noise
        // level, so changing that level does not shift the sequence.
        v.randomState = v.randomState * 1664525u + 1013904223u;
        // The low 16 bits map to -1 up to just under 1: 0 gives -1 and 32768 gives 0.
        const auto white = (float) (v.randomState % 65536u) / 32768.0f - 1.0f;
        const auto noise = (float) runLowPass (v.noiseFilter, (double) white);

        auto mix = noise * noiseLevel + osc * (1.0f - noiseLevel);
        if (toneFilterOn)
            mix = (float) runLowPass (v.toneFilter, (double) mix);
        if (driveOn)
            mix = std::tanh (driveGain * mix);

        // The envelope must advance exactly once per sample, because its rates are per sample.
        const auto gain = stepEnvelope (v) * v.velocity * level * master;
        left[i] += leftGain * gain * mix;
        right[i] += rightGain * gain * mix;
    }

    // A finished hit only adds silence until the next one, so the channel stops rendering.
    if (v.envelopeStage == EnvelopeStage::Finished)
        v.active = false;
}
} // namespace zarpo
