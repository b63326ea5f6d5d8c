/*
 * Converts the open project into a property tree and back, and carries that tree through an XML
 * file. Saving gathers settings, nodes and services into one tree, appends a marked copy of the
 * edit and renames a finished temporary file over the target. Loading checks schema and type
 * first, then installs an edit and restores settings, nodes and services in that order, because
 * each step builds on the one before. Node lists are exchanged under the clock's lock, while nodes
 * are built and destroyed outside it. An exception during a load ends in an empty project with a
 * default edit.
 */
#include "core/ProjectSerialiser.h"

#include "audio/MasteringChainPlugin.h"
#include "audio/Metronome.h"
#include "composition/CompositionNode.h"
#include "composition/Generator.h"
#include "composition/MixerNode.h"
#include "core/Logger.h"
#include "core/MTSManager.h"
#include "core/MidiCCBindingManager.h"
#include "core/OscService.h"
#include "core/ZarpoProject.h"

#include "engine/Edit.h"
#include "engine/Engine.h"
#include "engine/OutsideText.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

namespace zarpo
{
namespace outsidetext = engine::outsidetext;

// setState and loadFromTree compare the root's type with this text, so changing it would make
// existing project files be refused.
const juce::Identifier ProjectSerialiser::projectTag ("ZarpoProject");
// The edit is found by this property and not by its type name, so the search does not depend on
// what the engine calls its root.
const juce::Identifier ProjectSerialiser::editMarker ("zarpoEditMarker");

namespace
{
constexpr int saveBufferBytes = 32768;

// Clamps before the cast, because converting a double outside the int range is undefined in C++. A
// stored 1e12 comes out as 2147483647, and a fraction is cut towards zero.
int readInt (const juce::ValueTree& tree, const juce::Identifier& key, int fallback)
{
    const auto value = outsidetext::readFiniteNumber (tree, key, (double) fallback);
    return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), value);
}

/** A saved path as a file; a text that is not an absolute path names no file. */
juce::File fileFromSavedPath (const juce::String& path)
{
    // The test comes first because juce::File expects an absolute path in its constructor. The
    // null File is what callers compare with to see that there is nothing to load.
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

/** A loaded edit keeps the default edit's own file, so nothing ever saves over a file that a
    project names (such as an old project's separate edit file); a stored path means exactly that
    path. */
engine::Edit::Options loadedEditOptions (engine::Engine& audioEngine)
{
    engine::Edit::Options options;
    const auto tempFolder = audioEngine.getTemporaryFileManager().getTempDirectory();
    // The folder is captured by value, so the retriever can be called later without reaching back
    // to the engine.
    options.editFileRetriever = [tempFolder]
    {
        return tempFolder == juce::File() ? juce::File() : tempFolder.getChildFile ("Untitled.tracktionedit");
    };
    options.filePathResolver = [] (const juce::String& path) { return fileFromSavedPath (path); };
    return options;
}

} // namespace

ProjectSerialiser::ProjectSerialiser (ZarpoProject& owner) : project (owner)
{
    // Installs the default through the setter, so the fallback is written down in one place only.
    setNodeFactory (nullptr);
}

void ProjectSerialiser::setNodeFactory (NodeFactory factory)
{
    // Keeps nodeFactory callable: restoreNodes calls it without a check, and an empty
    // std::function would throw.
    nodeFactory = factory != nullptr ? std::move (factory) : NodeFactory (&CompositionNode::createFromState);
}

