#pragma once

#include <functional>
#include <vector>

namespace zarpo
{
class CompositionNode;
class Generator;
class MasterBus;
class MixerNode;
class NoteRouting;
class Pattern;
class PlaybackGraphRebuild;
class PluginNode;
class PluginNodeTracks;
class Rhythm;
class Sequencer;
class Transformer;
class ZarpoProject;
struct NoteEvent;

/** The project's aspect of connections between nodes and what each means on the engine. [msg] */
class GraphWiring
{
public:
    GraphWiring (ZarpoProject& owner, NoteRouting& noteRouting, MasterBus& masterBus, PlaybackGraphRebuild& graphRebuild,
                 PluginNodeTracks& pluginNodeTracks) noexcept
        : project (owner), routing (noteRouting), master (masterBus), rebuild (graphRebuild), pluginTracks (pluginNodeTracks)
    {
    }

    /** Records the connection in both nodes and wires it. Refuses (false, nothing recorded) null
        or equal nodes and a MIDI or control connection that would close a loop of notes. */
    bool connectNodes (CompositionNode* source, CompositionNode* target, int sourcePort, int targetPort);
    /** Whether notes could already travel from target back to source along note connections. */
    bool wouldCloseNoteCycle (const CompositionNode* source, const CompositionNode* target) const;
    /** The engine side of a connection already recorded in both nodes. Null does nothing. */
    void wireConnection (CompositionNode* source, CompositionNode* target);
    /** Removes the records between the two nodes (every port) and undoes the engine side. */
    void disconnectNodes (CompositionNode* source, CompositionNode* target);
    /** Disconnects every connection of the node, sends its former instruments to the master. */
    void detachPluginNodeConnections (PluginNode* node);

    /** Puts the node on the clock's "Master" track and routes its notes. Null does nothing. */
    void wireUpPattern (Pattern* pattern);
    void wireUpRhythm (Rhythm* rhythm);
    /** Also points the Generator at the project's conductor. */
    void wireUpGenerator (Generator* generator);
    /** Puts a source on the clock and routes its notes, or links a sequencer. Not null. */
    void wireUpNodeForPlayback (CompositionNode* node);
    void wireUpTransformer (Transformer* transformer);
    void connectSequencerToTarget (Sequencer* sequencer, CompositionNode* target);
    void wireUpSequencer (Sequencer* sequencer);
    void disconnectSequencer (Sequencer* sequencer);
    /** Grows the Mixer to 16 channels, moving the bus-return connections on ports 8 and 9 (both
        ends) to 16 and 17 first. */
    void growMixerChannels (MixerNode* mixer);

private:
    using PairOperation = void (GraphWiring::*) (CompositionNode*, CompositionNode*);
    /** When either end is a group pin, runs the operation on each pair of real nodes it stands
        for and answers true; otherwise does nothing and answers false. */
    bool forEachPairBehindGroupPins (CompositionNode& source, CompositionNode& target, PairOperation operation);
    /** Puts a note source on the "Master" track and points its note callback at the routing. */
    void wireUpNoteSource (CompositionNode& node, std::function<void (const NoteEvent&)>& noteCallback,
                           const char* logFormat);

    ZarpoProject& project;
    NoteRouting& routing;
    MasterBus& master;
    PlaybackGraphRebuild& rebuild;
    PluginNodeTracks& pluginTracks;
    std::vector<const CompositionNode*> pinsBeingResolved;   // the group pins of the pair being resolved
    bool pinLoopWarned = false;                              // one warning per resolution
};
} // namespace zarpo
