#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <set>

namespace zarpo
{
/** The hosted plug-ins one menu offers, numbered in list order and filed by format and maker. [msg] */
class HostedPluginMenu
{
public:
    enum class Kind
    {
        instruments,   // instruments and MIDI effects, the latter marked " (MIDI Effect)"
        effects        // everything that is not an instrument, under its plain name
    };

    /** Walks the descriptions once in their stored order, giving ids from firstId up. */
    HostedPluginMenu (const juce::Array<juce::PluginDescription>& types, Kind kind, int firstId = 100);

    /** No instrument flag, no audio channels and "MIDI" in the category (any case). [any] */
    static bool isMidiEffect (const juce::PluginDescription& description);

    bool isEmpty() const noexcept { return entries.empty(); }
    /** One submenu per format, one per maker ("Unknown" when empty) below it, entries sorted by
        text ignoring case. */
    void addTo (juce::PopupMenu& menu) const;

    /** Entry i is the plain plug-in name of id firstId + i. */
    juce::StringArray names;
    /** The ids that stand for MIDI effects. */
    std::set<int> midiEffectIds;

private:
    struct Entry
    {
        juce::String format, manufacturer, text;
        int id = 0;
    };
    std::vector<Entry> entries;
};
} // namespace zarpo
