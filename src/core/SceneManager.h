#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include "core/SceneTimeline.h"

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <vector>

namespace zarpo
{
class ZarpoProject;

/** One node's part of a scene. */
struct SceneNodeSnapshot
{
    juce::Uuid nodeId { juce::Uuid::null() };
    juce::ValueTree nodeState;
    int activeStateIndex = 0;
    std::map<juce::String, float> parameterValues;   // base values; only crossfades use them
    bool isPluginNode = false;
    float gainDb = 0.0f;
    float pan = 0.0f;
    juce::ValueTree pluginState;
};

/** The modulation part of a scene: the matrix trees and each route's depth, rate and curve. */
struct SceneModulationSnapshot
{
    juce::ValueTree sourcesTree;
    juce::ValueTree routesTree;
    std::map<juce::String, float> routeDepths;
    std::map<juce::String, float> routeRateMultipliers;
    std::map<juce::String, int> routeCurves;
};

/** The project's 16 scene slots (index 0 to 15, shown as 1 to 16): capture, recall at once or at
    the next bar line with a crossfade, and the saved tree. [msg unless noted] */
class SceneManager : public juce::AsyncUpdater
{
public:
    static constexpr int numScenes = 16;

    /** One slot. */
    struct Scene
    {
        juce::String name;
        bool populated = false;
        bool songGenerated = false;     // as a song generation left it: not captured or renamed since
        std::vector<SceneNodeSnapshot> nodeSnapshots;
        SceneModulationSnapshot modulation;
        double tempo = 120.0;
        bool masterKeyEnabled = false;
        int masterKeyRoot = 0;
        juce::String masterKeyScale { "Major" };
        std::vector<juce::Uuid> nodeIds;
    };

    /** A scene apply handed over from another thread. */
    struct PendingSceneApply
    {
        Scene scene;
        ZarpoProject* project = nullptr;
    };

    /** Told on the message thread, in the order listeners were added. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void activeSceneChanged (int) {}
        virtual void crossfadeStarted (int) {}
        virtual void crossfadeCompleted (int) {}
        virtual void crossfadeProgressChanged (float) {}
        virtual void sceneContentChanged (int) {}
        virtual void scenePending (int) {}
    };

    SceneManager();
    ~SceneManager() override;

    void captureScene (int index, ZarpoProject& project);
    void captureFromProject (Scene& scene, ZarpoProject& project);
    /** Takes the modulation matrix as it stands into a populated slot, leaving the rest of the
        scene; curves written after the capture are then kept when the scene is recalled. */
    void captureModulation (int index, ZarpoProject& project);
    /** Recalls a populated slot at once or at the next bar line. From another thread the recall is
        only stored and handed to the message thread; allocates nothing there. [any] */
    void recallScene (int index, ZarpoProject& project, double crossfadeBeats);
    void recallSceneImmediate (int index, ZarpoProject& project);
    /** From another thread the scene is copied and applied later on the message thread. [any] */
    void applySceneImmediate (const Scene& scene, ZarpoProject& project);
    void renameScene (int index, const juce::String& name);
    /** Marks a populated slot as the song generator's own; a later capture or rename by anyone
        makes it the user's again. */
    void markSongGenerated (int index);
    void clearScene (int index);
    /** Null outside 0 to 15. */
    const Scene* getScene (int index) const noexcept;
    bool isScenePopulated (int index) const noexcept;
    int getActiveSceneIndex() const noexcept { return activeSceneIndex; }
    int getPendingRecallIndex() const noexcept { return timeline.getPendingIndex(); }
    bool isCrossfading() const noexcept { return crossfading; }
    float getCrossfadeProgress() const noexcept { return crossfadeProgress; }
    int getCrossfadeTargetIndex() const noexcept { return crossfadeTargetIndex; }

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    juce::ValueTree getState() const;
    /** A tree of another type changes nothing; damaged values read as defaults. */
    void setState (const juce::ValueTree& tree);
    juce::ValueTree sceneToValueTree (const Scene& scene) const;
    Scene valueTreeToScene (const juce::ValueTree& tree) const;
    std::vector<juce::Uuid> getNodeIds (const ZarpoProject& project) const;

