#pragma once

#include <atomic>
#include <type_traits>

#include <juce_data_structures/juce_data_structures.h>

namespace zarpo::engine
{
/** A value stored as a property of a state tree, with a mirror that other threads can read.

    setValue writes the property only when the value differs or the property is missing, so
    setting the same value twice sends no tree change. Values are not clamped. Numbers and bools
    have an atomic mirror (get() is [any]); text is read on the message thread only. */
template <typename T>
class Setting
{
public:
    Setting() = default;

    /** Binds the setting to a property; a missing property reads as the default. [msg] */
    void refer (juce::ValueTree tree, const juce::Identifier& property, const T& defaultValue)
    {
        state = tree;
        propertyName = property;
        defaultVal = defaultValue;
        refresh();
    }

    /** [msg] */
    void setValue (const T& newValue, juce::UndoManager* undoManager = nullptr)
    {
        if (! state.isValid())
            return;
        if (! state.hasProperty (propertyName) || fromVar (state.getProperty (propertyName)) != newValue)
            state.setProperty (propertyName, toVar (newValue), undoManager);
        store (newValue);
    }

    /** Re-reads the property, after the tree was replaced or restored. [msg] */
    void refresh()
    {
        store (state.isValid() && state.hasProperty (propertyName) ? fromVar (state.getProperty (propertyName)) : defaultVal);
    }

    T get() const noexcept
    {
        if constexpr (isAtomic)
            return mirror.load (std::memory_order_relaxed);
        else
            return textMirror;
    }

    operator T() const noexcept { return get(); }

    const T& getDefault() const noexcept { return defaultVal; }
    const juce::Identifier& getPropertyID() const noexcept { return propertyName; }
    bool isStored() const { return state.isValid() && state.hasProperty (propertyName); }

private:
    static constexpr bool isAtomic = std::is_arithmetic_v<T>;

    static T fromVar (const juce::var& v)
    {
        if constexpr (std::is_same_v<T, bool>)
            return (bool) v;
        else if constexpr (std::is_integral_v<T>)
            return (T) (juce::int64) v;
        else if constexpr (std::is_floating_point_v<T>)
            return (T) (double) v;
        else
            return v.toString();
    }

    static juce::var toVar (const T& value)
    {
        if constexpr (std::is_same_v<T, bool>)
            return value;
        else if constexpr (std::is_integral_v<T>)
            return (juce::int64) value;
        else if constexpr (std::is_floating_point_v<T>)
            return (double) value;
        else
            return value;
    }

    void store (const T& value)
    {
        if constexpr (isAtomic)
            mirror.store (value, std::memory_order_relaxed);
        else
            textMirror = value;
    }

    juce::ValueTree state;
    juce::Identifier propertyName { "value" };
    T defaultVal {};
    // shared: written by msg, read by any
    std::conditional_t<isAtomic, std::atomic<T>, char> mirror {};
    std::conditional_t<isAtomic, char, T> textMirror {};
};
} // namespace zarpo::engine
