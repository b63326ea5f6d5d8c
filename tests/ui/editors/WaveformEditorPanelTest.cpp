#include "ui/editors/WaveformEditorPanel.h"

#include "composition/Slicer.h"
#include "composition/Waveform.h"
#include "support/WaveFiles.h"
#include "ui/editors/SlicerEditorPanel.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiTestProject.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zarpo
{
namespace
{
template <typename Panel, typename Node>
struct Kind
{
    using PanelType = Panel;
    using NodeType = Node;
};

/** A project with one audio node of the kind and its docked panel, wired as the window wires it. */
template <typename K>
class AudioEditorPanelTest : public ::testing::Test
{
protected:
    using Node = typename K::NodeType;

    AudioEditorPanelTest()
    {
        node = dynamic_cast<Node*> (setup->addNode (std::make_unique<Node>()));
        panel.project = setup.project.get();
        panel.onBeforeTracksRebuilt = [this] { calls.add ("before"); };
        panel.onNodeEdited = [this] (bool immediate) { calls.add (immediate ? "edited now" : "edited"); };
        panel.onStatusMessage = [this] (const juce::String& text) { calls.add (text); };
        panel.onRecordArmChanged = [this] (CompositionNode* n, bool armed) { calls.add ((n == node ? "node " : "other ") + juce::String (armed ? "armed" : "released")); };
        panel.setNode (node);
    }

    juce::File wave (const char* name)
    {
        const auto file = setup.home.getFolder().getChildFile (name);
        EXPECT_TRUE (testing::writeWaveFile (file, 1, 44100.0, 22050, [] (int, int i) { return 0.5f * std::sin (0.05f * (float) i); }));
        return file;
    }

    testing::ScopedLookAndFeel lookAndFeel;
    testing::UiTestProject setup;
    Node* node = nullptr;
    typename K::PanelType panel { nullptr };
    juce::StringArray calls;
};

using Kinds = ::testing::Types<Kind<WaveformEditorPanel, Waveform>, Kind<SlicerEditorPanel, Slicer>>;
TYPED_TEST_SUITE (AudioEditorPanelTest, Kinds);
} // namespace

TYPED_TEST (AudioEditorPanelTest, LoadingAFileRebuildsTheTracksAfterTellingTheWindow)
{
    this->panel.loadAudioFile (this->wave ("loop.wav"));

    EXPECT_EQ (this->calls, juce::StringArray ({ "before", "edited now" }));
    EXPECT_EQ (this->node->name, "loop");
    EXPECT_NE (this->setup->findTrackForNode (this->node), nullptr);
}

TYPED_TEST (AudioEditorPanelTest, AFileNoReaderTakesChangesNothing)
{
    this->panel.loadAudioFile (this->wave ("loop.wav"));
    this->calls.clear();
    const auto bad = this->setup.home.getFolder().getChildFile ("noise.wav");
    ASSERT_TRUE (bad.replaceWithText ("not audio"));

    this->panel.loadAudioFile (bad);

    EXPECT_EQ (this->calls, juce::StringArray ("Failed to load audio: noise.wav"));
    EXPECT_EQ (this->node->name, "loop");
    EXPECT_NE (this->setup->findTrackForNode (this->node), nullptr);
}

TYPED_TEST (AudioEditorPanelTest, TheRecordButtonIsHeldToRecordAndShowsTheState)
{
    auto& button = this->panel.recordButton;
    testing::SyntheticMouse mouse (this->panel, button);
    mouse.press ({ 4.0f, 4.0f });
    mouse.release ({ 4.0f, 4.0f });
    EXPECT_EQ (this->calls, juce::StringArray ({ "node armed", "node released" }));

    const auto full = ZarpoLookAndFeel::getRecordActive();
    for (const bool on : { true, false })
    {
        this->panel.setRecordButtonState (on);
        EXPECT_EQ (button.getToggleState(), on);
        EXPECT_EQ (button.findColour (juce::TextButton::buttonOnColourId), on ? full : full.withAlpha (0.8f));
    }
}
} // namespace zarpo
