/*
 * Runs one set of tests over five instrument panels to check the frame they share: gain and pan,
 * the presets menu, the header buttons and the behaviour without a plug-in. Each Kind supplies the
 * panel type with its expected height and whether it has Randomize, and wordOf() gives the
 * internal type its fixture starts with. The tests drive the controls, tick the panel by hand, and
 * then compare the node, the plug-in's state and the recorded calls. A last, untyped test paints
 * the presets menu to an image.
 */
#include "ui/editors/PluginNodeEditorFrame.h"

#include "ui/editors/KavrikEditorPanel.h"
#include "ui/editors/MeliskEditorPanel.h"
#include "ui/editors/PravinoEditorPanel.h"
#include "ui/editors/TulloxEditorPanel.h"
#include "ui/editors/ZelzelEditorPanel.h"
#include "ui/editors/InstrumentEditorFixture.h"
#include "ui/support/MenuCapture.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

namespace zarpo
{
namespace
{
// Typed tests are parameterised by type alone, so the expected height and the Randomize flag
// travel as template arguments beside the panel.
template <typename P, int Height, bool HasRandomize>
struct Kind
{
    using Panel = P;
    static constexpr int height = Height;
    static constexpr bool randomize = HasRandomize;
};

// The primary template has no body, so a panel added to Kinds without its own word fails to build
// instead of running with a wrong one.
template <typename Panel> const char* wordOf();
template <> const char* wordOf<PravinoEditorPanel>() { return "pravino"; }
template <> const char* wordOf<KavrikEditorPanel>() { return "kavrik"; }
template <> const char* wordOf<TulloxEditorPanel>() { return "tullox"; }
template <> const char* wordOf<ZelzelEditorPanel>() { return "zelzel"; }
template <> const char* wordOf<MeliskEditorPanel>() { return "melisk"; }

template <typename K>
class InstrumentFrameTest : public ::testing::Test
{
protected:
    using Panel = typename K::Panel;
    testing::InstrumentEditorFixture<Panel> f { wordOf<Panel>() };
};

using Kinds = ::testing::Types<Kind<PravinoEditorPanel, 424, true>, Kind<KavrikEditorPanel, 200, false>,
                               Kind<TulloxEditorPanel, 176, true>, Kind<ZelzelEditorPanel, 440, true>,
                               Kind<MeliskEditorPanel, 380, true>>;
TYPED_TEST_SUITE (InstrumentFrameTest, Kinds);
} // namespace

TYPED_TEST (InstrumentFrameTest, GainAndPanMirrorOnlyModulationAboveTheThreshold)
{
    // The base class depends on the type parameter, so f has to be reached through this; the local
    // reference keeps the rest readable.
    auto& f = this->f;
    ASSERT_NE (f.node, nullptr);
    ASSERT_TRUE (f.panel->hasEnginePlugin());
    EXPECT_EQ (f.panel->getPreferredHeight(), TypeParam::height);
    // These two edits notify, which puts -12 and 0.25 in the node. Clearing the list afterwards
    // makes the empty check at the end cover the ticks alone.
    f.panel->gainKnob.slider.setValue (-12.0, juce::sendNotificationSync);
    f.panel->panKnob.slider.setValue (0.25, juce::sendNotificationSync);
    f.calls.clear();

    struct Case
    {
        const char* name;
        float gainModulation, panModulation;
        double shownGain, shownPan;
    };
    // Shown values are base plus modulation, held to the slider's range. Gain: -12 + 3 = -9, -12 +
    // 40 = 28 stops at 6, and -12 - 100 = -112 stops at -60. Pan: 0.25 - 0.5 = -0.25, while 5.25
    // and -4.75 stop at 1 and -1.
    const Case cases[] = {
        { "no modulation", 0.0f, 0.0f, -12.0, 0.25 },
        { "at the threshold", 1.0e-7f, -1.0e-7f, -12.0, 0.25 },
        { "just past it", 3.0f, -0.5f, -9.0, -0.25 },
        { "past the top", 40.0f, 5.0f, 6.0, 1.0 },
        { "past the bottom", -100.0f, -5.0f, -60.0, -1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Puts the sliders back silently before each row, so a row is not judged on the position
        // the previous one left and no edit is recorded.
        f.panel->gainKnob.slider.setValue (-12.0, juce::dontSendNotification);
        f.panel->panKnob.slider.setValue (0.25, juce::dontSendNotification);
        f.node->findParam ("gain")->modulation = c.gainModulation;
        f.node->findParam ("pan")->modulation = c.panModulation;
        f.panel->timerCallback();
        EXPECT_NEAR (f.panel->gainKnob.slider.getValue(), c.shownGain, 0.051);
        EXPECT_NEAR (f.panel->panKnob.slider.getValue(), c.shownPan, 0.0051);
        // The mirror shows; it never writes the node nor reports an edit.
        EXPECT_FLOAT_EQ (f.node->gainDb, -12.0f);
        EXPECT_FLOAT_EQ (f.node->pan, 0.25f);
    }
    EXPECT_TRUE (f.calls.isEmpty());
}

TYPED_TEST (InstrumentFrameTest, GainAndPanWriteTheNodeAndCoalesceTheirSnapshots)
{
    auto& f = this->f;
    auto& gain = f.panel->gainKnob.slider;
    auto& pan = f.panel->panKnob.slider;
    EXPECT_EQ (gain.getTitle(), "Node Gain");
    EXPECT_EQ (pan.getTitle(), "Node Pan");

    // A real press, drag and release is used because setValue() would not run the slider's drag
    // start and end. Moving up means a smaller y, hence the negative offsets.
    testing::SyntheticMouse mouse (gain);
    const auto centre = gain.getLocalBounds().getCentre().toFloat();
    mouse.press (centre);
    mouse.drag (centre.translated (0.0f, -20.0f));
    mouse.drag (centre.translated (0.0f, -40.0f));
    mouse.release (centre.translated (0.0f, -40.0f));
    EXPECT_GT (f.node->gainDb, 0.0f);
    // The node holds the gain twice, as a field and as a parameter, and an edit has to keep the
    // two equal.
    EXPECT_FLOAT_EQ (f.node->findParam ("gain")->value, f.node->gainDb);
    ASSERT_FALSE (f.calls.isEmpty());
    // A drag can report many edits, but none may be the immediate kind that a preset load records.
    EXPECT_FALSE (f.calls.contains ("edited now"));
    // The readout ends with the drag.
    EXPECT_EQ (f.status.strings.getLast(), "");

    pan.setValue (0.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (f.node->pan, 0.5f);
    testing::SyntheticMouse (pan).doubleClick (pan.getLocalBounds().getCentre().toFloat());
    EXPECT_EQ (pan.getValue(), 0.0);
    EXPECT_FLOAT_EQ (f.node->pan, 0.0f);
    // Alt-click resets the gain. The drag left it above zero, so reading 0 here shows that the
    // click did the work.
    testing::SyntheticMouse (gain).click (gain.getLocalBounds().getCentre().toFloat(),
                                          juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);
    EXPECT_FLOAT_EQ (f.node->gainDb, 0.0f);
}

TYPED_TEST (InstrumentFrameTest, ThePresetsMenuOffersTheTableThenSavingAndBrowsing)
{
    auto& f = this->f;
    testing::MenuCapture menus;
    testing::clickButton (f.panel->presetsButton);
    ASSERT_EQ (menus.count(), 1);
    EXPECT_EQ (menus.last().target, &f.panel->presetsButton);
    const auto& items = menus.last().items;
    const auto names = f.panel->getBuiltInPresetNames();
    // Panels with Randomize also have built-in presets: submenu, separator, save and browse make
    // four items. The others have only the last two, which is why those are counted from the end
    // below.
    if (TypeParam::randomize)
    {
        ASSERT_EQ (items.size(), 4u);
        EXPECT_EQ (items[0].text, "Built-in Presets");
        ASSERT_EQ ((int) items[0].subMenu.size(), names.size());
        for (int i = 0; i < names.size(); ++i)
        {
            EXPECT_EQ (items[0].subMenu[(size_t) i].text, names[i]);
            // Ids start at 1 because a JUCE popup menu returns 0 when it is dismissed.
            EXPECT_EQ (items[0].subMenu[(size_t) i].id, i + 1);
        }
        EXPECT_TRUE (items[1].separator);
    }
    else
    {
        EXPECT_TRUE (names.isEmpty());
        ASSERT_EQ (items.size(), 2u);
    }
    EXPECT_EQ (items[items.size() - 2].text, "Save as Preset...");
    EXPECT_EQ (items[items.size() - 2].id, 10000);
    EXPECT_EQ (items.back().text, "Browse All...");
    EXPECT_EQ (items.back().id, 10001);

    // The whole plug-in state is compared as text, so a dismissed menu that altered any property
    // would be noticed.
    const auto before = f.node->plugin->state.createXml()->toString();
    menus.dismiss();
    EXPECT_TRUE (f.calls.isEmpty());
    EXPECT_EQ (f.node->plugin->state.createXml()->toString(), before);

    // 9999 and -1 match neither a preset row nor a command, so only the first two ids may leave a
    // record.
    for (int id : { 10000, 10001, 9999, -1 })
        f.panel->handlePresetMenuResult (id);
    EXPECT_EQ (f.calls, juce::StringArray ({ "save", "browse" }));

    if (TypeParam::randomize)
    {
        f.calls.clear();
        // The highest preset id equals the number of names: with ten names, id 10 loads index 9.
        f.panel->handlePresetMenuResult (names.size());
        EXPECT_EQ (f.calls, juce::StringArray ({ "edited now" }));
    }
}

TYPED_TEST (InstrumentFrameTest, WithoutItsPluginRowsAndRandomizeDoNothingButTheNodeStillMixes)
{
    auto& f = this->f;
    // This node carries the instrument's word but no plug-in. Its panel is wired to the same call
    // list as the fixture's own, so the checks below see reports from both.
    auto* bare = dynamic_cast<PluginNode*> (f.setup->addNode (std::make_unique<PluginNode>()));
    bare->internalType = wordOf<typename TestFixture::Panel>();
    typename TestFixture::Panel panel (bare);
    f.wire (panel);
    EXPECT_FALSE (panel.hasEnginePlugin());

    panel.handlePresetMenuResult (1);
    panel.loadPreset (0);
    testing::clickButton (panel.randomizeButton);
    EXPECT_TRUE (f.calls.isEmpty());
    panel.timerCallback();

    // Saving and mixing do not depend on the plug-in: the save request is still passed on and the
    // gain still lands in the node.
    panel.handlePresetMenuResult (10000);
    panel.gainKnob.slider.setValue (-3.0, juce::sendNotificationSync);
    EXPECT_EQ (f.calls, juce::StringArray ({ "save", "edited" }));
    EXPECT_FLOAT_EQ (bare->gainDb, -3.0f);
}

TYPED_TEST (InstrumentFrameTest, HeaderButtonsSitAtTheRightOfTheHeader)
{
    auto& p = *this->f.panel;
    p.setBounds (0, 0, 900, p.getPreferredHeight());
    const auto presets = p.presetsButton.getBounds();
    EXPECT_EQ (presets.getWidth(), 60);
    EXPECT_EQ (presets.getY(), 4);
    EXPECT_EQ (presets.getHeight(), 20);
    // The header is laid out from the right edge. With Randomize it starts at 900 - 8 - 36 = 856,
    // Presets ends at 852 and starts at 792, and the name ends at 788. Without it, Presets moves
    // right to end at 892.
    if (TypeParam::randomize)
    {
        EXPECT_EQ (p.randomizeButton.getBounds(), juce::Rectangle<int> (900 - 8 - 36, 4, 36, 20));
        EXPECT_EQ (p.randomizeButton.getButtonText(), "!!!");
        EXPECT_EQ (p.randomizeButton.getTitle(), "Randomize");
        EXPECT_EQ (presets.getRight(), 900 - 8 - 36 - 4);
        EXPECT_EQ (p.displayNameLabel.getRight(), presets.getX() - 4);
    }
    else
    {
        EXPECT_FALSE (p.randomizeButton.isVisible());
        EXPECT_EQ (presets.getRight(), 900 - 8);
    }

    const auto shot = testing::snapshotOf (p);
    testing::saveShot (shot, "InstrumentEditors", juce::String (wordOf<typename TestFixture::Panel>()) + "_default");
}

TEST (InstrumentFrame, ThePresetsMenuLooksLikeAMenu)
{
    testing::InstrumentEditorFixture<PravinoEditorPanel> f ("pravino");
    testing::MenuCapture menus;
    testing::clickButton (f.panel->presetsButton);
    ASSERT_EQ (menus.count(), 1);
    juce::Image image (juce::Image::ARGB, 420, 330, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    // The bounds returned by the first paint place the submenu 4 pixels to the right of the main
    // menu, so the two do not overlap.
    const auto drawn = testing::MenuCapture::paintMenu (g, menus.last().items, { 10, 10 }, f.panel->getLookAndFeel(), 1);
    const auto rows = menus.last().items[0].subMenu;
    testing::MenuCapture::paintMenu (g, rows, { drawn.getRight() + 4, 10 }, f.panel->getLookAndFeel(), 2);
    testing::saveShot (image, "InstrumentEditors", "presets_menu");
    EXPECT_GT (drawn.getHeight(), 40);
    menus.dismiss();
}
} // namespace zarpo
