#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>

namespace zarpo
{
namespace engine
{
class Edit;
}
class CompositionNode;
class ZarpoProject;

/** Turns the project into its "ZarpoProject" tree and back, and writes and reads the ".zpi" file
    that carries the tree with a copy of the engine edit. [msg] */
class ProjectSerialiser
{
public:
    static constexpr int schemaVersion = 1;
    static const juce::Identifier projectTag;     // "ZarpoProject"
    static const juce::Identifier editMarker;     // "zarpoEditMarker"

    /** Builds one node from its saved tree; null for a kind the program does not know. */
    using NodeFactory = std::function<std::unique_ptr<CompositionNode> (const juce::ValueTree&)>;

    explicit ProjectSerialiser (ZarpoProject& owner);

    /** The project tree without the edit copy; first copies the mastering chain's state into the
        first Mixer node. Takes no lock: the clock may play meanwhile. */
    juce::ValueTree getState() const;
    /** Appends a flushed deep copy of the edit's tree, marked, as the last child. No edit: nothing. */
    void appendEditStateTo (juce::ValueTree& tree) const;
    /** Writes the tree and the edit as XML through a temporary file beside the target, which then
        replaces it. False (the old file untouched) when anything fails. */
    bool saveToFile (const juce::File& file) const;

    /** Restores the model (settings, nodes, modulation, bindings, scenes, song, OSC settings);
        creates no tracks or routes. A tree of another type is ignored. Exceptions of the nodes'
        readers pass through. */
    void setState (const juce::ValueTree& tree);
    /** Replaces the edit with one made from the tree's marked edit copy, or a default edit. */
    void rebuildEditFromState (const juce::ValueTree& tree);
    /** Reads a project file, replaces the edit and restores the model. False, the project
        unchanged, for an unreadable or foreign file and a newer schema; false and an empty project
        with a default edit when restoring throws. */
    bool loadFromFile (const juce::File& file);
    /** Whether the last successful loadFromFile found no usable edit in the file (nor a separate
        edit file) and started from a default edit. */
    bool lastLoadHadNoEdit() const noexcept { return loadedWithoutEdit; }

    /** loadFromFile for a file its caller has already read: the file's root tree, the file naming
        it in the log. */
    bool loadFromTree (const juce::ValueTree& root, const juce::File& file);

    /** CompositionNode::createFromState unless tests put kinds of their own in; null restores it. */
    void setNodeFactory (NodeFactory factory);

private:
    void restoreSettings (const juce::ValueTree& tree);
    void restoreNodes (const juce::ValueTree& nodesTree);
    void restoreServices (const juce::ValueTree& tree);
    void copyMasteringStateIntoMixer() const;
    /** The edit from the first marked child, or null. */
    std::unique_ptr<engine::Edit> createEditFromMarkedChild (const juce::ValueTree& tree) const;
    /** Stops the clock, releases the old edit unsaved and installs the new one (a default edit
        when null), keeping the Link mode bound to whichever edit is current. */
    void replaceEdit (std::unique_ptr<engine::Edit> newEdit);
    /** After a failed load: no nodes, no modulation but the global targets, a default edit. */
    void emptyProject();

    ZarpoProject& project;
    NodeFactory nodeFactory;
    bool loadedWithoutEdit = false;
};
} // namespace zarpo
