/*
 * Keeps the common clip data and plays MIDI clips into a block's MIDI buffer. A merge flattens the
 * sequence into a sorted event list, which a plan takes as its snapshot; renderBlock() walks that
 * list with a cursor. trackNote() records what sounds so that releaseHeldNotes() can end it, and
 * this state carries over from block to block.
 */
#include "engine/Clip.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/AudioTrack.h"
#include "engine/Edit.h"

namespace zarpo::engine
{
Clip::Clip (AudioTrack& owner, EditItemID id, const juce::String& clipName, TimeRange clipPosition)
    : itemID (id), track (&owner), name (clipName), position (clipPosition)
{
}

Clip::~Clip() = default;

void Clip::setName (const juce::String& newName)
{
    name = newName;
    if (state.isValid())
        state.setProperty ("name", newName, nullptr);
}

void Clip::removeFromParent()
{
    if (auto* owner = getTrack())
        owner->removeClip (*this);
}

// MidiClip ---------------------------------------------------------------------------------------
void MidiClip::mergeInMidiSequence (const juce::MidiMessageSequence& incoming)
{
    // Edit time becomes clip time: an event at 12.5 s in a clip starting at 10 s is stored at 2.5.
    const auto start = getPosition().start;
    for (const auto* e : incoming)
        sequence.addEvent (e->message, -start);
    sequence.sort();
    // Pairing relies on time order, and the loop below reads the noteOffObject links it sets.
    sequence.updateMatchedPairs();

    // Built as a new list because a plan may still be reading the old one through its snapshot.
    auto flat = std::make_shared<Events>();
    flat->reserve ((size_t) sequence.getNumEvents());
    for (const auto* e : sequence)
    {
        const auto& m = e->message;
        if (m.getRawDataSize() < 1 || m.getRawDataSize() > 3 || m.isMetaEvent())
            continue;   // the player sends short messages only
        Event event;
        event.time = m.getTimeStamp();
        event.size = m.getRawDataSize();
        std::copy_n (m.getRawData(), event.size, event.bytes);
        // A note-on without a partner counts as sounding for good, so a later start still chases
        // it.
        event.noteOffTime = std::numeric_limits<double>::infinity();
        if (m.isNoteOn() && e->noteOffObject != nullptr)
            event.noteOffTime = e->noteOffObject->message.getTimeStamp();
        flat->push_back (event);
    }
    // Note-offs before note-ons at the same time, so a repeated note restarts cleanly.
    std::stable_sort (flat->begin(), flat->end(), [] (const Event& a, const Event& b) { return a.time < b.time; });
    events = std::move (flat);

    if (auto* owner = getTrack())
        if (auto* edit = owner->getEdit())
            edit->markStructureChanged();
}

void MidiClip::trackNote (const Event& e) noexcept
{
    const int status = e.bytes[0] & 0xf0, channel = e.bytes[0] & 0x0f;
    if (e.size < 3 || (status != 0x90 && status != 0x80))
        return;
    const int note = e.bytes[1] & 0x7f;
    // A note-on with velocity 0 is a note-off: bytes 0x93, 60, 0 clear note 60 on channel index 3.
    const bool on = status == 0x90 && e.bytes[2] > 0;
    heldNotes[(size_t) channel].set ((size_t) note, on);
    anyHeld = anyHeld || on;
}

void MidiClip::releaseHeldNotes (juce::MidiBuffer& midi, int samplePosition) noexcept
{
    if (! anyHeld)
        return;
    for (int ch = 0; ch < 16; ++ch)
    {
        auto& held = heldNotes[(size_t) ch];
        if (held.none())
            continue;
        for (int note = 0; note < 128; ++note)
            if (held.test ((size_t) note))
            {
                const juce::uint8 off[3] = { (juce::uint8) (0x80 | ch), (juce::uint8) note, 0 };
                midi.addEvent (off, 3, samplePosition);
            }
        held.reset();
    }
    anyHeld = false;
}

void MidiClip::stopPlayback (juce::MidiBuffer& midi) noexcept
{
    releaseHeldNotes (midi, 0);
    // A negative value makes the next block search its place and chase notes afresh.
    expectedTime = -1.0;
}

void MidiClip::renderBlock (const ClipBlock& block, const void* snapshot) noexcept
{
    if (snapshot == nullptr || block.midi == nullptr || block.sampleRate <= 0.0)
        return;
    const auto& list = *static_cast<const Events*> (snapshot);
    const auto clipStart = getPosition().start, clipLength = getPosition().getLength();
    const auto blockLength = block.numSamples / block.sampleRate;
    const auto from = block.time - clipStart, to = from + blockLength;

    // A jump, a new plan or the first block: end what sounds, find the place, chase held notes.
    const bool continuous = snapshot == lastSnapshot && expectedTime >= 0.0
                            && std::abs (block.time - expectedTime) < 0.5 / block.sampleRate;
    lastSnapshot = snapshot;
    expectedTime = block.time + blockLength;
    if (! continuous)
    {
        releaseHeldNotes (*block.midi, 0);
        // The first event at or after the block start; those before it matter only for the chase.
        cursor = (size_t) (std::lower_bound (list.begin(), list.end(), from,
                                             [] (const Event& e, double t) { return e.time < t; })
                           - list.begin());
        // Starting at 2.0, a note from 1.0 to 3.0 is sent at sample 0, while one that ends at
        // exactly 2.0 is not.
        if (from > 0.0 && from < clipLength)
            for (size_t i = 0; i < cursor; ++i)
            {
                const auto& e = list[i];
                if ((e.bytes[0] & 0xf0) == 0x90 && e.size == 3 && e.bytes[2] > 0 && e.noteOffTime > from)
                {
                    block.midi->addEvent (e.bytes, e.size, 0);
                    trackNote (e);
                }
            }
    }

    // Exclusive, so an event right at the clip end is not played; the release below ends the held
    // notes instead.
    const auto end = std::min (to, clipLength);
    while (cursor < list.size() && list[cursor].time < end)
    {
        const auto& e = list[cursor++];
        if (e.time < 0.0)
            continue;
        // Rounds to the nearest sample. In a block of 512, an event at 511.7 rounds to 512, which
        // is past the block, and is pulled back to 511.
        const int offset = juce::jlimit (0, block.numSamples - 1, (int) std::floor ((e.time - from) * block.sampleRate + 0.5));
        block.midi->addEvent (e.bytes, e.size, offset);
        trackNote (e);
    }

    // A clip end on a block border meets this test in both blocks; the first releases the notes,
    // so the second normally finds none held.
    if (clipLength <= to && clipLength >= from)
        releaseHeldNotes (*block.midi, juce::jlimit (0, block.numSamples - 1, (int) std::floor ((clipLength - from) * block.sampleRate + 0.5)));
}
} // namespace zarpo::engine
