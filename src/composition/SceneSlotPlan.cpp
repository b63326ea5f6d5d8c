/*
 * Hands scene slots to section roles in one forward walk and tells which user scenes a generation
 * would overwrite. holdsUserScene decides what counts as the user's; userScenesReplaced runs the
 * slotsForRoles walk with skipping off and keeps the slots that hit such a scene.
 */
#include "composition/SceneSlotPlan.h"

#include "composition/ArrangementEngine.h"
#include "composition/SongProjectView.h"
#include "core/SceneManager.h"

namespace zarpo
{
bool SceneSlotPlan::holdsUserScene (const SceneManager& scenes, int slot)
{
    const auto* scene = scenes.getScene (slot);
    return scene != nullptr && scene->populated && ! scene->songGenerated;
}

std::vector<int> SceneSlotPlan::slotsForRoles (const SceneManager& scenes, std::size_t roleCount, bool keepUserScenes)
{
    std::vector<int> slots (roleCount, -1);
    int slot = 0;
    for (std::size_t role = 0; role < roleCount; ++role)
    {
        // The walk goes only forward, so no slot is given twice: with user scenes in 0 and 2,
        // three roles get 1, 3 and 4.
        while (keepUserScenes && slot < SceneManager::numScenes && holdsUserScene (scenes, slot))
            ++slot;
        if (slot >= SceneManager::numScenes)
            break;
        slots[role] = slot++;
    }
    return slots;
}

std::vector<int> SceneSlotPlan::userScenesReplaced (SongProjectView& project, int templateIndex)
{
    const auto templates = ArrangementEngine::getBuiltInTemplates();
    if (templateIndex < 0 || templateIndex >= (int) templates.size())
        return {};
    const auto roleCount = ArrangementEngine::getUniqueSectionRoles (templates[(size_t) templateIndex].parts).size();
    const auto& scenes = project.getSceneManager();
    std::vector<int> replaced;
    for (const int slot : slotsForRoles (scenes, roleCount, false))
        if (slot >= 0 && holdsUserScene (scenes, slot))
            replaced.push_back (slot);
    return replaced;
}
} // namespace zarpo
