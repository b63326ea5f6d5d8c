/*
 * Keeps node presets as XML files below one root folder and an in-memory catalogue built from
 * their "Metadata". The disk leads: saving, importing and deleting change a file first, then
 * rescan the whole root and tell the listeners, while a favourite change rewrites one file and
 * patches its entry without a rescan. Queries answer from the catalogue alone, but applying a
 * preset reads its "NodeState" from the file again and merges it with what the node must keep. The
 * catalogue stays empty until the first scan, since construction does not scan.
 */
#include "core/PresetManager.h"

#include <algorithm>

#include "audio/InternalPluginHelpers.h"
#include "composition/CompositionNode.h"
#include "composition/PluginNode.h"
#include "core/AtomicXmlFile.h"
#include "core/Logger.h"
#include "core/StashedPatch.h"
#include "engine/OutsideText.h"

namespace zarpo
{
namespace
{
// Added to the names of saved and imported files and matched with exact case by the scan, so files
// under another extension would drop out of the catalogue.
constexpr const char* presetExtension = ".zpp";

/** The preset file's document through the guarded reader; null, with a warning naming the file,
    when it cannot be read or is damaged. */
std::unique_ptr<juce::XmlElement> readPresetXml (const juce::File& file)
{
    juce::String reason;
    auto xml = engine::outsidetext::parseXmlFile (file, &reason);
    if (xml == nullptr)
        ZARPO_LOG (LogLevel::Warn, "PresetManager: skipped %s: %s", file.getFullPathName().toRawUTF8(),
                   reason.toRawUTF8());
    return xml;
}

/** The text of a preset file that the guarded reader accepts as a preset; empty otherwise. */
juce::String readPresetText (const juce::File& file)
{
    // Parsing here only decides whether the file counts as a preset. What comes back is the
    // original text, not a rewritten document, so import and export keep its formatting and any
    // elements this class does not know.
    juce::MemoryBlock data;
    if (! engine::outsidetext::isPlainFile (file) || ! file.loadFileAsData (data))
        return {};
    const auto xml = engine::outsidetext::parseXml (data);
    if (xml == nullptr || ! xml->hasTagName ("ZarpoPreset"))
        return {};
    return engine::outsidetext::stringFromUtf8 (data.getData(), data.getSize()).value_or (juce::String());
}

/** Through the checked writer: a failure leaves an existing target as it was. */
bool writeXmlAtomically (const juce::XmlElement& xml, const juce::File& target)
{
    // createDirectory also succeeds for a folder that already exists. When it fails, the write is
    // not attempted.
    return target.getParentDirectory().createDirectory() && AtomicXmlFile::write (xml, target);
}

/** The first free "<stem>.zpp", "<stem> 2.zpp", "<stem> 3.zpp"... in the folder. */
juce::File firstFreeFile (const juce::File& folder, const juce::String& stem)
{
    // With "Bass.zpp" and "Bass 2.zpp" present, n reaches 3 and the result is "Bass 3.zpp".
    // exists() is also true for a folder, so a folder of that name is passed over too. Nothing is
    // created here; the name is free only at the moment of the check.
    auto candidate = folder.getChildFile (stem + presetExtension);
    for (int n = 2; candidate.exists(); ++n)
        candidate = folder.getChildFile (stem + " " + juce::String (n) + presetExtension);
    return candidate;
}

// Text such as " warm, ,pad " gives "warm" and "pad". No quote characters are passed, so a comma
// inside quotes still separates tags.
juce::StringArray splitTags (const juce::String& text)
{
    juce::StringArray tags;
    tags.addTokens (text, ",", {});
    tags.trim();
    tags.removeEmptyStrings();
    return tags;
}

// Only the field is lowered here, so the caller must pass a query already in lower case; "Pad"
// would match nothing.
bool containsLower (const juce::String& field, const juce::String& lowerQuery)
{
    return field.toLowerCase().contains (lowerQuery);
}

/** A category text leads outside the root when it is absolute or holds a ".." level. */
bool leavesRoot (const juce::String& category)
{
    // Both slashes are tested by hand because isAbsolutePath follows the rules of the running
    // platform, while a preset may come from another one. An absolute path given to getChildFile
    // would replace the root instead of extending it.
    if (category.startsWithChar ('/') || category.startsWithChar ('\\') || juce::File::isAbsolutePath (category))
        return true;
    juce::StringArray levels;
    levels.addTokens (category, "/\\", {});
    // Whole levels are compared: "a/../b" is refused, but "a..b" is an ordinary folder name.
    return levels.contains ("..");
}

// Texts that differ only in letter case compare as equal and keep the order in which they were
// collected.
void sortIgnoringCase (juce::StringArray& texts)
{
    std::stable_sort (texts.begin(), texts.end(),
                      [] (const juce::String& a, const juce::String& b) { return a.compareIgnoreCase (b) < 0; });
}
} // namespace

PresetManager::PresetManager (const juce::File& presetsRoot) : root (presetsRoot)
{
    (void) root.createDirectory();
}

juce::File PresetManager::folderForCategory (const juce::String& category) const
{
    if (category.isEmpty())
        return root;
    // The text is checked first, then the resulting path. The second check also catches a text
    // that resolves to the root itself, because a folder is not its own child. A slash inside a
    // category is allowed and gives nested folders.
    const auto folder = leavesRoot (category) ? root.getChildFile ("Imported") : root.getChildFile (category);
    return folder.isAChildOf (root) ? folder : root.getChildFile ("Imported");
}

//==============================================================================
// Catalogue

PresetInfo PresetManager::parsePresetFile (const juce::File& file)
{
    PresetInfo info;
    // Set before anything can fail, so even a rejected result tells which file it belongs to.
    // Callers recognise rejection by the empty name.
    info.file = file;
    const auto xml = readPresetXml (file);
    if (xml == nullptr)
        return info;
    // A wrong root tag and a missing "Metadata" child both end in the null case below. An
    // unreadable file has already been logged by readPresetXml, so it returned above without a
    // second warning.
    const auto* meta = xml->hasTagName ("ZarpoPreset") ? xml->getChildByName ("Metadata") : nullptr;
    if (meta == nullptr)
    {
        ZARPO_LOG (LogLevel::Warn, "PresetManager: skipped %s: not a preset", file.getFullPathName().toRawUTF8());
        return info;
    }

    const auto tree = juce::ValueTree::fromXml (*meta);
    info.name = tree["name"].toString();
    info.category = tree["category"].toString();
    info.author = tree["author"].toString();
    info.description = tree["description"].toString();
    info.tags = splitTags (tree["tags"].toString());
    // Attributes read from XML arrive as text, and the conversion to bool turns "1" into true and
    // "0" into false. The defaults apply only when the attribute is absent.
    info.favorite = tree.getProperty ("favorite", false);
    info.isFactory = tree.getProperty ("isFactory", false);
    info.nodeType = tree.getProperty ("nodeType", 0);
    info.internalType = tree["internalType"].toString();
    info.transformerType = tree["transformerType"].toString();
    info.pluginIdentifier = tree["pluginIdentifier"].toString();
    return info;
}

void PresetManager::scanPresets()
{
    // Collected apart and moved in at the end, so the old catalogue stays complete during the
    // scan. After the move, references and iterators into the old entries are no longer valid.
    std::vector<PresetInfo> found;
    // Links are followed, but no folder is entered twice, so a link cycle cannot trap the scan.
    for (const auto& file : root.findChildFiles (juce::File::findFiles, true, "*.zpp", juce::File::FollowSymlinks::noCycles))
    {
        if (! file.getFileName().endsWith (presetExtension))
            continue;   // the wildcard ignores letter case; the catalogue does not
        auto info = parsePresetFile (file);
        // A valid preset file whose "Metadata" has no name is left out here as well, because an
        // empty name is the only sign of failure.
        if (info.name.isNotEmpty())
            found.push_back (std::move (info));
    }

    std::stable_sort (found.begin(), found.end(), [] (const PresetInfo& a, const PresetInfo& b)
    {
        // The comparison is case-sensitive, so "Mixer" and "Plugin" come before "effect". Entries
        // of the same category always end up next to each other.
        if (const auto c = a.category.compare (b.category); c != 0)
            return c < 0;
        return a.name.compareIgnoreCase (b.name) < 0;
    });
    presets = std::move (found);
    ZARPO_LOG (LogLevel::Info, "PresetManager: scanned %d presets", (int) presets.size());
}

// Categories are told apart by exact case, so "Effect" and "effect" are listed separately,
// although getPresetsForCategory returns the entries of both for either text.
juce::StringArray PresetManager::getCategories() const
{
    juce::StringArray categories;
    for (const auto& p : presets)
        categories.addIfNotAlreadyThere (p.category);
    sortIgnoringCase (categories);
    return categories;
}

juce::StringArray PresetManager::getAllTags() const
{
    juce::StringArray tags;
    for (const auto& p : presets)
        for (const auto& t : p.tags)
            tags.addIfNotAlreadyThere (t);
    sortIgnoringCase (tags);
    return tags;
}

// The entries are copies: changing one does not alter the catalogue. setFavorite finds the
// catalogue entry by its file for this reason.
std::vector<PresetInfo> PresetManager::getFavorites() const
{
    std::vector<PresetInfo> result;
    std::copy_if (presets.begin(), presets.end(), std::back_inserter (result), [] (const PresetInfo& p) { return p.favorite; });
    return result;
}

std::vector<PresetInfo> PresetManager::getPresetsForCategory (const juce::String& category) const
{
    std::vector<PresetInfo> result;
    std::copy_if (presets.begin(), presets.end(), std::back_inserter (result),
                  [&] (const PresetInfo& p) { return p.category.equalsIgnoreCase (category); });
    return result;
}

std::vector<PresetInfo> PresetManager::searchPresets (const juce::String& query) const
{
    if (query.isEmpty())
        return presets;
    // Lowered once for all the comparisons below. The author is not searched, and hits keep the
    // catalogue order.
    const auto lower = query.toLowerCase();
    std::vector<PresetInfo> result;
    for (const auto& p : presets)
    {
        const bool matches = containsLower (p.name, lower) || containsLower (p.description, lower)
                             || containsLower (p.category, lower)
                             || std::any_of (p.tags.begin(), p.tags.end(), [&] (const juce::String& t) { return containsLower (t, lower); });
        if (matches)
            result.push_back (p);
    }
    return result;
}

//==============================================================================
// Nodes

juce::String PresetManager::getCategoryForNode (const CompositionNode* node)
{
    if (node == nullptr)
        return "Unknown";
    // The node's type may hold a number outside the enumeration. Going through unsigned turns a
    // negative value into a very large one, so the single upper-bound check rejects both sides.
    const auto kind = (unsigned int) node->getType();
    if (kind > (unsigned int) CompositionNode::lastTypeNumber)
        return "Unknown";

    // These texts are written into the preset's "Metadata" and also name its folder. Changing one
    // would separate new presets from those already saved.
    switch (node->getType())
    {
        case CompositionNode::Type::Pattern:        return "Pattern";
        case CompositionNode::Type::Generator:      return "Generator";
        case CompositionNode::Type::Playhead:       return "Playhead";
        case CompositionNode::Type::Transformer:
        {
            // The slash makes a subfolder: a word "abc" gives the category "Transformer/abc",
            // stored two levels below the root.
            const auto word = node->getState()["transformerType"].toString();
            return word.isEmpty() ? juce::String ("Transformer") : "Transformer/" + word;
        }
        case CompositionNode::Type::Plugin:
        {
            const auto* plugin = dynamic_cast<const PluginNode*> (node);
            if (plugin == nullptr)
                return "Plugin";
            // The built-in types are tested before isEffect, so each keeps its own category even
            // when the node is also marked as an effect.
            if (plugin->internalType == "pravino")
                return "Pravino";
            if (plugin->internalType == "kavrik")
                return "Kavrik";
            if (plugin->internalType == "tullox")
                return "Tullox";
            return plugin->isEffect ? "Effect" : "Plugin";
        }
        case CompositionNode::Type::Mixer:          return "Mixer";
        case CompositionNode::Type::Rhythm:         return "Rhythm";
        case CompositionNode::Type::Waveform:       return "Waveform";
        case CompositionNode::Type::Slicer:         return "Slicer";
        case CompositionNode::Type::Sequencer:      return "Sequencer";
        case CompositionNode::Type::MidiOutput:     return "MidiOutput";
        case CompositionNode::Type::MidiInput:      return "MidiInput";
        case CompositionNode::Type::Group:          return "Group";
        case CompositionNode::Type::GroupInput:     return "GroupInput";
        case CompositionNode::Type::GroupOutput:    return "GroupOutput";
        case CompositionNode::Type::LiveCode:       return "LiveCode";
        case CompositionNode::Type::Granular:       return "Granular";
        case CompositionNode::Type::OscInput:       return "OscInput";
        case CompositionNode::Type::OscOutput:      return "OscOutput";
        case CompositionNode::Type::AudioInput:     return "AudioInput";
        case CompositionNode::Type::LinkAudioInput: return "LinkAudioInput";
    }
    return "Unknown";
}

juce::ValueTree PresetManager::stripNodeIdentity (const juce::ValueTree& nodeTree)
{
    // A ValueTree is a handle to shared data, so removing properties from nodeTree directly would
    // change the caller's tree in spite of the const.
    auto copy = nodeTree.createCopy();
    for (const char* key : { "id", "name", "displayName", "posX", "posY" })
        copy.removeProperty (key, nullptr);
    if (auto connections = copy.getChildWithName ("Connections"); connections.isValid())
        copy.removeChild (connections, nullptr);
    return copy;
}

bool PresetManager::savePreset (const CompositionNode* node, const juce::String& name, const juce::String& tags,
                                const juce::String& description)
{
    if (node == nullptr || name.isEmpty())
        return false;

    // The same text picks the folder and goes into "Metadata", which keeps a saved file's place
    // and its catalogue category in step.
    const auto category = getCategoryForNode (node);
    const auto folder = folderForCategory (category);
    (void) folder.createDirectory();

    // Taken once, so the transformer type in "Metadata" and the stored "NodeState" describe the
    // same moment.
    const auto nodeTree = node->getState();
    juce::ValueTree preset ("ZarpoPreset");
    preset.setProperty ("formatVersion", 1, nullptr);

    juce::ValueTree meta ("Metadata");
    meta.setProperty ("name", name, nullptr);
    meta.setProperty ("category", category, nullptr);
    meta.setProperty ("tags", tags, nullptr);
    meta.setProperty ("author", juce::String(), nullptr);
    meta.setProperty ("description", description, nullptr);
    // Written as "0" or "1", the same form that setFavorite puts into the file later.
    meta.setProperty ("favorite", "0", nullptr);
    meta.setProperty ("isFactory", "0", nullptr);
    meta.setProperty ("nodeType", (int) node->getType(), nullptr);
    if (const auto* plugin = dynamic_cast<const PluginNode*> (node))
    {
        meta.setProperty ("internalType", plugin->internalType, nullptr);
        meta.setProperty ("pluginIdentifier", plugin->pluginIdentifier, nullptr);
    }
    if (node->getType() == CompositionNode::Type::Transformer)
        meta.setProperty ("transformerType", nodeTree["transformerType"].toString(), nullptr);
    preset.appendChild (meta, nullptr);

    const auto stripped = stripNodeIdentity (nodeTree);
    // The node's tree has its own type name, so its contents are copied into a tree called
    // "NodeState", the tag that loadPresetState looks for.
    juce::ValueTree state ("NodeState");
    state.copyPropertiesAndChildrenFrom (stripped, nullptr);
    preset.appendChild (state, nullptr);

    // Each character of the first text is replaced by the one at the same position in the second,
    // so both must stay nine characters long. "Kick/Snare?" becomes "Kick_Snare_" on disk, while
    // "Metadata" keeps the name as typed.
    const auto sanitised = name.replaceCharacters ("/\\:*?\"<>|", "_________");
    const auto file = firstFreeFile (folder, sanitised);
    const auto xml = preset.createXml();
    if (xml == nullptr || ! writeXmlAtomically (*xml, file))
    {
        ZARPO_LOG (LogLevel::Warn, "PresetManager: failed to write preset to %s", file.getFullPathName().toRawUTF8());
        return false;
    }

    ZARPO_LOG (LogLevel::Info, "PresetManager: saved preset '%s' to %s", name.toRawUTF8(), file.getFullPathName().toRawUTF8());
    // The rescan has to come before the notification, so that listeners asking for the catalogue
    // already find the new preset.
    scanPresets();
    notifyListeners();
    return true;
}

juce::ValueTree PresetManager::loadPresetState (const PresetInfo& preset)
{
    const auto xml = readPresetXml (preset.file);
    if (xml == nullptr)
        return {};
    // The tree is built anew on each call and shares nothing with the catalogue, so the caller may
    // change it freely.
    const auto* state = xml->getChildByName ("NodeState");
    return state != nullptr ? juce::ValueTree::fromXml (*state) : juce::ValueTree();
}

void PresetManager::applyPresetToNode (const PresetInfo& preset, CompositionNode* node)
{
    if (node == nullptr)
        return;
    const auto state = loadPresetState (preset);
    if (! state.isValid())
        return;

    // Turns the stored "NodeState" back into the type name a node's state carries. The copy
    // replaces all properties and children of its target, so it must run before the node's own
    // values are set below.
    juce::ValueTree tree ("CompositionNode");
    tree.copyPropertiesAndChildrenFrom (state, nullptr);

    // The node stays itself: its identity, place, clock ratio, kind, group and outgoing
    // connections are its own; every other setting comes from the preset.
    const auto current = node->getState();
    tree.setProperty ("id", node->id.toString(), nullptr);
    tree.setProperty ("name", node->name, nullptr);
    tree.setProperty ("displayName", node->displayName, nullptr);
    tree.setProperty ("posX", (double) node->posX, nullptr);
    tree.setProperty ("posY", (double) node->posY, nullptr);
    tree.setProperty ("ratioNum", node->ratioNum, nullptr);
    tree.setProperty ("ratioDen", node->ratioDen, nullptr);
    tree.setProperty ("type", (int) node->getType(), nullptr);
    // stripNodeIdentity leaves "groupId" in a saved preset. Without the removal, a node outside
    // any group would take over the group of the node the preset was made from.
    if (node->groupId.isNotEmpty())
        tree.setProperty ("groupId", node->groupId, nullptr);
    else
        tree.removeProperty ("groupId", nullptr);
    // Saving strips the connections, but an imported file may still hold some. They go first, so
    // the node's own are the only ones left.
    if (auto connections = tree.getChildWithName ("Connections"); connections.isValid())
        tree.removeChild (connections, nullptr);
    // A tree can have only one parent, and this child still belongs to current, so a copy is
    // appended.
    if (const auto own = current.getChildWithName ("Connections"); own.isValid())
        tree.appendChild (own.createCopy(), nullptr);

    node->setState (tree);

    if (auto* plugin = dynamic_cast<PluginNode*> (node))
    {
        // A built-in plug-in gets its patch through the stash. Other plug-ins are restored from
        // "PluginState", but only when an instance is loaded and the preset has that child. Both
        // follow setState, so they work on the node's new settings.
        if (isInternalInstrumentOrEffect (plugin->internalType))
            applyStashedPatchToLivePlugin (*plugin);
        else if (const auto pluginState = tree.getChildWithName ("PluginState"); plugin->plugin != nullptr && pluginState.isValid())
            plugin->plugin->restorePluginStateFromValueTree (pluginState);

        // A damaged file's text never reaches the mix as a non-number.
        plugin->setGainDb ((float) engine::outsidetext::readFiniteFloat (tree, "nodeGainDb", 0.0));
        plugin->setPan ((float) engine::outsidetext::readFiniteFloat (tree, "nodePan", 0.0));
    }

    const auto shown = node->displayName.isNotEmpty() ? node->displayName : node->name;
    ZARPO_LOG (LogLevel::Info, "PresetManager: applied preset '%s' to node '%s'", preset.name.toRawUTF8(), shown.toRawUTF8());
}

//==============================================================================
// Files

bool PresetManager::setFavorite (PresetInfo& preset, bool favorite)
{
    // The file is read again rather than rebuilt from the entry, so everything in it apart from
    // the one attribute survives the rewrite.
    const auto xml = readPresetXml (preset.file);
    auto* meta = xml != nullptr && xml->hasTagName ("ZarpoPreset") ? xml->getChildByName ("Metadata") : nullptr;
    if (meta == nullptr)
        return false;

    meta->setAttribute ("favorite", favorite ? "1" : "0");
    if (! writeXmlAtomically (*xml, preset.file))
    {
        // The checked writer left the file whole; the entry keeps what the file says.
        ZARPO_LOG (LogLevel::Warn, "PresetManager: failed to update preset metadata for %s",
                   preset.file.getFullPathName().toRawUTF8());
        return false;
    }

    preset.favorite = favorite;
    // The argument is often a copy from a search or a list, so the catalogue's entry is looked up
    // by file. The sort order does not depend on the favourite flag, hence no rescan.
    for (auto& entry : presets)
        if (entry.file == preset.file)
        {
            entry.favorite = favorite;
            break;
        }
    notifyListeners();
    return true;
}

bool PresetManager::deletePreset (const PresetInfo& preset)
{
    // deleteFile also reports success for a file that does not exist, so a missing file has to be
    // caught beforehand.
    if (preset.isFactory || ! preset.file.existsAsFile())
        return false;
    if (! preset.file.deleteFile())
        return false;
    // Logged before the rescan because preset may refer to an entry of the catalogue, which the
    // rescan replaces.
    ZARPO_LOG (LogLevel::Info, "PresetManager: deleted preset '%s'", preset.name.toRawUTF8());
    scanPresets();
    notifyListeners();
    return true;
}

bool PresetManager::importPreset (const juce::File& source)
{
    if (! source.getFileExtension().equalsIgnoreCase (presetExtension))
        return false;
    const auto text = readPresetText (source);
    // The text was already accepted as a preset; it is parsed again only to get at the category.
    // Empty text means that readPresetText refused the file.
    const auto xml = text.isNotEmpty() ? engine::outsidetext::parseXml (text) : nullptr;
    if (xml == nullptr)
    {
        ZARPO_LOG (LogLevel::Warn, "PresetManager: %s is no preset, not imported", source.getFullPathName().toRawUTF8());
        return false;
    }

    // Used when the file names no category. An attribute that is present but empty counts as a
    // category and puts the copy directly into the root.
    juce::String category ("Imported");
    if (const auto* meta = xml->getChildByName ("Metadata"); meta != nullptr && meta->hasAttribute ("category"))
        category = meta->getStringAttribute ("category");
    const auto folder = folderForCategory (category);
    (void) folder.createDirectory();

    // The copy always ends in ".zpp", so the catalogue lists it whatever case the source used.
    const auto target = firstFreeFile (folder, source.getFileNameWithoutExtension());
    if (! AtomicXmlFile::writeText (text, target))
    {
        ZARPO_LOG (LogLevel::Warn, "PresetManager: failed to import preset from %s", source.getFullPathName().toRawUTF8());
        return false;
    }
    ZARPO_LOG (LogLevel::Info, "PresetManager: imported preset from %s", source.getFullPathName().toRawUTF8());
    scanPresets();
    notifyListeners();
    return true;
}

bool PresetManager::exportPreset (const PresetInfo& preset, const juce::File& destination)
{
    const auto text = readPresetText (preset.file);
    if (text.isEmpty())
        return false;
    // The destination is taken exactly as given, without a search for a free name. The catalogue
    // is left alone, so a file exported below the root appears only after the next scan.
    if (! AtomicXmlFile::writeText (text, destination))
    {
        ZARPO_LOG (LogLevel::Warn, "PresetManager: failed to export preset '%s'", preset.name.toRawUTF8());
        return false;
    }
    ZARPO_LOG (LogLevel::Info, "PresetManager: exported preset '%s' to %s", preset.name.toRawUTF8(),
               destination.getFullPathName().toRawUTF8());
    return true;
}

//==============================================================================
// Listeners

void PresetManager::addListener (Listener* listener)
{
    // A second registration is ignored, so a listener is called once per change. The pointers are
    // not owned: a listener must be removed before it is destroyed.
    if (listener != nullptr && std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back (listener);
}

void PresetManager::removeListener (Listener* listener)
{
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

void PresetManager::notifyListeners()
{
    // Changing the list while looping over it would invalidate the loop. A listener removed by
    // another one during the round is still called from the copy, so it must stay alive until the
    // round ends.
    const auto copy = listeners;   // a listener may remove itself
    for (auto* listener : copy)
        listener->presetsChanged();
}
} // namespace zarpo
