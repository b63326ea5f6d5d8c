#pragma once

#include "composition/CompositionNode.h"
#include "composition/Note.h"
#include "composition/transformers/PerPitchFifo.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace zarpo
{
/** A node inside a note stream that changes, drops, multiplies or replaces the notes reaching it. */
class Transformer : public CompositionNode
{
public:
    ~Transformer() override;

    /** Note-ons received, dropped ones and those received while disabled included. [any] */
    int getActivityCounter() const override;
    /** Applies the frozen reseed rule; kinds that run on their own clock extend it. [clock] */
    void process (double deltaBeats) override;
    void reset() override;
    juce::ValueTree getState() const override;
    void setState (const juce::ValueTree& tree) override;

    /** The note input (port 0). A note-off goes the way its note-on went: passed through when the
        note-on was passed while disabled, handed to the kind when the kind took the note-on,
        whatever the switch says by then, so switching the node never leaves a note hanging.
        Allocates nothing. [clock, or whichever thread routes the note, under the lock] */
    virtual void receiveNoteEvent (const NoteEvent& event);
    /** The learn input (port 1); ignored unless the kind learns. */
    virtual void receiveLearnNoteEvent (const NoteEvent& event);
    /** The kind's change of one event, in place; true when the event is to be forwarded. Kinds may
        emit further events of their own during the call. Called only by receiveNoteEvent. */
    virtual bool transformNote (NoteEvent& event) = 0;

    /** Hands the event to onNoteEvent; an event emitted while no callback is set is dropped. */
    void sendNote (const NoteEvent& event) const;

    /** The kind word saved as "transformerType" ("Transpose", "Style Learner"). */
    const juce::String& getTransformerType() const noexcept { return transformerType; }

    bool isEnabled() const noexcept { return enabled.load (std::memory_order_relaxed); }
    /** Takes the clock lock when the node has one. [msg] */
    void setEnabled (bool shouldBeEnabled);

    /** 1, or 2 for a kind with a learn input; the canvas draws this many input ports. */
    int getNumInputPorts() const noexcept { return numInputPorts; }

    /** Beats of frozen playing time since the last reseed. */
    double getFrozenBeats() const noexcept { return frozenBeats; }

    /** The node's output, installed by the project when it wires the transformer. */
    std::function<void (const NoteEvent&)> onNoteEvent;

    /** The fixed distance, in beats, between two reseeds of a frozen transformer. */
    static constexpr double frozenLoopBeats = 4.0;

protected:
    /** Builds a node of kind Transformer whose type word and name are kindWord. */
    explicit Transformer (const juce::String& kindWord, int inputPorts = 1);

    /** The effective value of the parameter paramId when the node has one, else memberValue. */
    float getSetting (juce::StringRef paramId, float memberValue) const noexcept;

    /** The frozen reseed step that starts every process call. */
    void advanceFrozenTime (double deltaBeats) noexcept;

    /** Emits the note's note-off: the same note with noteOn false, beat 0 and port 0. */
    void sendNoteOff (const Note& note) const;

    void countActivity() noexcept { activityCounter.fetch_add (1, std::memory_order_relaxed); }

private:
    enum class Route : std::uint8_t
    {
        PassedThrough,
        HandledByKind
    };

    juce::String transformerType;
    std::atomic<bool> enabled { true };
    std::atomic<int> activityCounter { 0 };
    int numInputPorts = 1;
    double frozenBeats = 0.0;

    // How each open note-on went, per incoming pitch, so its note-off can follow it.
    PerPitchFifo<Route> routes;
};
} // namespace zarpo
