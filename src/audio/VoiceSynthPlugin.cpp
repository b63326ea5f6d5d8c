#include "audio/VoiceSynthPlugin.h"

#include "audio/SynthVoice.h"

namespace zarpo
{
namespace
{
constexpr int pitchBendRangeSemitones = 24;
} // namespace

VoiceSynthPlugin::VoiceSynthPlugin (engine::PluginCreationInfo info) : Plugin (info) {}

void VoiceSynthPlugin::reset()
{
    // The voices belong to the thread that renders them, so the next block does the work.
    resetRequested.store (true);
}

void VoiceSynthPlugin::rebuildVoices (juce::MPESynthesiser& synth, double rate, const VoiceMaker& makeVoice)
{
    // The synthesiser's own rate setter holds its voice lock while the note list is released,
    // the reverse of the order a note-on takes the two locks. Stopping the notes first and
    // setting the rate before the fresh voices join keeps a single lock order.
    synth.turnOffAllVoices (false);
    synth.clearVoices();
    synth.MPESynthesiserBase::setCurrentPlaybackSampleRate (rate);
    for (int i = 0; i < numVoicesRunning; ++i)
        synth.addVoice (makeVoice (i));   // each takes the synthesiser's rate
    synth.enableLegacyMode (pitchBendRangeSemitones, juce::Range<int> (1, 17));
    synth.setVoiceStealingEnabled (true);
}

void VoiceSynthPlugin::prepareVoicesAndOutput (const engine::PluginInitialisationInfo& info, const VoiceMaker& makeVoice)
{
    nonFinite.startStream();
    sampleRate = info.sampleRate;
    rebuildVoices (synthesiser, sampleRate, makeVoice);
    output.prepare (sampleRate, info.blockSizeSamples, loadEffects());
}

//==============================================================================
// Real-time: [audio] -----------------------------------------------------------
void VoiceSynthPlugin::resetNow() noexcept
{
    // A render starts from the sound a fresh plug-in makes, so the same notes render the same audio.
    output.reset (synthesiser);
    for (int i = 0; i < synthesiser.getNumVoices(); ++i)
        if (auto* voice = dynamic_cast<SynthVoice*> (synthesiser.voiceAt (i)))
            voice->restartRandomState();
}

void VoiceSynthPlugin::applyToBuffer (const engine::PluginRenderContext& rc)
{
    if (resetRequested.exchange (false))
        resetNow();
    nonFinite.run (rc, engine::NonFiniteGuard::Check::Output, [&] { output.render (rc, synthesiser, loadEffects()); },
                   [this] { output.reset (synthesiser); });
}
} // namespace zarpo
