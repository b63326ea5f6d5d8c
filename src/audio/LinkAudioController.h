#pragma once

#include <cstddef>

namespace zarpo
{
class ZarpoProject;

/** The project's Link Audio connection under the peer name "Zarpo", made when the project enters
    Link Audio mode and closed when destroyed. [msg] */
class LinkAudioController
{
public:
    LinkAudioController (ZarpoProject& project, double initialTempoBpm);
    ~LinkAudioController();

    bool isConnected() const noexcept { return getNumPeers() > 0; }
    std::size_t getNumPeers() const noexcept { return numPeers; }
    void enableStartStopSync (bool shouldSync) noexcept { startStopSync = shouldSync; }
    bool isStartStopSyncEnabled() const noexcept { return startStopSync; }

private:
    ZarpoProject& project;
    double tempoBpm;
    std::size_t numPeers = 0;
    bool startStopSync = false;
};
} // namespace zarpo
