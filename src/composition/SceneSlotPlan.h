#pragma once

#include <cstddef>
#include <vector>

namespace zarpo
{
class SceneManager;
class SongProjectView;

/** Which scene slots a song generation captures its role scenes into. [msg] */
struct SceneSlotPlan
{
    /** The slot for each of roleCount roles, -1 for a role that gets none: slots 0, 1, ... in
        order, at most 16; with keepUserScenes the slots holding a scene the user captured or
        renamed are passed over. */
    static std::vector<int> slotsForRoles (const SceneManager& scenes, std::size_t roleCount, bool keepUserScenes);

    /** The slots, ascending, whose scene the user captured or renamed and that a generation with
        the template would replace; empty for an invalid template. */
    static std::vector<int> userScenesReplaced (SongProjectView& project, int templateIndex);

    /** A populated slot that no song generation left as it is. */
    static bool holdsUserScene (const SceneManager& scenes, int slot);
};
} // namespace zarpo
