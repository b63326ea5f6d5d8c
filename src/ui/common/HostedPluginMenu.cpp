#include "ui/common/HostedPluginMenu.h"

#include <algorithm>
#include <map>

namespace zarpo
{
HostedPluginMenu::HostedPluginMenu (const juce::Array<juce::PluginDescription>& types, Kind kind, int firstId)
{
    int nextId = firstId;
    entries.reserve ((size_t) types.size());
    for (const auto& type : types)
    {
        juce::String text;
        bool midiEffect = false;
        if (kind == Kind::instruments)
        {
            midiEffect = isMidiEffect (type);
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

        const int id = nextId++;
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
