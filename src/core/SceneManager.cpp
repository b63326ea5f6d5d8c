/*
 * Keeps snapshots of a project's nodes, modulation, tempo and key in numbered slots and brings
 * them back at once or as a fade measured in beats. A recall is applied directly or left pending
 * in the timeline, which clock ticks step forward. The frame timer, the async update or an offline
 * tick then reads the changes the timeline has taken and applies them on the scene thread: the
 * message thread, or the rendering thread during offline playback. Slots and fade state belong to
 * that thread, so the clock thread reaches them only through the timeline and atomics. A fade
 * blends numbers frame by frame and ends by applying the whole target scene.
 */
#include "core/SceneManager.h"

#include "composition/CompositionNode.h"
#include "composition/PluginNode.h"
#include "core/AnimationWake.h"
#include "core/Logger.h"
#include "core/MessageThread.h"
#include "core/ZarpoProject.h"
#include "engine/Edit.h"
#include "engine/Plugin.h"
#include "engine/plugins/ExternalPlugin.h"
#include "modulation/ModulationMatrix.h"

#include <algorithm>
#include <cmath>

namespace zarpo
{
namespace
{
// At t = 1 rounding may leave the result slightly off b. The full apply that ends a fade sets the
// exact value.
float lerp (float a, float b, float t) noexcept { return a + (b - a) * t; }

/** A number stored in the tree, or the fallback when the key is missing or holds no number. */
double readNumber (const juce::ValueTree& tree, const juce::Identifier& key, double fallback)
{
    if (! tree.hasProperty (key))
        return fallback;
    const auto& v = tree[key];
    // A tree built in memory holds real numbers, while one read from XML holds text, so both forms
    // are accepted.
    if (v.isInt() || v.isInt64() || v.isDouble() || v.isBool())
        return std::isfinite ((double) v) ? (double) v : fallback;
    // getDoubleValue reads as far as it can and gives 0 for plain words. Checking the characters
    // first means that "120 bpm" gives the fallback and not 120, and that "nan" or "inf" cannot
    // get through.
    const auto text = v.toString().trim();
    if (text.isEmpty() || ! text.containsOnly ("0123456789+-.eE"))
        return fallback;
    const auto parsed = text.getDoubleValue();
    // Text such as "1e999" passes the character check but can overflow to infinity, which is
    // turned away here.
    return std::isfinite (parsed) ? parsed : fallback;
}

int readInt (const juce::ValueTree& tree, const juce::Identifier& key, int fallback)
{
    const auto n = readNumber (tree, key, (double) fallback);
    // An out-of-range number such as 3e9 gives the fallback and not the nearest int. Casting it
    // would be undefined.
    if (n < (double) std::numeric_limits<int>::min() || n > (double) std::numeric_limits<int>::max())
        return fallback;
    return (int) n;
}

bool readBool (const juce::ValueTree& tree, const juce::Identifier& key, bool fallback)
{
    if (! tree.hasProperty (key))
        return fallback;
    const auto& v = tree[key];
    // A juce::var bool becomes "1" or "0" in XML, so after loading a file the value arrives as
    // text.
    if (v.isString())
    {
        const auto text = v.toString().trim();
        if (text.equalsIgnoreCase ("true"))
            return true;
        if (text.equalsIgnoreCase ("false"))
            return false;
        // The fallback travels along as a number: unreadable text with a fallback of true gives
        // 1.0, which compares as true again.
        return readNumber (tree, key, fallback ? 1.0 : 0.0) != 0.0;
    }
    return (bool) v;
}

juce::Uuid readUuid (const juce::String& text)
{
    const juce::Uuid id (text);
    return id;
}
} // namespace

SceneManager::SceneManager()
{
    frame.onFrame = [this]
    {
        // Null until followClock has named a project.
        if (followedProject != nullptr)
            handleClockThreadWork (*followedProject);
    };
}

SceneManager::~SceneManager()
{
    // Either of these could otherwise call into the object after its members are gone.
    frame.stopTimer();
    cancelPendingUpdate();
}

bool SceneManager::isSceneThread() const noexcept
{
    // While an offline render runs, its thread is the only scene thread; even the message thread
    // then has to defer its recalls.
    if (const auto offline = offlineThread.load(); offline != nullptr)
        return juce::Thread::getCurrentThreadId() == offline;
    return messagethread::isCurrent();
}

template <typename Call>
void SceneManager::notify (Call&& call)
{
    // The listeners are the window's: an offline render changes nothing they show.
    if (offlineThread.load() != nullptr)
        return;
    // A copy, so a listener that removes itself while told does not disturb the walk.
    const auto copy = listeners;
    for (auto* l : copy)
        call (*l);
}

//==============================================================================
void SceneManager::captureFromProject (Scene& scene, ZarpoProject& project)
{
    // Clears first, so capturing into a used slot replaces its nodes and does not add to them. The
    // name and the populated and songGenerated flags are left to the caller, because
    // startCrossfade uses this function for a temporary scene that takes no slot.
    scene.nodeSnapshots.clear();
    scene.nodeIds.clear();

    for (const auto& nodePtr : project.getNodes())
    {
        auto& node = *nodePtr;
        SceneNodeSnapshot snap;
        snap.nodeId = node.id;
        snap.nodeState = node.getState();
        snap.activeStateIndex = node.getActiveStateIndex();
        // Kept in a map beside the state tree, so that applyCrossfadeFrame can blend each value by
        // its id.
        for (const auto& p : node.getParameters())
            snap.parameterValues[p.id] = p.value;

        if (auto* pluginNode = dynamic_cast<PluginNode*> (&node))
        {
            snap.isPluginNode = true;
            snap.gainDb = pluginNode->gainDb;
            snap.pan = pluginNode->pan;
            if (auto plugin = pluginNode->plugin)
            {
                // A hosted plug-in is asked for its state on the message thread only; elsewhere
                // (an export's own thread) the state it last gave stands.
                const bool hosted = dynamic_cast<engine::ExternalPlugin*> (plugin.get()) != nullptr;
                if (auto* edit = plugin->getEdit(); edit != nullptr && (! hosted || messagethread::isCurrent()))
                    edit->flushPluginStateIfNeeded (*plugin);
                // Assigning the tree itself would share its data, and the stored scene would
                // change along with the plug-in.
                snap.pluginState = plugin->state.createCopy();
            }
        }
        // The ids are also kept as a plain list, which areTopologiesCompatible compares with the
        // project's nodes.
        scene.nodeIds.push_back (node.id);
        scene.nodeSnapshots.push_back (std::move (snap));
    }

    captureModulationInto (scene.modulation, project);

    scene.tempo = project.getTempo();
    scene.masterKeyEnabled = project.isMasterKeyEnabled();
    scene.masterKeyRoot = project.getMasterKeyRoot();
    scene.masterKeyScale = project.getMasterKeyScale();
}

void SceneManager::captureModulationInto (SceneModulationSnapshot& snapshot, ZarpoProject& project)
{
    auto& matrix = project.getModulationMatrix();
    const auto matrixState = matrix.getState();
    const auto sources = matrixState.getChildWithName ("Sources");
    const auto routes = matrixState.getChildWithName ("Routes");
    // A missing part stays an invalid tree. applySceneImmediate takes that as a sign to leave the
    // matrix's sources and routes as they are.
    snapshot.sourcesTree = sources.isValid() ? sources.createCopy() : juce::ValueTree();
    snapshot.routesTree = routes.isValid() ? routes.createCopy() : juce::ValueTree();
    snapshot.routeDepths.clear();
    snapshot.routeRateMultipliers.clear();
    snapshot.routeCurves.clear();
    for (const auto& route : matrix.getRoutesCopy())
    {
        const auto key = route.id.toString();
        // Depth and rate are stored per route because a fade blends them. The curve type has no
        // values in between, so fades leave it to the final apply.
        snapshot.routeDepths[key] = route.depth;
        snapshot.routeRateMultipliers[key] = route.rateMultiplier;
        snapshot.routeCurves[key] = (int) route.curveType;
    }
}

void SceneManager::captureModulation (int index, ZarpoProject& project)
{
    if (! isScenePopulated (index))
        return;
    // Only the modulation part is replaced; the node snapshots, tempo and key of the scene stay as
    // captured. An empty slot is refused above, since modulation alone would not make a scene.
    captureModulationInto (scenes[(size_t) index].modulation, project);
    notify ([index] (Listener& l) { l.sceneContentChanged (index); });
}

void SceneManager::captureScene (int index, ZarpoProject& project)
{
    if (! juce::isPositiveAndBelow (index, numScenes))
        return;

    auto& slot = scenes[(size_t) index];
    const bool wasPopulated = slot.populated;
    captureFromProject (slot, project);
    slot.populated = true;
    // Capturing clears the mark that markSongGenerated sets, as renaming does.
    slot.songGenerated = false;
    // renameScene accepts an empty slot, so a name given before the first capture is kept.
    // Otherwise slot 0 becomes "Scene 1".
    if (! wasPopulated && slot.name.isEmpty())
        slot.name = "Scene " + juce::String (index + 1);
    // What was just captured is what the project holds now, so the scene becomes active without
    // being applied.
    activeSceneIndex = index;

    notify ([index] (Listener& l) {
        l.sceneContentChanged (index);
        l.activeSceneChanged (index);
    });
}

//==============================================================================
void SceneManager::recallScene (int index, ZarpoProject& project, double crossfadeBeats)
{
    if (! juce::isPositiveAndBelow (index, numScenes))
        return;

    if (! isSceneThread())
    {
        // Another thread leaves only the index and the fade length behind; the scene thread makes
        // the recall.
        deferRecall (index, crossfadeBeats, project);
        return;
    }

    // Looked at only after the thread check, because the slots may be changing under any other
    // thread.
    if (! scenes[(size_t) index].populated)
        return;

    // Offline, the song plays although the clock's timer does not; its first section starts in full.
    const bool playing = project.isPlaying() || offlineThread.load() != nullptr;
    // A pending recall moves on only with clock steps, so while stopped it would wait without end.
    // A length of zero or less needs no blending and does not wait for a bar line either.
    if (crossfadeBeats <= 0.0 || ! playing || offlineFirstTick)
    {
        applyAtOnce (index, project);
        return;
    }

    // Nothing is applied yet. The scene arrives through takeChange once a step of the timeline has
    // taken it.
    timeline.setPending (index, crossfadeBeats);
    notify ([index] (Listener& l) { l.scenePending (index); });
}

void SceneManager::recallSceneImmediate (int index, ZarpoProject& project)
{
    if (isScenePopulated (index))
        applyAtOnce (index, project);
}

void SceneManager::applyAtOnce (int index, ZarpoProject& project)
{
    // A recall still waiting for its bar line would otherwise land later and replace this one.
    timeline.clearPending();
    switchTo (index, project);
}

void SceneManager::switchTo (int index, ZarpoProject& project)
{
    // A fade still running would apply its own target when it ends and overwrite this recall.
    cancelCrossfade();
    applySceneImmediate (scenes[(size_t) index], project);
    activeSceneIndex = index;
    notify ([index] (Listener& l) { l.activeSceneChanged (index); });
}

void SceneManager::applySceneImmediate (const Scene& scene, ZarpoProject& project)
{
    if (! isSceneThread())
    {
        {
            // The scene is copied whole, so its slot may be captured again or cleared before
            // handleAsyncUpdate applies the copy.
            const juce::ScopedLock sl (pendingAppliesLock);
            pendingApplies.push_back ({ scene, &project });
        }
        triggerAsyncUpdate();
        return;
    }

    static const juce::Identifier keptKeys[] = { "id", "name", "displayName", "posX", "posY", "ratioNum", "ratioDen" };

    for (const auto& snap : scene.nodeSnapshots)
    {
        // Nodes removed since the capture are skipped, and nodes added since are not touched,
        // because only the snapshots are walked.
        auto* node = project.findNodeById (snap.nodeId);
        if (node == nullptr)
            continue;

        if (snap.nodeState.isValid())
        {
            // The snapshot is const and has to serve later recalls, so the merging is done on a
            // copy.
            auto tree = snap.nodeState.createCopy();
            const auto current = node->getState();
            // Identity, names, canvas position, clock ratio and connections stay as they are now.
            for (const auto& key : keptKeys)
            {
                // The present value wins: a node captured at posX 40 and since moved to 200 stays
                // at 200. A key the node no longer has is removed, so the snapshot's old value
                // does not come back.
                if (current.hasProperty (key))
                    tree.setProperty (key, current[key], nullptr);
                else
                    tree.removeProperty (key, nullptr);
            }
            // Written from the node itself, so the id is right whether or not its state carried
            // the key.
            tree.setProperty ("id", node->id.toString(), nullptr);
            // Removes every such child and not just the first, so that at most the one with the
            // current connections remains.
            for (auto old = tree.getChildWithName ("Connections"); old.isValid(); old = tree.getChildWithName ("Connections"))
                tree.removeChild (old, nullptr);
            const auto connections = current.getChildWithName ("Connections");
            if (connections.isValid())
                tree.appendChild (connections.createCopy(), nullptr);
            node->setState (tree);
        }

        if (auto* pluginNode = dynamic_cast<PluginNode*> (node); pluginNode != nullptr && snap.isPluginNode)
        {
            pluginNode->setGainDb (snap.gainDb);
            pluginNode->setPan (snap.pan);
            auto plugin = pluginNode->plugin;
            // A hosted plug-in's state is read and written on the message thread only; an export
            // rendering on its own thread plays such a scene without that plug-in's settings.
            if (plugin != nullptr && snap.pluginState.isValid() && dynamic_cast<engine::ExternalPlugin*> (plugin.get()) != nullptr
                && ! messagethread::isCurrent())
            {
                // Warned once and then silent, since a render may recall many scenes.
                // rewindOfflinePlayback arms the warning again.
                if (! hostedStateSkipWarned)
                    ZARPO_LOG (LogLevel::Warn, "Scene recall off the message thread left the settings of hosted plug-in \"%s\" as they were",
                               pluginNode->name.toRawUTF8());
                hostedStateSkipWarned = true;
            }
            else if (plugin != nullptr && snap.pluginState.isValid())
            {
                // Brings plugin->state up to date before the comparison. A stale tree could look
                // equal to the snapshot and the restore would be skipped although the plug-in had
                // changed.
                if (auto* edit = plugin->getEdit())
                    edit->flushPluginStateIfNeeded (*plugin);
                // Restoring a hosted plug-in suspends it; skip that when nothing would change.
                if (! snap.pluginState.isEquivalentTo (plugin->state))
                    plugin->restorePluginStateFromValueTree (snap.pluginState);
            }
        }
    }

    auto& matrix = project.getModulationMatrix();
    const auto& mod = scene.modulation;
    // Both trees are needed. With one missing, the current sources and routes stay and only the
    // per-route values below are set.
    if (mod.sourcesTree.isValid() && mod.routesTree.isValid())
    {
        juce::ValueTree matrixTree ("ModulationMatrix");
        matrixTree.appendChild (mod.sourcesTree.createCopy(), nullptr);
        matrixTree.appendChild (mod.routesTree.createCopy(), nullptr);
        matrix.setState (matrixTree);
    }
    // Set after the matrix trees, so where both carry a value for a route, the one from these maps
    // stands.
    for (const auto& [id, depth] : mod.routeDepths)
        matrix.setRouteDepth (readUuid (id), depth);
    for (const auto& [id, rate] : mod.routeRateMultipliers)
        matrix.setRouteRateMultiplier (readUuid (id), rate);
    for (const auto& [id, curve] : mod.routeCurves)
        matrix.setRouteCurveType (readUuid (id), (CurveType) curve);

    project.setTempo (scene.tempo);
    if (scene.masterKeyEnabled)
        project.setMasterKey (scene.masterKeyRoot, scene.masterKeyScale);
    else
        project.clearMasterKey();
}

//==============================================================================
void SceneManager::renameScene (int index, const juce::String& name)
{
    if (! juce::isPositiveAndBelow (index, numScenes))
        return;
    scenes[(size_t) index].name = name;
    scenes[(size_t) index].songGenerated = false;
    notify ([index] (Listener& l) { l.sceneContentChanged (index); });
}

void SceneManager::markSongGenerated (int index)
{
    if (juce::isPositiveAndBelow (index, numScenes) && scenes[(size_t) index].populated)
        scenes[(size_t) index].songGenerated = true;
}

void SceneManager::clearScene (int index)
{
    if (! juce::isPositiveAndBelow (index, numScenes))
        return;
    // A fresh Scene also drops the name and the songGenerated mark, so the next capture names the
    // slot again.
    scenes[(size_t) index] = Scene();
    const bool wasActive = index == activeSceneIndex;
    if (wasActive)
        activeSceneIndex = -1;
    // The index is already reset when listeners are told, so one that asks back sees the new
    // state. wasActive is captured by value because activeSceneIndex no longer tells.
    notify ([index, wasActive] (Listener& l) {
        if (wasActive)
            l.activeSceneChanged (-1);
        l.sceneContentChanged (index);
    });
}

const SceneManager::Scene* SceneManager::getScene (int index) const noexcept
{
    // Gives empty slots as well; isScenePopulated tells them apart. The pointer refers to the slot
    // itself, so later captures and clears show through it.
    return juce::isPositiveAndBelow (index, numScenes) ? &scenes[(size_t) index] : nullptr;
}

bool SceneManager::isScenePopulated (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, numScenes) && scenes[(size_t) index].populated;
}

