/*
 * Checks the plug-in's editor against the processor that holds the project: what a new window
 * shows, how its size is limited, and what remains when the window closes, reopens or has a state
 * restored beneath it. Each test builds a ZarpoAudioProcessor, opens an editor on it through the
 * fixture's openEditor, and compares the editor's content with the processor's project. Closing is
 * editor.reset() with the processor still alive. The default look and feel and
 * MainComponent::postStartupStep are shared by the whole process, so the fixture puts them back
 * after each test.
 */
#include "plugin/PluginEditor.h"

#include "composition/AudioInputNode.h"
#include "composition/MidiInputNode.h"
#include "composition/MixerNode.h"
#include "composition/Pattern.h"
#include "core/MidiCCBindingManager.h"
#include "core/ZarpoProject.h"
#include "modulation/MacroKnobSource.h"
#include "modulation/ModulationMatrix.h"
#include "support/MessageLoop.h"
#include "support/TempHome.h"
#include "ui/MainComponent.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

namespace zarpo
{
namespace
{
using testing::TempHome;

class PluginEditorTest : public ::testing::Test
{
protected:
    // The startup step is replaced by a function that drops what it is given, so nothing handed to
    // it runs during a test.
    PluginEditorTest() { MainComponent::postStartupStep = [] (std::function<void()>) {}; }
    ~PluginEditorTest() override
    {
        MainComponent::postStartupStep = nullptr;
        // With a null default JUCE falls back to its own look and feel, so the next test does not
        // start with one left from here.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    static std::unique_ptr<ZarpoPluginEditor> openEditor (ZarpoAudioProcessor& processor)
    {
        // createEditor() hands over a raw pointer the caller must delete, hence the unique_ptr.
        // The cast is unchecked and relies on the processor making a ZarpoPluginEditor. Tests
        // declare the processor before the editor, so that the editor is destroyed first.
        return std::unique_ptr<ZarpoPluginEditor> (static_cast<ZarpoPluginEditor*> (processor.createEditor()));
    }

    static juce::StringArray nodeNames (ZarpoProject& project)
    {
        juce::StringArray names;
        for (const auto& node : project.getNodes())
            names.add (node->name);
        return names;
    }

    // As a fixture member it outlives the processors and editors, which are locals of the test
    // bodies.
    TempHome home;
};

// Asks by type, not by address: any ZarpoLookAndFeel counts, whoever made it.
bool isZarpoDefault()
{
    return dynamic_cast<ZarpoLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()) != nullptr;
}
} // namespace

TEST_F (PluginEditorTest, AFreshInstanceOpensOnItsVariantsInputAndTheMixer)
{
    struct Case { const char* name; bool effect; const char* input; };
    const Case cases[] = { { "effect", true, "Audio Input" }, { "instrument", false, "MIDI Input" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ZarpoAudioProcessor processor;
        // Set before the editor opens, because the project checked below must already hold the
        // input that belongs to this variant.
        processor.setEffectVariant (c.effect);
        auto editor = openEditor (processor);
        ASSERT_NE (processor.getProject(), nullptr);
        auto* content = editor->getContent();
        ASSERT_NE (content, nullptr);
        EXPECT_EQ (editor->getWidth(), 1400);
        EXPECT_EQ (editor->getHeight(), 900);
        EXPECT_EQ (content->getBounds(), juce::Rectangle<int> (0, 0, 1400, 900));
        EXPECT_TRUE (content->isVisible());
        EXPECT_EQ (content->getProject(), processor.getProject());
        // StringArray compares in order, so the Mixer must be the first node and the input the
        // second, with nothing else.
        EXPECT_EQ (nodeNames (*processor.getProject()), (juce::StringArray { "Mixer", c.input }));
        EXPECT_EQ (content->getCanvas()->getNodeComponents().size(), 2u);
        EXPECT_TRUE (editor->isResizable());
        testing::saveShot (testing::snapshotOf (*editor), "ZarpoPluginEditor", juce::String ("fresh ") + c.name);
    }
}

TEST_F (PluginEditorTest, TheHostResizesWithinTheLimitsAndTheContentFollowsTheUIScale)
{
    ZarpoAudioProcessor processor;
    auto editor = openEditor (processor);
    struct Case { juce::Rectangle<int> asked, given; };
    const Case cases[] = {
        { { 0, 0, 500, 400 }, { 0, 0, 1024, 700 } },
        { { 0, 0, 4000, 3000 }, { 0, 0, 2560, 1600 } },
        { { 0, 0, 1600, 1000 }, { 0, 0, 1600, 1000 } },
    };
    for (const auto& c : cases)
    {
        // Width and height are limited separately: 500 by 400 is raised to 1024 by 700, and 4000
        // by 3000 is cut to 2560 by 1600.
        editor->setBoundsConstrained (c.asked);
        EXPECT_EQ (editor->getBounds(), c.given) << c.asked.toString();
        EXPECT_EQ (editor->getContent()->getBounds(), c.given.withZeroOrigin());
    }

    editor->setSize (1400, 900);
    editor->getContent()->setUIScale (1.25f);
    // The editor's own size has not changed, so the new layout is asked for by hand. The content
    // is laid out in unscaled units: 1400 / 1.25 = 1120 and 900 / 1.25 = 720.
    editor->resized();
    EXPECT_EQ (editor->getContent()->getBounds(), juce::Rectangle<int> (0, 0, 1120, 720));
    testing::saveShot (testing::snapshotOf (*editor), "ZarpoPluginEditor", "scale 1.25");
    editor->getContent()->setUIScale (1.0f);
}

TEST_F (PluginEditorTest, ClosingAndReopeningKeepsTheProjectTransportAndParameters)
{
    ZarpoAudioProcessor processor;
    auto editor = openEditor (processor);
    auto* project = processor.getProject();
    processor.getParameterState().getParameter ("macro4")->setValueNotifyingHost (0.4f);
    // Values set this way are normalised to 0..1, so 0.0 turns the switch off.
    processor.getParameterState().getParameter ("hostSync")->setValueNotifyingHost (0.0f);
    project->setTempo (99.0);
    project->play();
    const auto names = nodeNames (*project);
    editor.reset();

    // The pointer taken before the close is used while no editor exists: the project must not
    // depend on a window to stay alive and playing.
    EXPECT_TRUE (project->isPlaying());
    editor = openEditor (processor);
    EXPECT_EQ (processor.getProject(), project);
    EXPECT_EQ (editor->getContent()->getProject(), project);
    EXPECT_TRUE (project->isPlaying());
    EXPECT_DOUBLE_EQ (project->getTempo(), 99.0);
    EXPECT_EQ (nodeNames (*project), names);
    EXPECT_NEAR (processor.getParameterState().getParameter ("macro4")->getValue(), 0.4f, 0.001f);
    EXPECT_FALSE (processor.isHostSyncEnabled());
    project->stop();
}

TEST_F (PluginEditorTest, BindingsOutliveTheEditorAndEachEditorGivesThemTheirCallbacks)
{
    ZarpoAudioProcessor processor;
    auto editor = openEditor (processor);
    auto* project = processor.getProject();
    auto* knob = project->getModulationMatrix().addMacroKnob ("Knob");
    ASSERT_NE (knob, nullptr);
    auto& bindings = *project->getMidiCCBindingManager();
    MidiCCBinding binding;
    binding.ccNumber = 20;
    binding.channel = 1;
    binding.targetType = "macro_knob";
    // The binding names its knob by id text, not by pointer, so it holds nothing that belongs to a
    // view.
    binding.targetId = knob->id.toString();
    bindings.getBindings().push_back (binding);

    // Closed: the binding stays with the project, without a callback into the gone views.
    editor.reset();
    ASSERT_EQ (bindings.getBindings().size(), 1u);
    EXPECT_FALSE (bindings.getBindings()[0].callback);

    editor = openEditor (processor);
    ASSERT_EQ (bindings.getBindings().size(), 1u);
    EXPECT_TRUE (bindings.getBindings()[0].callback);
    EXPECT_TRUE (bindings.processCCMessage (20, 127, 1));
    // 127 is the top of the MIDI controller range and maps to 1.0.
    EXPECT_FLOAT_EQ (knob->value.load(), 1.0f);

    editor.reset();
    EXPECT_TRUE (bindings.processCCMessage (20, 0, 1));   // still matched, and nothing is called
    // A callback still in place would have moved the knob to 0, so the unchanged 1.0 shows that
    // none ran.
    EXPECT_FLOAT_EQ (knob->value.load(), 1.0f);
}

TEST_F (PluginEditorTest, EditorsOfTwoInstancesShareOneLookAndFeelWhileAnyLives)
{
    // Start from JUCE's own default, so that a Zarpo look and feel found later can only have come
    // from the editors.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    ASSERT_FALSE (isZarpoDefault());
    ZarpoAudioProcessor first, second;
    auto firstEditor = openEditor (first);
    auto* shared = &juce::LookAndFeel::getDefaultLookAndFeel();
    EXPECT_EQ (shared, &firstEditor->getSharedLookAndFeel());
    auto secondEditor = openEditor (second);
    EXPECT_EQ (&secondEditor->getSharedLookAndFeel(), shared);
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), shared);

