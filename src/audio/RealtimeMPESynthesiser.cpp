#include "audio/RealtimeMPESynthesiser.h"

#include <algorithm>
#include <utility>

namespace zarpo
{
RealtimeMPESynthesiser::RealtimeMPESynthesiser() = default;

void RealtimeMPESynthesiser::turnOffAllVoices (bool allowTailOff)
{
    // The framework's instrument holds no keys in legacy mode; the tracker holds them instead.
    juce::MPESynthesiser::turnOffAllVoices (allowTailOff);
    heldNotes.releaseAllNotes();
}

//==============================================================================
// Real-time: [audio] -----------------------------------------------------------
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
    const juce::ScopedLock sl (voicesLock);
    if (auto* voice = findFreeVoice (newNote, isVoiceStealingEnabled()))
    {
        noteStartOf (voice);
        startVoice (voice, newNote);
    }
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
    const juce::ScopedLock sl (voicesLock);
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
