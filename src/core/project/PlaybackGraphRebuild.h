#pragma once

namespace juce
{
class Timer;
}

namespace zarpo
{
class MasterBus;
class ZarpoProject;

/** The project's aspect of rebuilding the playback graph once plug-ins and device are ready. [msg] */
class PlaybackGraphRebuild
{
public:
    /** pollTimer is the project's own timer; its ticks come back through poll(). */
    PlaybackGraphRebuild (ZarpoProject& owner, juce::Timer& pollTimer, MasterBus& masterBus) noexcept
        : project (owner), timer (pollTimer), master (masterBus)
    {
    }

    /** Rebuilds now, or starts 100 ms polls (at most 80) while something is not ready. */
    void rebuildWhenReady();
    /** One tick of the poll timer. */
    void poll();
    int getPollCount() const noexcept { return graphPollCount; }

private:
    /** Mutes lone effects, unmutes and routes instruments that feed no effect, logs each plug-in. */
    void checkPluginTracks();

    ZarpoProject& project;
    juce::Timer& timer;
    MasterBus& master;
    int graphPollCount = 0;
    bool waitingForDevice = false;
};
} // namespace zarpo
