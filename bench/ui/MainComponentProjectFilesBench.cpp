#include "composition/Note.h"
#include "composition/Pattern.h"
#include "core/SceneManager.h"
#include "core/ZarpoProject.h"
#include "support/BenchMainWindow.h"
#include "ui/MainComponent.h"
#include "ui/common/AlertLauncher.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using namespace zarpo;

/** The main window on a project of 200 Patterns of 16 states each beside the Mixer, with all 16
    scenes captured, saved as a file. Boxes and start-up steps are swallowed. */
struct WindowWithLargeProject : bench::BenchMainWindow
{
    WindowWithLargeProject() : BenchMainWindow (false)
    {
        home.createDirectory();
        MainComponent::postStartupStep = [] (std::function<void()>) {};
        AlertLauncher::setInterceptor ([] (const AlertLauncher::Request&, AlertLauncher::ResultCallback) {});
        open();
        auto& project = *main->getProject();
        for (int i = 0; i < 200; ++i)
        {
            auto pattern = std::make_unique<Pattern>();
            pattern->name = "Pattern " + juce::String (i + 1);
            pattern->posX = (float) (i % 20) * 160.0f;
            pattern->posY = (float) (i / 20) * 120.0f;
            for (int s = 1; s < 16; ++s)
                pattern->addState();
            std::vector<Note> notes;
            for (int n = 0; n < 16; ++n)
            {
                Note note;
                note.start = n * 0.25;
                note.duration = 0.25;
                note.pitch = 48 + (i + n) % 24;
                notes.push_back (note);
            }
            pattern->addNotes (notes);
            project.wireUpPattern (pattern.get());
            project.addNode (std::move (pattern));
        }
        for (int scene = 0; scene < SceneManager::numScenes; ++scene)
            project.getSceneManager().captureScene (scene, project);
        file = home.getChildFile ("large.zpi");
        project.saveToFile (file);
        main->loadProject (file);
        state = project.getState();
    }

    ~WindowWithLargeProject()
    {
        main.reset();
        AlertLauncher::setInterceptor ({});
        MainComponent::postStartupStep = nullptr;
    }

    void makeDirty()
    {
        main->getProject()->setTempo (main->getProject()->getTempo() + 1.0);
        main->pushUndoSnapshot();
    }

    juce::File file;
    juce::ValueTree state;
};

// The whole load: refusal check, clear, file, engine wiring, canvas, panels and history.
void BM_LoadProject200Nodes (benchmark::State& s)
{
    WindowWithLargeProject w;
    for (auto _ : s)
        benchmark::DoNotOptimize (w.main->loadProject (w.file));
}
BENCHMARK (BM_LoadProject200Nodes)->Unit (benchmark::kMillisecond);

// Baseline: the project's own load and rewiring, no window work.
void BM_ProjectLoadFromFile200NodesBaseline (benchmark::State& s)
{
    WindowWithLargeProject w;
    auto& project = *w.main->getProject();
    for (auto _ : s)
    {
        w.main->clearProject();
        benchmark::DoNotOptimize (project.loadFromFile (w.file));
        project.reconnectNodesAfterLoad();
    }
}
BENCHMARK (BM_ProjectLoadFromFile200NodesBaseline)->Unit (benchmark::kMillisecond);

void BM_SaveProject200Nodes (benchmark::State& s)
{
    WindowWithLargeProject w;
    for (auto _ : s)
        w.main->saveProject();
}
BENCHMARK (BM_SaveProject200Nodes)->Unit (benchmark::kMillisecond);

// Baseline: the project's own save to the same file.
void BM_ProjectSaveToFile200NodesBaseline (benchmark::State& s)
{
    WindowWithLargeProject w;
    for (auto _ : s)
        benchmark::DoNotOptimize (w.main->getProject()->saveToFile (w.file));
}
BENCHMARK (BM_ProjectSaveToFile200NodesBaseline)->Unit (benchmark::kMillisecond);

void BM_PerformAutosave200Nodes (benchmark::State& s)
{
    WindowWithLargeProject w;
    w.makeDirty();
    for (auto _ : s)
        w.main->performAutosave();
}
BENCHMARK (BM_PerformAutosave200Nodes)->Unit (benchmark::kMillisecond);

// Baseline: the same tree turned into XML text, nothing written.
void BM_ProjectTreeAsXmlText200NodesBaseline (benchmark::State& s)
{
    WindowWithLargeProject w;
    for (auto _ : s)
        benchmark::DoNotOptimize (w.main->getProject()->getState().createXml()->toString());
}
BENCHMARK (BM_ProjectTreeAsXmlText200NodesBaseline)->Unit (benchmark::kMillisecond);

// An undo step: the whole window rebuilt from a snapshot.
void BM_RestoreFromState200Nodes (benchmark::State& s)
{
    WindowWithLargeProject w;
    for (auto _ : s)
        w.main->restoreFromState (w.state);
}
BENCHMARK (BM_RestoreFromState200Nodes)->Unit (benchmark::kMillisecond);

// Baseline: the project's own part of it, without the canvas and panels.
void BM_ProjectSetState200NodesBaseline (benchmark::State& s)
{
    WindowWithLargeProject w;
    auto& project = *w.main->getProject();
    w.main->clearProject();
    for (auto _ : s)
    {
        project.resetNodes();
        project.setState (w.state);
        project.reconnectNodesAfterLoad();
    }
}
BENCHMARK (BM_ProjectSetState200NodesBaseline)->Unit (benchmark::kMillisecond);
} // namespace
