/*
 * Checks that a plug-in menu hands out item ids from two separate ranges and that an id resolves
 * back to the index of its entry. One list of descriptions builds two menus, one that takes silent
 * plug-ins in as MIDI effects and one that judges them by category. The ids found in a real popup
 * are then compared with those the menu promised.
 */
#include "ui/common/HostedPluginMenu.h"

#include "ui/support/MenuCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace
{
// Goes down into sub-menus too, and skips id 0, which JUCE's popup menu reserves for "nothing
// chosen".
void collectIds (const std::vector<zarpo::testing::CapturedItem>& items, std::vector<int>& ids)
{
    for (const auto& item : items)
    {
        if (item.id != 0)
            ids.push_back (item.id);
        collectIds (item.subMenu, ids);
    }
}
} // namespace

TEST (HostedPluginMenuTest, EntriesPastTheFirstRangeTakeTheirOwnRangeAndResolveBack)
{
    juce::Array<juce::PluginDescription> types;
    for (int i = 0; i < 6; ++i)
    {
        juce::PluginDescription d;
        d.name = "P" + juce::String (i);
        d.pluginFormatName = "VST3";
        d.isInstrument = i != 3;
        d.numInputChannels = d.numOutputChannels = i == 3 ? 0 : 2;
        types.add (d);
    }
    // P0 and P1 get 10 and 11, then P2 to P4 get 500 to 502. P3, the silent one, is second in that
    // range, hence 501.
    const zarpo::HostedPluginMenu menu (types, zarpo::HostedPluginMenu::Kind::instruments, { 10, 2, 500, 3 },
                                        zarpo::HostedPluginMenu::MidiEffects::allSilent);
    // Five entries fit (two from 10, three from 500); the sixth would run past both ranges.
    EXPECT_EQ (menu.names, (juce::StringArray { "P0", "P1", "P2", "P3", "P4" }));
    EXPECT_EQ (menu.midiEffectIds, (std::set<int> { 501 }));

    struct Case
    {
        int id;
        int index;
    };
    for (const auto& c : { Case { 10, 0 }, Case { 11, 1 }, Case { 12, -1 }, Case { 500, 2 }, Case { 502, 4 }, Case { 503, -1 },
                           Case { 9, -1 }, Case { 0, -1 } })
    {
        SCOPED_TRACE (c.id);
        EXPECT_EQ (menu.indexOf (c.id), c.index);
    }

    juce::PopupMenu popup;
    menu.addTo (popup);
    std::vector<int> ids;
    collectIds (zarpo::testing::MenuCapture::itemsOf (popup), ids);
    // Sorting leaves the popup's own order out of the comparison, but a repeated id would still
    // fail it.
    std::sort (ids.begin(), ids.end());
    EXPECT_EQ (ids, (std::vector<int> { 10, 11, 500, 501, 502 }));

    // The toolbar's rule: a silent plug-in is a MIDI effect only with "MIDI" in its category.
    const zarpo::HostedPluginMenu toolbar (types, zarpo::HostedPluginMenu::Kind::instruments, 100);
    // P3 drops out and P5 moves up to index 4, so its id is 100 + 4.
    EXPECT_EQ (toolbar.names.size(), 5);
    EXPECT_FALSE (toolbar.names.contains ("P3"));
    EXPECT_EQ (toolbar.indexOf (104), 4);
}
