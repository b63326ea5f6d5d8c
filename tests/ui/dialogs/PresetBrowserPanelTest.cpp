#include "ui/dialogs/PresetBrowserPanel.h"

#include "composition/Generator.h"
#include "composition/Pattern.h"
#include "core/PresetManager.h"
#include "support/TempHome.h"
#include "ui/support/ScopedLookAndFeel.h"

#include <gtest/gtest.h>

namespace zarpo
{
namespace
{
juce::StringArray namesOf (const PresetBrowserPanel& browser)
{
    juce::StringArray names;
    for (const auto& preset : browser.getShownPresets())
        names.add (preset.name);
    names.sort (true);
    return names;
}
} // namespace

TEST (PresetBrowserPanel, FiltersByCategoryAndSearchText)
{
    testing::TempHome home;
    testing::ScopedLookAndFeel lookAndFeel;
    PresetManager presets (home.getFolder().getChildFile ("Presets"));
    Pattern pattern;
    Generator generator;
    ASSERT_TRUE (presets.savePreset (&pattern, "Bass Line", "dark", {}));
    ASSERT_TRUE (presets.savePreset (&pattern, "Arp Line", {}, {}));
    ASSERT_TRUE (presets.savePreset (&generator, "Lead Walk", {}, {}));

    PresetBrowserPanel browser (&presets);
    EXPECT_EQ (namesOf (browser), juce::StringArray ({ "Arp Line", "Bass Line", "Lead Walk" }));

    browser.filterToCategory (PresetManager::getCategoryForNode (&generator));
    EXPECT_EQ (namesOf (browser), juce::StringArray ({ "Lead Walk" }));

    browser.filterToCategory (PresetManager::getCategoryForNode (&pattern));
    browser.getSearchBox().setText ("bass", juce::dontSendNotification);
    browser.refreshPresetList();
    EXPECT_EQ (namesOf (browser), juce::StringArray ({ "Bass Line" }));

    browser.clearFilter();
    EXPECT_TRUE (browser.getCategoryFilter().isEmpty());
    EXPECT_TRUE (browser.getSearchBox().isEmpty());
    EXPECT_EQ (namesOf (browser), juce::StringArray ({ "Arp Line", "Bass Line", "Lead Walk" }));
    EXPECT_EQ (browser.preferredHeight, -1);
}
} // namespace zarpo
