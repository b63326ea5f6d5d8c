#include "core/SceneManager.h"

namespace zarpo
{
SceneManager::SceneManager()
{
    for (int i = 0; i < numScenes; ++i)
        scenes[(size_t) i].name = "Scene " + juce::String (i + 1);
}

SceneManager::~SceneManager() = default;

void SceneManager::recallScene (int index, ZarpoProject&, double)
{
    const auto* scene = getScene (index);
    if (scene == nullptr || ! scene->populated)
        return;
}

void SceneManager::processCrossfadeTick (double, double, ZarpoProject&) noexcept {}
void SceneManager::cancelPendingDeferredWork() {}
void SceneManager::cancelCrossfade() {}

const SceneManager::Scene* SceneManager::getScene (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, numScenes) ? &scenes[(size_t) index] : nullptr;
}
} // namespace zarpo