//==============================================================================
juce::ValueTree ProjectSerialiser::getState() const
{
    // Has to run before the node loop below, since a state copied into the mixer after its
    // getState call would be missing from this tree.
    copyMasteringStateIntoMixer();

    const auto& mts = MTSManager::getInstance();
    const auto& conductor = project.conductorState;

    juce::ValueTree tree (projectTag);
    tree.setProperty ("schemaVersion", schemaVersion, nullptr);
    // A juce::var holds no unsigned 64-bit number, so the seed travels as int64 with the same
    // bits. A seed of 2^64 - 1 is stored as -1, and the opposite cast in restoreSettings brings it
    // back.
    tree.setProperty ("randomSeed", (juce::int64) project.projectSeed.load(), nullptr);
    tree.setProperty ("tempo", project.getBaseTempo(), nullptr);
    tree.setProperty ("masterKeyEnabled", project.masterKeyEnabled, nullptr);
    tree.setProperty ("masterKeyRoot", project.masterKeyRoot, nullptr);
    tree.setProperty ("masterKeyScale", project.masterKeyScale, nullptr);
    tree.setProperty ("conductorEnabled", conductor.enabled.load(), nullptr);
    tree.setProperty ("conductorHarmonicRhythmBars", (double) conductor.harmonicRhythmBars.load(), nullptr);
    tree.setProperty ("conductorProgressionTemplate", conductor.progressionTemplate.load(), nullptr);
    tree.setProperty ("conductorEnergy", (double) conductor.energy.load(), nullptr);
    // Written as text, like the Link mode below, so saved files do not depend on the numeric
    // values of the enum.
    tree.setProperty ("mtsMode", mtsModeToString (mts.getMode()), nullptr);
    tree.setProperty ("mtsSCLFile", mts.getCurrentSCLPath(), nullptr);
    tree.setProperty ("mtsKBMFile", mts.getCurrentKBMPath(), nullptr);
    tree.setProperty ("linkMode", ZarpoProject::linkModeToString (project.getLinkMode()), nullptr);
    tree.setProperty ("linkStartStopSync", project.isLinkStartStopSyncEnabled(), nullptr);
    // Without a metronome both keys are left out, and restoreSettings then falls back to off and a
    // gain of 0.75.
    if (const auto* metronome = project.metronome.get())
    {
        tree.setProperty ("metronomeEnabled", metronome->enabled.load(), nullptr);
        tree.setProperty ("metronomeGain", (double) metronome->volume.load(), nullptr);
    }
    if (project.projectDetails.isNotEmpty())
        tree.setProperty ("projectDetails", project.projectDetails, nullptr);

    // The children keep the order of project.nodes, and restoreNodes rebuilds the list in that
    // same order.
    juce::ValueTree nodesTree ("Nodes");
    for (const auto& node : project.nodes)
        nodesTree.appendChild (node->getState(), nullptr);
    tree.appendChild (nodesTree, nullptr);

    // restoreServices looks these children up by type name, so their order here is free but their
    // names have to match.
    tree.appendChild (project.modulationMatrix.getState(), nullptr);
    tree.appendChild (project.midiCCBindings->getState(), nullptr);
    tree.appendChild (project.sceneManager.getState(), nullptr);
    tree.appendChild (project.songArrangement.getState(), nullptr);
    if (const auto* service = project.oscControl.getService())
        tree.appendChild (service->getState(), nullptr);
    return tree;
}

void ProjectSerialiser::copyMasteringStateIntoMixer() const
{
    // The cast gives null both for a missing plug-in and for one of another kind, so either case
    // leaves the mixer as it is.
    const auto* chain = dynamic_cast<const MasteringChainPlugin*> (project.getMasteringPlugin());
    if (chain == nullptr)
        return;

    // The method is const, yet it changes a node: project is a reference, and constness does not
    // extend to what it refers to.
    for (const auto& node : project.nodes)
        if (auto* mixer = dynamic_cast<MixerNode*> (node.get()))
        {
            mixer->masteringChainState = chain->getMasteringState();
            return;
        }
}

void ProjectSerialiser::appendEditStateTo (juce::ValueTree& tree) const
{
    auto* edit = project.edit.get();
    if (edit == nullptr)
        return;

    // Comes before the copy, because createCopy takes only what the tree holds at that moment.
    edit->flushState();
    auto copy = edit->state.createCopy();
    // The mark goes on the copy alone, so the live edit's tree does not carry it. Loading strips
    // it again.
    copy.setProperty (editMarker, true, nullptr);
    tree.appendChild (copy, nullptr);
}

