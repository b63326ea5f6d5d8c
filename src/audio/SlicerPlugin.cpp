/*
 * Turns MIDI notes into pitched playback of the slices between a node's markers. Each block,
 * applyToBuffer copies the source description, tries the source's lock, feeds the block's MIDI and
 * then the injected messages to the voices, and adds every active voice to the cleared output. The
 * voices belong to the audio thread; other threads see them only through the slice mask and the
 * copy made by publishVoices, which getVoiceStates reads back without a lock.
 */
#include "audio/SlicerPlugin.h"

#include "audio/SourceBlockLock.h"
#include "core/Logger.h"

#include <cmath>
#include <cstring>
#include <thread>

namespace zarpo
{
const char* SlicerPlugin::xmlTypeName = "zarpo_slicer";

SlicerPlugin::SlicerPlugin (engine::PluginCreationInfo info) : Plugin (info)
{
    // Gives getVoiceStates the idle defaults, such as slice -1, to read before the first block has
    // run; the published words themselves start as zeros.
    publishVoices();
}

SlicerPlugin::~SlicerPlugin() = default;

void SlicerPlugin::initialise (const engine::PluginInitialisationInfo& info)
{
    deviceSampleRate.store (info.sampleRate);
    const auto view = getAudioDataView();
    ZARPO_LOG (LogLevel::Info, "SlicerPlugin::initialise called  -  device SR=%.0f, slices=%d, buffer=%s", info.sampleRate,
               view.markers != nullptr ? (int) view.markers->size() : 0, view.buffer != nullptr ? "valid" : "NULL");
}

void SlicerPlugin::setAudioData (const juce::AudioBuffer<float>* buffer, const std::vector<long long>* markers,
                                 double sampleRate, std::atomic<std::uint64_t>* sliceMask, juce::SpinLock* lock)
{
    // All five values change under one lock, so a block never pairs a new buffer with old markers.
    const juce::SpinLock::ScopedLockType sl (dataLock);
    source = { buffer, markers, sampleRate, sliceMask, lock };
}

SlicerPlugin::AudioDataView SlicerPlugin::getAudioDataView() const
{
    const juce::SpinLock::ScopedLockType sl (dataLock);
    return source;
}

int SlicerPlugin::getNumSlices() const
{
    const auto view = getAudioDataView();
    if (view.lock == nullptr)
        return view.markers != nullptr ? (int) view.markers->size() : 0;
    // dataLock is already released here, as getAudioDataView returned a copy, so the two locks are
    // never held together.
    const juce::SpinLock::ScopedLockType sl (*view.lock);
    return view.markers != nullptr ? (int) view.markers->size() : 0;
}

// Real-time: [any] --------------------------------------------------------------------------------
void SlicerPlugin::injectMidi (const juce::MidiMessage& message) noexcept
{
    injected.inject (message);
}

// Real-time: [audio] ------------------------------------------------------------------------------
void SlicerPlugin::handleNoteOn (int note, float velocity, int numSlices) noexcept
{
    if (numSlices <= 0 || block.buffer == nullptr || block.markers == nullptr)
        return;

    // Note 48 is slice 0 at normal speed, and the notes above and below repeat the slices an
    // octave apart. With 8 slices, note 57 gives rel 9, so slice 1 at rate 2; note 47 gives rel
    // -1, so slice 7 at rate 0.5. The added numSlices and the floor are what make negative values
    // wrap this way.
    const int rel = note - 48;
    const int slice = ((rel % numSlices) + numSlices) % numSlices;
    const int octave = (int) std::floor ((double) rel / (double) numSlices);
    const double rate = std::pow (2.0, (double) octave);

    // Slices start and end inside the buffer, so a negative or far-off saved marker reads nothing
    // outside it; a start past the end gives a voice that ends at once.
    const auto total = (std::int64_t) block.buffer->getNumSamples();
    const auto& markers = *block.markers;
    const auto start = juce::jlimit<std::int64_t> (0, total, markers[(size_t) slice]);
    // The last slice has no following marker and runs to the end of the buffer.
    const auto end = slice + 1 < numSlices ? juce::jlimit<std::int64_t> (0, total, markers[(size_t) slice + 1]) : total;

    SliceVoice* chosen = nullptr;
    for (auto& v : voices)
        if (! v.active)
        {
            chosen = &v;
            break;
        }
    if (chosen == nullptr)
    {
        // With no voice free, the one that has played the largest fraction of its slice is
        // replaced: 900 of 1000 samples (0.9) goes before 5000 of 10000 (0.5).
        double furthest = -1.0;
        for (auto& v : voices)
        {
            const double progress = v.position / (double) (v.endSample - v.startSample);
            if (progress > furthest)
            {
                furthest = progress;
                chosen = &v;
            }
        }
    }
    // Reached when all eight voices hold empty slices that have not been rendered yet: 0 / 0 is
    // not a number, no comparison with it holds, and the note is dropped.
    if (chosen == nullptr)
        return;

    chosen->active = true;
    chosen->sliceIndex = slice;
    chosen->startSample = start;
    chosen->endSample = end;
    chosen->position = 0.0;
    chosen->note = note;
    chosen->releasing = false;
    chosen->releaseSamplesLeft = 0;
    chosen->rate = rate;
    chosen->gain = velocity;
}

void SlicerPlugin::handleNoteOff (int note) noexcept
{
    // Every voice holding the note is released, since the same note can sound more than once. A
    // voice already fading keeps its countdown, so a second note-off does not restart the fade.
    for (auto& v : voices)
        if (v.active && v.note == note && ! v.releasing)
        {
            v.releasing = true;
            v.releaseSamplesLeft = releaseLength;
        }
}

void SlicerPlugin::renderVoice (SliceVoice& voice, juce::AudioBuffer<float>& output, int startSample, int numSamples) noexcept
{
    if (! voice.active || block.buffer == nullptr)
        return;
    const auto& src = *block.buffer;
    const int sourceChannels = src.getNumChannels();
    const auto sourceSamples = (std::int64_t) src.getNumSamples();
    if (sourceChannels <= 0)
    {
        voice.active = false;
        return;
    }

    const double deviceRate = deviceSampleRate.load (std::memory_order_relaxed);
    // Corrects for differing rates so that pitch is kept: a 44100 Hz source on a 48000 Hz device
    // gives 0.91875, and a voice at rate 2 then steps 1.8375 source samples per output sample.
    const double ratio = deviceRate > 0.0 ? block.sampleRate / deviceRate : 1.0;
    const double step = voice.rate * ratio;
    const auto length = voice.endSample - voice.startSample;
    if (length <= 0)
    {
        voice.active = false;
        return;
    }

    const int outChannels = output.getNumChannels();
    for (int i = startSample; i < startSample + numSamples; ++i)
    {
        const auto p = (std::int64_t) voice.position;
        if (p >= length)
        {
            voice.active = false;
            return;
        }
        const auto s = voice.startSample + p;
        // Interpolation reads s and s + 1, so a voice ends on reaching the source's final sample.
        // At an inner slice's end, s + 1 may belong to the next slice, which is still inside the
        // buffer.
        if (s + 1 >= sourceSamples)
        {
            voice.active = false;
            return;
        }
        float g = voice.gain;
        if (voice.releasing)
        {
            // The first faded sample has the full gain, 64/64, and the last one written has 2/64;
            // at a count of 1 the voice stops without writing.
            const auto c = voice.releaseSamplesLeft;
            voice.releaseSamplesLeft = c - 1;
            g = g * (float) c * (1.0f / (float) releaseLength);
            if (c - 1 <= 0)
            {
                voice.active = false;
                return;
            }
        }
        const auto frac = (float) (voice.position - (double) p);
        for (int ch = 0; ch < outChannels; ++ch)
        {
            // Output channels beyond the source's repeat its last channel, so a mono source is
            // heard on all of them.
            const float* x = src.getReadPointer (std::min (ch, sourceChannels - 1));
            const float value = x[s] + (x[s + 1] - x[s]) * frac;
            output.addSample (ch, i, value * g);
        }
        voice.position += step;
    }
}

void SlicerPlugin::handleMessage (const juce::MidiMessage& m, int numSlices) noexcept
{
    // The two flags make a note-on with velocity 0 count as a note-off. All-notes-off and
    // all-sound-off silence the voices at once, without the release fade.
    if (m.isNoteOn (false))
        handleNoteOn (m.getNoteNumber(), m.getFloatVelocity(), numSlices);
    else if (m.isNoteOff (true))
        handleNoteOff (m.getNoteNumber());
    else if (m.isAllNotesOff() || m.isAllSoundOff())
        for (auto& v : voices)
            v.active = false;
}

void SlicerPlugin::publishVoices() noexcept
{
    const auto sequence = publishedSequence.load (std::memory_order_relaxed);
    // An odd count marks the copy as being written. The fence after it keeps the word stores from
    // becoming visible ahead of the odd count, and the final release store shows the even count
    // only after the words.
    publishedSequence.store (sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
    for (size_t v = 0; v < voices.size(); ++v)
    {
        std::array<std::uint64_t, voiceWords> words {};
        std::memcpy (words.data(), &voices[v], sizeof (SliceVoice));
        for (size_t w = 0; w < voiceWords; ++w)
            publishedVoices[v][w].store (words[w], std::memory_order_relaxed);
    }
    publishedSequence.store (sequence + 2, std::memory_order_release);
}

void SlicerPlugin::applyToBuffer (const engine::PluginRenderContext& rc)
{
    juce::ScopedNoDenormals noDenormals;
    if (rc.destBuffer == nullptr)
        return;

    {
        // Held just long enough to copy the pointers; the rest of the block works from the copy.
        const juce::SpinLock::ScopedLockType sl (dataLock);
        block = source;
    }

    auto& out = *rc.destBuffer;
    const int start = juce::jlimit (0, out.getNumSamples(), rc.bufferStartSample);
    const int num = juce::jlimit (0, out.getNumSamples() - start, rc.bufferNumSamples);
    // Voices add to the output, so the range must start at zero; it also makes an early return
    // below silent.
    for (int ch = 0; ch < out.getNumChannels(); ++ch)
        out.clear (ch, start, num);

    // Lives to the end of the function, because note handling and rendering both follow the
    // pointers in block. When the node is busy, the voices do not advance, and the mask and
    // published voices keep their last values.
    const SourceBlockLock sourceLock (block.lock, fallbackLock);
    // The node is exchanging its audio or markers: this block stays silent and waits for nothing.
    if (sourceLock.isNodeBusy())
        return;

    const int numSlices = block.markers != nullptr ? (int) block.markers->size() : 0;

    // All messages are handled before any rendering, so each takes effect at the block's first
    // sample whatever its time stamp.
    if (rc.bufferForMidiMessages != nullptr)
        for (const auto metadata : *rc.bufferForMidiMessages)
            handleMessage (metadata.getMessage(), numSlices);

    injected.takeAll ([this, numSlices] (const juce::MidiMessage& m) { handleMessage (m, numSlices); });

    std::uint64_t mask = 0;
    for (auto& v : voices)
    {
        if (! v.active)
            continue;
        // Slices 0 and 3 sounding give mask 9. Slices from 64 up play but have no bit, as shifting
        // a 64-bit value that far is undefined.
        if (v.sliceIndex >= 0 && v.sliceIndex < 64)
            mask |= (std::uint64_t) 1 << v.sliceIndex;
        renderVoice (v, out, start, num);
    }
    // Stored even when no voice is active, so that the bits of finished slices clear.
    if (block.sliceMask != nullptr)
        block.sliceMask->store (mask, std::memory_order_relaxed);

    publishVoices();
}

// Message thread -------------------------------------------------------------------------------------
std::array<SlicerPlugin::SliceVoice, SlicerPlugin::numVoices> SlicerPlugin::getVoiceStates() const
{
    std::array<SliceVoice, numVoices> copy {};
    for (;;)
    {
        const auto before = publishedSequence.load (std::memory_order_acquire);
        // Copies only while the count is even, and accepts the copy only if the count has not
        // moved since; otherwise the words may mix two blocks and are read again.
        if ((before & 1) == 0)
        {
            for (size_t v = 0; v < copy.size(); ++v)
            {
                std::array<std::uint64_t, voiceWords> words {};
                for (size_t w = 0; w < voiceWords; ++w)
                    words[w] = publishedVoices[v][w].load (std::memory_order_relaxed);
                std::memcpy (&copy[v], words.data(), sizeof (SliceVoice));
            }
            // Keeps the word loads above from being ordered after the second look at the count.
            std::atomic_thread_fence (std::memory_order_acquire);
            if (publishedSequence.load (std::memory_order_relaxed) == before)
                return copy;
        }
        std::this_thread::yield();
    }
}
} // namespace zarpo
