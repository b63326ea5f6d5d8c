/*
 * Keeps one decoded audio buffer together with the slice start positions in it, and saves and
 * restores both. Audio comes in from a user file, clip bytes, a REX loop or a saved tree; except
 * for the REX loop it is first a file on disk and is then decoded into audioBuffer. Markers come
 * from transient detection, an even division of the beat length, the REX loop or the tree, and go
 * through replaceMarkers, which exchanges them under bufferLock. The slicing methods do nothing
 * until a load has put samples into audioBuffer.
 */
#include "composition/Slicer.h"

#include "composition/AudioNodeFields.h"
#include "composition/NodeAudio.h"
#include "composition/TransientDetector.h"
#include "core/Logger.h"
#include "engine/OutsideText.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace zarpo
{
namespace
{
using engine::outsidetext::readFiniteFloat;
using engine::outsidetext::readFiniteNumber;

using audionodefields::readInt;

/** A saved sample position: whole-number text exactly, any other finite number truncated, 0 for
    anything else. */
long long readPosition (const juce::var& value)
{
    if (value.isInt() || value.isInt64())
        return (long long) (juce::int64) value;
    // Text is parsed as an integer first because a double cannot hold every whole number above
    // 2^53.
    if (value.isString())
    {
        const auto text = value.toString().trim();
        const auto* start = text.toRawUTF8();
        char* end = nullptr;
        // strtoll reports overflow only through errno, so an older error must be cleared first.
        errno = 0;
        const long long parsed = std::strtoll (start, &end, 10);
        // The whole text must be used up: "1200" returns here, while "1200.7" stops at the point
        // and goes on to the floating-point reader, which cuts it to 1200.
        if (errno == 0 && end != start && *end == '\0')
            return parsed;
    }
    const auto number = readFiniteNumber (value, 0.0);
    // The limit lies just below 2^63 (about 9.223e18), so the cast cannot leave the range of long
    // long.
    return (long long) juce::jlimit (-9.2e18, 9.2e18, number);
}
} // namespace

Slicer::Slicer() : CompositionNode (Type::Slicer)
{
    name = "Slicer";
    addModulatableParam ("gain", "Gain", 0.0f, 2.0f, 1.0f);
}

Slicer::~Slicer() = default;

void Slicer::reset() noexcept
{
    activityCounter.store (0, std::memory_order_relaxed);
}

// Real-time: [clock, midi, msg] ------------------------------------------------------------------
void Slicer::receiveNoteEvent (const NoteEvent& event) noexcept
{
    // Relaxed order is enough, since the counter does not publish any other data.
    if (event.noteOn)
        activityCounter.fetch_add (1, std::memory_order_relaxed);
}

//==============================================================================
void Slicer::swapInAudio (juce::AudioBuffer<float>& newAudio)
{
    NodeAudioFile::swapInAudio (audioBuffer, bufferLock, newAudio);
}

void Slicer::replaceMarkers (std::vector<long long>& newMarkers)
{
    {
        const juce::SpinLock::ScopedLockType sl (bufferLock);
        sliceMarkers.swap (newMarkers);
    }
    // After the swap this holds the old markers. They are freed here, outside the lock, so a
    // thread waiting for bufferLock does not wait for the deallocation; the caller's vector comes
    // back empty.
    newMarkers = {};
}

void Slicer::readAudioIntoBuffer (const juce::File& file)
{
    audioFiles.decodeInto (file, audioBuffer, bufferLock);
}

void Slicer::createThumbnailFromFile (const juce::File& file)
{
    audioFiles.createThumbnail (file);
}

void Slicer::applyFacts (const NodeAudioFile::Facts& facts)
{
    lengthInSeconds = facts.lengthInSeconds;
    numChannels = facts.numChannels;
    audioSampleRate = facts.sampleRate;
    // Two beats per second is 120 BPM, so 3 seconds become 6 beats. snapBeatLength can replace
    // this once a tempo is given.
    length = lengthInSeconds * 2.0;
}

void Slicer::loadAudioFile (const juce::File& source)
{
    // The node keeps the audio and markers it had when the new copy cannot be read.
    const auto copy = audioFiles.copyUserFile (source, "Slicer::loadAudioFile");
    if (! copy.has_value())
        return;

    applyFacts (copy->facts);
    // The node refers to the copy from here on, not to the user's source file.
    audioFile = copy->file;
    readAudioIntoBuffer (audioFile);
    createThumbnailFromFile (audioFile);
    // getState passes this id to embedAudio, so the id of an earlier preset must not stay with the
    // user's own file.
    presetWaveId.clear();
    name = source.getFileNameWithoutExtension();
}

void Slicer::loadFromMemory (const void* data, int numBytes, const juce::String& clipName)
{
    const auto copy = audioFiles.copyClip (data, numBytes, clipName);
    if (! copy.has_value())
        return;
    applyFacts (copy->facts);
    audioFile = copy->file;
    readAudioIntoBuffer (audioFile);
    createThumbnailFromFile (audioFile);
    name = clipName;
}

//==============================================================================
void Slicer::applyTransientDetection()
{
    if (audioBuffer.getNumSamples() <= 0)
        return;
    auto found = TransientDetector::detect (audioBuffer, audioSampleRate, transientSensitivity);
    // Counted before replaceMarkers, which leaves found empty.
    const auto count = (int) found.size();
    replaceMarkers (found);
    sliceMode = SliceMode::Transient;
    ZARPO_LOG (LogLevel::Info, "Slicer::applyTransientDetection: found %d slices at sensitivity %.2f", count,
               (double) transientSensitivity);
}

void Slicer::applyStraightSlices (SliceMode mode)
{
    const auto total = audioBuffer.getNumSamples();
    // Written as a negation so that a NaN length is turned away too.
    if (total <= 0 || ! (length > 0.0))
        return;
    sliceMode = mode;
    const auto wholeBeats = std::min (length, 1.0e6);   // a huge saved length cannot exhaust memory
    const int perBeat = mode == SliceMode::Eighths ? 2 : 4;
    // Only whole beats count, but the slices share all the samples: 5.9 beats in eighths give 5 *
    // 2 = 10 slices. A length of 0.5 truncates to 0 beats and is raised to one slice. With beats
    // capped at 1.0e6, the product is at most 4,000,000 and fits an int.
    const int count = std::max (1, (int) std::trunc (wholeBeats) * perBeat);
    std::vector<long long> straight ((size_t) count);
    // Each start is its fraction of the total, cut to a whole sample. For 88,200 samples and 8
    // slices the markers are 0, 11,025, 22,050 and so on to 77,175; the first is 0 and none
    // reaches the end.
    for (int j = 0; j < count; ++j)
        straight[(size_t) j] = (long long) ((double) j / (double) count * (double) total);
    replaceMarkers (straight);
    ZARPO_LOG (LogLevel::Info, "Slicer::applyStraightSlices: %d slices (%s)", count,
               mode == SliceMode::Eighths ? "8th" : "16th");
}

long long Slicer::snapToZeroCrossing (long long samplePosition) const
{
    return TransientDetector::snapToZeroCrossing (audioBuffer, samplePosition, TransientDetector::snapRadius);
}

void Slicer::snapBeatLength (double tempoBpm)
{
    // A result of 0 or less means no usable beat count, and length stays as it is.
    if (const double beats = audionodefields::snappedLoopBeats (lengthInSeconds, tempoBpm); beats > 0.0)
        length = beats;
}

//==============================================================================
void Slicer::loadRexFile (const juce::File& file)
{
    auto result = RexFileLoader::load (file, 44100.0);
    if (! result.has_value())
    {
        ZARPO_LOG (LogLevel::Warn, "Slicer::loadRexFile: failed to load: %s", file.getFullPathName().toRawUTF8());
        return;
    }
    applyRexResult (std::move (*result), file);
}

void Slicer::applyRexResult (RexLoadResult result, const juce::File& rexFile)
{
    // The audio goes in first because the channel count and duration below are read from
    // audioBuffer, not from the result.
    swapInAudio (result.audio);
    replaceMarkers (result.slicePositions);
    audioSampleRate = result.sampleRate;
    numChannels = audioBuffer.getNumChannels();
    sliceMode = SliceMode::Transient;
    lengthInSeconds = audioSampleRate > 0.0 ? (double) audioBuffer.getNumSamples() / audioSampleRate : 0.0;
    // Beats follow from the loop's own tempo: 120 BPM over 4 seconds gives 120 / 60 * 4 = 8.
    length = result.tempo / 60.0 * lengthInSeconds;

    // A 16-bit WAV of the loop becomes the working copy, so the project saves and reloads it.
    juce::MemoryBlock bytes;
    {
        // The writer takes ownership of the stream when it is created; only when none is made does
        // the stream have to be deleted here. The enclosing scope matters as well: destroying the
        // writer completes the WAV header and closes the stream, so bytes must not be read before
        // the scope ends.
        auto* stream = new juce::MemoryOutputStream (bytes, false);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream, audioSampleRate, (unsigned int) std::max (1, numChannels), 16, {}, 0));
        if (writer == nullptr)
            delete stream;
        else if (! writer->writeFromAudioSampleBuffer (audioBuffer, 0, audioBuffer.getNumSamples()))
            bytes.reset();
    }
    if (! bytes.isEmpty())
    {
        const auto written = nodeaudio::writeWorkingCopy (
            nodeaudio::toPlainFileName (rexFile.getFileNameWithoutExtension(), "rex") + ".wav", bytes);
        if (written.file != juce::File())
            audioFile = written.file;
    }
    createThumbnailFromFile (audioFile);
    presetWaveId.clear();
    name = rexFile.getFileNameWithoutExtension();
    ZARPO_LOG (LogLevel::Info, "Slicer::loadRexFile: loaded %d slices, %.1f BPM, %.2f sec", (int) sliceMarkers.size(),
               result.tempo, lengthInSeconds);
}

