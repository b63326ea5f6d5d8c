/*
 * Routes controller messages to the callbacks of matching bindings and learns new bindings from
 * live movements. processCCMessage has two modes: normally it applies the value to each match, but
 * while a learn is pending it completes the stored template with the message's controller and
 * channel. Listeners hear about learn and list changes while listenerLock is held. Saving and
 * restoring leaves callbacks out, so after setState the target owners must install them again
 * through getBindings.
 */
#include "core/MidiCCBindingManager.h"

#include "core/Logger.h"

#include <algorithm>

namespace zarpo
{
namespace
{
const juce::Identifier bindingsType ("MidiCCBindings");
const juce::Identifier bindingType ("Binding");
const juce::Identifier ccNumberKey ("ccNumber");
const juce::Identifier channelKey ("channel");
const juce::Identifier targetTypeKey ("targetType");
const juce::Identifier targetIdKey ("targetId");
const juce::Identifier displayNameKey ("displayName");
} // namespace

void MidiCCBindingManager::addListener (Listener* listener)
{
    if (listener == nullptr)
        return;
    const juce::ScopedLock lock (listenerLock);
    listeners.push_back (listener);
}

void MidiCCBindingManager::removeListener (Listener* listener)
{
    const juce::ScopedLock lock (listenerLock);
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

void MidiCCBindingManager::startLearning (const MidiCCBinding& bindingTemplate)
{
    learnTemplate = bindingTemplate;
    learning = true;
    notifyLearnStateChanged();
    ZARPO_LOG (LogLevel::Info, "MIDI Learn started for: %s", learnTemplate.displayName.toRawUTF8());
}

void MidiCCBindingManager::cancelLearning()
{
    learning = false;
    notifyLearnStateChanged();
    ZARPO_LOG (LogLevel::Info, "MIDI Learn cancelled");
}

// A binding on CC 7 with channel 0 answers CC 7 from any channel; with channel 2 it answers
// channel 2 alone.
bool MidiCCBindingManager::matches (const MidiCCBinding& binding, int ccNumber, int channel) noexcept
{
    return binding.ccNumber == ccNumber && (binding.channel == 0 || binding.channel == channel);
}

bool MidiCCBindingManager::processCCMessage (int ccNumber, int value, int channel)
{
    // Maps 0 to 0.0, 64 to about 0.504 and 127 to 1.0.
    const float normalised = (float) value / 127.0f;

    if (! learning)
    {
        bool matched = false;
        // The walk does not stop at the first match, so one controller can drive several targets.
        // A match without a callback still counts as matched.
        for (auto& binding : bindings)
        {
            if (! matches (binding, ccNumber, channel))
                continue;
            matched = true;
            if (binding.callback)
                binding.callback (normalised);
        }
        return matched;
    }

    // A learnt binding belongs to the channel the movement came on, never to every channel.
    learnTemplate.ccNumber = ccNumber;
    learnTemplate.channel = channel;
    // Anything that would answer this movement gives way to the new binding, any-channel bindings
    // included. Learning CC 7 on channel 2 removes CC 7 on channel 0 or 2 but keeps CC 7 on
    // channel 3. Bindings of the same target to other controllers stay, so a target can have more
    // than one.
    bindings.erase (std::remove_if (bindings.begin(), bindings.end(),
                                    [&] (const MidiCCBinding& b) { return matches (b, ccNumber, channel); }),
                    bindings.end());
    bindings.push_back (learnTemplate);
    // Cleared before the listeners and the callback run, so they already see learning as finished
    // and a further message is applied normally.
    learning = false;
    ZARPO_LOG (LogLevel::Info, "MIDI Learn: CC%d -> %s", ccNumber, learnTemplate.displayName.toRawUTF8());
    notifyLearnStateChanged();
    notifyBindingsChanged();

    // The learning movement already moves the target. A copy, since the callback may change the list.
    if (const auto callback = bindings.back().callback)
        callback (normalised);
    return true;
}

void MidiCCBindingManager::removeBinding (int index)
{
    if (index < 0 || index >= (int) bindings.size())
        return;
    bindings.erase (bindings.begin() + index);
    notifyBindingsChanged();
}

void MidiCCBindingManager::removeBindingsForTarget (const juce::String& targetType, const juce::String& targetId)
{
    bindings.erase (std::remove_if (bindings.begin(), bindings.end(),
                                    [&] (const MidiCCBinding& b)
                                    { return b.targetType == targetType && b.targetId == targetId; }),
                    bindings.end());
    notifyBindingsChanged();
}

void MidiCCBindingManager::clearAllBindings()
{
    bindings.clear();
    notifyBindingsChanged();
}

juce::ValueTree MidiCCBindingManager::getState() const
{
    // The null undo manager passed below keeps the building of this snapshot out of any undo
    // history.
    juce::ValueTree state (bindingsType);
    for (const auto& b : bindings)
    {
        juce::ValueTree child (bindingType);
        child.setProperty (ccNumberKey, b.ccNumber, nullptr);
        child.setProperty (channelKey, b.channel, nullptr);
        child.setProperty (targetTypeKey, b.targetType, nullptr);
        child.setProperty (targetIdKey, b.targetId, nullptr);
        child.setProperty (displayNameKey, b.displayName, nullptr);
        state.appendChild (child, nullptr);
    }
    return state;
}

void MidiCCBindingManager::setState (const juce::ValueTree& state)
{
    bindings.clear();
    if (! state.hasType (bindingsType))
        return;

    for (const auto& child : state)
    {
        MidiCCBinding b;
        // A missing controller number becomes -1, which matches no message, while a missing
        // channel becomes 0, which matches every channel.
        b.ccNumber = (int) child.getProperty (ccNumberKey, -1);
        b.channel = (int) child.getProperty (channelKey, 0);
        b.targetType = child.getProperty (targetTypeKey).toString();
        b.targetId = child.getProperty (targetIdKey).toString();
        b.displayName = child.getProperty (displayNameKey).toString();
        bindings.push_back (std::move (b));
    }
    notifyBindingsChanged();
}

void MidiCCBindingManager::notifyLearnStateChanged()
{
    // This lock is re-entrant, so it holds off other threads but not a listener that changes the
    // list from inside its own call. That would invalidate the loop, hence the rule against it.
    const juce::ScopedLock lock (listenerLock);
    for (auto* l : listeners)
        l->midiLearnStateChanged (learning);
}

void MidiCCBindingManager::notifyBindingsChanged()
{
    const juce::ScopedLock lock (listenerLock);
    for (auto* l : listeners)
        l->bindingsChanged();
}
} // namespace zarpo
