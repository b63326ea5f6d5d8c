/*
 * Processes the master output in place through an equaliser, a per-band stereo width, a per-band
 * compressor and a lookahead limiter. Settings live in atomics; setters design filter coefficients
 * off the audio thread and stage them in slots under a spin lock, and the audio thread collects
 * them with a try-lock, keeping its old filters when the lock is taken. initialise must run before
 * audio, since it sets the rate, designs the filters directly and sizes the delay line. The result
 * then goes to the Link Audio tap, and the metronome is added last.
 */
#include "audio/MasteringChainPlugin.h"
#include "engine/OutsideText.h"

#include <cmath>
#include <cstring>

#include "audio/CaptureFifo.h"
#include "audio/LinkAudioMasterTap.h"
#include "audio/Metronome.h"
#include "engine/FastMath.h"

namespace zarpo
{
namespace
{
using Coefficients = juce::dsp::IIR::Coefficients<float>;
using EQBandType = MasteringChainPlugin::EQBandType;

// Handed to the tap's processBlock, which asks the session for the beat within this quantum.
constexpr double linkQuantumBeats = 4.0;

/** Every filter starts as a second-order pass-through, so staged second-order sets always fit. */
void makeIdentity (MasteringChainPlugin::Filter& f)
{
    // Each filter gets an object of its own, because copyInto writes into the array in place and a
    // shared one would change other filters too. The six arguments are stored as five values,
    // since a0 is divided out.
    f.coefficients = new Coefficients (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
    f.reset();
}

/** A filter frequency the bilinear designs can take at this rate: above half the rate they turn
    into unstable filters, which would blow up the master at rates below 40 kHz. */
float belowNyquist (float frequency, double rate) noexcept
{
    // At 32 kHz the limit is 15680 Hz, so a 16 kHz band is pulled down to that. At 48 kHz it is
    // 23520 Hz, above the 20 kHz the callers allow, and changes nothing.
    return rate > 0.0 ? juce::jmin (frequency, float (rate * 0.49)) : frequency;
}

// Four second-order sections side by side, one per lane. Each lane computes exactly what the
// framework's transposed direct form computes for one filter, so the sound is the same; running
// independent filters together keeps the processor busy instead of waiting on one recursion.
using Lanes = float __attribute__ ((vector_size (16)));

// One vector per coefficient and one lane per filter, so run advances four filters with the same
// few operations.
struct SectionLanes
{
    Lanes b0, b1, b2, a1, a2;

    // Advances each lane by one sample. z1 has to be updated before z2, because it needs the z2 of
    // the previous sample. The caller owns both and must carry them from one block to the next.
    Lanes run (Lanes x, Lanes& z1, Lanes& z2) const noexcept
    {
        const Lanes y = (x * b0) + z1;
        z1 = (x * b1) - (y * a1) + z2;
        z2 = (x * b2) - (y * a2);
        return y;
    }
};

/** The sections of four filters (normalised b0 b1 b2 a1 a2 each), one per lane. */
SectionLanes sectionLanes (const MasteringChainPlugin::Filter& f0, const MasteringChainPlugin::Filter& f1,
                           const MasteringChainPlugin::Filter& f2, const MasteringChainPlugin::Filter& f3) noexcept
{
    // Reads five values per filter, so each must hold a second-order set; makeIdentity and the
    // size check in copyInto keep it that way.
    const float* c[4] = { f0.coefficients->getRawCoefficients(), f1.coefficients->getRawCoefficients(),
                          f2.coefficients->getRawCoefficients(), f3.coefficients->getRawCoefficients() };
    SectionLanes s {};
    for (int l = 0; l < 4; ++l)
    {
        s.b0[l] = c[l][0];
        s.b1[l] = c[l][1];
        s.b2[l] = c[l][2];
        s.a1[l] = c[l][3];
        s.a2[l] = c[l][4];
    }
    return s;
}

// memcpy asks for no alignment, so from may point at any four floats. storeLanes is its mirror.
Lanes loadLanes (const float* from) noexcept
{
    Lanes v;
    std::memcpy (&v, from, sizeof (v));
    return v;
}

void storeLanes (float* to, Lanes v) noexcept
{
    std::memcpy (to, &v, sizeof (v));
}

// -6 dB gives about 0.501. From -100 dB down the result is exactly 0, which a caller that divides
// by it must allow for.
float dbToGain (float db) noexcept
{
    return db > -100.0f ? std::pow (10.0f, db * 0.05f) : 0.0f;
}

/** Copies count values into the filter's coefficient array in place when the sizes agree. */
bool copyInto (MasteringChainPlugin::Filter& f, const float* values, int count) noexcept
{
    // Writing into the existing array spares the audio thread an allocation. False means the sizes
    // differed and the filter keeps its old values.
    auto& target = f.coefficients->coefficients;
    if (count <= 0 || target.size() != count)
        return false;

    std::copy (values, values + count, target.getRawDataPointer());
    return true;
}

constexpr auto HP = EQBandType::HighPass;
constexpr auto LS = EQBandType::LowShelf;
constexpr auto PK = EQBandType::Peak;
constexpr auto HS = EQBandType::HighShelf;
constexpr auto LP = EQBandType::LowPass;

using EQB = MasteringChainPlugin::EQPreset::Band;
// Gain is 0 dB and q is 1 unless given, and the band is switched on.
constexpr EQB b (float f, EQBandType t, float g = 0.0f, float q = 1.0f) { return { f, g, q, t, true }; }

// Bands stand in the order of eqBands, because applyEQPreset copies them by position. A peak or
// shelf at 0 dB leaves the sound unchanged, so in "Transparent" just the high-pass at 30 Hz and
// the low-pass at 16 kHz act.
const std::array<MasteringChainPlugin::EQPreset, 10> eqPresets { {
    { "Transparent", { b (30, HP), b (100, LS), b (400, PK), b (1000, PK), b (2500, PK), b (6000, PK), b (12000, HS), b (16000, LP) } },
    { "Gentle Warmth", { b (30, HP), b (100, LS, 1.5f), b (400, PK), b (1000, PK), b (2500, PK), b (6000, PK), b (10000, HS, -1.0f), b (16000, LP) } },
    { "Air & Presence", { b (30, HP), b (100, LS), b (400, PK), b (1000, PK), b (3000, PK, 1.0f), b (6000, PK), b (12000, HS, 2.0f), b (16000, LP) } },
    { "Low Cut 80Hz", { b (80, HP, 0.0f, 0.7f), b (100, LS), b (400, PK), b (1000, PK), b (2500, PK), b (6000, PK), b (12000, HS), b (16000, LP) } },
    { "Mid Scoop", { b (30, HP), b (100, LS), b (400, PK, -3.0f, 1.5f), b (1000, PK), b (3000, PK, 1.0f), b (6000, PK), b (12000, HS), b (16000, LP) } },
    { "Vocal Clarity", { b (30, HP), b (100, LS), b (300, PK, -2.0f), b (1000, PK), b (2500, PK, 2.0f), b (6000, PK), b (10000, HS, 1.0f), b (16000, LP) } },
    { "Bass Boost", { b (30, HP), b (80, LS, 3.0f), b (250, PK, -1.0f), b (1000, PK), b (2500, PK), b (6000, PK), b (12000, HS), b (16000, LP) } },
    { "Bright Master", { b (30, HP), b (100, LS), b (400, PK), b (1000, PK), b (2500, PK), b (5000, PK, 1.0f), b (8000, HS, 2.5f), b (16000, LP) } },
    { "Dark & Smooth", { b (30, HP), b (100, LS), b (400, PK), b (1000, PK), b (3000, PK, -1.0f), b (6000, PK), b (8000, HS, -3.0f), b (16000, LP) } },
    { "Smiley Curve", { b (30, HP), b (100, LS, 2.0f), b (400, PK), b (800, PK, -1.5f), b (2500, PK), b (6000, PK), b (10000, HS, 2.0f), b (16000, LP) } },
} };

// Widths run from the lowest band to the highest. 0 makes a band mono, 1 leaves it alone and 2
// doubles its side signal.
const std::array<MasteringChainPlugin::ImagerPreset, 10> imagerPresets { {
    { "Natural", { 1.0f, 1.0f, 1.0f, 1.0f } },
    { "Wide Mix", { 0.8f, 1.0f, 1.3f, 1.5f } },
    { "Mono Bass", { 0.0f, 1.0f, 1.0f, 1.0f } },
    { "Club Ready", { 0.0f, 0.8f, 1.2f, 1.4f } },
    { "Intimate", { 0.7f, 0.7f, 0.7f, 0.7f } },
    { "Spacious", { 1.0f, 1.2f, 1.5f, 1.8f } },
    { "Headphone Mix", { 0.9f, 1.0f, 1.1f, 1.2f } },
    { "Vinyl", { 0.0f, 0.9f, 1.0f, 0.8f } },
    { "Hyper Wide", { 0.5f, 1.3f, 1.7f, 2.0f } },
    { "Mid Focus", { 0.6f, 0.5f, 0.5f, 0.6f } },
} };

using DB = MasteringChainPlugin::DynamicsPreset::Band;
// Threshold in dB, ratio, attack and release in milliseconds, makeup in dB. The knee is 6 dB
// throughout.
constexpr DB d (float t, float r, float a, float rel, float makeup = 0.0f) { return { t, r, a, rel, makeup, 6.0f }; }

const std::array<MasteringChainPlugin::DynamicsPreset, 10> dynamicsPresets { {
    { "Gentle Glue", { d (-18, 1.5f, 20, 150), d (-18, 1.5f, 20, 150), d (-18, 1.5f, 20, 150), d (-18, 1.5f, 20, 150) } },
    { "Loud & Punchy", { d (-15, 3, 5, 80), d (-14, 2.5f, 5, 80), d (-14, 2, 5, 80), d (-12, 2, 5, 80) } },
    { "Transparent Control", { d (-24, 1.5f, 30, 200), d (-22, 1.5f, 30, 200), d (-22, 1.5f, 30, 200), d (-20, 1.5f, 30, 200) } },
    { "Bass Tamer", { d (-12, 4, 10, 100), d (-24, 1.5f, 10, 100), d (-24, 1.5f, 10, 100), d (-24, 1.5f, 10, 100) } },
    { "De-Harsh", { d (-30, 1.2f, 10, 100), d (-30, 1.2f, 10, 100), d (-18, 3, 10, 100), d (-18, 3, 10, 100) } },
    { "Hip Hop Master", { d (-10, 4, 10, 100), d (-16, 2.5f, 10, 100), d (-18, 2, 10, 100), d (-20, 1.8f, 10, 100) } },
    { "Acoustic / Jazz", { d (-28, 1.3f, 40, 300), d (-28, 1.3f, 40, 300), d (-28, 1.3f, 40, 300), d (-28, 1.3f, 40, 300) } },
    { "EDM Pump", { d (-8, 6, 3, 60), d (-14, 3, 5, 80), d (-16, 2, 8, 100), d (-18, 1.5f, 10, 120) } },
    { "Broadcast", { d (-16, 3, 5, 100, 2), d (-16, 3, 5, 100, 2), d (-16, 3, 5, 100, 2), d (-16, 3, 5, 100, 2) } },
    { "Brick Wall", { d (-10, 10, 1, 50), d (-10, 10, 1, 50), d (-10, 10, 1, 50), d (-10, 10, 1, 50) } },
} };

// Threshold and ceiling in dB, then the release in milliseconds, the units processMaximizer
// expects.
const std::array<MasteringChainPlugin::MaximizerPreset, 10> maximizerPresets { {
    { "Soft Limit", -2.0f, -0.3f, 150.0f },
    { "Moderate Push", -4.0f, -0.3f, 100.0f },
    { "Loud Master", -6.0f, -0.3f, 80.0f },
    { "Streaming", -3.0f, -1.0f, 120.0f },
    { "CD Master", -4.0f, -0.1f, 100.0f },
    { "Transparent", -1.5f, -0.3f, 200.0f },
    { "Aggressive", -8.0f, -0.1f, 50.0f },
    { "Podcast / Spoken", -3.0f, -1.0f, 250.0f },
    { "Gentle Ceiling", -1.0f, -0.5f, 200.0f },
    { "Slam", -10.0f, -0.1f, 30.0f },
} };

float readFloat (const juce::ValueTree& t, const char* key, float fallback)
{
    return engine::outsidetext::readFiniteFloat (t, key, (double) fallback);
}
} // namespace

const char* MasteringChainPlugin::xmlTypeName = "zarpo_mastering_chain";

// JUCE's default filter is first order and holds fewer values, so without this the size check in
// consumeCoeffs would refuse the first real design.
MasteringChainPlugin::EQFilterPair::EQFilterPair()
{
    makeIdentity (left);
    makeIdentity (right);
}

// Filters 0 to 3 take the low-pass and 4 to 7 the high-pass. In each half the first pair serves
// the left channel and the second pair the right, and the two filters of a pair run in series.
MasteringChainPlugin::LR4Crossover::LR4Crossover()
{
    for (auto& f : filters)
        makeIdentity (f);
}

MasteringChainPlugin::MasteringChainPlugin (engine::PluginCreationInfo info) : Plugin (info)
{
    analysisBuffer.clear();
    initDefaultEQBands();
}

// Removes the tap by the same locked swap as at any other time, while the remaining members still
// exist.
MasteringChainPlugin::~MasteringChainPlugin()
{
    setLinkAudioTap (nullptr);
}

// Uses the same order of band types as the presets, so a position means the same kind of band in
// both. It sets values and designs nothing; initialise turns them into coefficients.
void MasteringChainPlugin::initDefaultEQBands()
{
    static constexpr std::array<float, numEQBands> frequencies { 30, 100, 400, 1000, 2500, 6000, 12000, 16000 };
    static constexpr std::array<EQBandType, numEQBands> types { HP, LS, PK, PK, PK, PK, HS, LP };
    for (size_t i = 0; i < (size_t) numEQBands; ++i)
    {
        eqBands[i].frequency = frequencies[i];
        eqBands[i].gain = 0.0f;
        eqBands[i].q = 1.0f;
        eqBands[i].type = types[i];
        eqBands[i].enabled = true;
    }
}

// ---------------------------------------------------------------------------------------------
void MasteringChainPlugin::setStageBypassed (Stage stage, bool bypassed) noexcept
{
    // An index outside 0 to 3 is ignored here and reads as bypassed in isStageBypassed, so neither
    // reaches beyond the array.
    const auto index = (int) stage;
    if (index >= 0 && index < 4)
        stageBypassed[(size_t) index] = bypassed;
}

bool MasteringChainPlugin::isStageBypassed (Stage stage) const noexcept
{
    const auto index = (int) stage;
    return index < 0 || index >= 4 || stageBypassed[(size_t) index].load();
}

// 44.1 kHz gives 132 slots and therefore 131 samples of delay. The formula must stay in step with
// lookaheadLength in initialise, or the reported latency would differ from the real one.
int MasteringChainPlugin::lookaheadDelaySamples (double rate) noexcept
{
    // The output is read one slot after the write position, so it lags by the length less one.
    return rate > 0.0 ? juce::jmax (0, (int) (0.003 * rate) - 1) : 0;
}

// Switching either bypass changes what getLatencySamples returns, so whoever compensates for the
// delay has to read it again after a switch.
bool MasteringChainPlugin::isLookaheadActive() const noexcept
{
    return ! globalBypassed.load() && ! isStageBypassed (Stage::Maximizer);
}

int MasteringChainPlugin::getLatencySamples (double rate) const noexcept
{
    return isLookaheadActive() ? lookaheadDelaySamples (rate) : 0;
}

// The limits apply to the design and not to the stored settings: a band saved at 5 Hz keeps that
// number but filters at 20 Hz. The design allocates, so it belongs on the thread that changes
// settings, not on the audio thread.
MasteringChainPlugin::CoefficientsPtr MasteringChainPlugin::makeEQCoefficients (EQBandType type, double rate, float frequency,
                                                                                float gainDb, float q)
{
    frequency = belowNyquist (juce::jlimit (20.0f, 20000.0f, frequency), rate);
    q = juce::jlimit (0.1f, 10.0f, q);
    // A factor of 0 (-100 dB and below) would divide by zero inside the peak formula and fill the
    // master with NaNs; the smallest factor above it cuts just as deep and stays finite.
    const float factor = juce::jmax (1.0e-5f, dbToGain (gainDb));

    switch (type)
    {
        case EQBandType::HighPass: return Coefficients::makeHighPass (rate, frequency, q);
        case EQBandType::LowShelf: return Coefficients::makeLowShelf (rate, frequency, q, factor);
        case EQBandType::Peak: return Coefficients::makePeakFilter (rate, frequency, q, factor);
        case EQBandType::HighShelf: return Coefficients::makeHighShelf (rate, frequency, q, factor);
        case EQBandType::LowPass: return Coefficients::makeLowPass (rate, frequency, q);
    }
    // A type outside the enum gets null. storeCoeffs and initialise both take that as no new
    // design and leave the band's filters as they were.
    return nullptr;
}

// Stages one design for the audio thread. The caller has finished the design before the lock is
// taken, so the lock covers a copy of at most eight floats. A second set staged before the first
// is collected replaces it.
void MasteringChainPlugin::storeCoeffs (CoeffSlot& slot, const CoefficientsPtr& coefficients)
{
    if (coefficients == nullptr)
        return;

    const auto& values = coefficients->coefficients;
    const juce::SpinLock::ScopedLockType lock (slot.lock);
    slot.count = juce::jmin (values.size(), 8);
    std::copy (values.begin(), values.begin() + slot.count, slot.coefficients.begin());
    slot.pending = true;
}

// Must follow a change to a band's frequency, gain, q or type, because the filters do not see
// those values by themselves. The enabled flag needs no such call, since processEQ reads it in
// each block.
void MasteringChainPlugin::updateEQCoefficients (int band)
{
    if (band < 0 || band >= numEQBands)
        return;

    const auto& settings = eqBands[(size_t) band];
    storeCoeffs (eqSlots[(size_t) band],
                 makeEQCoefficients (settings.type, sampleRate, settings.frequency, settings.gain, settings.q));
}

void MasteringChainPlugin::consumeCoeffs (CoeffSlot& slot, Filter& left, Filter& right) noexcept
{
    // A cheap look without the lock, as in most blocks nothing is waiting.
    if (! slot.pending)
        return;

    // The audio thread must not spin. When the other side holds the lock, pending stays set and
    // the next block tries again.
    const juce::SpinLock::ScopedTryLockType lock (slot.lock);
    if (! lock.isLocked())
        return;

    if (slot.count > 0 && slot.count == left.coefficients->coefficients.size()
        && slot.count == right.coefficients->coefficients.size())
    {
        // Both channels take the same set. The running state is not reset, so the sound carries on
        // through the change.
        copyInto (left, slot.coefficients.data(), slot.count);
        copyInto (right, slot.coefficients.data(), slot.count);
    }
    // Cleared while the lock is held, so a set staged afterwards is not lost. A set of the wrong
    // size is dropped too, since trying it again would not help.
    slot.pending = false;
}

// Redesigns the crossovers that have moved. The imager and the dynamics stage share this code,
// each with its own frequencies, applied values and slots.
void MasteringChainPlugin::updateCrossovers (std::array<RelaxedAtomic<float>, numCrossovers>& frequencies,
                                             std::array<float, numCrossovers>& applied,
                                             std::array<CrossoverSlot, numCrossovers>& slots)
{
    for (size_t i = 0; i < (size_t) numCrossovers; ++i)
    {
        const float frequency = juce::jlimit (20.0f, 20000.0f, frequencies[i].load());
        // Compares with the frequency last designed, not the one last asked for, so small moves
        // add up: from 1000 Hz a change to 1000.05 is skipped, and a later one to 1000.12 is
        // taken.
        if (std::abs (frequency - applied[i]) < 0.1f)
            continue;

        applied[i] = frequency;
        // Without a q argument JUCE designs a Butterworth section, with a q of about 0.707.
        // splitBands runs two of them in series, which makes a fourth-order Linkwitz-Riley split
        // whose low and high outputs add up to a flat level.
        auto lowPass = Coefficients::makeLowPass (sampleRate, belowNyquist (frequency, sampleRate));
        auto highPass = Coefficients::makeHighPass (sampleRate, belowNyquist (frequency, sampleRate));

        auto& slot = slots[i];
        const juce::SpinLock::ScopedLockType lock (slot.lock);
        const int lowCount = juce::jmin (lowPass->coefficients.size(), 8);
        const int highCount = juce::jmin (highPass->coefficients.size(), 8);
        std::copy (lowPass->coefficients.begin(), lowPass->coefficients.begin() + lowCount, slot.lowPass.begin());
        std::copy (highPass->coefficients.begin(), highPass->coefficients.begin() + highCount, slot.highPass.begin());
        // One count serves both halves, because both designs are second order and have five
        // values.
        slot.count = lowCount;
        slot.pending = true;
    }
}

void MasteringChainPlugin::updateImagerCrossovers()
{
    updateCrossovers (imagerCrossovers, imagerAppliedCrossovers, imagerSlots);
}

void MasteringChainPlugin::updateDynCrossovers()
{
    updateCrossovers (dynamicsCrossovers, dynamicsAppliedCrossovers, dynamicsSlots);
}

// Does for crossovers what consumeCoeffs does for equaliser bands. Slots are tried one by one, so
// a held lock delays its own crossover by a block and not the others. Low-pass and high-pass
// change together, because a split at two different frequencies would leave a dip or a bump at the
// join.
void MasteringChainPlugin::consumeCrossovers (std::array<CrossoverSlot, numCrossovers>& slots,
                                              std::array<LR4Crossover, numCrossovers>& splits) noexcept
{
    for (size_t i = 0; i < (size_t) numCrossovers; ++i)
    {
        auto& slot = slots[i];
        if (! slot.pending)
            continue;

        const juce::SpinLock::ScopedTryLockType lock (slot.lock);
        if (! lock.isLocked())
            continue;

        auto& filters = splits[i].filters;
        for (size_t f = 0; f < 4; ++f)
            copyInto (filters[f], slot.lowPass.data(), slot.count);
        for (size_t f = 4; f < 8; ++f)
            copyInto (filters[f], slot.highPass.data(), slot.count);
        slot.pending = false;
    }
}

// Copies the newest entries, oldest first, and returns the write position, not the number copied.
// A null pointer or a count below 1 just asks for the position. Slots not filled since initialise
// come out as default samples.
int MasteringChainPlugin::getWaveformHistory (WaveformSample* out, int maxCount) const
{
    const int writePos = historyWritePos.load();
    if (out == nullptr || maxCount <= 0)
        return writePos;

    const int count = juce::jmin (maxCount, historySize);
    // writePos is the next slot to fill, so the newest entry sits one before it: at position 10 a
    // count of 4 copies slots 6 to 9. Adding historySize keeps the left side of the remainder from
    // going negative after a wrap.
    const int first = (writePos - count + historySize) % historySize;
    for (int i = 0; i < count; ++i)
        out[i] = waveformHistory[(size_t) ((first + i) % historySize)];
    return writePos;
}

// Takes ownership of the tap; null removes the current one. The audio thread uses the tap with
// tapLock held, so once the swap has the lock no processBlock is running on the old tap.
void MasteringChainPlugin::setLinkAudioTap (std::unique_ptr<LinkAudioMasterTap> tap)
{
    {
        const juce::SpinLock::ScopedLockType lock (tapLock);
        std::swap (linkTap, tap);
    }
    tap.reset();   // the previous tap, destroyed outside the lock
}

bool MasteringChainPlugin::hasLinkAudioTap() const
{
    const juce::SpinLock::ScopedLockType lock (tapLock);
    return linkTap != nullptr;
}

// Delivers what processStages captured ahead of the equaliser, so a reader sees the input of the
// chain and not its result.
bool MasteringChainPlugin::readAnalysisChunk (juce::AudioBuffer<float>& dest, int numSamples)
{
    return capturefifo::read (analysisFifo, analysisBuffer, analysisReadLock, dest, numSamples);
}

// ---------------------------------------------------------------------------------------------
void MasteringChainPlugin::initialiseCrossovers (std::array<RelaxedAtomic<float>, numCrossovers>& frequencies,
                                                 std::array<float, numCrossovers>& applied,
                                                 std::array<CrossoverSlot, numCrossovers>& slots,
                                                 std::array<LR4Crossover, numCrossovers>& splits)
{
    // Writes straight into the filters without going through the slots, so it must not run at the
    // same time as applyToBuffer.
    for (size_t i = 0; i < (size_t) numCrossovers; ++i)
    {
        const float frequency = juce::jlimit (20.0f, 20000.0f, frequencies[i].load());
        // Recorded as designed, so a later updateCrossovers with the same frequency has nothing to
        // do.
        applied[i] = frequency;
        auto lowPass = Coefficients::makeLowPass (sampleRate, belowNyquist (frequency, sampleRate));
        auto highPass = Coefficients::makeHighPass (sampleRate, belowNyquist (frequency, sampleRate));
        auto& filters = splits[i].filters;
        for (size_t f = 0; f < 8; ++f)
        {
            const auto& values = f < 4 ? lowPass->coefficients : highPass->coefficients;
            copyInto (filters[f], values.begin(), values.size());
            filters[f].reset();
        }
        splits[i].state.fill (0.0f);

        // Discards a set that still waits. It may have been designed for another sample rate, and
        // the next block would load it over the filters just written.
        const juce::SpinLock::ScopedLockType lock (slots[i].lock);
        slots[i].pending = false;
    }
}

void MasteringChainPlugin::initialise (const engine::PluginInitialisationInfo& info)
{
    nonFinite.startStream();
    // Comes before the designs and lengths below, because they all depend on it.
    sampleRate = info.sampleRate;
    capturefifo::reset (analysisFifo, analysisReadLock);

    for (size_t i = 0; i < (size_t) numEQBands; ++i)
    {
        const auto& band = eqBands[i];
        // Without a design, this band's filters, state and waiting set are left as they are.
        if (auto c = makeEQCoefficients (band.type, sampleRate, band.frequency, band.gain, band.q))
        {
            copyInto (eqFilters[i].left, c->coefficients.begin(), c->coefficients.size());
            copyInto (eqFilters[i].right, c->coefficients.begin(), c->coefficients.size());
            eqFilters[i].left.reset();
            eqFilters[i].right.reset();
            eqFilters[i].state.fill (0.0f);
            const juce::SpinLock::ScopedLockType lock (eqSlots[i].lock);
            eqSlots[i].pending = false;
        }
    }

    initialiseCrossovers (imagerCrossovers, imagerAppliedCrossovers, imagerSlots, imagerSplits);
    initialiseCrossovers (dynamicsCrossovers, dynamicsAppliedCrossovers, dynamicsSlots, dynamicsSplits);
    dynamicsEnvelopes.fill (0.0f);
    for (auto& gr : dynamicsGainReduction)
        gr = 0.0f;

    // Cut to whole samples, 132 at 44.1 kHz. Both delay buffers get exactly this length, and the
    // wrap in processMaximizer relies on it. With a length of 0 that stage is skipped.
    lookaheadLength = (int) (0.003 * sampleRate);
    lookaheadLeft.assign ((size_t) juce::jmax (0, lookaheadLength), 0.0f);
    lookaheadRight.assign ((size_t) juce::jmax (0, lookaheadLength), 0.0f);
    lookaheadIndex = 0;
    limiterEnvelope = 0.0f;
    blockGainReduction = 0.0f;
    blockPeakLeft = 0.0f;
    blockPeakRight = 0.0f;

    // Taking one snapshot per this many frames lets the ring cover about 2.5 seconds. The division
    // rounds down, and the lower bound of 1 stands for at most one snapshot per frame.
    historyDecimation = juce::jmax (1, (int) ((2.5 * sampleRate) / historySize));
    historyCounter = 0;
    historyWritePos = 0;
    for (auto& s : waveformHistory)
        s = WaveformSample {};
}

// The tap comes before the metronome, which keeps the click out of what peers receive. Global
// bypass returns before everything else, so the analysis capture, the tap and the metronome are
// skipped along with the stages.
void MasteringChainPlugin::applyToBuffer (const engine::PluginRenderContext& rc)
{
    // Decaying filter state would otherwise drift into denormal numbers, which many processors
    // handle very slowly.
    juce::ScopedNoDenormals noDenormals;
    auto* buffer = rc.destBuffer;
    const int start = rc.bufferStartSample;
    const int n = rc.bufferNumSamples;

    if (buffer == nullptr || n < 1 || globalBypassed.load())
        return;

    // Neither the analysis, the stages' state nor the Link Audio listeners ever see a NaN.
    nonFinite.run (rc, engine::NonFiniteGuard::Check::InputAndOutput, [&] { processStages (*buffer, start, n); },
                   [this] { clearAudioState(); });

    {
        // While setLinkAudioTap holds the lock, peers miss this block; waiting for it could make
        // the local output drop out.
        const juce::SpinLock::ScopedTryLockType lock (tapLock);
        if (lock.isLocked() && linkTap != nullptr)
            linkTap->processBlock (*buffer, start, n, sampleRate, linkQuantumBeats);
    }

    // The pointer is loaded once, so the test and the call use the same object.
    if (auto* m = metronome.load())
        m->renderBlock (*buffer, start, n, sampleRate);
}

// Each stage works on what the one before it left in the buffer. The equaliser accepts a single
// channel; the other three need left and right and leave a mono buffer alone.
void MasteringChainPlugin::processStages (juce::AudioBuffer<float>& buffer, int start, int n) noexcept
{
    const int channels = buffer.getNumChannels();

    if (analysisEnabled.load())
        capturefifo::write (analysisFifo, analysisBuffer, analysisReadLock, buffer, start, n);

    if (! isStageBypassed (Stage::EQ) && channels > 0)
        processEQ (buffer, start, n);

    if (channels >= 2)
    {
        if (! isStageBypassed (Stage::Imager))
            processImager (buffer, start, n);
        if (! isStageBypassed (Stage::Dynamics))
            processDynamics (buffer, start, n);
        if (! isStageBypassed (Stage::Maximizer) && lookaheadLength > 0)
            processMaximizer (buffer, start, n);
    }
}

// Given to the guard in applyToBuffer as its way to start afresh. Settings and coefficients stay.
// What goes is memory that feeds back into itself, such as filter state and envelopes, where one
// NaN would stay for good.
void MasteringChainPlugin::clearAudioState() noexcept
{
    // The stages run their sections on the state beside the coefficients, not on the filters' own.
    for (auto& pair : eqFilters)
        pair.state.fill (0.0f);
    for (auto* splits : { &imagerSplits, &dynamicsSplits })
        for (auto& split : *splits)
            split.state.fill (0.0f);
    dynamicsEnvelopes.fill (0.0f);
    for (auto& gr : dynamicsGainReduction)
        gr = 0.0f;
    // The value processImager also reports for silence.
    correlation = 1.0f;

    std::fill (lookaheadLeft.begin(), lookaheadLeft.end(), 0.0f);
    std::fill (lookaheadRight.begin(), lookaheadRight.end(), 0.0f);
    limiterEnvelope = 0.0f;
    blockGainReduction = 0.0f;
    blockPeakLeft = 0.0f;
    blockPeakRight = 0.0f;
    // The meters' history may have taken the bad block's levels.
    for (auto& s : waveformHistory)
    {
        const float levels[] = { s.inputPeak, s.outputPeak, s.gainReductionDb };
        if (! engine::NonFiniteGuard::isFinite (levels, 3))
            s = WaveformSample {};
    }
}

// Gathers coefficients and state into local arrays, runs the block, then writes the state back. A
// disabled band is left out altogether: its state stands still and its staged coefficients wait
// until it is switched on again.
void MasteringChainPlugin::processEQ (juce::AudioBuffer<float>& buffer, int start, int n) noexcept
{
    // The enabled bands in order, both channels in one pass per sample.
    std::array<SectionLanes, numEQBands> sections;
    std::array<Lanes, numEQBands * 2> state;
    std::array<size_t, numEQBands> used {};
    size_t count = 0;
    for (size_t band = 0; band < (size_t) numEQBands; ++band)
    {
        if (! eqBands[band].enabled.load())
            continue;

        auto& pair = eqFilters[band];
        consumeCoeffs (eqSlots[band], pair.left, pair.right);
        // Left runs in lane 0 and right in lane 1. The other two lanes repeat the right filter
        // merely to fill the vector; they are fed zeros and their output is not read.
        sections[count] = sectionLanes (pair.left, pair.right, pair.right, pair.right);
        // The first four floats hold z1 for the lanes and the next four hold z2.
        state[count * 2] = loadLanes (pair.state.data());
        state[count * 2 + 1] = loadLanes (pair.state.data() + 4);
        // Enabled bands are packed without gaps, and used remembers where each came from so its
        // state returns to the right pair. With bands 0, 2 and 7 enabled it holds 0, 2 and 7.
        used[count++] = band;
    }
    if (count == 0)
        return;

    auto* left = buffer.getWritePointer (0, start);
    auto* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1, start) : nullptr;
    for (int i = 0; i < n; ++i)
    {
        // A mono buffer puts zero into lane 1, whose output is then dropped.
        Lanes x { left[i], right != nullptr ? right[i] : 0.0f, 0.0f, 0.0f };
        for (size_t k = 0; k < count; ++k)
            x = sections[k].run (x, state[k * 2], state[k * 2 + 1]);
        left[i] = x[0];
        if (right != nullptr)
            right[i] = x[1];
    }