//==============================================================================
juce::ValueTree Slicer::getState() const
{
    auto tree = CompositionNode::getState();
    tree.setProperty ("nodeType", "Slicer", nullptr);
    audionodefields::write (tree, { length, lengthInSeconds, numChannels, audioSampleRate });
    tree.setProperty ("sliceMode", (int) sliceMode, nullptr);
    tree.setProperty ("transientSensitivity", (double) transientSensitivity, nullptr);
    tree.setProperty ("presetWaveId", presetWaveId, nullptr);

    juce::ValueTree markers ("SliceMarkers");
    {
        const juce::SpinLock::ScopedLockType sl (bufferLock);
        for (auto position : sliceMarkers)
        {
            juce::ValueTree marker ("Marker");
            // Stored as a 64-bit integer, which readPosition takes back without loss.
            marker.setProperty ("pos", (juce::int64) position, nullptr);
            markers.appendChild (marker, nullptr);
        }
    }
    tree.appendChild (markers, nullptr);

    audioFiles.embedAudio (tree, audioFile, presetWaveId, name);
    return tree;
}

void Slicer::setState (const juce::ValueTree& tree)
{
    CompositionNode::setState (tree);

    const auto format = audionodefields::read (tree);
    length = format.length;
    lengthInSeconds = format.lengthInSeconds;
    numChannels = format.numChannels;
    audioSampleRate = format.audioSampleRate;
    sliceMode = (SliceMode) readInt (tree, "sliceMode", 0);
    transientSensitivity = readFiniteFloat (tree.getProperty ("transientSensitivity"), 0.5);
    presetWaveId = tree.getProperty ("presetWaveId", juce::String()).toString();

    // Collected in a local vector first, so parsing and allocation happen before replaceMarkers
    // takes the lock. A tree without a SliceMarkers child yields an empty list, which clears the
    // old markers.
    std::vector<long long> restored;
    const auto markers = tree.getChildWithName ("SliceMarkers");
    for (const auto& marker : markers)
        if (marker.hasType ("Marker"))
            restored.push_back (readPosition (marker.getProperty ("pos")));
    replaceMarkers (restored);

    const auto savedCopy = audioFiles.restoreEmbedded (tree, presetWaveId, "Slicer", name);
    if (savedCopy == juce::File())
        return;
    audioFile = savedCopy;
    readAudioIntoBuffer (audioFile);
    createThumbnailFromFile (audioFile);
}
} // namespace zarpo
