#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <span>

namespace zarpo
{
/** The built-in instruments and effects as the menus offer them: the menu bar's Instruments and
    Effects menus and the canvas's add-node menu list the same entries, each under ids of its own
    range (an entry's id is the range's first id plus the entry's offset). [msg] */
struct BuiltInPluginMenu
{
    struct Entry
    {
        int offset;             // from the first id of the menu's range
        const char* text;       // as the menu shows it
        const char* typeWord;   // the plug-in kind to load
        const char* baseName;   // the new node's name before its number
    };

    /** In the order the menus list them. */
    static constexpr std::array<Entry, 5> instruments { {
        { 3, "Melisk (Vocal Synth)", "melisk", "Melisk" },
        { 0, "Pravino (4-Osc Synth)", "pravino", "Pravino" },
        { 4, "Tullox (Drum Synth)", "tullox", "Tullox" },
        { 1, "Kavrik (Drum Sampler)", "kavrik", "Kavrik" },
        { 2, "Zelzel (Wavetable Synth)", "zelzel", "Zelzel" },
    } };

    static constexpr std::array<Entry, 7> effects { {
        { 0, "Chorus", "chorus", "Chorus" },
        { 1, "Compressor", "compressor", "Compressor" },
        { 2, "Delay", "delay", "Delay" },
        { 3, "EQ (4-Band)", "eq", "EQ" },
        { 4, "Multimode Filter", "filter", "Multimode Filter" },
        { 5, "Phaser", "phaser", "Phaser" },
        { 6, "Reverb", "reverb", "Reverb" },
    } };

    /** Adds every entry to the menu, in the list's order, under firstId + its offset. */
    static void addTo (juce::PopupMenu& menu, std::span<const Entry> entries, int firstId);
    /** The entry the id chose in a menu whose range starts at firstId; null when none. */
    static const Entry* find (std::span<const Entry> entries, int firstId, int id) noexcept;
};
} // namespace zarpo