    // The shared object came with the first editor, yet closing that one must not take it away
    // while the second still uses it.
    firstEditor.reset();
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), shared);
    secondEditor->repaint();
    testing::saveShot (testing::snapshotOf (*secondEditor), "ZarpoPluginEditor", "second instance");
    secondEditor.reset();
    EXPECT_FALSE (isZarpoDefault());

    // A look and feel of the program's own that is already the default stays the default.
    ZarpoLookAndFeel hosts;
    juce::LookAndFeel::setDefaultLookAndFeel (&hosts);
    auto editor = openEditor (first);
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &hosts);
    editor.reset();
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &hosts);
    // hosts is a local, so it must stop being the default before it is destroyed at the end of the
    // test.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

TEST_F (PluginEditorTest, AStateRestoredWithTheEditorOpenIsShownByIt)
{
    // A state with a Pattern, made by another instance.
    juce::MemoryBlock saved;
    {
        // The source lives only in this block, so the later restore has nothing but the saved
        // bytes to work from.
        ZarpoAudioProcessor source;
        // No editor is opened here, so the engine is created by hand before getProject() is
        // dereferenced.
        source.ensureEngineCreatedOnMessageThread();
        auto pattern = std::make_unique<Pattern>();
        pattern->name = "Riff";
        pattern->posX = 500.0f;
        pattern->posY = 300.0f;
        source.getProject()->addNode (std::move (pattern));
        source.getStateInformation (saved);
    }

    ZarpoAudioProcessor processor;
    auto editor = openEditor (processor);
    auto* before = editor->getContent();
    ASSERT_NE (before, nullptr);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());

    // Asked for again instead of reusing the earlier pointer, so the checks hold whether the
    // restore kept the component or replaced it.
    auto* content = editor->getContent();
    ASSERT_NE (content, nullptr);
    EXPECT_TRUE (nodeNames (*processor.getProject()).contains ("Riff"));
    EXPECT_EQ (content->getCanvas()->getNodeComponents().size(), processor.getProject()->getNodes().size());
    EXPECT_EQ (content->getBounds(), editor->getLocalBounds());
    // Another restore and a close afterwards leave nothing dangling.
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    testing::saveShot (testing::snapshotOf (*editor), "ZarpoPluginEditor", "after restore");
    editor.reset();
    // callAsync queues behind the messages already posted, so once this flag is set, those left by
    // the restores and the close have been delivered too.
    bool reached = false;
    juce::MessageManager::callAsync ([&] { reached = true; });
    EXPECT_TRUE (testing::pumpUntil ([&] { return reached; }));
}
} // namespace zarpo
