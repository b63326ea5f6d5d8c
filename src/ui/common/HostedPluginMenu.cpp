/*
 * Turns a list of plug-in descriptions into menu entries with fixed ids, and turns a chosen id
 * back into a plug-in. The constructor filters the list and numbers what remains, filling names
 * and entries side by side. indexOf reverses that numbering by arithmetic alone, so it depends on
 * names keeping the order and size the constructor gave it. addTo sorts only pointers to the
 * entries, which leaves ids and names untouched.
 */
#include "ui/common/HostedPluginMenu.h"

#include <algorithm>
#include <map>

namespace zarpo
{
HostedPluginMenu::HostedPluginMenu (const juce::Array<juce::PluginDescription>& types, Kind kind, int firstId)
    : HostedPluginMenu (types, kind, Numbering { firstId }, MidiEffects::midiCategory)
{
}

HostedPluginMenu::HostedPluginMenu (const juce::Array<juce::PluginDescription>& types, Kind kind, Numbering numberingToUse,
                                    MidiEffects midiEffects)
    : numbering (numberingToUse)
{
    entries.reserve ((size_t) types.size());
    for (const auto& type : types)
    {
        juce::String text;
        bool midiEffect = false;
        if (kind == Kind::instruments)
        {
            // The looser test ignores the category, so a plug-in without channels counts even when
            // its category is empty.
            midiEffect = midiEffects == MidiEffects::midiCategory
                             ? isMidiEffect (type)
                             : ! type.isInstrument && type.numInputChannels == 0 && type.numOutputChannels == 0;
            if (type.isInstrument)
                text = type.name;
            else if (midiEffect)
                text = type.name + " (MIDI Effect)";
            else
                continue;
        }
        else
        {
            if (type.isInstrument)
                continue;
            text = type.name;
        }

        // Past both ranges an entry would take an id that belongs to something else.
        const int index = names.size();
        // The index counts accepted entries, not descriptions, so skipped plug-ins leave no gaps
        // in the ids. With firstId 100, room 50 and overflowFirstId 900, index 49 gets id 149 and
        // index 54 gets 904.
        int id = 0;
        if (index < numbering.room)
            id = numbering.firstId + index;
        else if (index - numbering.room < numbering.overflowRoom)
            id = numbering.overflowFirstId + (index - numbering.room);
        else
            break;
        // Added only once an id is certain, so names never holds a plug-in that the menu lacks.
        names.add (type.name);
        if (midiEffect)
            midiEffectIds.insert (id);
        entries.push_back ({ type.pluginFormatName, type.manufacturerName.isEmpty() ? juce::String ("Unknown") : type.manufacturerName,
                             text, id });
    }
}

bool HostedPluginMenu::isMidiEffect (const juce::PluginDescription& description)
{
    return ! description.isInstrument && description.numInputChannels == 0 && description.numOutputChannels == 0
           && description.category.containsIgnoreCase ("MIDI");
}

int HostedPluginMenu::indexOf (int id) const noexcept
{
    const int count = names.size();
    // How many entries the first range really holds; ids above that belong to no entry even when
    // the range has room left.
    const int inFirst = std::min (count, numbering.room);
    if (id >= numbering.firstId && id - numbering.firstId < inFirst)
        return id - numbering.firstId;
    // With the numbers above and 60 entries, id 904 gives 50 + 4 = 54, while 910 is past the last
    // entry and gives -1.
    if (id >= numbering.overflowFirstId && id - numbering.overflowFirstId < count - inFirst)
        return inFirst + (id - numbering.overflowFirstId);
    return -1;
}

void HostedPluginMenu::addTo (juce::PopupMenu& menu) const
{
    // Formats and makers in plain string order; the ids were given before any sorting.
    std::map<juce::String, std::map<juce::String, std::vector<const Entry*>>> tree;
    for (const auto& entry : entries)
        tree[entry.format][entry.manufacturer].push_back (&entry);

    for (auto& [format, makers] : tree)
    {
        juce::PopupMenu formatMenu;
        for (auto& [maker, list] : makers)
        {
            // A stable sort keeps plug-ins whose texts differ only in case, or not at all, in
            // their stored order.
            std::stable_sort (list.begin(), list.end(),
                              [] (const Entry* a, const Entry* b) { return a->text.compareIgnoreCase (b->text) < 0; });
            juce::PopupMenu makerMenu;
            for (const auto* entry : list)
                makerMenu.addItem (entry->id, entry->text);
            formatMenu.addSubMenu (maker, makerMenu);
        }
        menu.addSubMenu (format, formatMenu);
    }
}
} // namespace zarpo
