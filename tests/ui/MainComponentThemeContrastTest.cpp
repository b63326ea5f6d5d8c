// Every theme switch with the window full of panels, pills and toggled buttons: each text on
// screen is read from the picture and must stand out from what is around it.
#include "ui/MainComponent.h"

#include "composition/Generator.h"
#include "composition/Pattern.h"
#include "composition/Rhythm.h"
#include "core/ZarpoProject.h"
#include "modulation/LFOSource.h"
#include "modulation/ModTarget.h"
#include "modulation/ModulationMatrix.h"
#include "modulation/RandomSource.h"
#include "support/TempHome.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/modulation/ModulationMatrixPanel.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/TextContrast.h"
#include "ui/support/UiSnapshot.h"
#include "ui/views/ScenePanel.h"

#include <gtest/gtest.h>

#include <functional>
#include <typeinfo>

namespace zarpo
{
namespace
{
using namespace zarpo::testing;

// Lowest contrast between a text and its background that passes; exactly this value is still
// accepted.
constexpr double readableRatio = 4.5;
constexpr int magnification = 2; // small text's strokes then cover whole pixels in their own colour

// Fills one window with nodes, modulation routes and scenes, then lets each test open a different
// page before checkEveryTheme measures it.
class ThemeContrastTest : public ::testing::Test
{
protected:
    ThemeContrastTest()
    {
        main.setSize (1600, 1000);
        auto& project = *main.getProject();
        pattern = add (std::make_unique<Pattern>(), "Riff", 200.0f, 200.0f);
        add (std::make_unique<Generator>(), "Melody", 420.0f, 200.0f);
        add (std::make_unique<Rhythm>(), "Beat", 200.0f, 380.0f);

        // Sources with routes to named targets, one of them bypassed, so pills show both names.
        auto& matrix = project.getModulationMatrix();
        // Registered before the routes, which name their targets by these ids.
        matrix.registerTarget (std::make_shared<ModTarget> ("contrast.cutoff", "Filter Cutoff", 0.0f, 1.0f, 0.5f));
        matrix.registerTarget (std::make_shared<ModTarget> ("contrast.pan", "Pan", 0.0f, 1.0f, 0.5f));
        auto* lfo = matrix.addLFO ("Slow Sweep");
        auto* random = matrix.addRandom ("Drift");
        matrix.addRoute (lfo->id, "contrast.cutoff", 0.5f);
        matrix.setRouteBypassed (matrix.addRoute (random->id, "contrast.pan", -0.3f), true);
        // Opened and refreshed once the sources and routes are in, so the panel has all of them to
        // show.
        main.toggleModPanel();
        main.getModPanel()->refresh();

        auto& scenes = project.getSceneManager();
        // Slot 1 is captured and renamed, slot 0 is captured last and becomes active, and slot 2
        // is left alone, so the slot check meets three different states.
        scenes.captureScene (1, project);
        scenes.renameScene (1, "Drop");
        scenes.captureScene (0, project); // the active one
        // Lets updates queued by the set-up run before a test selects or toggles anything.
        deliverPostedMessages();
    }

    // The theme outlives the window, so it is put back for later tests. The destructor body runs
    // before the members go, so main still exists at this point.
    ~ThemeContrastTest() override { ZarpoLookAndFeel::resetThemeForTesting(); }

    // Name and position are set before ownership moves to the project. The returned pointer is
    // borrowed, and the canvas gets the same one.
    CompositionNode* add (std::unique_ptr<CompositionNode> node, const char* name, float x, float y)
    {
        node->name = name;
        node->posX = x;
        node->posY = y;
        auto* raw = main.getProject()->addNode (std::move (node));
        main.getCanvas()->addNode (raw);
        return raw;
    }

    /** Reads every text of the window in each theme, switched to while everything is on screen. */
    void checkEveryTheme (const juce::String& page)
    {
        const std::pair<const char*, ThemeId> themes[] { { "light", ThemeId::Light }, { "high-contrast", ThemeId::HighContrast },
                                                         { "midnight", ThemeId::Midnight }, { "dark", ThemeId::Dark } };
        // The window is never rebuilt between themes, so a colour kept from the previous theme,
        // such as a high-contrast one under midnight, shows up as poor contrast.
        for (const auto& [name, id] : themes)
        {
            SCOPED_TRACE (juce::String (name) + ", " + page);
            main.applyTheme ((int) id);
            // Changes posted by the switch have to arrive before either picture is taken.
            deliverPostedMessages();
            saveShot (snapshotOf (main), "ThemeContrast", page + "-" + name);
            // Measuring uses this enlarged picture, while the saved shot keeps normal size. Text
            // areas are in window coordinates and must be scaled alike: x 100 and width 60 become
            // 200 and 120.
            const auto shot = magnifiedSnapshotOf (main, magnification);
            int read = 0;
            for (const auto& shown : shownTexts (main))
            {
                const auto reading = readText (shot, shown.area * magnification);
                if (reading.inkPixels == 0)
                    continue; // nothing drawn (an empty field, text scrolled away)
                ++read;
                EXPECT_GE (reading.ratio, readableRatio)
                    << typeid (*shown.component).name() << " \"" << shown.text << "\" at " << shown.area.toString() << ": "
                    << reading.text.toDisplayString (false) << " on " << reading.background.toDisplayString (false);
            }
            // Guards against an empty pass: if no texts were found, the loop above would check
            // nothing and still succeed.
            EXPECT_GT (read, 20) << "the window's texts were found";

            // The scene slots paint their own text.
            for (int slot : { 0, 1, 2 })
            {
                auto& button = main.getScenePanel()->getSlotButton (slot);
                // Converts the slot's bounds to window coordinates, after trimming 3 px from each
                // side to keep the button's edge out of the reading.
                const auto area = main.getLocalArea (&button, button.getLocalBounds().reduced (3));
                const auto reading = readText (shot, area * magnification);
                EXPECT_GE (reading.ratio, readableRatio) << "scene slot " << slot << " \"" << button.getDisplayText() << "\": "
                                                         << reading.text.toDisplayString (false) << " on "
                                                         << reading.background.toDisplayString (false);
            }
        }
    }

    // Order matters: main is built last and destroyed first, so the home and look and feel are
    // there for its whole life.
    TempHome home;
    ScopedLookAndFeel lookAndFeel;
    MainComponent main;
    // Borrowed from the project; kept so that the editor test can select this node.
    CompositionNode* pattern = nullptr;
};
} // namespace

TEST_F (ThemeContrastTest, TheDockedEditorAndTheModulationPanel)
{
    main.getCanvas()->selectNode (main.getCanvas()->findNodeComponentForNode (pattern));
    // Without an open editor the themes would be checked on a page that lacks it.
    ASSERT_NE (main.getCurrentEditor(), nullptr);
    checkEveryTheme ("editor");
}

TEST_F (ThemeContrastTest, TheMixerPageWithItsToolbarButtonOn)
{
    main.toggleMixerPanel();
    // The toggled-on colours are part of what is measured, so the button has to follow the panel
    // even though it was not clicked.
    ASSERT_TRUE (main.mixerButton.getToggleState());
    checkEveryTheme ("mixer");
}

TEST_F (ThemeContrastTest, ThePresetBrowserWithItsToolbarButtonOn)
{
    main.togglePresetBrowser();
    ASSERT_TRUE (main.presetsButton.getToggleState());
    checkEveryTheme ("presets");
}
} // namespace zarpo
