/*
 * Turns saved plug-in types into objects through a registry of create functions, mirrors the list
 * of scanned plug-ins in the settings file, and holds the plug-ins of an edit in a cache. The
 * cache asks the manager's registry for its objects, except for a hosted type with a description,
 * which it builds directly. A plug-in taken off its track stays cached until purgeUnused() finds
 * that its grace period is over, or is told to ignore it, and that nothing else holds it. When the
 * edit goes, orphanAll() hands plug-ins still held elsewhere to the engine and drops the rest.
 */
#include "engine/PluginManager.h"

#include "engine/AudioTrack.h"
#include "engine/Edit.h"
#include "engine/Engine.h"
#include "engine/OutsideText.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/VolumeAndPanPlugin.h"

#include <cstring>

namespace zarpo::engine
{
namespace
{
constexpr juce::uint32 pluginGraceMs = 1000;
const juce::Identifier pluginTag ("PLUGIN"), typeProperty ("type"), descriptionTag ("DESCRIPTION");
const char* knownPluginsKey = "knownPluginList";
} // namespace

// PluginManager ----------------------------------------------------------------------------------
PluginManager::PluginManager (Engine& e) : engine (e)
{
    pluginFormatManager.addDefaultFormats();
    // The load runs before the listener is added, so reading the stored list back does not cause
    // it to be written out again.
    loadKnownPluginList();
    knownPluginList.addChangeListener (this);
}

PluginManager::~PluginManager()
{
    knownPluginList.removeChangeListener (this);
}

void PluginManager::changeListenerCallback (juce::ChangeBroadcaster*)
{
    saveKnownPluginList();
}

void PluginManager::registerType (const juce::String& xmlTypeName, CreateFunction create)
{
    types[xmlTypeName] = std::move (create);
}

bool PluginManager::isTypeRegistered (const juce::String& xmlTypeName) const
{
    return types.count (xmlTypeName) > 0;
}

juce::StringArray PluginManager::getRegisteredTypes() const
{
    juce::StringArray names;
    for (auto& [name, create] : types)
        names.add (name);
    return names;
}

Plugin::Ptr PluginManager::createPlugin (PluginCreationInfo info) const
{
    const auto type = info.state.getProperty (typeProperty).toString();
    auto it = types.find (type);
    if (it == types.end())
        return {};
    return it->second (info);
}

void PluginManager::loadKnownPluginList()
{
    // A damaged entry reads as an empty list: the next scan fills it again.
    auto& properties = engine.getPropertyStorage().getPropertiesFile();
    const auto text = properties.getValue (knownPluginsKey);
    if (auto xml = outsidetext::parseXml (text))
    {
        if (xml->hasTagName ("KNOWNPLUGINS"))
            knownPluginList.recreateFromXml (*xml);
    }
    else if (text.isNotEmpty() && outsidetext::hasProcessingInstructionAfterProlog (text.toRawUTF8(), std::strlen (text.toRawUTF8())))
    {
        // The framework's settings writer parses stored values too and would loop on this one;
        // it is only a cache of the last scan, which the next scan fills again.
        properties.removeValue (knownPluginsKey);
    }
}

void PluginManager::saveKnownPluginList()
{
    auto& settings = engine.getPropertyStorage().getPropertiesFile();
    if (auto xml = knownPluginList.createXml())
        settings.setValue (knownPluginsKey, xml.get());
    settings.saveIfNeeded();
}

// PluginCache ------------------------------------------------------------------------------------
PluginCache::PluginCache (Edit& e) : edit (e) {}

PluginCache::~PluginCache() = default;

Plugin::Ptr PluginCache::createNewPlugin (const juce::String& type, const juce::PluginDescription& description)
{
    JUCE_ASSERT_MESSAGE_THREAD
    juce::ValueTree state (pluginTag);
    state.setProperty (typeProperty, type, nullptr);

    Plugin::Ptr plugin;
    // A registered create function receives only the creation info, so the hosted case is built
    // here, where the description can be passed on.
    if (type == ExternalPlugin::xmlTypeName)
        plugin = new ExternalPlugin (PluginCreationInfo { edit, state, true }, &description);
    else
        plugin = edit.engine.getPluginManager().createPlugin ({ edit, state, true });

    addPluginToCache (plugin);
    return plugin;
}

Plugin::Ptr PluginCache::createNewPlugin (const juce::ValueTree& savedState, bool isNewPlugin)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! savedState.isValid())
        return {};
    auto plugin = edit.engine.getPluginManager().createPlugin ({ edit, savedState, isNewPlugin });
    addPluginToCache (plugin);
    return plugin;
}

void PluginCache::addPluginToCache (Plugin::Ptr plugin)
{
    // A second entry would add a second reference, and purgeUnused(), which waits for a count of
    // 1, could then not free the plug-in.
    if (plugin != nullptr && ! plugins.contains (plugin.get()))
        plugins.add (plugin);
}

Plugin::Ptr PluginCache::getPluginFor (EditItemID id) const
{
    for (auto* p : plugins)
        if (p->itemID == id)
            return p;
    return {};
}

// Without force, the pass that first finds a plug-in off its track only starts its clock, and a
// later pass frees it.
void PluginCache::purgeUnused (bool force)
{
    const auto now = juce::Time::getMillisecondCounter();
    auto* master = edit.getMasterVolumePlugin();
    // Backwards, because remove (i) shifts the entries after i.
    for (int i = plugins.size(); --i >= 0;)
    {
        auto* p = plugins.getObjectPointerUnchecked (i);
        const auto key = p->itemID.raw;
        if (p == master || p->getOwnerTrack() != nullptr)
        {
            // Back on a track: the old time is forgotten, so the next removal gets a full grace
            // period.
            outOfListSinceMs.erase (key);
            continue;
        }
        auto [it, inserted] = outOfListSinceMs.emplace (key, now);
        // Unsigned subtraction survives the counter's wrap: a start of 4294967000 and a now of 704
        // give 1000, which has expired.
        const bool expired = force || now - it->second >= pluginGraceMs;
        // The one reference is the cache's own. A plug-in still held keeps its start time, so it
        // can go on the first pass after its release.
        if (expired && p->getReferenceCount() == 1 && p->planUseCount == 0)
        {
            // This has to come before remove(), which drops the last reference and deletes p.
            p->deinitialiseIfNeeded();
            outOfListSinceMs.erase (it);
            plugins.remove (i);
        }
    }
}

void PluginCache::orphanAll()
{
    for (auto* p : plugins)
    {
        p->markOrphaned();
        // With a count of 1 only the cache holds it, and clear() below deletes it.
        if (p->getReferenceCount() > 1)
            edit.engine.keepUntilUnused (p);
    }
    plugins.clear();
    outOfListSinceMs.clear();
}
} // namespace zarpo::engine
