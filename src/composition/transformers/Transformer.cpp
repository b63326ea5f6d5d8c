/*
 * Sends each incoming note event either straight to the output or through the kind's
 * transformNote, and holds the switch, activity count and frozen reseed that the kinds share. The
 * way is chosen at the note-on and queued by pitch, so the matching note-off follows it even after
 * the switch changes. Both ways end in sendNote.
 */
#include "composition/transformers/Transformer.h"

#include <cmath>

namespace zarpo
{
Transformer::Transformer (const juce::String& kindWord, int inputPorts)
    : CompositionNode (Type::Transformer), transformerType (kindWord), numInputPorts (inputPorts)
{
    name = kindWord;
}

Transformer::~Transformer() = default;

int Transformer::getActivityCounter() const
{
    return activityCounter.load (std::memory_order_relaxed);
}

void Transformer::reset()
{
}

void Transformer::setEnabled (bool shouldBeEnabled)
{
    const ScopedConnectionLock sl (*this);
    enabled.store (shouldBeEnabled, std::memory_order_relaxed);
}

float Transformer::getSetting (juce::StringRef paramId, float memberValue) const noexcept
{
    // A parameter of that name wins over the member, so the member counts only for nodes without
    // it.
    if (const auto* p = findParam (paramId))
        return p->getEffectiveValue();
    return memberValue;
}

//==============================================================================
juce::ValueTree Transformer::getState() const
{
    auto tree = CompositionNode::getState();
    tree.setProperty ("transformerType", transformerType, nullptr);
    tree.setProperty ("enabled", isEnabled(), nullptr);
    return tree;
}

void Transformer::setState (const juce::ValueTree& tree)
{
    const ScopedConnectionLock sl (*this);
    CompositionNode::setState (tree);
    enabled.store ((bool) tree.getProperty ("enabled", true), std::memory_order_relaxed);
}

// Real-time: [clock] -----------------------------------------------------------------------
void Transformer::process (double deltaBeats)
{
    advanceFrozenTime (deltaBeats);
}

void Transformer::advanceFrozenTime (double deltaBeats) noexcept
{
    if (! isFrozen())
        return;

    frozenBeats += deltaBeats;
    if (frozenBeats >= frozenLoopBeats)
    {
        // Keeps the overshoot: 3.9 + 0.3 gives 4.2 and leaves 0.2. A step spanning several loops
        // reseeds once.
        frozenBeats = std::fmod (frozenBeats, frozenLoopBeats);
        getRandomEngine().seed (getFrozenSeedState());
    }
}

void Transformer::receiveNoteEvent (const NoteEvent& event)
{
    const auto pitch = event.note.pitch;

    if (event.noteOn)
    {
        countActivity();
        const bool handled = isEnabled();
        // Recorded before anything is sent, for disabled nodes too, because the note-off looks it
        // up in either case.
        routes.push (pitch, handled ? Route::HandledByKind : Route::PassedThrough);
        if (! handled)
        {
            sendNote (event);
            return;
        }
    }
    else
    {
        // A note-off whose note-on this node never saw follows the switch as it is now.
        Route route = isEnabled() ? Route::HandledByKind : Route::PassedThrough;
        // Replaces the route only when a note-on of this pitch is still queued.
        routes.pop (pitch, route);
        if (route == Route::PassedThrough)
        {
            sendNote (event);
            return;
        }
    }

    // The kind edits a copy, as the caller's event is const. A false result stops this event only;
    // those the kind sent itself are already out.
    NoteEvent copy = event;
    if (transformNote (copy))
        sendNote (copy);
}

void Transformer::receiveLearnNoteEvent (const NoteEvent&)
{
}

void Transformer::sendNote (const NoteEvent& event) const
{
    if (onNoteEvent)
        onNoteEvent (event);
}

void Transformer::sendNoteOff (const Note& note) const
{
    NoteEvent off;
    off.note = note;
    off.noteOn = false;
    off.beat = 0.0;
    off.port = 0;
    sendNote (off);
}
} // namespace zarpo
