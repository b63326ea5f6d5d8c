#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <limits>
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

    /** How entries are numbered: the first `room` from firstId up, then at most overflowRoom
        more from overflowFirstId up; entries beyond both are left out. */
    struct Numbering
    {
        int firstId = 100;
        int room = std::numeric_limits<int>::max();
        int overflowFirstId = 0;
        int overflowRoom = 0;
    };

    /** Which non-instruments without audio channels count as MIDI effects. */
    enum class MidiEffects
    {
        midiCategory,   // only those with "MIDI" in the category
        allSilent       // every one of them
    };

    /** Walks the descriptions once in their stored order, giving ids from firstId up. */
    HostedPluginMenu (const juce::Array<juce::PluginDescription>& types, Kind kind, int firstId = 100);
    HostedPluginMenu (const juce::Array<juce::PluginDescription>& types, Kind kind, Numbering numbering, MidiEffects midiEffects);

    /** No instrument flag, no audio channels and "MIDI" in the category (any case). [any] */
    static bool isMidiEffect (const juce::PluginDescription& description);

    /** The index into names of an id this menu gave; -1 for every other id. */
    int indexOf (int id) const noexcept;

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
    Numbering numbering;
};
} // namespace zarpo