void SceneManager::addListener (Listener* listener)
{
    // The pointer is not owned, so a listener has to remove itself before it is destroyed. One
    // added twice is told twice, and a single removeListener call takes out both entries.
    listeners.push_back (listener);
}

void SceneManager::removeListener (Listener* listener)
{
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

std::vector<juce::Uuid> SceneManager::getNodeIds (const ZarpoProject& project) const
{
    std::vector<juce::Uuid> ids;
    ids.reserve (project.getNodes().size());
    for (const auto& node : project.getNodes())
        ids.push_back (node->id);
    return ids;
}

//==============================================================================
juce::ValueTree SceneManager::getState() const
{
    juce::ValueTree tree ("SceneManager");
    tree.setProperty ("activeSceneIndex", activeSceneIndex, nullptr);
    for (int i = 0; i < numScenes; ++i)
    {
        // Empty slots are left out. Each saved scene carries its slot number, so gaps survive:
        // scenes in slots 0 and 5 return to 0 and 5.
        if (! scenes[(size_t) i].populated)
            continue;
        tree.appendChild (sceneToValueTree (scenes[(size_t) i]), nullptr);
    }
    return tree;
}

void SceneManager::setState (const juce::ValueTree& tree)
{
    if (! tree.isValid() || ! tree.hasType ("SceneManager"))
        return;

    const auto active = readInt (tree, "activeSceneIndex", -1);
    // -1 means that no scene is active. An index outside the slots is read the same way.
    activeSceneIndex = (active >= -1 && active < numScenes) ? active : -1;

    // All slots are emptied first, because the tree lists only the populated ones.
    for (auto& s : scenes)
        s = Scene();

    for (const auto& child : tree)
    {
        if (! child.hasType ("Scene"))
            continue;
        const auto slot = readInt (child, "slot", -1);
        // A scene with a missing or out-of-range slot is dropped. If two name the same slot, the
        // later one stands.
        if (juce::isPositiveAndBelow (slot, numScenes))
            scenes[(size_t) slot] = valueTreeToScene (child);
    }
}

juce::ValueTree SceneManager::sceneToValueTree (const Scene& scene) const
{
    juce::ValueTree tree ("Scene");
    tree.setProperty ("name", scene.name, nullptr);
    if (scene.songGenerated)
        tree.setProperty ("songGenerated", true, nullptr);
    // The slot number is found by address, so the argument has to be an element of scenes. A copy
    // would be written without a slot, and setState would drop it.
    for (int i = 0; i < numScenes; ++i)
        if (&scenes[(size_t) i] == &scene)
            tree.setProperty ("slot", i, nullptr);
    tree.setProperty ("tempo", scene.tempo, nullptr);
    tree.setProperty ("masterKeyEnabled", scene.masterKeyEnabled, nullptr);
    tree.setProperty ("masterKeyRoot", scene.masterKeyRoot, nullptr);
    tree.setProperty ("masterKeyScale", scene.masterKeyScale, nullptr);

    juce::ValueTree snapshots ("NodeSnapshots");
    for (const auto& snap : scene.nodeSnapshots)
    {
        juce::ValueTree s ("NodeSnapshot");
        s.setProperty ("nodeId", snap.nodeId.toString(), nullptr);
        s.setProperty ("activeStateIndex", snap.activeStateIndex, nullptr);
        s.setProperty ("isPluginNode", snap.isPluginNode, nullptr);
        s.setProperty ("gainDb", (double) snap.gainDb, nullptr);
        s.setProperty ("pan", (double) snap.pan, nullptr);
        // Appended under its own type name and not wrapped. valueTreeToScene recognises it as the
        // first child that is neither Params nor PluginState, so any new kind of child has to be
        // excluded there too.
        if (snap.nodeState.isValid())
            s.appendChild (snap.nodeState.createCopy(), nullptr);
        juce::ValueTree params ("Params");
        for (const auto& [id, value] : snap.parameterValues)
        {
            juce::ValueTree p ("Param");
            p.setProperty ("id", id, nullptr);
            p.setProperty ("value", (double) value, nullptr);
            params.appendChild (p, nullptr);
        }
        s.appendChild (params, nullptr);
        // Wrapped in a child with a fixed name, so that the plug-in's tree cannot be taken for the
        // node's state, whatever its own type is.
        if (snap.pluginState.isValid())
        {
            juce::ValueTree ps ("PluginState");
            ps.appendChild (snap.pluginState.createCopy(), nullptr);
            s.appendChild (ps, nullptr);
        }
        snapshots.appendChild (s, nullptr);
    }
    tree.appendChild (snapshots, nullptr);

    juce::ValueTree ids ("NodeIds");
    for (const auto& id : scene.nodeIds)
    {
        juce::ValueTree i ("Id");
        i.setProperty ("uuid", id.toString(), nullptr);
        ids.appendChild (i, nullptr);
    }
    tree.appendChild (ids, nullptr);

    juce::ValueTree mod ("ModSnapshot");
    if (scene.modulation.sourcesTree.isValid())
        mod.appendChild (scene.modulation.sourcesTree.createCopy(), nullptr);
    if (scene.modulation.routesTree.isValid())
        mod.appendChild (scene.modulation.routesTree.createCopy(), nullptr);
    juce::ValueTree depths ("RouteDepths");
    for (const auto& [id, depth] : scene.modulation.routeDepths)
    {
        juce::ValueTree d ("Depth");
        d.setProperty ("routeId", id, nullptr);
        d.setProperty ("depth", (double) depth, nullptr);
        // All three per-route values share one element. A rate or curve that is not known is left
        // out, and loading then takes 1.0 or 0.
        if (auto it = scene.modulation.routeRateMultipliers.find (id); it != scene.modulation.routeRateMultipliers.end())
            d.setProperty ("rateMultiplier", (double) it->second, nullptr);
        if (auto it = scene.modulation.routeCurves.find (id); it != scene.modulation.routeCurves.end())
            d.setProperty ("curveType", it->second, nullptr);
        depths.appendChild (d, nullptr);
    }
    mod.appendChild (depths, nullptr);
    tree.appendChild (mod, nullptr);
    return tree;
}

SceneManager::Scene SceneManager::valueTreeToScene (const juce::ValueTree& tree) const
{
    Scene scene;
    // Only populated slots are written, so a scene found in a tree counts as populated.
    scene.populated = true;
    scene.name = tree.getProperty ("name").toString();
    scene.songGenerated = readBool (tree, "songGenerated", false);
    scene.tempo = readNumber (tree, "tempo", 120.0);
    scene.masterKeyEnabled = readBool (tree, "masterKeyEnabled", false);
    scene.masterKeyRoot = readInt (tree, "masterKeyRoot", 0);
    scene.masterKeyScale = tree.hasProperty ("masterKeyScale") ? tree["masterKeyScale"].toString() : juce::String ("Major");

    // Walking a missing child visits nothing, so a tree without this part gives a scene without
    // node snapshots.
    for (const auto& s : tree.getChildWithName ("NodeSnapshots"))
    {
        SceneNodeSnapshot snap;
        snap.nodeId = readUuid (s["nodeId"].toString());
        snap.activeStateIndex = readInt (s, "activeStateIndex", 0);
        snap.isPluginNode = readBool (s, "isPluginNode", false);
        snap.gainDb = (float) readNumber (s, "gainDb", 0.0);
        snap.pan = (float) readNumber (s, "pan", 0.0);
        for (const auto& c : s)
        {
            if (! c.hasType ("Params") && ! c.hasType ("PluginState"))
            {
                snap.nodeState = c.createCopy();
                break;
            }
        }
        for (const auto& p : s.getChildWithName ("Params"))
            snap.parameterValues[p["id"].toString()] = (float) readNumber (p, "value", 0.0);
        const auto pluginState = s.getChildWithName ("PluginState");
        // Takes the plug-in's tree out of its wrapper. Without one, pluginState stays invalid and
        // a recall leaves the plug-in's settings alone.
        if (pluginState.getNumChildren() > 0)
            snap.pluginState = pluginState.getChild (0).createCopy();
        scene.nodeSnapshots.push_back (std::move (snap));
    }

    for (const auto& i : tree.getChildWithName ("NodeIds"))
        scene.nodeIds.push_back (readUuid (i["uuid"].toString()));

    const auto mod = tree.getChildWithName ("ModSnapshot");
    if (mod.isValid())
    {
        const auto sources = mod.getChildWithName ("Sources");
        const auto routes = mod.getChildWithName ("Routes");
        if (sources.isValid())
            scene.modulation.sourcesTree = sources.createCopy();
        if (routes.isValid())
            scene.modulation.routesTree = routes.createCopy();
        for (const auto& d : mod.getChildWithName ("RouteDepths"))
        {
            const auto id = d["routeId"].toString();
            scene.modulation.routeDepths[id] = (float) readNumber (d, "depth", 0.0);
            // A multiplier of 1 leaves the rate as it is, which suits a route saved without one.
            scene.modulation.routeRateMultipliers[id] = (float) readNumber (d, "rateMultiplier", 1.0);
            scene.modulation.routeCurves[id] = readInt (d, "curveType", 0);
        }
    }
    return scene;
}

//==============================================================================
// Clock-thread entries: atomics only, no allocation, no lock; no post while the clock is followed.
void SceneManager::processCrossfadeTick (double seconds, double tempoBpm, ZarpoProject& project) noexcept
{
    // An offline render ticks on the scene thread itself, so its changes can be applied within the
    // tick and stay in step with the rendered audio.
    if (isSceneThread())
    {
        processCrossfadeTickOnMessageThread (seconds, tempoBpm, project);
        return;
    }
    auto& clock = project.getClock();
    // Beats passed in this tick: at 120 BPM, 0.01 seconds give 120 / 60 * 0.01 = 0.02 beats.
    timeline.step (clock.getCurrentBeat(), clock.getBeatsPerBar(), tempoBpm / 60.0 * seconds);
    // Stored before the update is triggered, because handleAsyncUpdate takes the project from
    // here.
    handOverProject.store (&project);
    if (! following.load())
        triggerAsyncUpdate();
}

void SceneManager::deferRecall (int index, double crossfadeBeats, ZarpoProject& project) noexcept
{
    // The request goes in before the update is triggered, so the update it causes can find it.
    timeline.ask (index, crossfadeBeats);
    handOverProject.store (&project);
    if (! following.load())
        triggerAsyncUpdate();
}

//==============================================================================
void SceneManager::followClock (ZarpoProject& project)
{
    followedProject = &project;
    // From here on the frames poll for work, so the clock thread stops posting updates.
    following.store (true);
    // A further call keeps the running timer and does not restart its interval.
    if (! frame.isTimerRunning())
        frame.startTimerHz (60);
}

void SceneManager::handleAsyncUpdate()
{
    // Null as long as no tick or deferred recall has handed over a project; queued applies bring
    // their own.
    if (auto* project = handOverProject.load())
        handleClockThreadWork (*project);

    std::vector<PendingSceneApply> applies;
    {
        // Only the swap happens under the lock. Applying scenes can take long, and other threads
        // must be able to queue more meanwhile.
        const juce::ScopedLock sl (pendingAppliesLock);
        applies.swap (pendingApplies);
    }
    // Applied in the order they were asked for, so the last one stands.
    for (const auto& a : applies)
        if (a.project != nullptr)
            applySceneImmediate (a.scene, *a.project);
}

void SceneManager::processCrossfadeTickOnMessageThread (double seconds, double bpm, ZarpoProject& project)
{
    // Recalls made before the first tick start in full; from here on they may fade.
    offlineFirstTick = false;
    auto& clock = project.getClock();
    timeline.step (clock.getCurrentBeat(), clock.getBeatsPerBar(), bpm / 60.0 * seconds);
    handleClockThreadWork (project);
}

void SceneManager::handleClockThreadWork (ZarpoProject& project)
{
    // A recall asked for off this thread while no clock is followed: no step may come to take it.
    // While followed, only the step takes it, so that it meets the bar line of the step it was
    // asked in.
    int index = -1;
    double beats = 0.0;
    if (! following.load() && timeline.takeAsked (index, beats))
        recallScene (index, project, beats);

    SceneTimeline::Change change;
    // Several changes may have gathered since the last frame, so the loop runs until none is left.
    while (timeline.takeChange (change))
        takeChange (change, project);

    // Comes after the changes, so a fade begun just now already moves to its right place in this
    // pass.
    advanceCrossfade (project);
}

void SceneManager::takeChange (const SceneTimeline::Change& change, ZarpoProject& project)
{
    if (! juce::isPositiveAndBelow (change.index, numScenes))
        return;
    lastChangeBeat = change.beat;
    // A fade needs the same nodes on both sides, so other scenes are switched in one step. The
    // slot may also have been cleared while the recall was pending; then nothing happens.
    if (change.crossfadeBeats > 0.0 && areTopologiesCompatible (change.index, project))
    {
        startCrossfade (change.index, change.crossfadeBeats, project);
        // The fade runs from the step that took it, however late this thread saw it.
        crossfadeStartBeats = change.fadeStartBeats;
    }
    else if (isScenePopulated (change.index))
    {
        switchTo (change.index, project);
    }
}

void SceneManager::advanceCrossfade (ZarpoProject& project)
{
    if (! crossfading)
        return;

    // Measured in the timeline's beats and not in frames, so a late or dropped frame does not
    // stretch the fade.
    const auto elapsed = timeline.getElapsedBeats() - crossfadeStartBeats;
    if (elapsed <= crossfadeElapsed)
        return;     // no clock time since the last frame
    crossfadeElapsed = elapsed;
    // One beat into a fade of four gives 0.25. The length is above zero, because takeChange starts
    // a fade only for a positive one.
    const auto p = (float) (crossfadeElapsed / crossfadeLength);
    if (p >= 1.0f)
    {
        crossfadeProgress = 1.0f;
        applyCrossfadeFrame (1.0f, project);
        notify ([] (Listener& l) { l.crossfadeProgressChanged (1.0f); });

        // Kept aside because cancelCrossfade resets the index to -1.
        const auto target = crossfadeTargetIndex;
        cancelCrossfade();
        if (juce::isPositiveAndBelow (target, numScenes))
        {
            // Brings in what the frames cannot blend, such as node states, plug-in states, curve
            // types and the master key.
            applySceneImmediate (scenes[(size_t) target], project);
            activeSceneIndex = target;
            notify ([target] (Listener& l) {
                l.crossfadeCompleted (target);
                l.activeSceneChanged (target);
            });
        }
        return;
    }

    crossfadeProgress = p;
    applyCrossfadeFrame (p, project);
    notify ([p] (Listener& l) { l.crossfadeProgressChanged (p); });
}

bool SceneManager::areTopologiesCompatible (int index, const ZarpoProject& project) const
{
    if (! isScenePopulated (index))
        return false;
    auto current = getNodeIds (project);
    auto stored = scenes[(size_t) index].nodeIds;
    if (current.size() != stored.size())
        return false;
    const auto byText = [] (const juce::Uuid& a, const juce::Uuid& b) { return a.toString() < b.toString(); };
    // Both lists are sorted, so the order of the nodes does not matter: A, B matches B, A.
    std::sort (current.begin(), current.end(), byText);
    std::sort (stored.begin(), stored.end(), byText);
    return current == stored;
}

void SceneManager::startCrossfade (int index, double beats, ZarpoProject& project)
{
    if (! isScenePopulated (index))
        return;

    // The start is what the project holds at this moment, not the scene that was active. A fade
    // that begins during another one therefore carries on from the blended values without a jump.
    Scene start;
    captureFromProject (start, project);
    crossfadeStartSnapshots = std::move (start.nodeSnapshots);
    crossfadeStartRouteDepths = std::move (start.modulation.routeDepths);
    crossfadeStartRateMultipliers = std::move (start.modulation.routeRateMultipliers);
    crossfadeStartTempo = start.tempo;

    crossfading = true;
    crossfadeElapsed = 0.0;
    // A first value only: takeChange replaces it with the beat of the step that took the change.
    crossfadeStartBeats = timeline.getElapsedBeats();
    crossfadeTargetIndex = index;
    crossfadeProgress = 0.0f;
    crossfadeLength = beats;

    notify ([index] (Listener& l) { l.crossfadeStarted (index); });
    AnimationWake::notify();
}

void SceneManager::applyCrossfadeFrame (float t, ZarpoProject& project)
{
    if (! juce::isPositiveAndBelow (crossfadeTargetIndex, numScenes))
        return;
    const auto& target = scenes[(size_t) crossfadeTargetIndex];

    for (const auto& snap : target.nodeSnapshots)
    {
        auto* node = project.findNodeById (snap.nodeId);
        if (node == nullptr)
            continue;
        // Matched by id and not by position, since the nodes may stand in another order than when
        // the scene was captured.
        const auto startIt = std::find_if (crossfadeStartSnapshots.begin(), crossfadeStartSnapshots.end(),
                                           [&] (const SceneNodeSnapshot& s) { return s.nodeId == snap.nodeId; });
        if (startIt == crossfadeStartSnapshots.end())
            continue;

        // A parameter found on one side only is not blended; the final apply deals with it.
        for (const auto& [id, value] : snap.parameterValues)
            if (auto s = startIt->parameterValues.find (id); s != startIt->parameterValues.end())
                node->setParamValue (id, lerp (s->second, value, t));

        if (snap.isPluginNode && startIt->isPluginNode)
        {
            if (auto* pluginNode = dynamic_cast<PluginNode*> (node))
            {
                pluginNode->setGainDb (lerp (startIt->gainDb, snap.gainDb, t));
                pluginNode->setPan (lerp (startIt->pan, snap.pan, t));
            }
        }
    }

    auto& matrix = project.getModulationMatrix();
    for (const auto& [id, depth] : target.modulation.routeDepths)
    {
        const auto s = crossfadeStartRouteDepths.find (id);
        // A route without a start value comes up from depth 0, so a target of 0.8 stands at 0.2
        // when t is 0.25.
        matrix.setRouteDepth (readUuid (id), lerp (s != crossfadeStartRouteDepths.end() ? s->second : 0.0f, depth, t));
    }
    for (const auto& [id, rate] : target.modulation.routeRateMultipliers)
    {
        const auto s = crossfadeStartRateMultipliers.find (id);
        // Here a missing start value counts as 1, the unchanged rate, and not as 0.
        matrix.setRouteRateMultiplier (readUuid (id), lerp (s != crossfadeStartRateMultipliers.end() ? s->second : 1.0f, rate, t));
    }

    // Computed in double, because lerp works in float. From 120 to 140 BPM, t = 0.5 gives 130.
    project.setTempoRealtime (crossfadeStartTempo + (target.tempo - crossfadeStartTempo) * (double) t);
}

void SceneManager::cancelCrossfade()
{
    if (! crossfading)
        return;
    // The fade stops where it stands. Values already blended are not rolled back, and the caller
    // decides what follows.
    crossfading = false;
    crossfadeTargetIndex = -1;
    crossfadeElapsed = 0.0;
    crossfadeProgress = 0.0f;
    crossfadeStartSnapshots.clear();
    crossfadeStartRouteDepths.clear();
    crossfadeStartRateMultipliers.clear();
}

void SceneManager::cancelPendingDeferredWork()
{
    cancelPendingUpdate();
    // Frames stay off after this until followClock is called again.
    following.store (false);
    frame.stopTimer();
    timeline.dropAsked();
    timeline.returnUnreadChanges();
    // Guards the queue only, since other threads may still be adding to it in applySceneImmediate.
    const juce::ScopedLock sl (pendingAppliesLock);
    pendingApplies.clear();
}

//==============================================================================
void SceneManager::beginOfflinePlayback()
{
    // Clears away work left from live playback before the render begins, so that it does not end
    // up in the rendered audio.
    cancelPendingDeferredWork();
    // Makes the calling thread the scene thread and silences the listeners, so this has to be
    // called on the thread that will render.
    offlineThread = juce::Thread::getCurrentThreadId();
    rewindOfflinePlayback();
}

void SceneManager::rewindOfflinePlayback()
{
    cancelCrossfade();
    timeline.restart();
    lastChangeBeat = -1.0;
    // Lets a recall made before the first tick apply in full even when it asks for a fade, because
    // there is nothing yet to fade from.
    offlineFirstTick = true;
    hostedStateSkipWarned = false;
}

void SceneManager::endOfflinePlayback (int activeIndex)
{
    rewindOfflinePlayback();
    // The rewind has just set this flag. Left on, it would make recallScene apply live fades at
    // once.
    offlineFirstTick = false;
    // The render has moved the active index along, so the caller passes in the one to return to.
    // An index outside the slots becomes -1.
    activeSceneIndex = juce::isPositiveAndBelow (activeIndex, numScenes) ? activeIndex : -1;
    cancelPendingDeferredWork();
    // Cleared last, so that listeners hear nothing while the state is being put back.
    offlineThread = nullptr;
}
} // namespace zarpo
