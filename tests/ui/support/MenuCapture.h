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
