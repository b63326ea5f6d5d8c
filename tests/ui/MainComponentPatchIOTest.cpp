/*
 * Exports selections of a small node graph to .zppatch files and imports files back, checking the
 * written XML, the status texts and the project's nodes, routes, sources and undo snapshots. The
 * fixture builds the graph and answers the file dialogs: an answer is queued on choosers first,
 * then the export or import is called and consumes it. Alerts are captured in the same way and
 * pressed by the test. The failure tests compare counts or file contents from before and after,
 * since a refused action must leave project and disk as they were.
 */
#include "ui/MainComponent.h"

#include "composition/MixerNode.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "core/ZarpoProject.h"
#include "modulation/LFOSource.h"
#include "modulation/ModulationMatrix.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/TempHome.h"
#include "ui/support/CanvasWindowTest.h"
#include "support/ToolOutput.h"
#include "ui/ZarpoMenuModel.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/canvas/NodeComponent.h"
#include "ui/support/AlertCapture.h"
#include "ui/support/FileChooserCapture.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace zarpo
{
namespace
{
/** A Pattern into a Pravino whose gain an LFO drives, and a route on the global tempo. */
class PatchTest : public testing::CanvasWindowTest
{
protected:
    // Builds the graph in dependency order: both nodes exist before they are connected, and a
    // route is added once its LFO and its target are known.
    void SetUp() override
    {
        pattern = add<Pattern> ("Riff");
        synth = project.loadInternalPluginAsNode ("pravino");
        ASSERT_NE (synth, nullptr);
        synth->name = "Lead";
        canvas.addNode (synth);
        ASSERT_TRUE (project.connectNodes (pattern, synth));
        main.connectToMixer (synth);
        auto& matrix = project.getModulationMatrix();
        lfo = matrix.addLFO ("Wobble");
        ASSERT_NE (lfo, nullptr);
        // A route names its target as the node's id, a colon and the parameter. That prefix ties
        // the route to the synth, so it should travel with the synth when that is exported.
        matrix.addRoute (lfo->id, synth->id.toString() + ":gain", 0.5f);
        // This route targets no node. It is the counterexample for the export, which must leave
        // both it and its LFO out.
        auto* tempoLfo = matrix.addLFO ("Tempo Drift");
        matrix.addRoute (tempoLfo->id, "global:tempo", 0.2f);
    }

    // Queues the dialog's answer, exports, and returns the path the export is expected to use:
    // "riff" becomes "riff.zppatch", while "old.zppatch" stays as it is. The path is worked out
    // here and says nothing about success, so callers check the file or the status themselves.
    juce::File exportSelection (const juce::File& chosen)
    {
        choosers.willChoose (chosen);
        main.exportPatch();
        return chosen.hasFileExtension ("zppatch") ? chosen : chosen.withFileExtension ("zppatch");
    }

    // The answer has to be queued before importPatch() asks for it.
    void importFile (const juce::File& file)
    {
        choosers.willChoose (file);
        main.importPatch();
    }

    int numRoutes() { return (int) project.getModulationMatrix().getRoutesCopy().size(); }
    int numSources() { return (int) project.getModulationMatrix().getSourcesUnlocked().size(); }

    testing::FileChooserCapture choosers;
    testing::AlertCapture alerts;
    Pattern* pattern = nullptr;
    PluginNode* synth = nullptr;
    LFOSource* lfo = nullptr;
};
} // namespace

TEST_F (PatchTest, ExportWritesTheNodesTheirConnectionAndTheRoutesThatTargetThem)
{
    // The Mixer is selected on purpose. It is dropped from the export, which is why three selected
    // nodes give a nodeCount of 2.
    select ({ pattern, synth, main.getMixerNode() });
    const auto file = exportSelection (home.getFolder().getChildFile ("riff"));
    ASSERT_EQ (choosers.count(), 1);
    EXPECT_EQ (choosers.last().request.title, "Export Patch");
    EXPECT_EQ (choosers.last().request.pattern, "*.zppatch");
    EXPECT_EQ (choosers.last().request.startFile.getFileName(), "patch.zppatch");
    EXPECT_EQ (choosers.last().request.mode, FileChooserLauncher::Mode::save);
    EXPECT_EQ (main.getStatusText(), "Exported patch to riff.zppatch");
    ASSERT_TRUE (file.existsAsFile());
    // With --noout, xmllint prints nothing for a well-formed file, so empty output is the pass.
    EXPECT_EQ (testing::toolOutput ({ "xmllint", "--noout", file.getFullPathName() }).trim(), "");

    // Reads the file back as a plain tree and not through the import, so a mistake shared by
    // writer and reader cannot hide.
    const auto root = juce::ValueTree::fromXml (file.loadFileAsString());
    ASSERT_TRUE (root.hasType ("ZarpoPatch"));
    EXPECT_EQ ((int) root["formatVersion"], 1);
    EXPECT_EQ (root.getChild (0).getType().toString(), "Metadata");
    EXPECT_EQ (root.getChild (0)["name"].toString(), "Exported Patch");
    EXPECT_EQ ((int) root.getChild (0)["nodeCount"], 2);
    const auto nodes = root.getChildWithName ("Nodes");
    ASSERT_EQ (nodes.getNumChildren(), 2);
    // The Pattern keeps its edge to the synth; the synth's edge to the Mixer is not written.
    EXPECT_EQ (nodes.getChild (0).getChildWithName ("Connections").getNumChildren(), 1);
    EXPECT_EQ (nodes.getChild (1).getChildWithName ("Connections").getNumChildren(), 0);
    const auto modulation = root.getChildWithName ("Modulation");
    // Of the fixture's two routes the one on the synth's gain is written, and with it the single
    // LFO that drives it.
    ASSERT_EQ (modulation.getChildWithName ("Routes").getNumChildren(), 1);
    EXPECT_EQ (modulation.getChildWithName ("Routes").getChild (0)["targetId"].toString(), synth->id.toString() + ":gain");
    ASSERT_EQ (modulation.getChildWithName ("Sources").getNumChildren(), 1);
    EXPECT_EQ (modulation.getChildWithName ("Sources").getChild (0)["id"].toString(), lfo->id.toString());
}

TEST_F (PatchTest, ImportedTwiceGivesTwoCopiesEachDrivenByItsOwnLfo)
{
    select ({ pattern, synth });
    const auto file = exportSelection (home.getFolder().getChildFile ("riff.zppatch"));
    // Totals before the first import. The loop expects one more route and one more source per
    // round: starting from 2, that would be 3 and then 4.
    const int routes = numRoutes(), sources = numSources();

    std::vector<juce::String> gainTargets;
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        const auto undo = main.getUndoHistory().getNumSnapshots();
        importFile (file);
        EXPECT_EQ (main.getStatusText(), "Imported 2 nodes from patch");
        EXPECT_EQ (main.getUndoHistory().getNumSnapshots(), undo + 1);
        ASSERT_EQ (canvas.getSelection().size(), 2u);
        // An import selects its new nodes in the order of the file, so the Pattern comes first and
        // the synth second.
        auto* riff = canvas.getSelection()[0]->getNode();
        auto* lead = dynamic_cast<PluginNode*> (canvas.getSelection()[1]->getNode());
        ASSERT_NE (lead, nullptr);
        // The copied connection must lead to the copied synth. The original's id here would mean
        // that ids were taken over from the file without being replaced.
        EXPECT_EQ (riff->getOutputs().front().targetId, lead->id);
        EXPECT_EQ (numRoutes(), routes + round + 1);
        EXPECT_EQ (numSources(), sources + round + 1);

        // The newest route is the last one. Its target and its source both have to be the new
        // copies, and the source has to exist in the matrix.
        const auto newRoute = project.getModulationMatrix().getRoutesCopy().back();
        EXPECT_EQ (newRoute.targetId, lead->id.toString() + ":gain");
        EXPECT_NE (newRoute.sourceId, lfo->id);
        EXPECT_NE (project.getModulationMatrix().getSource (newRoute.sourceId), nullptr);
        EXPECT_FLOAT_EQ (newRoute.depth, 0.5f);
        gainTargets.push_back (newRoute.targetId);
    }
    EXPECT_NE (gainTargets[0], gainTargets[1]);
}

