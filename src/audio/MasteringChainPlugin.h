#pragma once

#include <array>
#include <memory>
#include <vector>

#include <juce_dsp/juce_dsp.h>

#include "core/RelaxedAtomic.h"
#include "engine/NonFiniteGuard.h"
#include "engine/Plugin.h"

namespace zarpo
{
class LinkAudioMasterTap;
class Metronome;

/** The master bus processor on the "~Master" track: 8-band EQ, 4-band stereo imager, 4-band
    compressor and look-ahead maximizer, then the Link Audio tap and the metronome clicks. The
    settings are written by the mastering views on the message thread and read once per block. */
class MasteringChainPlugin : public engine::Plugin
{
public:
    static const char* xmlTypeName;   // "zarpo_mastering_chain"
    using Ptr = juce::ReferenceCountedObjectPtr<MasteringChainPlugin>;
    using Filter = juce::dsp::IIR::Filter<float>;
    using CoefficientsPtr = juce::dsp::IIR::Coefficients<float>::Ptr;

    static constexpr int numEQBands = 8;
    static constexpr int numBands = 4;
    static constexpr int numCrossovers = 3;
    static constexpr int historySize = 512;
    static constexpr int analysisSize = 4096;

    enum class Stage : int { EQ = 0, Imager = 1, Dynamics = 2, Maximizer = 3 };
    enum class EQBandType : int { HighPass = 0, LowShelf = 1, Peak = 2, HighShelf = 3, LowPass = 4 };

    struct EQBand
    {
        RelaxedAtomic<float> frequency { 1000.0f };   // Hz
        RelaxedAtomic<float> gain { 0.0f };           // dB
        RelaxedAtomic<float> q { 1.0f };
        RelaxedAtomic<EQBandType> type { EQBandType::Peak };
        RelaxedAtomic<bool> enabled { true };
    };

    struct DynamicsBand
    {
        RelaxedAtomic<float> threshold { -20.0f };   // dB
        RelaxedAtomic<float> ratio { 2.0f };         // n:1; below 1 acts as 1
        RelaxedAtomic<float> attack { 10.0f };       // ms
        RelaxedAtomic<float> release { 100.0f };     // ms
        RelaxedAtomic<float> makeup { 0.0f };        // dB
        RelaxedAtomic<float> knee { 6.0f };          // dB, full knee width
    };

    /** One EQ band's coefficients per channel; the audio thread runs both channels together and
        keeps their state beside them. */
    struct EQFilterPair
    {
        EQFilterPair();
        Filter left, right;
        std::array<float, 8> state {};   // audio only: two state lanes of four (left, right, unused, unused)
    };

    struct CoeffSlot
    {
        juce::SpinLock lock;
        std::array<float, 8> coefficients {};
        int count = 0;
        RelaxedAtomic<bool> pending { false };   // a hint read before the try-lock; the data itself is read under it
    };

    struct CrossoverSlot
    {
        juce::SpinLock lock;
        std::array<float, 8> lowPass {}, highPass {};
        int count = 0;
        RelaxedAtomic<bool> pending { false };
    };

    /** A Linkwitz-Riley 4th-order split: low-pass 1 and 2 left, low-pass 1 and 2 right, then the
        high-pass sections in the same order. */
    struct LR4Crossover
    {
        LR4Crossover();
        std::array<Filter, 8> filters;   // coefficients; the audio thread runs all eight at once
        std::array<float, 16> state {};  // audio only: per section pair, two state lanes of four
    };
    using LR4CrossoverPair = LR4Crossover;

    struct WaveformSample
    {
        RelaxedAtomic<float> inputPeak { 0.0f };
        RelaxedAtomic<float> outputPeak { 0.0f };
        RelaxedAtomic<float> gainReductionDb { 0.0f };
    };

    struct EQPreset
    {
        const char* name;
        struct Band
        {
            float frequency, gain, q;
            EQBandType type;
            bool enabled;
        };
        std::array<Band, numEQBands> bands;
    };

    struct ImagerPreset
    {
        const char* name;
        std::array<float, numBands> widths;
    };

    struct DynamicsPreset
    {
        const char* name;
        struct Band
        {
            float threshold, ratio, attack, release, makeup, knee;
        };
        std::array<Band, numBands> bands;
    };

    struct MaximizerPreset
    {
        const char* name;
        float threshold, ceiling, release;
    };