    for (size_t k = 0; k < count; ++k)
    {
        auto& pair = eqFilters[used[k]];
        storeLanes (pair.state.data(), state[k * 2]);
        storeLanes (pair.state.data() + 4, state[k * 2 + 1]);
    }
}

// Splits one chunk of both channels into bands and leaves the filter state in splits for the next
// chunk. Both callers pass at most chunkSize frames, and bands must have room for them.
void MasteringChainPlugin::splitBands (std::array<LR4Crossover, numCrossovers>& splits, const float* left, const float* right,
                                       int n, BandChunk& bands) noexcept
{
    // Lanes: low left, low right, high left, high right. Each crossover takes its low band from
    // what the crossovers below it passed up.
    std::array<SectionLanes, numCrossovers * 2> sections;
    std::array<Lanes, numCrossovers * 4> state;
    for (size_t c = 0; c < (size_t) numCrossovers; ++c)
    {
        const auto& f = splits[c].filters;
        // The first sections go into one group and the second ones into the other. Filters 0 and 1
        // are the left low-pass in series, 2 and 3 the right one, 4 and 5 the left high-pass, 6
        // and 7 the right one.
        sections[c * 2] = sectionLanes (f[0], f[2], f[4], f[6]);
        sections[c * 2 + 1] = sectionLanes (f[1], f[3], f[5], f[7]);
        // Sixteen floats per crossover: z1 and z2 of the first section, then z1 and z2 of the
        // second, with four lanes each.
        for (size_t k = 0; k < 4; ++k)
            state[c * 4 + k] = loadLanes (splits[c].state.data() + k * 4);
    }

    for (int i = 0; i < n; ++i)
    {
        float restLeft = left[i], restRight = right[i];
        for (size_t c = 0; c < (size_t) numCrossovers; ++c)
        {
            // Both channels enter twice, once for the low-pass lanes and once for the high-pass
            // lanes.
            const Lanes x { restLeft, restRight, restLeft, restRight };
            const Lanes first = sections[c * 2].run (x, state[c * 4], state[c * 4 + 1]);
            const Lanes y = sections[c * 2 + 1].run (first, state[c * 4 + 2], state[c * 4 + 3]);
            bands.left[c][(size_t) i] = y[0];
            bands.right[c][(size_t) i] = y[1];
            // The high side feeds the next crossover. With splits at 200, 1500 and 8000 Hz, a 500
            // Hz tone leaves the first one here and comes out in the low band of the second, which
            // is band 1.
            restLeft = y[2];
            restRight = y[3];
        }
        // What has passed every high-pass is the top band.
        bands.left[(size_t) numBands - 1][(size_t) i] = restLeft;
        bands.right[(size_t) numBands - 1][(size_t) i] = restRight;
    }

    for (size_t c = 0; c < (size_t) numCrossovers; ++c)
        for (size_t k = 0; k < 4; ++k)
            storeLanes (splits[c].state.data() + k * 4, state[c * 4 + k]);
}

// Scales the side signal in each band, adds the bands up again in the buffer and measures how
// alike the two output channels are.
void MasteringChainPlugin::processImager (juce::AudioBuffer<float>& buffer, int start, int n) noexcept
{
    if (buffer.getNumChannels() < 2)
        return;

    consumeCrossovers (imagerSlots, imagerSplits);

    // Read once per block, so a width moved by the user does not change between two samples of one
    // block.
    std::array<float, numBands> widths {};
    for (size_t b = 0; b < (size_t) numBands; ++b)
        widths[b] = imagerWidths[b].load();

    auto* left = buffer.getWritePointer (0, start);
    auto* right = buffer.getWritePointer (1, start);
    double sumLR = 0.0, sumLL = 0.0, sumRR = 0.0;

    // The scratch space in chunk has a fixed size, so longer blocks go through in parts.
    // processDynamics uses the same scratch, which works because the two stages run one after the
    // other.
    for (int done = 0; done < n; done += chunkSize)
    {
        const int m = std::min (chunkSize, n - done);
        splitBands (imagerSplits, left + done, right + done, m, chunk);
        for (int i = 0; i < m; ++i)
        {
            float outLeft = 0.0f, outRight = 0.0f;
            for (size_t b = 0; b < (size_t) numBands; ++b)
            {
                const float bl = chunk.left[b][(size_t) i], br = chunk.right[b][(size_t) i];
                const float mid = (bl + br) * 0.5f;
                // Left 0.6 and right 0.2 have a mid of 0.4 and a side of 0.2. A width of 1.5 makes
                // the side 0.3 and the outputs 0.7 and 0.1. The mid is not scaled, so the band's
                // mono sum stays the same.
                const float side = (bl - br) * 0.5f * widths[b];
                outLeft += mid + side;
                outRight += mid - side;
            }
            left[done + i] = outLeft;
            right[done + i] = outRight;
            sumLR += (double) outLeft * outRight;
            sumLL += (double) outLeft * outLeft;
            sumRR += (double) outRight * outRight;
        }
    }

    const double root = std::sqrt (sumLL * sumRR);
    // 1 for equal channels and -1 for opposite ones. Near silence the quotient would mean nothing,
    // so it reads 1.
    correlation = root > 1e-10 ? (float) (sumLR / root) : 1.0f;
}

// Compresses each band by its own envelope and adds the bands back together. Settings are turned
// into per-sample factors once per block, and the gain curve itself is worked out in dB for each
// sample.
void MasteringChainPlugin::processDynamics (juce::AudioBuffer<float>& buffer, int start, int n) noexcept
{
    if (buffer.getNumChannels() < 2)
        return;

    consumeCrossovers (dynamicsSlots, dynamicsSplits);

    struct BandConstants
    {
        float attackCoeff, releaseCoeff, makeupGain, knee, threshold, ratio;
    };
    std::array<BandConstants, numBands> k {};
    const auto rate = (float) sampleRate;
    for (size_t b = 0; b < (size_t) numBands; ++b)
    {
        const auto& band = dynamicsBands[b];
        const float attackMs = juce::jlimit (0.1f, 100.0f, band.attack.load());
        const float releaseMs = juce::jlimit (10.0f, 1000.0f, band.release.load());
        // One-pole smoothing: 10 ms at 48 kHz is 480 samples, so the factor is exp(-1/480), about
        // 0.9979, and the envelope covers some 63 percent of a step in that time. The lower time
        // limits above keep the divisor away from zero.
        k[b].attackCoeff = std::exp (-1.0f / (attackMs * 0.001f * rate));
        k[b].releaseCoeff = std::exp (-1.0f / (releaseMs * 0.001f * rate));
        k[b].makeupGain = dbToGain (band.makeup.load());
        k[b].knee = juce::jlimit (0.0f, 12.0f, band.knee.load());
        k[b].threshold = band.threshold.load();
        // A ratio below 1 (only reachable from a file) would boost above the threshold: no reduction.
        const float ratio = band.ratio.load();
        k[b].ratio = ratio >= 1.0f ? ratio : 1.0f;
    }

    auto* left = buffer.getWritePointer (0, start);
    auto* right = buffer.getWritePointer (1, start);
    std::array<float, numBands> lastGr {};

    for (int done = 0; done < n; done += chunkSize)
    {
        const int m = std::min (chunkSize, n - done);
        splitBands (dynamicsSplits, left + done, right + done, m, chunk);
        // The bands are added into the buffer below, so it has to start at zero, but not before
        // splitBands has read its input from there.
        std::fill (left + done, left + done + m, 0.0f);
        std::fill (right + done, right + done + m, 0.0f);

        for (size_t b = 0; b < (size_t) numBands; ++b)
        {
            const auto& c = k[b];
            const float t = c.threshold, r = c.ratio, w = c.knee;
            const float* bl = chunk.left[b].data();
            const float* br = chunk.right[b].data();
            // Carried on from the chunk before and stored again after the loop, so chunk and block
            // borders do not show in the envelope.
            float envelope = dynamicsEnvelopes[b];
            float gr = lastGr[b];
            for (int i = 0; i < m; ++i)
            {
                // The louder channel sets the level for both. Left and right therefore get the
                // same gain and the stereo picture does not shift.
                const float x = std::max (std::abs (bl[i]), std::abs (br[i]));
                // Attack while the input is above the envelope, release otherwise. The factor is
                // the share of the old envelope that is kept, so a larger one moves more slowly.
                const float coeff = x > envelope ? c.attackCoeff : c.releaseCoeff;
                envelope = (1.0f - coeff) * x + coeff * envelope;

                // Below 1.6e-5 the level sits on its -96 dB floor either way.
                const float level = envelope > 1.5e-5f ? std::max (-96.0f, engine::fastmath::gainToDecibels (envelope)) : -96.0f;

                // The gain change in dB, zero or negative. It stays 0 below the knee.
                gr = 0.0f;
                // Above the knee the excess over the threshold is divided by the ratio. With a
                // threshold of -18, a ratio of 3 and a level of -6, 4 of the 12 dB remain, so gr
                // is -8.
                if (level > t + w / 2.0f)
                    gr = (level - t) / r + t - level;
                else if (level > t - w / 2.0f && w > 0.0f)
                {
                    // A quadratic curve that joins the two straight parts. A knee of 6 and a ratio
                    // of 3 give -0.5 dB at the threshold and -2 dB at the upper edge, where the
                    // straight line gives -2 as well. A knee of 0 does not get here, so the
                    // divisor is not zero.
                    const float over = level - t + w / 2.0f;
                    gr = (1.0f / r - 1.0f) * over * over / (2.0f * w);
                }

                // Makeup applies at any level, also where gr is 0.
                const float gain = (gr > -100.0f ? engine::fastmath::decibelsToGain (gr) : 0.0f) * c.makeupGain;
                left[done + i] += gain * bl[i];
                right[done + i] += gain * br[i];
            }
            dynamicsEnvelopes[b] = envelope;
            lastGr[b] = gr;
        }
    }

    // The meter shows the reduction at the last sample of the block, not the deepest one in it.
    for (size_t b = 0; b < (size_t) numBands; ++b)
        dynamicsGainReduction[b] = lastGr[b];
}

// Takes the gain from the newest sample and applies it to one that came in lookaheadLength - 1
// samples earlier, so the gain is already down when a peak leaves the delay. The gain does not
// exceed 1: the stage lowers peaks and adds no level.
void MasteringChainPlugin::processMaximizer (juce::AudioBuffer<float>& buffer, int start, int n) noexcept
{
    if (buffer.getNumChannels() < 2 || lookaheadLength <= 0)
        return;

    const float t = dbToGain (maximizerThreshold.load());
    const float ceiling = dbToGain (maximizerCeiling.load());
    const float releaseSeconds = juce::jlimit (10.0f, 500.0f, maximizerRelease.load()) * 0.001f;
    // The share of the envelope kept per sample on release: 100 ms at 48 kHz gives exp(-1/4800),
    // about 0.9998.
    const float c = std::exp (-1.0f / ((float) sampleRate * releaseSeconds));

    auto* left = buffer.getWritePointer (0, start);
    auto* right = buffer.getWritePointer (1, start);
    float lowestGain = 1.0f, peakLeft = 0.0f, peakRight = 0.0f;
    int index = lookaheadIndex;

    // The gain in dB is needed only for the block's deepest reduction and for the history's
    // snapshots, so it is converted once per block and once per snapshot.
    auto reductionDb = [] (float g) noexcept { return g > 0.0f ? std::max (-60.0f, 20.0f * std::log10 (g)) : -60.0f; };

    for (int s = 0; s < n; ++s)
    {
        const float inLeft = left[s], inRight = right[s];
        lookaheadLeft[(size_t) index] = inLeft;
        lookaheadRight[(size_t) index] = inRight;

        const float x = std::max (std::abs (inLeft), std::abs (inRight));
        // Rises at once and falls slowly. The slow fall is what holds the gain down while the peak
        // is still in the delay.
        limiterEnvelope = x > limiterEnvelope ? x : c * limiterEnvelope + (1.0f - c) * x;
        // A peak of 1.0 over a threshold of 0.5 gives a gain of 0.5. The division runs when the
        // envelope is above t, and t is not negative, so the divisor is above zero.
        const float g = limiterEnvelope > t ? t / limiterEnvelope : 1.0f;

        // The slot after the newest sample holds the oldest one. With 132 slots it was written 131
        // steps ago.
        const int j = index + 1 < lookaheadLength ? index + 1 : 0;
        // The envelope may have fallen a little by the time its peak comes out, so the gain alone
        // can leave the peak slightly above the threshold. The clamp holds the ceiling whatever
        // the gain was.
        const float outLeft = juce::jlimit (-ceiling, ceiling, lookaheadLeft[(size_t) j] * g);
        const float outRight = juce::jlimit (-ceiling, ceiling, lookaheadRight[(size_t) j] * g);
        left[s] = outLeft;
        right[s] = outRight;

        lowestGain = std::min (lowestGain, g);
        peakLeft = std::max (peakLeft, std::abs (outLeft));
        peakRight = std::max (peakRight, std::abs (outRight));

        // The counter carries over from block to block, so snapshots keep their spacing at any
        // block size.
        if (++historyCounter >= historyDecimation)
        {
            historyCounter = 0;
            const int pos = historyWritePos.load();
            auto& snapshot = waveformHistory[(size_t) pos];
            // Taken from the newest input sample, while the output level beside it belongs to
            // audio that came in earlier by the delay.
            snapshot.inputPeak = x;
            snapshot.outputPeak = std::max (std::abs (outLeft), std::abs (outRight));
            snapshot.gainReductionDb = reductionDb (g);
            historyWritePos = (pos + 1) % historySize;
        }

        index = j;
    }

    lookaheadIndex = index;
    // The deepest reduction in the block, from -60 to 0 dB. A gain of 0.5 reads about -6.02.
    blockGainReduction = std::min (0.0f, reductionDb (lowestGain));
    blockPeakLeft = peakLeft;
    blockPeakRight = peakRight;
}

// Presets and state ---------------------------------------------------------------------------
const MasteringChainPlugin::EQPreset* MasteringChainPlugin::getEQPresets (int& count) noexcept
{
    // Returns a pointer into a constant table that the caller must not free, with the number of
    // entries in count. The other preset getters work the same way.
    count = (int) eqPresets.size();
    return eqPresets.data();
}

const MasteringChainPlugin::ImagerPreset* MasteringChainPlugin::getImagerPresets (int& count) noexcept
{
    count = (int) imagerPresets.size();
    return imagerPresets.data();
}

const MasteringChainPlugin::DynamicsPreset* MasteringChainPlugin::getDynamicsPresets (int& count) noexcept
{
    count = (int) dynamicsPresets.size();
    return dynamicsPresets.data();
}

const MasteringChainPlugin::MaximizerPreset* MasteringChainPlugin::getMaximizerPresets (int& count) noexcept
{
    count = (int) maximizerPresets.size();
    return maximizerPresets.data();
}

// An index outside the table changes nothing. Values have to be stored before updateEQCoefficients
// runs, because it designs from eqBands and not from the preset.
void MasteringChainPlugin::applyEQPreset (int index)
{
    if (index < 0 || index >= (int) eqPresets.size())
        return;

    const auto& preset = eqPresets[(size_t) index];
    for (size_t i = 0; i < (size_t) numEQBands; ++i)
    {
        const auto& from = preset.bands[i];
        auto& to = eqBands[i];
        to.frequency = from.frequency;
        to.gain = from.gain;
        to.q = from.q;
        to.type = from.type;
        to.enabled = from.enabled;
        updateEQCoefficients ((int) i);
    }
}

void MasteringChainPlugin::applyImagerPreset (int index)
{
    if (index < 0 || index >= (int) imagerPresets.size())
        return;

    const auto& preset = imagerPresets[(size_t) index];
    for (size_t b = 0; b < (size_t) numBands; ++b)
        imagerWidths[b] = preset.widths[b];
    // Imager presets carry no crossovers, so each one puts these three back and replaces whatever
    // was set before. Widths need no further step, but moved crossovers need new filters, hence
    // the update call.
    imagerCrossovers[0] = 200.0f;
    imagerCrossovers[1] = 1500.0f;
    imagerCrossovers[2] = 8000.0f;
    updateImagerCrossovers();
}

void MasteringChainPlugin::applyDynamicsPreset (int index)
{
    if (index < 0 || index >= (int) dynamicsPresets.size())
        return;

    const auto& preset = dynamicsPresets[(size_t) index];
    for (size_t b = 0; b < (size_t) numBands; ++b)
    {
        const auto& from = preset.bands[b];
        auto& to = dynamicsBands[b];
        // processDynamics reads these values at the start of a block, so storing them is enough.
        to.threshold = from.threshold;
        to.ratio = from.ratio;
        to.attack = from.attack;
        to.release = from.release;
        to.makeup = from.makeup;
        to.knee = from.knee;
    }
    // As in the imager, every preset sets fixed splits, here at 100, 1000 and 8000 Hz. The two
    // stages have separate crossovers, so this leaves the imager's alone.
    dynamicsCrossovers[0] = 100.0f;
    dynamicsCrossovers[1] = 1000.0f;
    dynamicsCrossovers[2] = 8000.0f;
    updateDynCrossovers();
}

// Needs no update call: processMaximizer works out its factors from these three values in each
// block.
void MasteringChainPlugin::applyMaximizerPreset (int index)
{
    if (index < 0 || index >= (int) maximizerPresets.size())
        return;

    const auto& preset = maximizerPresets[(size_t) index];
    maximizerThreshold = preset.threshold;
    maximizerCeiling = preset.ceiling;
    maximizerRelease = preset.release;
}

// Saves settings, not filter state or meters. The property names and the order of the Band
// children are the saved format that setMasteringState reads back by name and by position, so
// changing either breaks states already stored.
juce::ValueTree MasteringChainPlugin::getMasteringState() const
{
    juce::ValueTree tree ("MasteringChain");
    tree.setProperty ("globalBypassed", globalBypassed.load(), nullptr);
    for (int s = 0; s < 4; ++s)
        tree.setProperty ("stageBypassed_" + juce::String (s), stageBypassed[(size_t) s].load(), nullptr);

    juce::ValueTree eq ("EQBands");
    for (const auto& band : eqBands)
    {
        juce::ValueTree b ("Band");
        b.setProperty ("frequency", (double) band.frequency.load(), nullptr);
        b.setProperty ("gain", (double) band.gain.load(), nullptr);
        b.setProperty ("q", (double) band.q.load(), nullptr);
        // Stored as the enum's number, so reordering EQBandType would change the meaning of saved
        // bands.
        b.setProperty ("type", (int) band.type.load(), nullptr);
        b.setProperty ("enabled", band.enabled.load(), nullptr);
        eq.appendChild (b, nullptr);
    }
    tree.appendChild (eq, nullptr);

    juce::ValueTree imager ("Imager");
    for (int c = 0; c < numCrossovers; ++c)
        imager.setProperty ("crossover_" + juce::String (c), (double) imagerCrossovers[(size_t) c].load(), nullptr);
    for (int b = 0; b < numBands; ++b)
        imager.setProperty ("width_" + juce::String (b), (double) imagerWidths[(size_t) b].load(), nullptr);
    tree.appendChild (imager, nullptr);

    juce::ValueTree dynamics ("Dynamics");
    for (int c = 0; c < numCrossovers; ++c)
        dynamics.setProperty ("crossover_" + juce::String (c), (double) dynamicsCrossovers[(size_t) c].load(), nullptr);
    for (const auto& band : dynamicsBands)
    {
        juce::ValueTree b ("Band");
        b.setProperty ("threshold", (double) band.threshold.load(), nullptr);
        b.setProperty ("ratio", (double) band.ratio.load(), nullptr);
        b.setProperty ("attack", (double) band.attack.load(), nullptr);
        b.setProperty ("release", (double) band.release.load(), nullptr);
        b.setProperty ("makeup", (double) band.makeup.load(), nullptr);
        b.setProperty ("knee", (double) band.knee.load(), nullptr);
        dynamics.appendChild (b, nullptr);
    }
    tree.appendChild (dynamics, nullptr);

    juce::ValueTree maximizer ("Maximizer");
    maximizer.setProperty ("threshold", (double) maximizerThreshold.load(), nullptr);
    maximizer.setProperty ("ceiling", (double) maximizerCeiling.load(), nullptr);
    maximizer.setProperty ("release", (double) maximizerRelease.load(), nullptr);
    tree.appendChild (maximizer, nullptr);
    return tree;
}

// Restores what getMasteringState wrote. An invalid tree or one of another type changes nothing,
// and a missing child leaves that stage's settings alone. In a child that is present, absent band
// values take the defaults given here.
void MasteringChainPlugin::setMasteringState (const juce::ValueTree& tree)
{
    if (! tree.isValid() || ! tree.hasType ("MasteringChain"))
        return;

    // A tree without the bypass flags switches the chain and its stages on.
    globalBypassed = (bool) tree.getProperty ("globalBypassed", false);
    for (int s = 0; s < 4; ++s)
        stageBypassed[(size_t) s] = (bool) tree.getProperty ("stageBypassed_" + juce::String (s), false);

    if (auto eq = tree.getChildWithName ("EQBands"); eq.isValid())
    {
        // Children beyond the last band are ignored; with fewer children, the remaining bands keep
        // their settings.
        const int count = juce::jmin (eq.getNumChildren(), numEQBands);
        for (int i = 0; i < count; ++i)
        {
            const auto b = eq.getChild (i);
            auto& band = eqBands[(size_t) i];
            band.frequency = readFloat (b, "frequency", 1000.0f);
            band.gain = readFloat (b, "gain", 0.0f);
            band.q = readFloat (b, "q", 1.0f);
            band.type = (EQBandType) (int) b.getProperty ("type", (int) EQBandType::Peak);
            band.enabled = (bool) b.getProperty ("enabled", true);
            // Comes after the band's fields are stored, since it designs the filter from them.
            updateEQCoefficients (i);
        }
    }

    if (auto imager = tree.getChildWithName ("Imager"); imager.isValid())
    {
        for (int c = 0; c < numCrossovers; ++c)
        {
            auto& x = imagerCrossovers[(size_t) c];
            // Falls back to the current value, so a tree without crossovers keeps them, while
            // absent widths go back to 1. The temporary key string lives until the end of this
            // statement, as long as its pointer is needed.
            x = readFloat (imager, ("crossover_" + juce::String (c)).toRawUTF8(), x.load());
        }
        for (int b = 0; b < numBands; ++b)
            imagerWidths[(size_t) b] = readFloat (imager, ("width_" + juce::String (b)).toRawUTF8(), 1.0f);
        // Runs after all three frequencies are in, so each moved crossover is designed once.
        updateImagerCrossovers();
    }

    if (auto dynamics = tree.getChildWithName ("Dynamics"); dynamics.isValid())
    {
        for (int c = 0; c < numCrossovers; ++c)
        {
            auto& x = dynamicsCrossovers[(size_t) c];
            x = readFloat (dynamics, ("crossover_" + juce::String (c)).toRawUTF8(), x.load());
        }
        // Bands are matched by position here too, and surplus children are ignored.
        const int count = juce::jmin (dynamics.getNumChildren(), numBands);
        for (int i = 0; i < count; ++i)
        {
            const auto b = dynamics.getChild (i);
            auto& band = dynamicsBands[(size_t) i];
            band.threshold = readFloat (b, "threshold", -20.0f);
            band.ratio = readFloat (b, "ratio", 2.0f);
            band.attack = readFloat (b, "attack", 10.0f);
            band.release = readFloat (b, "release", 100.0f);
            band.makeup = readFloat (b, "makeup", 0.0f);
            band.knee = readFloat (b, "knee", 6.0f);
        }
        updateDynCrossovers();
    }

    if (auto maximizer = tree.getChildWithName ("Maximizer"); maximizer.isValid())
    {
        // Takes effect in the next block that processMaximizer handles, with no filters to
        // redesign.
        maximizerThreshold = readFloat (maximizer, "threshold", -3.0f);
        maximizerCeiling = readFloat (maximizer, "ceiling", -0.3f);
        maximizerRelease = readFloat (maximizer, "release", 100.0f);
    }
}
} // namespace zarpo
