/*
 * Plays MIDI on a fixed pool of voices. process renders up to each event, then lets handle update
 * the voices, the held keys or the channel's bend state, so events take effect on their own
 * sample. renderVoices either renders each voice alone or passes their filters through the shared
 * lanes. prepare must run before the first process call.
 */
#include "engine/plugins/FourOscSynth.h"

namespace zarpo::engine
{
namespace
{
// Unsigned arithmetic wraps, and the odd multiplier gives every voice index a different seed:
// voice 0 gets 0x12345 and voice 1 gets 0x9e389cfe.
std::uint32_t noiseSeedOf (size_t voice) noexcept { return 0x12345u + (std::uint32_t) voice * 0x9e3779b9u; }
} // namespace

void FourOscSynth::prepare (double sampleRate) noexcept
{
    for (size_t i = 0; i < voices.size(); ++i)
        voices[i].prepare (sampleRate, noiseSeedOf (i));
    reset();
}

// Real-time: [audio] ------------------------------------------------------
void FourOscSynth::reset() noexcept
{
    // A render starts as a fresh synth does: the same notes make the same noise and take the same voices.
    for (size_t i = 0; i < voices.size(); ++i)
    {
        voices[i].kill();
        voices[i].seedNoise (noiseSeedOf (i));
    }
    // Wheel positions, bend ranges and RPN selections left by earlier MIDI return to their
    // defaults.
    channels.fill ({});
    numHeld = 0;
    noteCounter = 0;
}

int FourOscSynth::getNumActiveVoices() const noexcept
{
    int n = 0;
    for (auto& v : voices)
        n += v.isActive() ? 1 : 0;
    return n;
}

float FourOscSynth::getPitchBendRange (int midiChannel) const noexcept
{
    // Indexed by MIDI channel number, 1 to 16, so element 0 is not used.
    return channels[(size_t) juce::jlimit (1, 16, midiChannel)].bendRangeSemitones;
}

void FourOscSynth::process (const FourOscPatch& patch, juce::AudioBuffer<float>& out, int startSample,
                            int numSamples, const juce::MidiBuffer* midi) noexcept
{
    // Any change of mode counts, including mono to legato.
    if (patch.voiceMode != lastVoiceMode)
    {
        // Switching between mono and poly leaves no voice that the new mode cannot reach.
        for (auto& v : voices)
            v.release();
        // Without this, noteOff could later fall back to a key recorded before the switch.
        numHeld = 0;
        lastVoiceMode = patch.voiceMode;
    }

    int position = 0;
    if (midi != nullptr)
    {
        for (const auto metadata : *midi)
        {
            // Events outside the block are moved to its edges so that none is lost. With 256
            // samples and events at 0, 100 and 100, the first is handled before any sound, 100
            // samples are rendered, the other two are handled together, and the last 156 samples
            // follow below.
            const int eventPos = juce::jlimit (0, numSamples, metadata.samplePosition);
            if (eventPos > position)
            {
                renderVoices (patch, out, startSample + position, eventPos - position);
                position = eventPos;
            }
            handle (patch, metadata.getMessage());
        }
    }
    if (position < numSamples)
        renderVoices (patch, out, startSample + position, numSamples - position);
}

void FourOscSynth::renderVoices (const FourOscPatch& patch, juce::AudioBuffer<float>& out, int start, int num) noexcept
{
    // One voice alone gains nothing from the lanes.
    const bool sideBySide = filtersSideBySide && patch.filterType >= 1 && patch.filterType <= 4
                         && getNumActiveVoices() > 1;
    std::array<FourOscVoice*, maxVoices> sounding {};
    int count = 0;
    for (auto& v : voices)
    {
        if (! v.isActive())
            continue;
        const auto& ch = channels[(size_t) juce::jlimit (1, 16, v.getChannel())];
        if (! sideBySide)
        {
            // The bend is in semitones: a wheel at 0.5 with a range of 2 raises the voice by 1.
            v.render (patch, ch.wheel * ch.bendRangeSemitones, out, start, num);
            continue;
        }
        v.beginBlock (patch, ch.wheel * ch.bendRangeSemitones);
        sounding[(size_t) count++] = &v;
    }

    // A chunk at a time, every sounding voice's sources, then all their filters side by side,
    // then each voice's output in voice order, so every sample sums the voices as render does.
    for (int done = 0; done < num && count > 0; done += FourOscVoice::chunkSize)
    {
        // chunkSize must not exceed FourOscFilterLanes::maxSamples, because begin shortens
        // anything longer and the rest would go unfiltered.
        const int m = std::min (FourOscVoice::chunkSize, num - done);
        filterLanes.begin (m);
        for (int i = 0; i < count; ++i)
        {
            sounding[(size_t) i]->renderSources (patch, m);
            sounding[(size_t) i]->addFilterLane (patch, filterLanes);
        }
        filterLanes.run (patch.filterType);
        int stillSounding = 0;
        for (int i = 0; i < count; ++i)
        {
            auto* v = sounding[(size_t) i];
            // States must be taken back before the next chunk, whose lanes reuse the same slots.
            v->takeFilterLane (filterLanes);
            v->mixChunk (out, start + done);
            // Closes the gaps left by voices that ended in this chunk. The write position never
            // passes i, so no unread entry is overwritten, and voice order is kept.
            if (v->isActive())
                sounding[(size_t) stillSounding++] = v;
        }
        count = stillSounding;
    }
}

void FourOscSynth::handle (const FourOscPatch& patch, const juce::MidiMessage& m) noexcept
{
    // Messages without a channel report 0 and are clamped to 1, but none of the branches below
    // acts on them. A note-on with velocity 0 goes to noteOff, as JUCE classes it by default.
    // Wheel values 0, 8192 and 16383 become -1, 0 and about 0.9999.
    const int channel = juce::jlimit (1, 16, m.getChannel());
    if (m.isNoteOn())
        noteOn (patch, m.getNoteNumber(), channel, m.getFloatVelocity());
    else if (m.isNoteOff())
        noteOff (patch, m.getNoteNumber(), channel);
    else if (m.isPitchWheel())
        channels[(size_t) channel].wheel = juce::jlimit (-1.0f, 1.0f, (float) (m.getPitchWheelValue() - 8192) / 8192.0f);
    else if (m.isController())
        handleController (channel, m.getControllerNumber(), m.getControllerValue());
}

void FourOscSynth::handleController (int channel, int controller, int value) noexcept
{
    auto& ch = channels[(size_t) channel];
    switch (controller)
    {
        // Controllers 101 and 100 select a registered parameter, and 6 and 38 then set it. Only
        // parameter 0/0, the pitch bend range, is acted on: the values 0, 0, 12 and 50 in that
        // order give 12.5 semitones.
        case 101: ch.rpnMsb = value; break;
        case 100: ch.rpnLsb = value; break;
        case 6:
            if (ch.rpnMsb == 0 && ch.rpnLsb == 0)
                ch.bendRangeSemitones = (float) value;
            break;
        case 38:
            // Taking the floor first drops the cents of an earlier message, so repeated fine
            // values replace each other and do not add up.
            if (ch.rpnMsb == 0 && ch.rpnLsb == 0)
                ch.bendRangeSemitones = std::floor (ch.bendRangeSemitones) + (float) value / 100.0f;
            break;
        case 120:
        case 123:
            // Both controllers silence every voice, whichever channel they arrive on.
            for (auto& v : voices)
                v.kill();
            numHeld = 0;
            break;
        default: break;
    }
}

void FourOscSynth::removeHeld (int note, int channel) noexcept
{
    // Compacts in place, keeping the order in which keys were pressed, which noteOff relies on.
    // Notes and velocities move together so that their indices keep matching; if nothing matches,
    // the list is unchanged.
    int w = 0;
    for (int r = 0; r < numHeld; ++r)
    {
        if (held[(size_t) r].first == note && held[(size_t) r].second == channel)
            continue;
        held[(size_t) w] = held[(size_t) r];
        heldVelocity[(size_t) w] = heldVelocity[(size_t) r];
        ++w;
    }
    numHeld = w;
}

void FourOscSynth::noteOn (const FourOscPatch& patch, int note, int channel, float velocity) noexcept
{
    ++noteCounter;
    if (patch.voiceMode == 0 || patch.voiceMode == 1)
    {
        // Removing the key first means a repeated note moves to the end and is never listed twice.
        removeHeld (note, channel);
        // A full list gives up its oldest key. The arguments are copies, so shifting the array
        // does not alter what is being compared.
        if (numHeld == (int) held.size())
            removeHeld (held[0].first, held[0].second);
        held[(size_t) numHeld] = { (std::uint8_t) note, (std::uint8_t) channel };
        heldVelocity[(size_t) numHeld] = velocity;
        ++numHeld;
        // The new key is already counted, so more than one means another was down before it.
        const bool legatoGlide = patch.voiceMode == 1 && numHeld > 1;
        voices[0].start (note, channel, velocity, ! legatoGlide, noteCounter);
        return;
    }

    // A setting of 0 gives 1 voice and 40 gives 16. Voices above a lowered limit take no new
    // notes, but noteOff still reaches them.
    const int limit = juce::jlimit (1, maxVoices, patch.voices);
    FourOscVoice* chosen = nullptr;
    for (int i = 0; i < limit && chosen == nullptr; ++i)
        if (! voices[(size_t) i].isActive())
            chosen = &voices[(size_t) i];

    if (chosen == nullptr)
    {
        // Steal the oldest voice, preferring one that is already releasing.
        for (int pass = 0; pass < 2 && chosen == nullptr; ++pass)
            for (int i = 0; i < limit; ++i)
            {
                auto& v = voices[(size_t) i];
                if (pass == 0 && ! v.isReleased())
                    continue;
                if (chosen == nullptr || v.getStartOrder() < chosen->getStartOrder())
                    chosen = &v;
            }
        chosen->kill();
    }
    chosen->start (note, channel, velocity, true, noteCounter);
}

void FourOscSynth::noteOff (const FourOscPatch& patch, int note, int channel) noexcept
{
    if (patch.voiceMode == 0 || patch.voiceMode == 1)
    {
        removeHeld (note, channel);
        auto& v = voices[0];
        // Letting go of a key that is not the one sounding only shortens the held list.
        if (! v.isActive() || v.getNote() != note || v.getChannel() != channel)
            return;
        if (numHeld > 0)
        {
            // The last entry is the most recently pressed key still down: hold C, then E, and
            // releasing E returns to C at C's own velocity. Mono passes true for start's fourth
            // argument and legato false, as in noteOn.
            const auto& [lastNote, lastChannel] = held[(size_t) numHeld - 1];
            v.start (lastNote, lastChannel, heldVelocity[(size_t) numHeld - 1], patch.voiceMode == 0, ++noteCounter);
        }
        else
        {
            v.release();
        }
        return;
    }

    // Several voices may play the same note, so the search does not stop at the first match.
    // Voices already released are passed over.
    for (auto& v : voices)
        if (v.isActive() && ! v.isReleased() && v.getNote() == note && v.getChannel() == channel)
            v.release();
}
} // namespace zarpo::engine
