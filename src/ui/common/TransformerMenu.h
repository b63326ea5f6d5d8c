#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zarpo
{
/** The note transformers as the menus offer them, in four submenus (Chance, Filter/Scale, Pitch,
    Rhythm) under the same ids in the menu bar's Modules menu and the canvas's add-node menu. [msg] */
struct TransformerMenu
{
    static void addSubMenusTo (juce::PopupMenu& menu);
};
} // namespace zarpo
