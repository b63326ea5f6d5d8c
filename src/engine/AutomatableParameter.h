#pragma once

#include <atomic>
#include <functional>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include "engine/MessageThreadNotifier.h"

namespace zarpo::engine
{
/** One automatable value of a plug-in. The value is an atomic, so any thread may set it; the state
    property is written when the plug-in is flushed, and listeners hear about changes on the
    message thread. */
class AutomatableParameter : public juce::ReferenceCountedObject,
                             private MessageThreadNotifier::Client
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<AutomatableParameter>;

    AutomatableParameter (const juce::String& paramID, const juce::String& paramName,
                          juce::NormalisableRange<float> range, float defaultValue,
                          const juce::Identifier& stateProperty);
    ~AutomatableParameter() override;

    const juce::String paramID, paramName;

    juce::Range<float> getValueRange() const noexcept { return { range.start, range.end }; }
    const juce::NormalisableRange<float>& getRange() const noexcept { return range; }
    float getDefaultValue() const noexcept { return defaultValue; }
    const juce::Identifier& getStateProperty() const noexcept { return stateProperty; }

    /** [any] */
    float getCurrentValue() const noexcept { return value.load (std::memory_order_relaxed); }
    /** The value mapped to 0..1 over the range. [any] */
    float getCurrentNormalisedValue() const noexcept { return range.convertTo0to1 (getCurrentValue()); }

    /** Clamps to the range. With a notification, listeners are called on the message thread: at
        once when called there, otherwise from the shared notification timer soon after. Off the
        message thread this only flags the change: it allocates nothing, posts nothing and takes
        no lock. [msg, clock, midi, audio] */
    void setParameter (float newValue, juce::NotificationType);
    void setNormalisedParameter (float normalised, juce::NotificationType);
    /** As setParameter, but onValueChanged is not called: for a value that came from where
        onValueChanged would pass it on (a hosted instance reporting its own change). [any] */
    void setParameterFromSource (float newValue, juce::NotificationType);

    /** Writes the value into the property of a state tree. [msg] */
    void writeTo (juce::ValueTree& state) const;
    /** Reads the property of a state tree, or the default when missing; clamps. [msg] */
    void readFrom (const juce::ValueTree& state);

    /** Called by setParameter on the caller's thread whenever the value changed, whatever the
        notification. Set once, before the parameter is shared; hosted plug-ins pass values on
        through it. */
    std::function<void (float newValue)> onValueChanged;

    struct Listener
    {
        virtual ~Listener() = default;
        virtual void currentValueChanged (AutomatableParameter&) = 0;
    };
    /** [msg] */
    void addListener (Listener*);
    void removeListener (Listener*);

private:
    void deliverPendingChange() override;
    void callListeners();
    void store (float newValue, juce::NotificationType, bool callValueChangedHook);

    juce::NormalisableRange<float> range;
    float defaultValue;
    juce::Identifier stateProperty;
    // shared: written by any, read by any
    std::atomic<float> value;
    juce::ListenerList<Listener> listeners;
};
} // namespace zarpo::engine
