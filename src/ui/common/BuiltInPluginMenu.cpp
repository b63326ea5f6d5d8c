/*
 * Menu ids come from an entry's own offset, not its place in the list, so reordering a list leaves
 * its ids unchanged.
 */
#include "ui/common/BuiltInPluginMenu.h"

namespace zarpo
{
void BuiltInPluginMenu::addTo (juce::PopupMenu& menu, std::span<const Entry> entries, int firstId)
{
    for (const auto& entry : entries)
        menu.addItem (firstId + entry.offset, entry.text);
}

const BuiltInPluginMenu::Entry* BuiltInPluginMenu::find (std::span<const Entry> entries, int firstId, int id) noexcept
{
    for (const auto& entry : entries)
        if (firstId + entry.offset == id)
            return &entry;
    return nullptr;
}
} // namespace zarpo
