#pragma once

#include <atomic>

#include <juce_core/juce_core.h>

namespace zarpo
{
/** How the program takes part in MTS-ESP microtuning. */
enum class MTSMode : std::int32_t
{
    Off = 0,
    Client = 1,
    Master = 2
};

/** "client", "master", or "off" for every other value. */
juce::String mtsModeToString (MTSMode);
/** Exactly "client" or "master"; any other text (other letter case included) is Off. */
MTSMode mtsModeFromString (const juce::String&);

/** The one place the program asks about microtuning: it follows an external master (Client),
    leads other programs with its own tuning (Master), or neither (Off).

    Every answer comes from the current mode, an atomic that setMode changes on the message thread
    while the clock and MIDI threads ask; a query racing a change answers from the old or the new
    mode. The queries neither block nor allocate. Notes outside 0..127 are never retuned or
    filtered. */
class MTSManager
{
public:
    static MTSManager& getInstance() noexcept;

    MTSMode getMode() const noexcept { return mode.load(); }                      // [any]
    /** Leaves the old mode (a master gives its role back) and enters the new one, logging it;
        when the master role is taken, ends in Off. Nothing happens for the current mode. [msg] */
    void setMode (MTSMode newMode);

    /** Client: whether an external master is seen; Master: whether registered. [any] */
    bool hasTuningSource() const noexcept;
    /** "12-TET" when Off or when no scale is named. [msg] */
    juce::String getScaleName() const;

    // What the program's own MIDI output asks: only Client mode retunes or filters. [any]
    double getRetuningInSemitones (int noteNumber, int channel) const noexcept;
    bool shouldFilterNote (int noteNumber, int channel) const noexcept;

    // What built-in instruments ask: the external master's tuning in Client mode, the program's
    // own in Master mode, none when Off. [any]
    double getRetuningForInternalPlugin (int noteNumber) const noexcept;
    bool shouldFilterNoteForInternalPlugin (int noteNumber) const noexcept;

    /** Tuning files load only in Master mode; in the other modes false, and the file is not
        read. [msg] */
    bool loadSCLFile (const juce::File&);
    bool loadKBMFile (const juce::File&);
    /** In Master mode back to twelve-tone equal temperament; nothing otherwise. [msg] */
    void resetTuning();

    /** The master's client count, 0 outside Master mode. [msg] */
    int getNumClients() const;
    /** The master's loaded files, empty outside Master mode. [msg] */
    juce::String getCurrentSCLPath() const;
    juce::String getCurrentKBMPath() const;

private:
    MTSManager() = default;

    // shared: written by msg, read by any thread
    std::atomic<MTSMode> mode { MTSMode::Off };
};
} // namespace zarpo