    //==============================================================================
    // Crossfades and work handed over from the clock thread
    /** One clock step: a waiting recall meets its bar line here and the fade's clock advances.
        Off the message thread it only writes atomics; while the clock is followed it posts
        nothing, else it asks for an asynchronous update. [clock, msg] */
    void processCrossfadeTick (double seconds, double tempoBpm, ZarpoProject& project) noexcept;
    /** The step, then at once what it handed over. */
    void processCrossfadeTickOnMessageThread (double seconds, double bpm, ZarpoProject& project);
    /** From now until the next cancelPendingDeferredWork, a 60 Hz frame on the message thread
        takes what the clock's steps hand over, so they post nothing. Called as playback starts. */
    void followClock (ZarpoProject& project);
    bool isFollowingClock() const noexcept { return following.load(); }
    /** Takes the recalls the clock took and moves a running fade to the clock's beats; what the
        frame runs. Allocates only when something changed. */
    void handleClockThreadWork (ZarpoProject& project);
    /** The clock's beat at the step that took the last recall handed over (a bar line or a
        section start), -1 before any. */
    double getLastChangeBeat() const noexcept { return lastChangeBeat; }
    void startCrossfade (int index, double beats, ZarpoProject& project);
    void applyCrossfadeFrame (float progress, ZarpoProject& project);
    bool areTopologiesCompatible (int index, const ZarpoProject& project) const;
    /** Ends a running fade silently; the project keeps the values of the last frame. */
    void cancelCrossfade();
    /** Drops handed-over work and stops following the clock; a recall waiting for its bar line
        stays, and so does one the clock took at its bar line that no frame has seen yet. */
    void cancelPendingDeferredWork();

    void handleAsyncUpdate() override;

    //==============================================================================
    // Offline playback (an export's render)
    /** The calling thread plays the song offline from now on: recalls, fades and applies act at
        once on it, in place of the message thread, a recall fades as while playing, and listeners
        are not told. [export] */
    void beginOfflinePlayback();
    /** A new offline pass from beat 0: no fade or pending recall is carried in, and a recall in
        the first tick applies at once. [export] */
    void rewindOfflinePlayback();
    /** Back to the message thread, with the active slot the project had before. [export] */
    void endOfflinePlayback (int activeIndex);

private:
    /** The message thread, or the thread that plays offline while one does. */
    bool isSceneThread() const noexcept;
    void applyAtOnce (int index, ZarpoProject& project);
    /** Ends a fade and applies the slot, leaving a waiting recall waiting. */
    void switchTo (int index, ZarpoProject& project);
    void takeChange (const SceneTimeline::Change& change, ZarpoProject& project);
    void advanceCrossfade (ZarpoProject& project);
    static void captureModulationInto (SceneModulationSnapshot& snapshot, ZarpoProject& project);
    /** Stores a recall for the message thread, replacing one not yet handled. [clock] */
    void deferRecall (int index, double crossfadeBeats, ZarpoProject& project) noexcept;
    template <typename Call>
    void notify (Call&& call);

    std::array<Scene, numScenes> scenes;
    int activeSceneIndex = -1;
    bool crossfading = false;
    int crossfadeTargetIndex = -1;
    double crossfadeLength = 4.0;
    double crossfadeElapsed = 0.0;
    float crossfadeProgress = 0.0f;
    std::vector<SceneNodeSnapshot> crossfadeStartSnapshots;
    std::map<juce::String, float> crossfadeStartRouteDepths;
    std::map<juce::String, float> crossfadeStartRateMultipliers;
    double crossfadeStartTempo = 120.0;
    double crossfadeStartBeats = 0.0;    // the timeline's elapsed beats where the fade began
    double lastChangeBeat = -1.0;
    std::vector<Listener*> listeners;

    std::atomic<juce::Thread::ThreadID> offlineThread { nullptr };
    bool offlineFirstTick = false;
    bool hostedStateSkipWarned = false;   // one Warn per offline pass

    juce::CriticalSection pendingAppliesLock;
    std::vector<PendingSceneApply> pendingApplies;

    /** The message thread's frame while the clock is followed. */
    struct Frame : juce::Timer
    {
        std::function<void()> onFrame;
        void timerCallback() override { onFrame(); }
    };

    // shared with the stepping thread; lock-free
    SceneTimeline timeline;
    std::atomic<bool> following { false };
    std::atomic<ZarpoProject*> handOverProject { nullptr };   // the last project a step or recall named
    ZarpoProject* followedProject = nullptr;                   // msg
    Frame frame;

    JUCE_DECLARE_NON_COPYABLE (SceneManager)
};
} // namespace zarpo