bool ProjectSerialiser::saveToFile (const juce::File& file) const
{
    auto tree = getState();
    appendEditStateTo (tree);

    const auto xml = tree.createXml();
    if (xml == nullptr)
        return false;
    // The whole text is built in memory first, so its byte count is known and the written file can
    // be measured against it.
    const auto text = xml->toString();

    // The temporary file is created beside the target, so the folder must exist by then. Sharing a
    // folder also keeps the rename within one file system.
    const auto folder = file.getParentDirectory();
    if (folder != juce::File() && ! folder.isDirectory() && ! folder.createDirectory().wasOk())
        return false;

    // Deleted again unless the rename below took it into the target's place.
    const juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    {
        // The inner scope closes the stream before the size check and the rename.
        juce::FileOutputStream out (temporary.getFile(), saveBufferBytes);
        if (! out.openedOk())
            return false;
        // A FileOutputStream opens an existing file at its end. Going back to 0 and truncating
        // makes the text replace whatever is there instead of following it.
        out.setPosition (0);
        if (! out.truncate().wasOk())
            return false;
        // No UTF-16, no byte order mark and untouched line endings: only then does the file's
        // length equal getNumBytesAsUTF8.
        if (! out.writeText (text, false, false, nullptr))
            return false;
        out.flush();
        // A write cut short by a full disk sets no error in the stream; the length tells.
        if (! out.getStatus().wasOk() || out.getPosition() != (juce::int64) text.getNumBytesAsUTF8())
            return false;
    }
    // Asks the file system after the stream has closed, so it measures what reached the file and
    // not what the stream counted.
    if (temporary.getFile().getSize() != (juce::int64) text.getNumBytesAsUTF8())
        return false;

    // One rename: whoever reads the target (or a process killed meanwhile) sees the old file or
    // the new one, never a mixture. The framework's replace falls back to copying in place.
    if (std::rename (temporary.getFile().getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
    {
        ZARPO_LOG (LogLevel::Error, "Cannot save project \"%s\": %s", file.getFullPathName().toRawUTF8(),
                   std::strerror (errno));
        return false;
    }
    return true;
}

//==============================================================================
void ProjectSerialiser::setState (const juce::ValueTree& tree)
{
    if (! tree.hasType (projectTag))
        return;

    // restoreServices reads the base tempo after setTempo has run here and walks the nodes that
    // restoreNodes installs, so it has to come last.
    restoreSettings (tree);
    restoreNodes (tree.getChildWithName ("Nodes"));
    restoreServices (tree);
}

void ProjectSerialiser::restoreSettings (const juce::ValueTree& tree)
{
    project.projectSeed = (std::uint64_t) (juce::int64) tree.getProperty ("randomSeed", 0);
    project.setTempo (outsidetext::readFiniteNumber (tree, "tempo", 120.0));

    project.masterKeyEnabled = (bool) tree.getProperty ("masterKeyEnabled", false);
    // Pitch classes run from 0 to 11. An out-of-range root is clamped and not wrapped, so 14
    // becomes 11 and not 2.
    project.masterKeyRoot = juce::jlimit (0, 11, readInt (tree, "masterKeyRoot", 0));
    project.masterKeyScale = tree.getProperty ("masterKeyScale", "Major").toString();
    // Derived on each load and not stored. Every scale other than Major sets it, so "Dorian"
    // counts as minor here just as "Minor" does.
    project.masterKeyIsMinorScale = ! project.masterKeyScale.equalsIgnoreCase ("Major");

    // The clock thread's tick reads these.
    auto& conductor = project.conductorState;
    conductor.enabled.store ((bool) tree.getProperty ("conductorEnabled", false));
    conductor.harmonicRhythmBars.store (outsidetext::readFiniteFloat (tree, "conductorHarmonicRhythmBars", 1.0));
    conductor.progressionTemplate.store (readInt (tree, "conductorProgressionTemplate", -1));
    conductor.energy.store (outsidetext::readFiniteFloat (tree, "conductorEnergy", 0.5));

    if (tree.hasProperty ("mtsMode"))
    {
        const auto mode = mtsModeFromString (tree.getProperty ("mtsMode").toString());
        project.setMTSMode (mode);
        // The saved tuning paths matter in Master mode only; in the other modes they are not read.
        if (mode == MTSMode::Master)
        {
            // The mapping is laid over the scale, so the scale goes first.
            if (const auto scale = fileFromSavedPath (tree.getProperty ("mtsSCLFile").toString()); scale != juce::File())
                project.loadMTSTuning (scale);
            if (const auto mapping = fileFromSavedPath (tree.getProperty ("mtsKBMFile").toString()); mapping != juce::File())
                project.loadMTSKeyboardMapping (mapping);
        }
    }
    else if ((bool) tree.getProperty ("mtsEnabled", false))
    {
        // A tree without mtsMode may carry this plain on/off flag. It cannot name a role, so true
        // is taken as Client.
        project.setMTSMode (MTSMode::Client);
    }

    // linkMode wins over the on/off flag linkEnabled. With neither key the current mode is left
    // alone.
    if (tree.hasProperty ("linkMode"))
        project.setLinkMode (ZarpoProject::linkModeFromString (tree.getProperty ("linkMode").toString()));
    else if ((bool) tree.getProperty ("linkEnabled", false))
        project.setLinkMode (ZarpoProject::LinkMode::Link);
    project.setLinkStartStopSync ((bool) tree.getProperty ("linkStartStopSync", false));

    if (auto* metronome = project.metronome.get())
    {
        metronome->enabled = (bool) tree.getProperty ("metronomeEnabled", false);
        metronome->volume = juce::jlimit (0.0f, 1.0f, outsidetext::readFiniteFloat (tree, "metronomeGain", 0.75));
    }

    project.projectDetails = tree.getProperty ("projectDetails", juce::String()).toString();
}

void ProjectSerialiser::restoreNodes (const juce::ValueTree& nodesTree)
{
    auto& lock = project.clock.getLock();

    // The nodes read their trees (and open their devices) before the clock can see them, so the
    // lock is held only for the exchange of the lists.
    std::vector<std::unique_ptr<CompositionNode>> loaded;
    // A child for which the factory returns null is dropped and the rest still load. If the
    // factory throws, the exchange below has not happened and project.nodes still holds the old
    // list.
    for (const auto& child : nodesTree)
        if (auto node = nodeFactory (child))
        {
            // Assigned while the node is known only to this function, so it has its lock by the
            // time anything else can reach it.
            node->connectionLock = &lock;
            loaded.push_back (std::move (node));
        }

    // Declared outside the locked block, so the old nodes' destructors run after the lock is
    // released and do not hold up the clock.
    std::vector<std::unique_ptr<CompositionNode>> old;
    {
        const juce::ScopedLock sl (lock);
        // The clock lets go of its nodes before the list changes. This function does not add the
        // new ones to the clock.
        project.clock.removeAllNodes();
        // Kept in the same locked stretch as the swap, so that cached routes to old nodes are not
        // used with the new list.
        project.modulation.markNodesChanged();
        project.modulation.invalidateRouteCache();
        std::swap (old, project.nodes);
        project.nodes = std::move (loaded);
    }
    // The clock has forgotten them and no list holds them any more.
    old.clear();
}

void ProjectSerialiser::restoreServices (const juce::ValueTree& tree)
{
    // The sources and routes of what was loaded before must not outlive it, also when the tree
    // carries no matrix.
    project.modulationMatrix.clear();
    if (const auto matrix = tree.getChildWithName ("ModulationMatrix"); matrix.isValid())
        project.modulationMatrix.setState (matrix);
    project.modulation.registerGlobalTargets (project.getBaseTempo());

    // The bindings are the project's: a tree without them (saved before they were kept with the
    // project) leaves none of the previous project's behind.
    if (const auto child = tree.getChildWithName ("MidiCCBindings"); child.isValid())
        project.midiCCBindings->setState (child);
    else if (! project.midiCCBindings->getBindings().empty())
        project.midiCCBindings->clearAllBindings();

    // These links point at live objects of this project, which a saved tree cannot hold, so they
    // are made anew after each load.
    for (const auto& node : project.nodes)
    {
        project.modulation.registerNodeTargets (node.get());
        project.installHostSinkOnNode (node.get());
        // Other kinds of node fail the cast and get no conductor. The pointer refers to a member
        // of the project that also owns the nodes.
        if (auto* generator = dynamic_cast<Generator*> (node.get()))
            generator->conductor = &project.conductorState;
        project.oscControl.attachNode (*node);
    }

    if (const auto scenes = tree.getChildWithName ("SceneManager"); scenes.isValid())
        project.sceneManager.setState (scenes);

    if (const auto song = tree.getChildWithName ("SongArrangement"); song.isValid())
        project.songArrangement.setState (song);
    // Runs also when the tree holds no song, so the transport matches whichever arrangement now
    // stands.
    project.updateArrangementTransport();

    if (auto* service = project.oscControl.getService())
        if (const auto child = tree.getChildWithName ("OscService"); child.isValid())
            service->setState (child);
}

//==============================================================================
std::unique_ptr<engine::Edit> ProjectSerialiser::createEditFromMarkedChild (const juce::ValueTree& tree) const
{
    for (const auto& child : tree)
        if (child.hasProperty (editMarker))
        {
            // ValueTree handles share their data. Removing the mark from the child itself would
            // change the caller's tree, which loadFromTree still hands to setState.
            auto copy = child.createCopy();
            copy.removeProperty (editMarker, nullptr);
            return engine::Edit::createFromState (project.audioEngine, copy, loadedEditOptions (project.audioEngine));
        }
    // Null leaves the choice to the caller: rebuildEditFromState takes a default edit, while
    // loadFromTree first tries a separate edit file.
    return {};
}

void ProjectSerialiser::replaceEdit (std::unique_ptr<engine::Edit> newEdit)
{
    // No step may run, and no note reach a track, while the edit changes under the nodes.
    project.stopInternal();

    // Link listens to the edit; it is bound to the new one as it was to the old.
    const auto linkMode = project.getLinkMode();
    if (linkMode != ZarpoProject::LinkMode::Off)
        project.setLinkMode (ZarpoProject::LinkMode::Off);

    if (newEdit == nullptr)
    {
        project.createDefaultEdit();
    }
    else
    {
        project.releaseCurrentEdit (false);
        project.edit = std::move (newEdit);
        project.edit->getTransport().endToEnd.setValue (true);
        project.disableWaveInputDevices();
        // The callback may be unset. It runs when the new edit is in place, but before Link is
        // switched on again.
        if (project.onEditReplaced)
            project.onEditReplaced();
    }

    if (linkMode != ZarpoProject::LinkMode::Off)
        project.setLinkMode (linkMode);
}

void ProjectSerialiser::rebuildEditFromState (const juce::ValueTree& tree)
{
    replaceEdit (createEditFromMarkedChild (tree));
}

bool ProjectSerialiser::loadFromFile (const juce::File& file)
{
    const auto xml = outsidetext::parseXmlFile (file);
    if (xml == nullptr)
        return false;
    return loadFromTree (juce::ValueTree::fromXml (*xml), file);
}

bool ProjectSerialiser::loadFromTree (const juce::ValueTree& root, const juce::File& file)
{
    const auto version = readInt (root, "schemaVersion", 0);
    // A missing version reads as 0 and is accepted, as is 1. The limit is a number of its own, so
    // raising schemaVersion means raising it too.
    if (version >= 2)
    {
        ZARPO_LOG (LogLevel::Error, "Refusing to load project: schema version %d newer than supported %d", version,
                   schemaVersion);
        return false;
    }

    // Another program's file would otherwise cost the open project its edit.
    if (! root.hasType (projectTag))
    {
        ZARPO_LOG (LogLevel::Warn, "Refusing to load project \"%s\": it is not a Zarpo project",
                   file.getFileName().toRawUTF8());
        return false;
    }

    // Taken outside the try block because both handlers use it in their messages.
    const auto name = file.getFileName();
    try
    {
        auto newEdit = createEditFromMarkedChild (root);
        if (newEdit == nullptr)
        {
            // Older files name a separate edit file, which is read and never written to.
            if (const auto editFile = fileFromSavedPath (root.getProperty ("editFile").toString()); outsidetext::isPlainFile (editFile))
                newEdit = engine::Edit::loadFromFile (project.audioEngine, editFile, loadedEditOptions (project.audioEngine));
        }
        // Files refused above return before this line, so they leave the flag of the previous load
        // as it was.
        loadedWithoutEdit = newEdit == nullptr;
        if (loadedWithoutEdit)
            ZARPO_LOG (LogLevel::Warn, "Project \"%s\" has no usable engine edit: its built-in plug-ins are rebuilt from their nodes",
                       name.toRawUTF8());
        // replaceEdit also stops playback, which has to happen before setState exchanges the
        // nodes.
        replaceEdit (std::move (newEdit));
        setState (root);
        return true;
    }
    catch (const std::exception& e)
    {
        ZARPO_LOG (LogLevel::Error, "Exception loading project \"%s\": %s", name.toRawUTF8(), e.what());
    }
    catch (...)
    {
        ZARPO_LOG (LogLevel::Error, "Unknown exception loading project \"%s\"", name.toRawUTF8());
    }

    // Reached only from the handlers, since success returns inside the try block. By then the edit
    // or the nodes may already be replaced, so everything is emptied and no mixture of two
    // projects remains.
    emptyProject();
    return false;
}

void ProjectSerialiser::emptyProject()
{
    // replaceEdit stops playback as well, but the nodes are taken away before that call.
    project.stopInternal();
    std::vector<std::unique_ptr<CompositionNode>> old;
    {
        const juce::ScopedLock sl (project.clock.getLock());
        project.clock.removeAllNodes();
        std::swap (old, project.nodes);
        project.modulation.markNodesChanged();
        project.modulation.invalidateRouteCache();
    }
    // Destroyed outside the lock as in restoreNodes, and before replaceEdit, so the default edit
    // arrives in a project without nodes.
    old.clear();
    project.modulationMatrix.clear();
    replaceEdit (nullptr);
    project.modulation.registerGlobalTargets (project.getBaseTempo());
}
} // namespace zarpo
