#pragma once

#include "core/tuning/PublishedTuning.h"

#include <atomic>

#include <juce_core/juce_core.h>

namespace zarpo
{
/** The program as the MTS-ESP tuning master: its own tuning from scale and keyboard-mapping
    files, published to every client while registered. */
class MTSESPMaster
{
public:
    /** Created on first use (thread-safe) with twelve-tone equal temperament, unregistered;
        deregistered and destroyed at exit. [any] */
    static MTSESPMaster& getInstance();

    /** True when registered, also when it already was; false (with an error line) when another
        master holds the role. Publishes the tuning. [msg] */
    bool registerAsMaster();
    void deregisterAsMaster();                                                   // [msg]
    /** Sends the 128 note frequencies, the scale name and the unmapped notes to the runtime
        while registered; nothing otherwise. [msg] */
    void applyTuning();

    /** A new scale over the current mapping (read again from its file when that still exists),
        or a new mapping under the current scale. False, with an error line and nothing changed,
        when the file is missing or it, the stored file of the other kind or their combination
        does not make a tuning. [msg] */
    bool loadSCLFile (const juce::File& file);
    bool loadKBMFile (const juce::File& file);
    /** Twelve-tone equal temperament with the default mapping; both file paths cleared. [msg] */
    void resetTo12TET();

    /** The tuning's deviation of the note from equal temperament, in semitones; answered from
        the loaded tuning whether registered or not. [any] */
    double getRetuningInSemitones (int noteNumber) const noexcept;
    /** Whether the keyboard mapping leaves the note unmapped. [any] */
    bool shouldFilterNote (int noteNumber) const noexcept;
    bool isRegistered() const noexcept { return registered.load(); }              // [any]

    juce::String getScaleName() const;                                           // [msg]
    juce::String getCurrentSCLPath() const { return currentSCLPath; }            // [msg]
    juce::String getCurrentKBMPath() const { return currentKBMPath; }            // [msg]
    /** The runtime's client count while registered, else 0. [msg] */
    int getNumClients() const;

private:
    MTSESPMaster();
    ~MTSESPMaster();

    PublishedTuning tuning;
    juce::String currentSCLPath;
    juce::String currentKBMPath;
    // shared: written by msg, read by any thread
    std::atomic<bool> registered { false };

    JUCE_DECLARE_NON_COPYABLE (MTSESPMaster)
};
} // namespace zarpo
