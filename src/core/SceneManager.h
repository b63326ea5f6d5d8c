#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace zarpo
{
class ZarpoProject;

/** The project's 16 scene slots (index 0 to 15, shown as 1 to 16). [msg unless noted] */
class SceneManager
{
public:
    static constexpr int numScenes = 16;

    struct Scene
    {
        juce::String name;
        bool populated = false;
    };

    SceneManager();
    ~SceneManager();

    /** Recalls a populated slot; an empty or out-of-range slot does nothing. [msg, clock] */
    void recallScene (int index, ZarpoProject& project, double crossfadeBeats);
    /** Advances a running crossfade by one clock step. [clock] */
    void processCrossfadeTick (double seconds, double tempoBpm, ZarpoProject& project) noexcept;
    void cancelPendingDeferredWork();
    void cancelCrossfade();

    const Scene* getScene (int index) const noexcept;

private:
    std::array<Scene, numScenes> scenes;

    JUCE_DECLARE_NON_COPYABLE (SceneManager)
};
} // namespace zarpo
