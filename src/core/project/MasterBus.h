#pragma once

#include <array>

namespace zarpo
{
class ZarpoProject;

namespace engine
{
class AudioTrack;
class Plugin;
} // namespace engine

/** The project's aspect of the master track, its mastering chain and the two bus returns. [msg] */
class MasterBus
{
public:
    explicit MasterBus (ZarpoProject& owner) noexcept : project (owner) {}

    void routeTrackToTrack (engine::AudioTrack* from, engine::AudioTrack* to);
    /** To "~Master", or to the default device when there is none or the track is the master. */
    void routeTrackToMaster (engine::AudioTrack* track);
    /** Finds or creates "~Master" with its mastering chain and then the two bus returns. */
    void ensureMasterTrack();
    void ensureBusReturnTracks();

    engine::AudioTrack* getMasterTrack() const noexcept;
    /** Index 0 or 1 while the track is still in the edit; null otherwise. */
    engine::AudioTrack* getBusReturnTrack (int index) const noexcept;
    /** The mastering-chain plug-in on the master track, or null. */
    engine::Plugin* getMasteringPlugin() const;

    void updateBusReturnVolume (int bus, float gainDb);
    void updateBusReturnMute (int bus, bool mute);

    /** The edit that holds these tracks is going: they are forgotten, not touched. */
    void forgetTracks() noexcept;

private:
    ZarpoProject& project;
    engine::AudioTrack* masterTrack = nullptr;
    std::array<engine::AudioTrack*, 2> busReturnTracks {};
};
} // namespace zarpo