TEST_F (PatchTest, ExportRefusalsAndTheExtension)
{
    // Two different refusals: an empty selection, and one holding nothing but the Mixer, which is
    // never exported. The chooser count of 0 below shows that both happen before a dialog opens.
    canvas.deselectAll();
    main.exportPatch();
    EXPECT_EQ (main.getStatusText(), "Select nodes to export");
    select ({ main.getMixerNode() });
    main.exportPatch();
    EXPECT_EQ (main.getStatusText(), "No exportable nodes selected");
    EXPECT_EQ (choosers.count(), 0);

    // A cancelled chooser writes nothing; a name without extension gets ".zppatch".
    select ({ pattern });
    choosers.willDismiss();
    main.exportPatch();
    EXPECT_EQ (home.getFolder().getNumberOfChildFiles (juce::File::findFiles), 0);
    const auto file = exportSelection (home.getFolder().getChildFile ("solo"));
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getFileName(), "solo.zppatch");
    // Only the pattern: no route targets it, so no modulation is written.
    EXPECT_FALSE (juce::ValueTree::fromXml (file.loadFileAsString()).getChildWithName ("Modulation").isValid());
}

TEST_F (PatchTest, ExportThatRunsOutOfDiskKeepsTheOldFile)
{
    const auto target = home.getFolder().getChildFile ("old.zppatch");
    ASSERT_TRUE (target.replaceWithText ("old patch bytes"));
    select ({ pattern, synth });
    {
        // The limit is small enough to stop the write of a two-node patch. It applies inside this
        // block only, so the checks below run without it.
        testing::ScopedFileSizeLimit full (64);
        ASSERT_TRUE (full.isApplied());
        exportSelection (target);
    }
    EXPECT_EQ (main.getStatusText(), "Failed to export patch");
    EXPECT_EQ (target.loadFileAsString(), "old patch bytes");
    // A count of 1 also means that the failed export left no temporary file beside the old one.
    EXPECT_EQ (home.getFolder().getNumberOfChildFiles (juce::File::findFiles), 1);
}

