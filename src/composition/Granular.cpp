/*
 * Implements the node that owns the audio, settings and activity count behind granular playback;
 * no grains are made here. NodeAudioFile does the copying, decoding, thumbnail and embedding.
 * Loading a user file, loading a clip and restoring a state all end the same way: audioFile is set
 * to the node's own copy, which is then decoded into audioBuffer and drawn as a thumbnail. Channel
 * count and sample rate are set separately, before the decoding.
 */
#include "composition/Granular.h"

#include "composition/NodeAudio.h"
#include "engine/OutsideText.h"

namespace zarpo
{
namespace
{
using engine::outsidetext::readFiniteNumber;

// Limits the number to the int range while it is still a double, because casting a double that
// does not fit is undefined: 3000000000 gives 2147483647. Fractions are cut off, so 2.7 gives 2.
int readInt (const juce::ValueTree& tree, const juce::Identifier& key, int fallback)
{
    return (int) juce::jlimit (-2147483648.0, 2147483647.0, readFiniteNumber (tree, key, fallback));
}
} // namespace

Granular::Granular() : CompositionNode (Type::Granular)
{
    name = "Granular";
    addModulatableParam ("position", "Position", 0.0f, 1.0f, 0.5f);
    addModulatableParam ("grainSize", "Grain Size", 10.0f, 500.0f, 80.0f);
    addModulatableParam ("density", "Density", 0.5f, 100.0f, 10.0f);
    addModulatableParam ("scatter", "Scatter", 0.0f, 1.0f, 0.1f);
    addModulatableParam ("pitch", "Pitch", -24.0f, 24.0f, 0.0f);
    addModulatableParam ("panSpread", "Pan Spread", 0.0f, 1.0f, 0.5f);
    addModulatableParam ("reverseProb", "Reverse", 0.0f, 1.0f, 0.0f);
    addModulatableParam ("gain", "Gain", 0.0f, 2.0f, 1.0f);
}

Granular::~Granular() = default;

// Only the counter goes back to 0; the audio, parameters and modes stay.
void Granular::reset() noexcept
{
    activityCounter.store (0, std::memory_order_relaxed);
}

// Real-time: [clock, midi, msg] ------------------------------------------------------------------
void Granular::receiveNoteEvent (const NoteEvent& event) noexcept
{
    // An atomic add, so note-ons arriving from different threads at once are all counted. Relaxed
    // order is enough because no other data is published through the counter.
    if (event.noteOn)
        activityCounter.fetch_add (1, std::memory_order_relaxed);
}

//==============================================================================
void Granular::swapInAudio (juce::AudioBuffer<float>& newAudio)
{
    NodeAudioFile::swapInAudio (audioBuffer, bufferLock, newAudio);
}

// Changes only the samples. audioFile, numChannels and audioSampleRate are the caller's to set, as
// the load functions and setState do.
void Granular::readAudioIntoBuffer (const juce::File& file)
{
    audioFiles.decodeInto (file, audioBuffer, bufferLock);
}

void Granular::createThumbnailFromFile (const juce::File& file)
{
    audioFiles.createThumbnail (file);
}

void Granular::loadAudioFile (const juce::File& source)
{
    // A copy no reader accepts leaves the audio, channel count and rate the node had.
    const auto copy = audioFiles.copyUserFile (source, "Granular::loadAudioFile");
    if (! copy.has_value())
        return;

    numChannels = copy->facts.numChannels;
    audioSampleRate = copy->facts.sampleRate;
    audioFile = copy->file;
    readAudioIntoBuffer (audioFile);
    createThumbnailFromFile (audioFile);
    // The audio now comes from the user's file. If the old id stayed, getState would save it and
    // pass it to embedAudio along with audio it does not belong to.
    presetWaveId.clear();
}

// Follows the same steps as loadAudioFile but keeps presetWaveId. Decoding and thumbnail work from
// the file copy, not from data.
void Granular::loadFromMemory (const void* data, int numBytes, const juce::String& clipName)
{
    const auto copy = audioFiles.copyClip (data, numBytes, clipName);
    if (! copy.has_value())
        return;
    numChannels = copy->facts.numChannels;
    audioSampleRate = copy->facts.sampleRate;
    audioFile = copy->file;
    readAudioIntoBuffer (audioFile);
    createThumbnailFromFile (audioFile);
}

//==============================================================================
juce::ValueTree Granular::getState() const
{
    auto tree = CompositionNode::getState();
    tree.setProperty ("nodeType", "Granular", nullptr);
    tree.setProperty ("audioSampleRate", (double) audioSampleRate, nullptr);
    tree.setProperty ("numChannels", numChannels, nullptr);
    tree.setProperty ("presetWaveId", presetWaveId, nullptr);
    tree.setProperty ("granularMode", (int) granularMode.load (std::memory_order_relaxed), nullptr);
    tree.setProperty ("envelopeType", (int) envelopeType.load (std::memory_order_relaxed), nullptr);

    // The audio goes in last and by way of the helper, which gets the file, the preset id and the
    // name; the file's path is not set as a property here.
    audioFiles.embedAudio (tree, audioFile, presetWaveId, name);
    return tree;
}

void Granular::setState (const juce::ValueTree& tree)
{
    CompositionNode::setState (tree);

    // Rate and channel count come from the saved properties here, not from the facts of a file
    // copy as in the load functions. Missing keys read as 44100 and 0.
    audioSampleRate = readFiniteNumber (tree, "audioSampleRate", 44100.0);
    numChannels = readInt (tree, "numChannels", 0);
    presetWaveId = tree.getProperty ("presetWaveId", juce::String()).toString();
    granularMode.store (readInt (tree, "granularMode", 0), std::memory_order_relaxed);
    envelopeType.store (readInt (tree, "envelopeType", 0), std::memory_order_relaxed);

    // presetWaveId has to be read before this call, which takes it as an argument; otherwise the
    // id from before the restore would be used.
    const auto savedCopy = audioFiles.restoreEmbedded (tree, presetWaveId, "Granular", name);
    // An empty File means there is no copy to take, so audioFile, the decoded samples and the
    // thumbnail stay as they were.
    if (savedCopy == juce::File())
        return;
    audioFile = savedCopy;
    readAudioIntoBuffer (audioFile);
    createThumbnailFromFile (audioFile);
}
} // namespace zarpo
