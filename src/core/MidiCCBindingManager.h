#pragma once

#include "core/MidiCCBinding.h"

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

namespace zarpo
{
/** The project's MIDI-learn table: learns controllers for targets and applies their values. [msg] */
class MidiCCBindingManager
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void midiLearnStateChanged (bool isLearning) = 0;
        virtual void bindingsChanged() = 0;
    };

    MidiCCBindingManager() = default;

    /** Null is ignored; no duplicate check. A listener may not add or remove listeners from
        inside a notification. */
    void addListener (Listener* listener);
    /** Removes every occurrence. */
    void removeListener (Listener* listener);

    /** The next controller message completes this binding, callback included. Replaces a pending one. */
    void startLearning (const MidiCCBinding& bindingTemplate);
    void cancelLearning();
    bool isLearning() const noexcept { return learning; }

    /** value 0..127, channel 1..16. Applies the value / 127 to every matching binding, or
        completes a pending learn. True when any binding matched or a learn completed. */
    bool processCCMessage (int ccNumber, int value, int channel);

    /** An index outside the list does nothing and tells no one. */
    void removeBinding (int index);
    /** Exact, case-sensitive; listeners are told even when nothing matched. */
    void removeBindingsForTarget (const juce::String& targetType, const juce::String& targetId);
    /** Leaves a pending learn as it is. */
    void clearAllBindings();

    /** "MidiCCBindings" with one "Binding" per binding, in list order; callbacks are not saved. */
    juce::ValueTree getState() const;
    /** Replaces the bindings with the tree's, each with an empty callback; a tree of another type
        leaves none and tells no one. */
    void setState (const juce::ValueTree& state);

    /** For reading, and for the target owners to reinstall callbacks in place. */
    std::vector<MidiCCBinding>& getBindings() noexcept { return bindings; }
    const std::vector<MidiCCBinding>& getBindings() const noexcept { return bindings; }

private:
    static bool matches (const MidiCCBinding& binding, int ccNumber, int channel) noexcept;
    void notifyLearnStateChanged();
    void notifyBindingsChanged();

    std::vector<MidiCCBinding> bindings;
    bool learning = false;
    MidiCCBinding learnTemplate;
    std::vector<Listener*> listeners;
    juce::CriticalSection listenerLock;   // held while the listener list is changed or walked

    JUCE_DECLARE_NON_COPYABLE (MidiCCBindingManager)
};
} // namespace zarpo