TEST_F (PatchTest, ExportIntoAReadOnlyFolderKeepsTheOldFile)
{
    const auto folder = home.getFolder().getChildFile ("locked");
    ASSERT_TRUE (folder.createDirectory());
    const auto target = folder.getChildFile ("old.zppatch");
    ASSERT_TRUE (target.replaceWithText ("old patch bytes"));
    // Mode 0555 lets the folder be listed and entered, but no file can be created or replaced in
    // it. Write access returns right after the export, before any check can leave the test, so the
    // temporary home can be removed.
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0555), 0);

    select ({ pattern, synth });
    exportSelection (target);
    ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
    // The superuser ignores these permission bits, so the export would succeed and the
    // expectations below would not apply.
    if (::geteuid() == 0)
        GTEST_SKIP() << "a read-only folder does not stop the superuser";
    EXPECT_EQ (main.getStatusText(), "Failed to export patch");
    EXPECT_EQ (target.loadFileAsString(), "old patch bytes");
    // The first count leaves hidden files out and the second includes them. Both being 1 rules out
    // a hidden temporary file as well.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles), 1);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1);
}

TEST_F (PatchTest, ImportRefusesWhatIsNotAPatchAndChangesNothing)
{
    // A file to write, the status text it must lead to, and the beginning of the reason given in
    // the alert.
    struct Case { const char* name; const char* file; const char* text; const char* status; const char* why; };
    // The cases go from text that does not parse, through files with another root element, to
    // patches without nodes. The last one has a node that cannot be made here; its route and
    // source must not be added either.
    const Case cases[] = {
        { "damaged", "broken.zppatch", "<ZarpoPatch formatVersion=\"1\"><Nodes>", "Invalid patch file", "It cannot be read as a patch" },
        { "a project", "song.zpi", "<?xml version=\"1.0\"?><ZarpoProject schemaVersion=\"1\"/>", "Not a valid Zarpo patch file",
          "It is not a Zarpo patch file." },
        { "a preset", "bass.zpp", "<?xml version=\"1.0\"?><ZarpoPreset name=\"Bass\"/>", "Not a valid Zarpo patch file",
          "It is not a Zarpo patch file." },
        { "no nodes", "empty.zppatch", "<ZarpoPatch formatVersion=\"1\"><Nodes/></ZarpoPatch>", "Patch contains no nodes",
          "The patch holds no nodes." },
        { "no nodes child", "bare.zppatch", "<ZarpoPatch formatVersion=\"1\"/>", "Patch contains no nodes", "The patch holds no nodes." },
        { "only a missing hosted plug-in", "ghost.zppatch",
          "<ZarpoPatch formatVersion=\"1\"><Nodes><CompositionNode type=\"4\" id=\"0123\" name=\"Ghost\" pluginIdentifier=\"VST3-Ghost\"/>"
          "</Nodes><Modulation><Routes><Route id=\"r\" sourceId=\"s\" targetId=\"0123:gain\"/></Routes><Sources>"
          "<Source id=\"s\" sourceType=\"lfo\"/></Sources></Modulation></ZarpoPatch>",
          "Patch import failed", "None of its nodes could be made." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = home.getFolder().getChildFile (c.file);
        ASSERT_TRUE (file.replaceWithText (c.text));
        const auto count = project.getNodes().size();
        const int routes = numRoutes(), sources = numSources();
        const auto undo = main.getUndoHistory().getNumSnapshots();
        // The alert count grows from case to case, so it is noted here and exactly one more is
        // expected after the import.
        const int shown = alerts.count();
        importFile (file);
        EXPECT_EQ (main.getStatusText(), c.status);
        ASSERT_EQ (alerts.count(), shown + 1);
        EXPECT_EQ (alerts.last().request.title, "Patch Import Failed");
        // Compares the beginning alone, because the alert for the damaged file may go on after the
        // words in the table.
        EXPECT_TRUE (alerts.last().request.message.startsWith ("Could not import \"" + juce::String (c.file) + "\".\n\n" + c.why))
            << alerts.last().request.message;
        // Has to happen before "OK" is pressed, while the alert's window is still there to be
        // drawn.
        if (juce::String (c.name) == "damaged")
            testing::saveShot (testing::snapshotOf (*testing::AlertCapture::windowFor (alerts.last().request)), "PatchImport", "damaged");
        alerts.press ("OK");
        EXPECT_EQ (project.getNodes().size(), count);
        EXPECT_EQ (numRoutes(), routes);
        EXPECT_EQ (numSources(), sources);
        EXPECT_EQ (main.getUndoHistory().getNumSnapshots(), undo);
    }
    EXPECT_EQ (choosers.last().request.title, "Import Patch");
    EXPECT_EQ (choosers.last().request.mode, FileChooserLauncher::Mode::open);

    // The Edit menu's entries reach the same members.
    choosers.willDismiss();
    main.performMenuItem (ZarpoMenuModel::importPatch);
    EXPECT_EQ (choosers.last().request.title, "Import Patch");
    // Export turns back before opening a dialog when nothing is selected, so a node is needed for
    // the menu entry to reach the chooser.
    select ({ pattern });
    choosers.willDismiss();
    main.performMenuItem (ZarpoMenuModel::exportSelection);
    EXPECT_EQ (choosers.last().request.title, "Export Patch");
}

TEST_F (PatchTest, ANewerVersionImportsAndRoutesWithoutTheirSourceAreDropped)
{
    // With the synth alone selected, the file holds one node and one route, which the edits below
    // use as a template.
    select ({ synth });
    const auto file = exportSelection (home.getFolder().getChildFile ("lead.zppatch"));
    auto root = juce::ValueTree::fromXml (file.loadFileAsString());
    root.setProperty ("formatVersion", 2, nullptr);
    // A ValueTree is a handle on shared data, so children appended through this variable end up in
    // root and in the text written from it.
    auto routes = root.getChildWithName ("Modulation").getChildWithName ("Routes");
    ASSERT_EQ (routes.getNumChildren(), 1);
    // A copy is needed because a tree can have only one parent. The fresh Uuid matches no source
    // in the file, which makes this the route to be dropped.
    auto orphan = routes.getChild (0).createCopy();
    orphan.setProperty ("sourceId", juce::Uuid().toString(), nullptr);
    routes.appendChild (orphan, nullptr);
    // An older route names its target "targetParam".
    auto legacy = routes.getChild (0).createCopy();
    legacy.removeProperty ("targetId", nullptr);
    legacy.setProperty ("targetParam", synth->id.toString() + ":pan", nullptr);
    routes.appendChild (legacy, nullptr);
    ASSERT_TRUE (file.replaceWithText (root.toXmlString()));

    const int before = numRoutes();
    importFile (file);
    EXPECT_EQ (main.getStatusText(), "Imported 1 nodes from patch");
    // The file now has three routes: the original, the orphan and the one in the older form. Two
    // are added, as the orphan is left out.
    EXPECT_EQ (numRoutes(), before + 2);
    auto* lead = canvas.getPrimarySelection()->getNode();
    const auto all = project.getModulationMatrix().getRoutesCopy();
    // The older route was appended last, so it is also the last one imported. It kept its
    // parameter, while the id in front became that of the new node.
    EXPECT_EQ (all.back().targetId, lead->id.toString() + ":pan");
}
} // namespace zarpo
