#pragma once

#include <array>
#include <atomic>

#include <juce_core/juce_core.h>

namespace zarpo
{
/** How the program takes part in MTS-ESP microtuning. */
enum class MTSMode
{
    Off,
    Client,
    Master
};

/** "client", "master", or "off" for every other value. */
juce::String mtsModeToString (MTSMode);
/** Exactly "client" or "master"; any other text (other letter case included) is Off. */
MTSMode mtsModeFromString (const juce::String&);

/** The process-wide microtuning state that built-in instruments read per note.

    The mode and the per-note tables are atomics: written on the message thread (by the tuning
    service, or a test), read on the clock thread without locks or allocation. While the mode is Off
    every note has no retuning and none is filtered. */
class MTSManager
{
public:
    static MTSManager& getInstance() noexcept;

    MTSMode getMode() const noexcept { return mode.load (std::memory_order_relaxed); }
    /** Stores the mode; logs nothing and allocates nothing. [msg] */
    void setMode (MTSMode newMode) noexcept;

    // What the program's own MIDI output asks. Only Client mode retunes or filters; the table below
    // stands for the external master until the runtime glue is loaded, so without it the answers are
    // those of a client that sees no master. Notes outside 0..127 are neither retuned nor filtered.
    /** Whether an external master is seen: never, without the runtime glue. [any] */
    bool hasTuningSource() const noexcept { return false; }
    /** "12-TET" while no tuning is published to or by the program. [msg] */
    juce::String getScaleName() const { return "12-TET"; }
    /** Semitones by which the note is retuned; the channel is ignored by the table. [any] */
    double getRetuningInSemitones (int noteNumber, int channel) const noexcept;
    bool shouldFilterNote (int noteNumber, int channel) const noexcept;
    /** Scale and keyboard-mapping files load only in Master mode, which has no tuning file reader
        yet: false, and the file is not read. [msg] */
    bool loadSCLFile (const juce::File&) { return false; }
    bool loadKBMFile (const juce::File&) { return false; }
    /** In Master mode back to twelve-tone equal temperament; nothing otherwise. [msg] */
    void resetTuning() noexcept;

    /** Semitones to add to the note in Client or Master mode; 0 when Off or out of 0..127. [any] */
    double getRetuningForInternalPlugin (int noteNumber) const noexcept;
    /** Whether the tuning asks to leave the note out; false when Off or out of 0..127. [any] */
    bool shouldFilterNoteForInternalPlugin (int noteNumber) const noexcept;

    /** The retuning and filter of each note 0..127, as a tuning master publishes them. */
    class TuningSource
    {
    public:
        virtual ~TuningSource() = default;
        virtual double getRetuning (int noteNumber) const noexcept = 0;
        virtual bool isFiltered (int noteNumber) const noexcept = 0;
    };

    /** The tuning that Client and Master mode report (not owned; it must outlive its use); null,
        the default, is twelve-tone equal temperament. [msg] */
    void setTuningSource (const TuningSource* source) noexcept { tuningSource.store (source); }
    const TuningSource* getTuningSource() const noexcept { return tuningSource.load(); }

private:
    MTSManager() = default;

    double retuningOf (int noteNumber) const noexcept;
    bool filterOf (int noteNumber) const noexcept;

    std::atomic<MTSMode> mode { MTSMode::Off };
    std::atomic<const TuningSource*> tuningSource { nullptr };
};
} // namespace zarpo