    explicit MasteringChainPlugin (engine::PluginCreationInfo);
    ~MasteringChainPlugin() override;

    juce::String getSelectableDescription() override { return "Mastering Chain Plugin"; }
    juce::String getName() const override { return "Mastering Chain"; }
    juce::String getPluginType() override { return xmlTypeName; }
    /** Brings every stage to a clean start for the rate; sizes the look-ahead lines. [msg] */
    void initialise (const engine::PluginInitialisationInfo&) override;
    /** Before a render: every stage back to silence, so a render never starts on the last one's tail. */
    void reset() override { clearAudioState(); }
    void deinitialise() override {}
    void applyToBuffer (const engine::PluginRenderContext&) override;
    bool needsConstantBufferSize() override { return false; }
    void restorePluginStateFromValueTree (const juce::ValueTree&) override {}

    // [msg] -------------------------------------------------------------------------------------
    /** A stage outside 0..3 is ignored. */
    void setStageBypassed (Stage, bool) noexcept;
    /** A stage outside 0..3 reads as bypassed. */
    bool isStageBypassed (Stage) const noexcept;

    /** The samples the maximizer's look-ahead holds the signal back by at a rate. [any] */
    static int lookaheadDelaySamples (double rate) noexcept;
    /** Whether the look-ahead delays the signal: neither the maximizer nor the chain bypassed. [any] */
    bool isLookaheadActive() const noexcept;
    /** The delay the chain adds at a rate: the look-ahead's while the maximizer runs, none while
        it or the whole chain is bypassed. [any] */
    int getLatencySamples (double rate) const noexcept;

    /** Cookbook second-order coefficients; frequency clamped to 20..20000 Hz, q to 0.1..10. Null
        for a type outside 0..4. */
    static CoefficientsPtr makeEQCoefficients (EQBandType, double sampleRate, float frequency, float gainDb, float q);
    /** Rebuilds band 0..7 from eqBands and stages it for the audio thread; waits for the slot. */
    void updateEQCoefficients (int band);
    static void storeCoeffs (CoeffSlot&, const CoefficientsPtr&);
    /** Rebuild and stage only the crossovers that moved by at least 0.1 Hz. */
    void updateImagerCrossovers();
    void updateDynCrossovers();

    /** Copies min(maxCount, 512) snapshots, oldest first, ending with the newest; returns the
        write position. */
    int getWaveformHistory (WaveformSample* out, int maxCount) const;

    /** Installs a tap (null removes it); the previous one is destroyed after the swap. */
    void setLinkAudioTap (std::unique_ptr<LinkAudioMasterTap>);
    bool hasLinkAudioTap() const;

    /** The oldest numSamples of the analysis FIFO into dest (2 channels) when that many are ready. */
    bool readAnalysisChunk (juce::AudioBuffer<float>& dest, int numSamples = 1024);

    // Presets and the saved "MasteringChain" tree. [msg]
    static const EQPreset* getEQPresets (int& count) noexcept;
    static const ImagerPreset* getImagerPresets (int& count) noexcept;
    static const DynamicsPreset* getDynamicsPresets (int& count) noexcept;
    static const MaximizerPreset* getMaximizerPresets (int& count) noexcept;
    /** Indices outside 0..9 change nothing. */
    void applyEQPreset (int index);
    void applyImagerPreset (int index);
    void applyDynamicsPreset (int index);
    void applyMaximizerPreset (int index);
    juce::ValueTree getMasteringState() const;
    /** Ignores a tree of another type; a missing child leaves that stage as it is. */
    void setMasteringState (const juce::ValueTree&);

    // [audio] -----------------------------------------------------------------------------------
    void processEQ (juce::AudioBuffer<float>&, int startSample, int numSamples) noexcept;
    void processImager (juce::AudioBuffer<float>&, int startSample, int numSamples) noexcept;
    void processDynamics (juce::AudioBuffer<float>&, int startSample, int numSamples) noexcept;
    void processMaximizer (juce::AudioBuffer<float>&, int startSample, int numSamples) noexcept;
    static void consumeCoeffs (CoeffSlot&, Filter& left, Filter& right) noexcept;

