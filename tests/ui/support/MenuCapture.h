#pragma once

#include "ui/common/PopupMenuLauncher.h"

#include <vector>

namespace zarpo::testing
{
/** One item of a captured menu. */
struct CapturedItem
{
    juce::String text;
    juce::String shortcut;
    int id = 0;
    bool enabled = true, ticked = false, separator = false;
    std::vector<CapturedItem> subMenu;
};

/** Catches every menu the program shows while it lives, keeps its items and target, and answers it. */
class MenuCapture
{
public:
    struct Menu
    {
        std::vector<CapturedItem> items;
        juce::Component* target = nullptr;
        PopupMenuLauncher::ResultCallback answer;
    };

    MenuCapture();
    ~MenuCapture();

    /** The items of a menu that is built but not shown, such as a menu bar's. */
    static std::vector<CapturedItem> itemsOf (const juce::PopupMenu& menu);
    /** The id of the first item (not a submenu) with the text, searched through the submenus; 0 for none. */
    static int idOf (const std::vector<CapturedItem>& items, const juce::String& text);

    /** Draws the items as the look and feel draws an open menu, its top-left corner at the point;
        the highlighted id is drawn as under the mouse. Returns the area drawn. */
    static juce::Rectangle<int> paintMenu (juce::Graphics& g, const std::vector<CapturedItem>& items, juce::Point<int> topLeft,
                                           juce::LookAndFeel& lookAndFeel, int highlightedId = 0);

    int count() const noexcept { return (int) menus.size(); }
    const Menu& last() const { return menus.back(); }
    /** The texts of the last menu's items (separators left out). */
    juce::StringArray lastTexts() const;

    /** Answers the last menu with an item's id (0 dismisses it). Each menu is answered once. */
    void choose (int id);
    void dismiss() { choose (0); }

private:
    std::vector<Menu> menus;
};
} // namespace zarpo::testing
