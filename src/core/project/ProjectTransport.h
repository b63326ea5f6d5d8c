#pragma once

#include <atomic>

namespace juce
{
class AsyncUpdater;
}

namespace zarpo
{
class LinkSync;
class MasterBus;
class ZarpoProject;

/** The project's aspect of transport and tempo: play, stop, count-in, song sections. [msg] unless tagged */
class ProjectTransport
{
public:
    /** tempoUpdate is the project's updater; it carries a real-time tempo change to the edit. */
    ProjectTransport (ZarpoProject& owner, juce::AsyncUpdater& tempoUpdate, LinkSync& linkSync, MasterBus& masterBus) noexcept
        : project (owner), editTempoUpdate (tempoUpdate), link (linkSync), master (masterBus)
    {
    }

    void play();
    void stop();
    void playInternal();
    /** Stops the clock and the transport and returns every node to its start, ending its notes. */
    void stopInternal();
    /** Clicks beats of count-in (the clock starts at minus that beat) and then plays; 0 or fewer
        beats is a plain play. */
    void playWithCountIn (double beats);
    /** Rewinds clock, nodes, automation, tempo-synced sources and the engine transport; starts and
        stops nothing. */
    void resetPlayback();
    /** The clock's end beat from the song arrangement in song mode, else none. */
    void updateArrangementTransport();

    /** The tempo for clock (limited to 20..999) and edit, or proposed to Link in the Link modes. */
    void setTempo (double bpm);
    /** As setTempo, leaving the edit's tempo to the asynchronous update (scene crossfades). [msg, clock] */
    void setTempoRealtime (double bpm);
    /** A tempo the Link session settled on: it becomes the base and takes effect here. */
    void followLinkTempo (double bpm);
    /** The clock, the edit's first tempo and the Waveform nodes follow bpm. */
    void applyTempoLocally (double bpm);
    /** The edit's first tempo becomes bpm, unlimited; nothing without an edit. */
    void applyTempoToEdit (double bpm);
    /** The last requested tempo, unlimited. [any] atomic */
    double getBaseTempo() const noexcept { return baseTempo.load(); }

    /** In song mode, the first step inside a new section recalls its scene, applies its seed and
        hands its energy to the conductor. [clock] under the clock lock */
    void followSongSections() noexcept;

private:
    /** Makes the master track on first need, points its mastering chain at the metronome and
        stages clicks at the device's rate. */
    void prepareForPlayback();

    ZarpoProject& project;
    juce::AsyncUpdater& editTempoUpdate;
    LinkSync& link;
    MasterBus& master;
    // shared: written by msg (and by clock through setTempoRealtime), read by clock
    std::atomic<double> baseTempo { 120.0 };
    std::atomic<int> lastSectionIndex { -1 };           // clock; set back by msg
};
} // namespace zarpo
