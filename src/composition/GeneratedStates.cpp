/*
 * Strips the states marked songGenerated from each Pattern and Rhythm and then settles which
 * remaining state plays. One template serves both node types, as they offer the same state
 * methods.
 */
#include "composition/GeneratedStates.h"

#include "composition/Pattern.h"
#include "composition/Rhythm.h"
#include "composition/SongProjectView.h"

#include <algorithm>

namespace zarpo
{
namespace
{
template <typename Node>
void removeFrom (Node& node)
{
    int active = node.getActiveStateIndex();
    bool activeRemoved = false;
    // Counting down keeps the indices still to be visited valid, because a deletion only shifts
    // the states above it.
    for (int s = node.getNumStates() - 1; s >= 0; --s)
    {
        // A node must keep one state, so a node holding nothing but generated states keeps its
        // lowest one.
        if (! node.states[(size_t) s].songGenerated || node.getNumStates() <= 1)
            continue;
        node.deleteState (s);
        if (s == active)
            activeRemoved = true;
        else if (s < active)
            --active;
    }

    if (activeRemoved)
    {
        // The user's own state closest below the removed one, else their first one.
        active = std::min (active, node.getNumStates() - 1);
        while (active > 0 && node.states[(size_t) active].songGenerated)
            --active;
        if (node.states[(size_t) active].songGenerated)
            for (int s = 0; s < node.getNumStates(); ++s)
                if (! node.states[(size_t) s].songGenerated)
                {
                    active = s;
                    break;
                }
    }
    active = std::clamp (active, 0, node.getNumStates() - 1);
    // deleteState may already have moved the node's active index here, and then no further switch
    // is needed.
    if (active != node.getActiveStateIndex())
        node.setActiveState (active);
}
} // namespace

void GeneratedStates::removeAll (SongProjectView& project)
{
    for (const auto& node : project.getNodes())
    {
        if (auto* pattern = dynamic_cast<Pattern*> (node.get()))
            removeFrom (*pattern);
        else if (auto* rhythm = dynamic_cast<Rhythm*> (node.get()))
            removeFrom (*rhythm);
    }
}
} // namespace zarpo