    std::array<RelaxedAtomic<float>, numCrossovers> imagerCrossovers { 200.0f, 1500.0f, 8000.0f };
    std::array<RelaxedAtomic<float>, numBands> imagerWidths { 1.0f, 1.0f, 1.0f, 1.0f };
    std::array<RelaxedAtomic<float>, numCrossovers> dynamicsCrossovers { 100.0f, 1000.0f, 8000.0f };
    std::array<DynamicsBand, numBands> dynamicsBands;
    RelaxedAtomic<float> maximizerThreshold { -3.0f };   // dB
    RelaxedAtomic<float> maximizerCeiling { -0.3f };     // dB
    RelaxedAtomic<float> maximizerRelease { 100.0f };    // ms
    std::array<RelaxedAtomic<bool>, 4> stageBypassed {};
    RelaxedAtomic<bool> globalBypassed { false };
    RelaxedAtomic<Metronome*> metronome { nullptr };     // not owned
    double sampleRate = 44100.0;

    std::array<EQBand, numEQBands> eqBands;
    std::array<EQFilterPair, numEQBands> eqFilters;
    std::array<CoeffSlot, numEQBands> eqSlots;

    std::array<LR4Crossover, numCrossovers> imagerSplits;
    std::array<CrossoverSlot, numCrossovers> imagerSlots;
    RelaxedAtomic<float> correlation { 1.0f };
    std::array<float, numCrossovers> imagerAppliedCrossovers {};

    std::array<LR4CrossoverPair, numCrossovers> dynamicsSplits;
    std::array<CrossoverSlot, numCrossovers> dynamicsSlots;
    std::array<float, numBands> dynamicsEnvelopes {};
    std::array<RelaxedAtomic<float>, numBands> dynamicsGainReduction {};
    std::array<float, numCrossovers> dynamicsAppliedCrossovers {};

    std::vector<float> lookaheadLeft, lookaheadRight;
    int lookaheadIndex = 0;
    int lookaheadLength = 0;
    float limiterEnvelope = 0.0f;
    RelaxedAtomic<float> blockGainReduction { 0.0f };
    RelaxedAtomic<float> blockPeakLeft { 0.0f }, blockPeakRight { 0.0f };

    std::array<WaveformSample, historySize> waveformHistory;
    RelaxedAtomic<int> historyWritePos { 0 };
    int historyCounter = 0;
    int historyDecimation = 1;

    juce::AbstractFifo analysisFifo { analysisSize };
    juce::AudioBuffer<float> analysisBuffer { 2, analysisSize };
    RelaxedAtomic<bool> analysisEnabled { false };

    mutable juce::SpinLock tapLock;
    std::unique_ptr<LinkAudioMasterTap> linkTap;

    /** The filter, envelope and look-ahead state of every stage back to silence, with the meters
        that read it; coefficients and settings stay. [audio] */
    void clearAudioState() noexcept;
    /** Blocks that came in or went out not finite and were silenced. [any] */
    std::int64_t getSilencedBlocks() const noexcept { return nonFinite.getSilencedBlocks(); }

private:
    void initDefaultEQBands();
    /** The analysis tap and the four stages; the Link Audio tap and the clicks come after. [audio] */
    void processStages (juce::AudioBuffer<float>&, int startSample, int numSamples) noexcept;
    void updateCrossovers (std::array<RelaxedAtomic<float>, numCrossovers>& frequencies,
                           std::array<float, numCrossovers>& applied, std::array<CrossoverSlot, numCrossovers>& slots);
    static void consumeCrossovers (std::array<CrossoverSlot, numCrossovers>&, std::array<LR4Crossover, numCrossovers>&) noexcept;
    static constexpr int chunkSize = 256;   // samples split into bands at a time

    /** One chunk of the left and right signal split into its bands, lowest first. */
    struct BandChunk
    {
        std::array<std::array<float, chunkSize>, numBands> left {}, right {};
    };

    /** Splits n <= chunkSize samples into the chunk's bands. */
    static void splitBands (std::array<LR4Crossover, numCrossovers>&, const float* left, const float* right, int n,
                            BandChunk&) noexcept;
    void initialiseCrossovers (std::array<RelaxedAtomic<float>, numCrossovers>& frequencies,
                               std::array<float, numCrossovers>& applied, std::array<CrossoverSlot, numCrossovers>& slots,
                               std::array<LR4Crossover, numCrossovers>& splits);

    juce::SpinLock analysisReadLock;
    BandChunk chunk;   // audio only
    engine::NonFiniteGuard nonFinite { *this };
};
} // namespace zarpo
