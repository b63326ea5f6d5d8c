#pragma once

#include <vector>

#include <juce_data_structures/juce_data_structures.h>

#include "core/PresetInfo.h"

namespace zarpo
{
class CompositionNode;

/** The library of node presets: one ".zpp" file per preset in a folder per category under one
    root, catalogued, searched, saved, applied, imported, exported and deleted. Never overwrites
    an existing preset. [msg] */
class PresetManager
{
public:
    /** Told synchronously after the catalogue or a favourite changed. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void presetsChanged() = 0;
    };

    /** Creates the root folder (a failure is ignored); does not scan. */
    explicit PresetManager (const juce::File& presetsRoot);

    const juce::File& getRoot() const noexcept { return root; }

    /** Replaces the catalogue with every lower-case "*.zpp" preset at any depth, sorted by
        category (case-sensitive), then by name ignoring case. A file that is damaged, no plain
        file or no preset is skipped with a warning naming it. Notifies nobody. */
    void scanPresets();
    /** The file's entry; an empty name when the file is no preset. */
    static PresetInfo parsePresetFile (const juce::File& file);

    const std::vector<PresetInfo>& getPresets() const noexcept { return presets; }
    /** Distinct categories, sorted ignoring case. */
    juce::StringArray getCategories() const;
    /** Distinct tags (compared case-sensitively), sorted ignoring case. */
    juce::StringArray getAllTags() const;
    std::vector<PresetInfo> getFavorites() const;
    /** Entries whose category equals the text ignoring case. */
    std::vector<PresetInfo> getPresetsForCategory (const juce::String& category) const;
    /** Entries whose name, description, category or a tag contains the query, ignoring case; an
        empty query gives the whole catalogue. The query is not trimmed. */
    std::vector<PresetInfo> searchPresets (const juce::String& query) const;

    /** The category a node's presets belong to, which is also what they may be applied to. */
    static juce::String getCategoryForNode (const CompositionNode* node);
    /** A deep copy of a node tree without "id", "name", "displayName", "posX", "posY" and the
        first "Connections" child. */
    static juce::ValueTree stripNodeIdentity (const juce::ValueTree& nodeTree);

    /** Writes a new preset of the node (never over an existing file), rescans and notifies.
        False for a null node, an empty name or a failed write. */
    bool savePreset (const CompositionNode* node, const juce::String& name, const juce::String& tags,
                     const juce::String& description);
    /** The file's "NodeState"; invalid when the file is gone, unreadable or has none. */
    static juce::ValueTree loadPresetState (const PresetInfo& preset);
    /** Gives the node the preset's settings, keeping its identity, group and outgoing connections;
        a built-in plug-in then gets the preset's patch. Does not check the category. */
    void applyPresetToNode (const PresetInfo& preset, CompositionNode* node);

    /** Rewrites only "favorite" in the file and the catalogue entry, then notifies. False, with
        the file, the entry and preset as they were, when the file cannot be read or rewritten. */
    bool setFavorite (PresetInfo& preset, bool favorite);
    /** Factory presets and missing files give false. */
    bool deletePreset (const PresetInfo& preset);
    /** Copies a ".zpp" preset that the guarded reader accepts into the folder of its category
        (outside the root: "Imported"), with a lower-case extension and a free name. */
    bool importPreset (const juce::File& source);
    bool exportPreset (const PresetInfo& preset, const juce::File& destination);

    void addListener (Listener* listener);
    void removeListener (Listener* listener);
    void notifyListeners();

private:
    /** The folder of a category below the root; "Imported" when the text would lead outside. */
    juce::File folderForCategory (const juce::String& category) const;

    juce::File root;
    std::vector<PresetInfo> presets;
    std::vector<Listener*> listeners;
};
} // namespace zarpo
