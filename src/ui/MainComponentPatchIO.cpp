/*
 * Saves the selected canvas nodes, with the modulation routes that target them, as an XML patch
 * file, and merges such a file into the open project. Export builds the whole tree first, asks for
 * a destination, then writes through a temporary file. Import checks the file before changing the
 * project, restores the nodes, and then uses the old-to-new id map from that step to re-aim the
 * modulation. That order matters, because routes and sources refer to nodes by id.
 */
#include "ui/MainComponent.h"

#include "core/IdRemap.h"
#include "core/ZarpoProject.h"
#include "engine/OutsideText.h"
#include "modulation/ModulationMatrix.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/canvas/NodeComponent.h"
#include "ui/common/FailureAlerts.h"
#include "ui/common/FileChooserLauncher.h"
#include "ui/modulation/ModulationMatrixPanel.h"

#include <set>

namespace zarpo
{
namespace
{
constexpr const char* patchPattern = "*.zppatch";

// A targetId wins whenever the property exists, even with empty text; targetParam is read only
// when targetId is absent. Export and import both go through here, so they agree on what a route
// points at.
juce::String routeTargetText (const juce::ValueTree& route)
{
    if (route.hasProperty ("targetId"))
        return route["targetId"].toString();
    return route.getProperty ("targetParam", juce::String()).toString();
}
} // namespace

//==============================================================================
// Export

void MainComponent::exportPatch()
{
    const auto& selection = canvas->getSelection();
    if (selection.empty())
    {
        setStatus ("Select nodes to export");
        return;
    }

    std::vector<CompositionNode*> nodes;
    std::set<juce::Uuid> exported;
    // The mixer node is left out, so a selection holding nothing else passes the first check and
    // is stopped by the one below. The set answers whether an id is part of the patch, while the
    // vector keeps the selection's order for writing.
    for (auto* box : selection)
        if (auto* node = box->getNode(); node != nullptr && node->getType() != CompositionNode::Type::Mixer)
        {
            nodes.push_back (node);
            exported.insert (node->id);
        }
    if (exported.empty())
    {
        setStatus ("No exportable nodes selected");
        return;
    }

    juce::ValueTree patch ("ZarpoPatch");
    patch.setProperty ("formatVersion", 1, nullptr);
    juce::ValueTree metadata ("Metadata");
    metadata.setProperty ("name", "Exported Patch", nullptr);
    metadata.setProperty ("nodeCount", (int) exported.size(), nullptr);
    patch.appendChild (metadata, nullptr);

    juce::ValueTree nodeTrees ("Nodes");
    for (auto* node : nodes)
    {
        auto tree = node->getState();
        auto connections = tree.getChildWithName ("Connections");
        // Connections leading outside the patch are dropped, since their target will not be in the
        // file. Counting down keeps the remaining indexes valid: with three children the loop
        // visits 2, 1, 0, and removing 2 does not shift 1. A node without a Connections child
        // gives a count of 0 and skips the loop.
        for (int i = connections.getNumChildren(); --i >= 0;)
            if (exported.count (juce::Uuid (connections.getChild (i)["targetId"].toString())) == 0)
                connections.removeChild (i, nullptr);
        nodeTrees.appendChild (tree, nullptr);
    }
    patch.appendChild (nodeTrees, nullptr);

    // The routes that name an exported node in their target, with their sources.
    std::set<juce::String> idTexts;
    for (const auto& id : exported)
        idTexts.insert (id.toString());
    const auto matrix = project->getModulationMatrix().getState();
    juce::ValueTree modulation ("Modulation");
    std::set<juce::String> sourceIds;
    if (const auto routes = matrix.getChildWithName ("Routes"); routes.isValid())
    {
        juce::ValueTree exportedRoutes ("Routes");
        for (const auto& route : routes)
        {
            const auto target = routeTargetText (route);
            // The id is searched for inside the target text because a target may hold more than
            // the bare id. The break keeps a route that names two exported nodes from being
            // written twice.
            for (const auto& idText : idTexts)
                if (target.contains (idText))
                {
                    // A ValueTree has only one parent, so the copy is what goes into the patch;
                    // appending the route itself would take it away from the matrix's tree.
                    exportedRoutes.appendChild (route.createCopy(), nullptr);
                    sourceIds.insert (route["sourceId"].toString());
                    break;
                }
        }
        if (exportedRoutes.getNumChildren() > 0)
        {
            modulation.appendChild (exportedRoutes, nullptr);
            if (const auto sources = matrix.getChildWithName ("Sources"); sources.isValid())
            {
                juce::ValueTree exportedSources ("Sources");
                for (const auto& source : sources)
                    if (sourceIds.count (source["id"].toString()) != 0)
                        exportedSources.appendChild (source.createCopy(), nullptr);
                if (exportedSources.getNumChildren() > 0)
                    modulation.appendChild (exportedSources, nullptr);
            }
        }
    }
    // Without a matching route there is no Modulation child at all, which the import accepts as
    // nothing to do.
    if (modulation.getNumChildren() > 0)
        patch.appendChild (modulation, nullptr);

    const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    // The patch is captured by value because the callback may outlive this call, and the safe
    // pointer covers a window closed while the chooser is open.
    FileChooserLauncher::launch ({ "Export Patch", desktop.getChildFile ("patch.zppatch"), patchPattern, FileChooserLauncher::Mode::save },
                                 [safe = juce::Component::SafePointer<MainComponent> (this), patch] (const juce::File& chosen)
    {
        if (safe == nullptr || chosen == juce::File())
            return;
        // Another extension is replaced, not extended: "lead.xml" becomes "lead.zppatch".
        const auto target = chosen.hasFileExtension ("zppatch") ? chosen : chosen.withFileExtension ("zppatch");
        if (writePatchFile (patch, target))
            safe->setStatus ("Exported patch to " + target.getFileName());
        else
            safe->setStatus ("Failed to export patch");
    });
}

// Returns true only once the finished file has taken the target's place. On an earlier return the
// temporary file's destructor removes what was written.
bool MainComponent::writePatchFile (const juce::ValueTree& patch, const juce::File& target)
{
    const auto xml = patch.createXml();
    if (xml == nullptr)
        return false;
    const auto text = xml->toString();
    if (! target.getParentDirectory().isDirectory() && ! target.getParentDirectory().createDirectory())
        return false;

    // The old file is replaced only by a whole new one.
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    {
        // The inner scope closes the stream before the size is read from disk and the file is
        // moved.
        juce::FileOutputStream out (temporary.getFile(), 32768);
        if (! out.openedOk())
            return false;
        // JUCE opens an existing file for appending, so the position is reset and old content cut
        // off.
        out.setPosition (0);
        out.truncate();
        if (! out.writeText (text, false, false, nullptr))
            return false;
        out.flush();
        // The comparison is in UTF-8 bytes, not characters: "é" is one character but two bytes.
        if (! out.getStatus().wasOk() || out.getPosition() != (juce::int64) text.getNumBytesAsUTF8())
            return false;
    }
    // A write cut short by a full disk reports no error in the stream; the length tells.
    if (temporary.getFile().getSize() != (juce::int64) text.getNumBytesAsUTF8())
        return false;
    return temporary.overwriteTargetFileWithTemporary();
}

//==============================================================================
// Import

void MainComponent::importPatch()
{
    const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    FileChooserLauncher::launch ({ "Import Patch", desktop, patchPattern, FileChooserLauncher::Mode::open },
                                 [safe = juce::Component::SafePointer<MainComponent> (this)] (const juce::File& chosen)
    {
        if (safe != nullptr && chosen != juce::File() && chosen.exists())
            safe->importPatchFrom (chosen);
    });
}

void MainComponent::importPatchFrom (const juce::File& file)
{
    if (refuseUnlessPlainFile (file))
        return;
    // Captures the file by reference, so it may only be called while this function runs.
    const auto refuse = [this, &file] (const juce::String& status, const juce::String& why)
    {
        setStatus (status);
        failurealerts::showPatchImportFailed (file, why, this);
    };
    juce::String parseError;
    const auto xml = engine::outsidetext::parseXmlFile (file, &parseError);
    if (xml == nullptr)
    {
        // The full stop is added only if the parser's text lacks one: "bad tag" ends as "It cannot
        // be read as a patch: bad tag."
        refuse ("Invalid patch file", "It cannot be read as a patch" + (parseError.isNotEmpty() ? ": " + parseError : juce::String())
                                          + (parseError.endsWithChar ('.') ? "" : "."));
        return;
    }
    const auto root = juce::ValueTree::fromXml (*xml);
    if (! root.hasType ("ZarpoPatch"))
    {
        refuse ("Not a valid Zarpo patch file", "It is not a Zarpo patch file.");
        return;
    }
    const auto nodes = root.getChildWithName ("Nodes");
    if (! nodes.isValid() || nodes.getNumChildren() == 0)
    {
        refuse ("Patch contains no nodes", "The patch holds no nodes.");
        return;
    }

    IdMap ids;
    const auto created = restoreSerializedNodes (nodes, &ids);
    if (created.empty())
    {
        refuse ("Patch import failed", "None of its nodes could be made.");
        return;
    }
    // Runs before the snapshot so that the recorded state holds the nodes and their modulation
    // together.
    importPatchModulation (root.getChildWithName ("Modulation"), ids);
    pushUndoSnapshot();
    setStatus ("Imported " + juce::String ((int) created.size()) + " nodes from patch");
}

void MainComponent::importPatchModulation (const juce::ValueTree& modulation, const IdMap& nodeIds)
{
    if (! modulation.isValid())
        return;
    const auto sources = modulation.getChildWithName ("Sources");
    const auto routes = modulation.getChildWithName ("Routes");
    if (! sources.isValid() && ! routes.isValid())
        return;

    auto& matrix = project->getModulationMatrix();
    // Changes are collected in a copy and handed to the matrix in one setState call at the end.
    auto state = matrix.getState().createCopy();
    if (! state.getChildWithName ("Sources").isValid())
        state.appendChild (juce::ValueTree ("Sources"), nullptr);
    if (! state.getChildWithName ("Routes").isValid())
        state.appendChild (juce::ValueTree ("Routes"), nullptr);
    // These handles share data with the copied state, so appending to them fills it.
    auto stateSources = state.getChildWithName ("Sources");
    auto stateRoutes = state.getChildWithName ("Routes");

    IdMap sourceIds;
    for (const auto& source : sources)
    {
        auto copy = source.createCopy();
        const auto oldId = copy.getProperty ("id", juce::String()).toString();
        if (oldId.isEmpty())
            continue;
        // A fresh id lets the same patch be imported repeatedly without its sources clashing.
        const auto newId = juce::Uuid().toString();
        sourceIds[oldId] = newId;
        copy.setProperty ("id", newId, nullptr);
        idremap::remapExactIdProperty (copy, "triggerNodeId", nodeIds);
        idremap::remapExactIdProperty (copy, "inputNodeId", nodeIds);
        stateSources.appendChild (copy, nullptr);
    }

    for (const auto& route : routes)
    {
        auto copy = route.createCopy();
        const auto source = sourceIds.find (copy.getProperty ("sourceId", juce::String()).toString());
        // A route whose source was not imported is dropped, so the sources loop has to come first.
        if (source == sourceIds.end())
            continue;
        const auto target = routeTargetText (copy);
        if (target.isEmpty())
            continue;
        const auto mapped = idremap::remapEmbeddedIds (idremap::remapEmbeddedIds (target, nodeIds), sourceIds);
        copy.setProperty ("id", juce::Uuid().toString(), nullptr);
        copy.setProperty ("sourceId", source->second, nullptr);
        copy.setProperty ("targetId", mapped, nullptr);
        // The target now lives in targetId alone, whichever property the patch used.
        copy.removeProperty ("targetParam", nullptr);
        stateRoutes.appendChild (copy, nullptr);
    }

    matrix.setState (state);
    if (modPanel != nullptr)
        modPanel->refresh();
}
} // namespace zarpo
