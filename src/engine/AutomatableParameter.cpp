#include "engine/AutomatableParameter.h"

#include "engine/OutsideText.h"

namespace zarpo::engine
{
AutomatableParameter::AutomatableParameter (const juce::String& id, const juce::String& name,
                                            juce::NormalisableRange<float> r, float defaultVal,
                                            const juce::Identifier& property)
    : paramID (id), paramName (name), range (r), defaultValue (r.snapToLegalValue (defaultVal)),
      stateProperty (property), value (defaultValue)
{
    MessageThreadNotifier::add (*this);
}

AutomatableParameter::~AutomatableParameter()
{
    MessageThreadNotifier::remove (*this);
}

void AutomatableParameter::setParameter (float newValue, juce::NotificationType notification)
{
    store (newValue, notification, true);
}

void AutomatableParameter::setParameterFromSource (float newValue, juce::NotificationType notification)
{
    store (newValue, notification, false);
}

void AutomatableParameter::store (float newValue, juce::NotificationType notification, bool callValueChangedHook)
{
    if (std::isnan (newValue))
        return;
    const auto clamped = juce::jlimit (range.start, range.end, newValue);
    const auto old = value.exchange (clamped);
    if (old == clamped)
        return;
    if (callValueChangedHook && onValueChanged)
        onValueChanged (clamped);
    if (notification == juce::dontSendNotification)
        return;

    // On the message thread listeners hear at once (unless asked for later). Any other thread only
    // flags the change, so a modulated value on the clock thread or a hosted plug-in moving its
    // own parameter on the audio thread posts no message; the notification timer delivers it.
    if (notification != juce::sendNotificationAsync && juce::MessageManager::existsAndIsCurrentThread())
        callListeners();
    else
        MessageThreadNotifier::flag (*this);
}

void AutomatableParameter::setNormalisedParameter (float normalised, juce::NotificationType notification)
{
    setParameter (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised)), notification);
}

void AutomatableParameter::writeTo (juce::ValueTree& state) const
{
    const juce::var v ((double) getCurrentValue());
    if (! state.hasProperty (stateProperty) || state.getProperty (stateProperty) != v)
        state.setProperty (stateProperty, v, nullptr);
}

void AutomatableParameter::readFrom (const juce::ValueTree& state)
{
    float v = defaultValue;
    if (state.hasProperty (stateProperty))
    {
        // Text that is not a finite number (a damaged file) reads as the default.
        // Clamped as a double: a finite double can still lie beyond a float's range.
        const auto number = outsidetext::readFiniteNumber (state, stateProperty, (double) defaultValue);
        v = (float) juce::jlimit ((double) range.start, (double) range.end, number);
    }
    value.store (v);
}

void AutomatableParameter::addListener (Listener* l)
{
    listeners.add (l);
}

void AutomatableParameter::removeListener (Listener* l)
{
    listeners.remove (l);
}

void AutomatableParameter::deliverPendingChange()
{
    callListeners();
}

void AutomatableParameter::callListeners()
{
    listeners.call ([this] (Listener& l) { l.currentValueChanged (*this); });
}
} // namespace zarpo::engine
