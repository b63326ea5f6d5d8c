#pragma once

#include <juce_core/juce_core.h>

#include "engine/Plugin.h"

namespace zarpo::engine
{
class AudioTrack;

/** The ordered plug-ins of one track. Changes are made on the message thread under the list's spin
    lock; the "any" reads take the same lock for one scan. */
class PluginList
{
public:
    explicit PluginList (AudioTrack& owner);
    ~PluginList();

    int size() const noexcept;                       // [any]
    Plugin* operator[] (int index) const noexcept;   // [any] null when out of range
    int indexOf (const Plugin*) const noexcept;      // [any] -1 when absent

    /** A snapshot of the list. [any; allocates] */
    juce::Array<Plugin*> getPlugins() const;

    /** Adopts the plug-in (also one the cache did not make) at index, clamped; -1 appends. A plug-in
        that sits in another list moves from there. [msg] */
    void insertPlugin (Plugin::Ptr, int index, void* selectionManager = nullptr);

    /** The first plug-in of class T in list order. [any, no allocation] */
    template <class T>
    juce::ReferenceCountedObjectPtr<T> findFirstOfType() const
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        for (auto* p : plugins)
            if (auto* t = dynamic_cast<T*> (p))
                return t;
        return {};
    }

    /** [msg] */
    Plugin* const* begin() const noexcept { return plugins.begin(); }
    Plugin* const* end() const noexcept { return plugins.end(); }

    // engine-internal
    /** Takes the plug-in out, without touching its state tree's parent. Returns true when it was here. [msg] */
    bool removePlugin (Plugin*);
    /** Copies the list into a reserved array without allocating when it has room. [msg] */
    void copyTo (juce::ReferenceCountedArray<Plugin>&) const;

private:
    AudioTrack& owner;
    mutable juce::SpinLock lock;
    juce::ReferenceCountedArray<Plugin> plugins;

    JUCE_DECLARE_NON_COPYABLE (PluginList)
};
} // namespace zarpo::engine
