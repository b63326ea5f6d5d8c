/*
 * Routes each microtuning question to the client or to the program's own master, depending on one
 * atomic mode. Only setMode() writes it: it creates the object the new mode needs, stores the
 * mode, then gives back or takes the master role. The queries read the mode and pass the call to
 * the matching object, or answer plainly (no retuning, nothing filtered, "12-TET") when none
 * applies. Note numbers are checked here before they go further.
 */
#include "core/MTSManager.h"

#include "core/Logger.h"
#include "core/MTSClient.h"
#include "core/MTSMaster.h"

namespace zarpo
{
namespace
{
bool isNoteNumber (int noteNumber) noexcept { return noteNumber >= 0 && noteNumber < 128; }
} // namespace

juce::String mtsModeToString (MTSMode m)
{
    switch (m)
    {
        case MTSMode::Client: return "client";
        case MTSMode::Master: return "master";
        case MTSMode::Off: break;
    }
    return "off";
}

// Reverses mtsModeToString() for all three modes, "off" being covered by the fallback.
MTSMode mtsModeFromString (const juce::String& word)
{
    if (word == "client")
        return MTSMode::Client;
    if (word == "master")
        return MTSMode::Master;
    return MTSMode::Off;
}

MTSManager& MTSManager::getInstance() noexcept
{
    static MTSManager instance;
    return instance;
}

void MTSManager::setMode (MTSMode newMode)
{
    // Asking for the master role again while holding it does not register twice. After a refused
    // registration the mode is Off, so asking again makes a new attempt.
    const auto oldMode = mode.load();
    if (newMode == oldMode)
        return;

    // Both instances exist before a query on another thread can see the new mode, so their
    // one-time set-up never runs on the clock or MIDI thread.
    if (newMode == MTSMode::Client)
        MTSESPClient::getInstance();
    if (newMode == MTSMode::Master)
        MTSESPMaster::getInstance();

    mode.store (newMode);
    // The role is given back after the new mode is stored, so queries that start from here on no
    // longer turn to the master.
    if (oldMode == MTSMode::Master)
        MTSESPMaster::getInstance().deregisterAsMaster();

    switch (newMode)
    {
        case MTSMode::Client:
            ZARPO_LOG (LogLevel::Info, "MTS-ESP: Mode set to Client");
            break;
        case MTSMode::Master:
            if (! MTSESPMaster::getInstance().registerAsMaster())
            {
                ZARPO_LOG (LogLevel::Error, "MTS-ESP: Failed to register as master, reverting to Off");
                // Master was stored before the registration was tried, so it has to be withdrawn
                // here, or queries would go on asking a master without the role.
                mode.store (MTSMode::Off);
                break;
            }
            ZARPO_LOG (LogLevel::Info, "MTS-ESP: Mode set to Master");
            break;
        case MTSMode::Off:
            ZARPO_LOG (LogLevel::Info, "MTS-ESP: Mode set to Off");
            break;
    }
}

juce::String MTSManager::getScaleName() const
{
    switch (getMode())
    {
        case MTSMode::Client: return MTSESPClient::getInstance().getScaleName();
        case MTSMode::Master: return MTSESPMaster::getInstance().getScaleName();
        case MTSMode::Off: break;
    }
    return "12-TET";
}

bool MTSManager::loadSCLFile (const juce::File& file)
{
    // The mode is tested first, so asking outside Master mode does not create the master object.
    // The other master-only calls below work the same way.
    return getMode() == MTSMode::Master && MTSESPMaster::getInstance().loadSCLFile (file);
}

bool MTSManager::loadKBMFile (const juce::File& file)
{
    return getMode() == MTSMode::Master && MTSESPMaster::getInstance().loadKBMFile (file);
}

void MTSManager::resetTuning()
{
    if (getMode() == MTSMode::Master)
        MTSESPMaster::getInstance().resetTo12TET();
}

int MTSManager::getNumClients() const
{
    return getMode() == MTSMode::Master ? MTSESPMaster::getInstance().getNumClients() : 0;
}

juce::String MTSManager::getCurrentSCLPath() const
{
    return getMode() == MTSMode::Master ? MTSESPMaster::getInstance().getCurrentSCLPath() : juce::String();
}

juce::String MTSManager::getCurrentKBMPath() const
{
    return getMode() == MTSMode::Master ? MTSESPMaster::getInstance().getCurrentKBMPath() : juce::String();
}

//==============================================================================
// Real-time: [any] ------------------------------------------------------------
bool MTSManager::hasTuningSource() const noexcept
{
    switch (getMode())
    {
        case MTSMode::Client: return MTSESPClient::getInstance().hasMaster();
        case MTSMode::Master: return MTSESPMaster::getInstance().isRegistered();
        case MTSMode::Off: break;
    }
    return false;
}

double MTSManager::getRetuningInSemitones (int noteNumber, int channel) const noexcept
{
    // The range test must come before the call, because the client narrows the note to a signed
    // char: 300 would arrive as 44 and get that note's retuning.
    if (getMode() != MTSMode::Client || ! isNoteNumber (noteNumber))
        return 0.0;
    return MTSESPClient::getInstance().getRetuningInSemitones (noteNumber, channel);
}

bool MTSManager::shouldFilterNote (int noteNumber, int channel) const noexcept
{
    if (getMode() != MTSMode::Client || ! isNoteNumber (noteNumber))
        return false;
    return MTSESPClient::getInstance().shouldFilterNote (noteNumber, channel);
}

double MTSManager::getRetuningForInternalPlugin (int noteNumber) const noexcept
{
    if (! isNoteNumber (noteNumber))
        return 0.0;
    // The mode is read once, so a change during the call cannot mix the two sources in one answer.
    switch (getMode())
    {
        // Built-in instruments ask by note alone, so the client gets -1, meaning no channel.
        case MTSMode::Client: return MTSESPClient::getInstance().getRetuningInSemitones (noteNumber, -1);
        case MTSMode::Master: return MTSESPMaster::getInstance().getRetuningInSemitones (noteNumber);
        case MTSMode::Off: break;
    }
    return 0.0;
}

bool MTSManager::shouldFilterNoteForInternalPlugin (int noteNumber) const noexcept
{
    if (! isNoteNumber (noteNumber))
        return false;
    switch (getMode())
    {
        case MTSMode::Client: return MTSESPClient::getInstance().shouldFilterNote (noteNumber, -1);
        case MTSMode::Master: return MTSESPMaster::getInstance().shouldFilterNote (noteNumber);
        case MTSMode::Off: break;
    }
    return false;
}
} // namespace zarpo
