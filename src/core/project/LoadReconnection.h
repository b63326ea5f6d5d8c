#pragma once

#include <juce_core/juce_core.h>

namespace zarpo
{
class MasterBus;
class NodeTrackPlugins;
class PluginNodeTracks;
class ProjectModulation;
class ZarpoProject;

/** Rewires a restored node graph to the edit in one fixed order after a load, an undo or redo
    and a host restore, rebuilding the playback graph once at the end. [msg]

    The steps run in the order of reconnectNodes: binding the plug-ins comes before everything
    that uses a node's plug-in or track, and the MIDI effects find their holding tracks before the
    clean-up decides which tracks to keep. None throws; each checks for a missing edit itself. */
class LoadReconnection
{
public:
    /** reconnecting is the project's flag that tells the routing to leave the graph rebuild to
        the end of the sequence. */
    LoadReconnection (ZarpoProject& owner, bool& reconnecting, MasterBus& masterBus, NodeTrackPlugins& trackPlugins,
                      PluginNodeTracks& pluginNodeTracks, ProjectModulation& modulation) noexcept
        : project (owner), reconnectingFlag (reconnecting), master (masterBus), plugins (trackPlugins),
          pluginTracks (pluginNodeTracks), projectModulation (modulation)
    {
    }

    /** The whole sequence; logs "Nodes reconnected after load" at its end. */
    void reconnectNodes();

    /** Gives every connection's target its input record; a missing target is skipped. */
    void rebuildNodeInputsFromOutputs();
    /** Binds every plug-in node with an identifier to the first unbound plug-in that matches it:
        on the track tagged with the node's id first, then on the tracks in order. A built-in node
        that finds none gets a new plug-in of its kind on a new track. */
    void reconnectPluginNodesToTracks();
    /** The names of the built-in nodes the last reconnection gave new plug-ins, in node order. */
    const juce::StringArray& getRebuiltNodeNames() const noexcept { return rebuiltNodeNames; }
    /** Followers and sidechains of an audio node listen to its track's level meter again. */
    void reattachMeasurerModulationSources();
    /** Built-in clip audio back into the Waveform, Slicer and Granular nodes made from a clip; an
        id that names no clip leaves the node as it is. */
    void restorePresetAudioAfterLoad();
    /** The saved patches into the live built-in plug-ins of every plug-in node. */
    void restoreInternalPluginStateAfterLoad();
    /** Clock tracks, note routing, device and track wiring of every node by its kind. */
    void reconnectPlaybackStateAfterLoad();
    /** MIDI effects find their holding track and move ahead of their host instrument. */
    void reconnectMidiEffectsAfterLoad();
    /** Plug-in nodes feed the tracks of the effects they are connected to. */
    void reconnectEffectTrackRoutingAfterLoad();
    /** Every plug-in node's parameters as targets again, under the clock lock. */
    void refreshPluginModulationTargetsAfterLoad();
    /** Drops group children without a node and deletes tracks that belong to no node, keeping
        those that host an external plug-in. */
    void cleanupDanglingGroupsAndTracksAfterLoad();

private:
    /** The first Mixer's saved mastering chain into the master's mastering plug-in. */
    void restoreMasteringState();

    ZarpoProject& project;
    bool& reconnectingFlag;
    MasterBus& master;
    NodeTrackPlugins& plugins;
    PluginNodeTracks& pluginTracks;
    ProjectModulation& projectModulation;
    juce::StringArray rebuiltNodeNames;
};
} // namespace zarpo
