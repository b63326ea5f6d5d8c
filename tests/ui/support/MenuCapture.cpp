#include "ui/support/MenuCapture.h"

namespace zarpo::testing
{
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
    auto answer = std::move (menus.back().answer);
    menus.back().answer = nullptr;
    answer (id);
}
} // namespace zarpo::testing
