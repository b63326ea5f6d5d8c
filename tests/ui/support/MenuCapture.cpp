/*
 * Turns JUCE popup menus into plain item lists that tests can search, draw and answer. The
 * interceptor set by the constructor copies each shown menu through itemsOf() and stores it with
 * its target and callback; choose() then hands an id to the newest callback. idOf() and
 * paintMenu() need only the copied lists, so they also serve menus that were never shown.
 */
#include "ui/support/MenuCapture.h"

namespace zarpo::testing
{
int MenuCapture::idOf (const std::vector<CapturedItem>& items, const juce::String& text)
{
    for (const auto& item : items)
    {
        // An item that opens a submenu is not matched itself, but its submenu is searched before
        // the next item.
        if (item.text == text && item.subMenu.empty())
            return item.id;
        if (const int inner = idOf (item.subMenu, text); inner != 0)
            return inner;
    }
    return 0;
}

std::vector<CapturedItem> MenuCapture::itemsOf (const juce::PopupMenu& menu)
{
    std::vector<CapturedItem> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        CapturedItem captured;
        captured.text = item.text;
        captured.shortcut = item.shortcutKeyDescription;
        captured.id = item.itemID;
        captured.enabled = item.isEnabled;
        captured.ticked = item.isTicked;
        captured.separator = item.isSeparator;
        if (item.subMenu != nullptr)
            captured.subMenu = itemsOf (*item.subMenu);
        items.push_back (std::move (captured));
    }
    return items;
}

juce::Rectangle<int> MenuCapture::paintMenu (juce::Graphics& g, const std::vector<CapturedItem>& items, juce::Point<int> topLeft,
                                             juce::LookAndFeel& lookAndFeel, int highlightedId)
{
    constexpr int standardHeight = 24;
    constexpr int border = 4;
    std::vector<int> heights;
    int width = 160, height = 0;
    for (const auto& item : items)
    {
        int itemWidth = 0, itemHeight = 0;
        lookAndFeel.getIdealPopupMenuItemSize (item.text, item.separator, standardHeight, itemWidth, itemHeight);
        // The ideal size is asked for the item text alone, so the shortcut's width and a gap are
        // added here.
        if (item.shortcut.isNotEmpty())
            itemWidth += lookAndFeel.getPopupMenuFont().getStringWidth (item.shortcut) + 24;
        width = juce::jmax (width, itemWidth + 24);
        heights.push_back (itemHeight);
        height += itemHeight;
    }
    // Two rows of height 24 give 24 + 24 + 2 * 4 = 56.
    const juce::Rectangle<int> area (topLeft.x, topLeft.y, width, height + 2 * border);
    juce::Graphics::ScopedSaveState state (g);
    // Clipped before the origin moves, because the area is in the caller's coordinates; the rows
    // below count from the area's own corner.
    g.reduceClipRegion (area);
    g.setOrigin (area.getPosition());
    lookAndFeel.drawPopupMenuBackground (g, area.getWidth(), area.getHeight());
    int y = border;
    for (size_t i = 0; i < items.size(); ++i)
    {
        const auto& item = items[i];
        const juce::Rectangle<int> row (0, y, width, heights[i]);
        const bool isSubMenu = ! item.separator && item.id == 0;
        lookAndFeel.drawPopupMenuItem (g, row, item.separator, item.enabled, item.id != 0 && item.id == highlightedId, item.ticked,
                                       isSubMenu, item.text, item.shortcut, nullptr, nullptr);
        y += heights[i];
    }
    return area;
}

MenuCapture::MenuCapture()
{
    PopupMenuLauncher::setInterceptor ([this] (const juce::PopupMenu& menu, const juce::PopupMenu::Options& options,
                                               PopupMenuLauncher::ResultCallback answer)
    {
        menus.push_back ({ itemsOf (menu), options.getTargetComponent(), std::move (answer) });
    });
}

MenuCapture::~MenuCapture() { PopupMenuLauncher::setInterceptor ({}); }

juce::StringArray MenuCapture::lastTexts() const
{
    juce::StringArray texts;
    for (const auto& item : last().items)
        if (! item.separator)
            texts.add (item.text);
    return texts;
}

void MenuCapture::choose (int id)
{
    if (menus.empty() || ! menus.back().answer)
        return;
    // Moved out and cleared before the call, because the answer may show another menu, which grows
    // the list and changes its last entry.
    auto answer = std::move (menus.back().answer);
    menus.back().answer = nullptr;
    answer (id);
}
} // namespace zarpo::testing
