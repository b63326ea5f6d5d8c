#pragma once

namespace zarpo
{
class SongProjectView;

/** What a new song generation clears away of the previous one's states. [msg] */
struct GeneratedStates
{
    /** Removes from every Pattern and Rhythm of the project the states a song generation wrote.
        A scene keeps the node's states in its own snapshot and brings them back when recalled,
        so a scene the new generation does not replace still plays what it held. A node whose
        active state goes plays the nearest state the user made (its first when none is left ahead
        of it). The caller holds the clock lock. */
    static void removeAll (SongProjectView& project);
};
} // namespace zarpo
