#include "audio/RealtimeMPESynthesiser.h"

#include <algorithm>
#include <utility>

namespace zarpo
{
namespace
{
/** Sets the note a voice plays, as the framework does before each expression callback. The
    framework sets it through its friendship with the voice, which a subclass does not inherit;
    the voice's own protected member is reached the one way the language opens it to a class
    derived from the voice. */
struct VoiceNote : juce::MPESynthesiserVoice
{
    static void set (juce::MPESynthesiserVoice& voice, juce::MPENote note) noexcept
    {
        constexpr auto member = &VoiceNote::currentlyPlayingNote;
        voice.*member = note;
    }
};
} // namespace

RealtimeMPESynthesiser::RealtimeMPESynthesiser() = default;

void RealtimeMPESynthesiser::setMinimumRenderingSubdivisionSize (int numSamples, bool shouldBeStrict) noexcept
{
    juce::MPESynthesiser::setMinimumRenderingSubdivisionSize (numSamples, shouldBeStrict);
    minimumSubBlockSize = numSamples;
    subBlockSubdivisionIsStrict = shouldBeStrict;
}

//==============================================================================
// Real-time: [render] ----------------------------------------------------------
template <typename FloatType>
void RealtimeMPESynthesiser::renderNextBlock (juce::AudioBuffer<FloatType>& outputAudio, const juce::MidiBuffer& inputMidi,
                                              int startSample, int numSamples)
{
    jassert (getSampleRate() != 0.0);

    // The framework's split: a message starts a new sub-block once the current one has its
    // minimum length (the first may be a single sample unless the split is strict).
    auto prevSample = startSample;
    const auto endSample = startSample + numSamples;

    for (auto it = inputMidi.findNextSamplePosition (startSample); it != inputMidi.cend(); ++it)
    {
        const auto metadata = *it;
        if (metadata.samplePosition >= endSample)
            break;

        const auto smallBlockAllowed = prevSample == startSample && ! subBlockSubdivisionIsStrict;
        const auto thisBlockSize = smallBlockAllowed ? 1 : minimumSubBlockSize;
        if (metadata.samplePosition >= prevSample + thisBlockSize)
        {
            renderNextSubBlock (outputAudio, prevSample, metadata.samplePosition - prevSample);
            prevSample = metadata.samplePosition;
        }

        handleMidiEvent (metadata.getMessage());
    }

    if (prevSample < endSample)
        renderNextSubBlock (outputAudio, prevSample, endSample - prevSample);
}

template void RealtimeMPESynthesiser::renderNextBlock<float> (juce::AudioBuffer<float>&, const juce::MidiBuffer&, int, int);
template void RealtimeMPESynthesiser::renderNextBlock<double> (juce::AudioBuffer<double>&, const juce::MidiBuffer&, int, int);

template <typename FloatType>
void RealtimeMPESynthesiser::renderVoices (juce::AudioBuffer<FloatType>& buffer, int startSample, int numSamples)
{
    for (auto* voice : voices)
        if (voice->isActive())
            voice->renderNextBlock (buffer, startSample, numSamples);
}

void RealtimeMPESynthesiser::renderNextSubBlock (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    renderVoices (buffer, startSample, numSamples);
}

void RealtimeMPESynthesiser::renderNextSubBlock (juce::AudioBuffer<double>& buffer, int startSample, int numSamples)
{
    renderVoices (buffer, startSample, numSamples);
}

void RealtimeMPESynthesiser::turnOffAllVoices (bool allowTailOff)
{
    // As the framework does: every voice stops at once, then the keys are released (a voice
    // still tailing off hears its key's release too).
    for (auto* voice : voices)
    {
        auto note = voice->getCurrentlyPlayingNote();
        note.noteOffVelocity = juce::MPEValue::from7BitInt (64);
        note.keyState = juce::MPENote::off;
        stopVoice (voice, note, allowTailOff);
    }

    // In legacy mode the framework's instrument holds no keys; the tracker holds them instead.
    if (isLegacyModeEnabled())
        heldNotes.releaseAllNotes();
    else
        instrument.releaseAllNotes();
}

void RealtimeMPESynthesiser::handleMidiEvent (const juce::MidiMessage& message)
{
    if (! isLegacyModeEnabled())
    {
        juce::MPESynthesiser::handleMidiEvent (message);
        return;
    }

    if (message.isController())
        handleController (message.getChannel(), message.getControllerNumber(), message.getControllerValue());
    else if (message.isProgramChange())
        handleProgramChange (message.getChannel(), message.getProgramChangeNumber());

    heldNotes.processNextMidiEvent (message, getLegacyModeChannelRange(), getLegacyModePitchbendRange());
}

void RealtimeMPESynthesiser::noteAdded (juce::MPENote newNote)
{
    if (auto* voice = findFreeVoice (newNote, isVoiceStealingEnabled()))
    {
        noteStartOf (voice);
        startVoice (voice, newNote);
    }
}

template <typename Callback>
void RealtimeMPESynthesiser::forEachVoicePlaying (juce::MPENote changedNote, Callback&& changed)
{
    for (auto* voice : voices)
        if (voice->isCurrentlyPlayingNote (changedNote))
            changed (*voice);
}

void RealtimeMPESynthesiser::notePressureChanged (juce::MPENote changedNote)
{
    forEachVoicePlaying (changedNote, [&] (juce::MPESynthesiserVoice& v) { VoiceNote::set (v, changedNote); v.notePressureChanged(); });
}

void RealtimeMPESynthesiser::notePitchbendChanged (juce::MPENote changedNote)
{
    forEachVoicePlaying (changedNote, [&] (juce::MPESynthesiserVoice& v) { VoiceNote::set (v, changedNote); v.notePitchbendChanged(); });
}

void RealtimeMPESynthesiser::noteTimbreChanged (juce::MPENote changedNote)
{
    forEachVoicePlaying (changedNote, [&] (juce::MPESynthesiserVoice& v) { VoiceNote::set (v, changedNote); v.noteTimbreChanged(); });
}

void RealtimeMPESynthesiser::noteKeyStateChanged (juce::MPENote changedNote)
{
    forEachVoicePlaying (changedNote, [&] (juce::MPESynthesiserVoice& v) { VoiceNote::set (v, changedNote); v.noteKeyStateChanged(); });
}

void RealtimeMPESynthesiser::noteReleased (juce::MPENote finishedNote)
{
    for (auto i = voices.size(); --i >= 0;)
    {
        auto* voice = voices.getUnchecked (i);
        if (voice->isCurrentlyPlayingNote (finishedNote))
            stopVoice (voice, finishedNote, true);
    }
}

juce::MPESynthesiserVoice* RealtimeMPESynthesiser::findFreeVoice (juce::MPENote note, bool stealIfNoneAvailable) const
{
    for (auto* voice : voices)
        if (! voice->isActive())
            return voice;
    return stealIfNoneAvailable ? findVoiceToSteal (note) : nullptr;
}

void RealtimeMPESynthesiser::noteStartOf (const juce::MPESynthesiserVoice* voice) noexcept
{
    // Each voice keeps one slot, at its index, so a voice moved by removeVoice leaves no stale
    // entry behind that another lookup could find.
    for (auto& start : voiceStarts)
        if (start.voice == voice)
            start.voice = nullptr;
    const auto index = voices.indexOf (voice);
    if (juce::isPositiveAndBelow (index, maxVoices))
        voiceStarts[(size_t) index] = { voice, nextStartOrder };
    ++nextStartOrder;
}

juce::uint32 RealtimeMPESynthesiser::startOrderOf (const juce::MPESynthesiserVoice* voice, int index) const noexcept
{
    if (voiceStarts[(size_t) index].voice == voice)
        return voiceStarts[(size_t) index].order;
    for (const auto& start : voiceStarts)
        if (start.voice == voice)
            return start.order;
    return 0;   // never started, like a fresh voice of the framework
}

juce::MPESynthesiserVoice* RealtimeMPESynthesiser::findVoiceToSteal (juce::MPENote noteToStealVoiceFor) const
{
    const auto numVoices = voices.size();
    if (numVoices > maxVoices)
        return juce::MPESynthesiser::findVoiceToSteal (noteToStealVoiceFor);

    // The framework's choice: a voice already playing this note number, else the oldest voice
    // that is neither the lowest nor the highest held note, preferring released ones and then
    // ones whose key is up; else the highest, else the lowest.
    juce::MPESynthesiserVoice* low = nullptr;
    juce::MPESynthesiserVoice* top = nullptr;
    std::array<std::pair<juce::uint32, juce::MPESynthesiserVoice*>, maxVoices> byAge;

    for (int i = 0; i < numVoices; ++i)
    {
        auto* voice = voices.getUnchecked (i);
        byAge[(size_t) i] = { startOrderOf (voice, i), voice };

        if (! voice->isPlayingButReleased())
        {
            const auto noteNumber = voice->getCurrentlyPlayingNote().initialNote;
            if (low == nullptr || noteNumber < low->getCurrentlyPlayingNote().initialNote)
                low = voice;
            if (top == nullptr || noteNumber > top->getCurrentlyPlayingNote().initialNote)
                top = voice;
        }
    }

    const auto oldestFirst = byAge.begin();
    const auto end = byAge.begin() + numVoices;
    std::sort (oldestFirst, end, [] (const auto& a, const auto& b) { return a.first < b.first; });

    if (top == low)
        top = nullptr;

    const auto firstWhere = [&] (auto&& accepts) -> juce::MPESynthesiserVoice*
    {
        for (auto it = oldestFirst; it != end; ++it)
            if (accepts (*it->second))
                return it->second;
        return nullptr;
    };
    const auto isNeitherEnd = [&] (const juce::MPESynthesiserVoice& v) { return &v != low && &v != top; };

    if (noteToStealVoiceFor.isValid())
        if (auto* voice = firstWhere ([&] (const juce::MPESynthesiserVoice& v) { return v.getCurrentlyPlayingNote().initialNote == noteToStealVoiceFor.initialNote; }))
            return voice;

    if (auto* voice = firstWhere ([&] (const juce::MPESynthesiserVoice& v) { return isNeitherEnd (v) && v.isPlayingButReleased(); }))
        return voice;

    if (auto* voice = firstWhere ([&] (const juce::MPESynthesiserVoice& v)
                                  {
                                      const auto keyState = v.getCurrentlyPlayingNote().keyState;
                                      return isNeitherEnd (v) && keyState != juce::MPENote::keyDown && keyState != juce::MPENote::keyDownAndSustained;
                                  }))
        return voice;

    if (auto* voice = firstWhere (isNeitherEnd))
        return voice;

    return top != nullptr ? top : low;
}
} // namespace zarpo
