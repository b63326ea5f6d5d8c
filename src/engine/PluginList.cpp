/*
 * Keeps a track's plug-in array, the plug-ins' owner pointers and the order of the PLUGIN children
 * in the track's state in step. Insertion updates all three, while removal leaves the state tree
 * to the caller. The lock guards only the array; owner and tree changes happen outside it.
 */
#include "engine/PluginList.h"

#include "engine/AudioTrack.h"
#include "engine/Edit.h"
#include "engine/plugins/VolumeAndPanPlugin.h"

namespace zarpo::engine
{
namespace
{
const juce::Identifier pluginTag ("PLUGIN");
}

PluginList::PluginList (AudioTrack& t) : owner (t) {}

PluginList::~PluginList()
{
    // Plug-ins can outlive the list through other references, so they must not keep pointing at
    // this track.
    for (auto* p : plugins)
        if (p->getOwnerTrack() == &owner)
            p->setOwnerTrack (nullptr);
}

int PluginList::size() const noexcept
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return plugins.size();
}

Plugin* PluginList::operator[] (int index) const noexcept
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return plugins[index].get();
}

int PluginList::indexOf (const Plugin* p) const noexcept
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return plugins.indexOf (p);
}

juce::Array<Plugin*> PluginList::getPlugins() const
{
    juce::Array<Plugin*> result;
    // Reserved before locking, so up to eight plug-ins are added without allocating under the spin
    // lock. The result holds plain pointers and keeps no plug-in alive.
    result.ensureStorageAllocated (8);
    const juce::SpinLock::ScopedLockType sl (lock);
    for (auto* p : plugins)
        result.add (p);
    return result;
}

void PluginList::insertPlugin (Plugin::Ptr plugin, int index, void*)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* edit = owner.getEdit();
    // The master volume belongs to the edit, never to a track.
    if (plugin == nullptr || edit == nullptr || plugin.get() == (Plugin*) edit->getMasterVolumePlugin())
        return;

    // A plug-in that sits in a list (this one included) moves from there.
    if (auto* previous = plugin->getOwnerTrack())
        previous->pluginList.removePlugin (plugin.get());
    if (plugin->state.getParent().isValid())
        plugin->state.getParent().removeChild (plugin->state, nullptr);

    edit->getPluginCache().addPluginToCache (plugin);

    Plugin* following = nullptr;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        // The index applies after the removal above: moving A to 2 in [A, B, C] finds [B, C] and
        // gives [B, C, A].
        if (index < 0 || index > plugins.size())
            index = plugins.size();
        following = plugins[index].get();
        plugins.insert (index, plugin.get());
    }
    plugin->setOwnerTrack (&owner);

    // The state subtree follows list order among the track's PLUGIN children.
    int treeIndex = -1;
    if (following != nullptr)
        treeIndex = owner.state.indexOf (following->state);
    // With no following plug-in, the state goes just after the last PLUGIN child; if there is
    // none, -1 appends it.
    if (treeIndex < 0)
    {
        for (int i = owner.state.getNumChildren(); --i >= 0;)
            if (owner.state.getChild (i).hasType (pluginTag))
            {
                treeIndex = i + 1;
                break;
            }
    }
    owner.state.addChild (plugin->state, treeIndex, nullptr);
    edit->markStructureChanged();
}

bool PluginList::removePlugin (Plugin* plugin)
{
    // Declared outside the lock's scope so that, if this is the last reference, the plug-in is
    // destroyed after the lock is released.
    Plugin::Ptr removed;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        const int index = plugins.indexOf (plugin);
        if (index < 0)
            return false;
        removed = plugins.removeAndReturn (index);
    }
    if (removed->getOwnerTrack() == &owner)
        removed->setOwnerTrack (nullptr);
    return true;
}

void PluginList::copyTo (juce::ReferenceCountedArray<Plugin>& destination) const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    for (auto* p : plugins)
        destination.add (p);
}
} // namespace zarpo::engine
