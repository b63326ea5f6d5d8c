/*
 * Forwards a client's tuning questions to function pointers looked up in the runtime library. One
 * static object opens the library, resolves the pointers and caches the table addresses before
 * main() runs, and the functions below only read it. A null pointer marks a missing entry point,
 * so it is tested before the call and a neutral answer takes its place. The client object holds no
 * data: a non-null pointer is simply the token the queries ask for. Retuning reads frequencies
 * straight from the cached tables.
 */
#include "core/mts/MTSClientGlue.h"

#include "core/mts/MTSRuntimeEntryPoints.h"
#include "core/mts/MTSRuntimeLibrary.h"

#include <array>
#include <atomic>
#include <cmath>

namespace zarpo::mts::client
{
struct MTSClient
{
};

namespace
{
/** The client's view of the runtime library, set up before main() runs. */
struct ClientGlue
{
    ClientGlue() noexcept
    {
        library.resolve (registerClient, "MTS_RegisterClient");
        library.resolve (deregisterClient, "MTS_DeregisterClient");
        library.resolve (hasMaster, "MTS_HasMaster");
        library.resolve (getVersionNumber, "MTS_GetVersionNumber");
        library.resolve (shouldFilterNote, "MTS_ShouldFilterNote");
        library.resolve (shouldFilterNoteMultiChannel, "MTS_ShouldFilterNoteMultiChannel");
        library.resolve (getTuningTable, "MTS_GetTuningTable");
        library.resolve (getMultiChannelTuningTable, "MTS_GetMultiChannelTuningTable");
        library.resolve (useMultiChannelTuning, "MTS_UseMultiChannelTuning");
        library.resolve (getScaleName, "MTS_GetScaleName");
        library.resolve (getPeriodRatio, "MTS_GetPeriodRatio");
        library.resolve (getMapSize, "MTS_GetMapSize");
        library.resolve (getMapStartKey, "MTS_GetMapStartKey");
        library.resolve (getRefKey, "MTS_GetRefKey");

        // The table addresses are fetched once and kept, so later queries depend on them staying
        // valid while the library is loaded. A channel without a table keeps null, and retuning
        // then stays with the shared one.
        if (getTuningTable != nullptr)
            sharedTable = getTuningTable();
        for (int channel = 0; channel < 16; ++channel)
            channelTables[(size_t) channel] = getMultiChannelTuningTable != nullptr ? getMultiChannelTuningTable ((signed char) channel) : nullptr;
        // Stores one over each note's equal-tempered frequency, with A at 440 Hz, so that a query
        // multiplies instead of dividing. Note 69 gives 1/440 and note 81, an octave up, gives
        // 1/880.
        for (int note = 0; note < 128; ++note)
            reciprocalEqualFrequencies[(size_t) note] = 1.0 / (440.0 * std::exp2 ((note - 69) / 12.0));
    }

    // Opens as it is constructed, before the constructor body asks for names. Its destruction
    // closes the handle, after which the pointers and tables below must no longer be used.
    detail::MTSRuntimeLibrary library;
    runtime::RegisterClient registerClient = nullptr;
    runtime::DeregisterClient deregisterClient = nullptr;
    runtime::HasMaster hasMaster = nullptr;
    runtime::GetVersionNumber getVersionNumber = nullptr;
    runtime::ShouldFilterNote shouldFilterNote = nullptr;
    runtime::ShouldFilterNoteMultiChannel shouldFilterNoteMultiChannel = nullptr;
    runtime::GetTuningTable getTuningTable = nullptr;
    runtime::GetMultiChannelTuningTable getMultiChannelTuningTable = nullptr;
    runtime::UseMultiChannelTuning useMultiChannelTuning = nullptr;
    runtime::GetScaleName getScaleName = nullptr;
    runtime::GetPeriodRatio getPeriodRatio = nullptr;
    runtime::GetMapSize getMapSize = nullptr;
    runtime::GetMapStartKey getMapStartKey = nullptr;
    runtime::GetRefKey getRefKey = nullptr;

    const double* sharedTable = nullptr;
    std::array<const double*, 16> channelTables {};
    std::array<double, 128> reciprocalEqualFrequencies {};
};

// Nothing writes to this after construction, so the queries share it between threads without a
// lock.
ClientGlue glue;

// A signed char ends at 127, so ruling out negatives is enough to index the 128-entry tables.
bool isNote (signed char note) noexcept { return note >= 0; }
bool isChannel (signed char channel) noexcept { return channel >= 0 && channel < 16; }

/** A master in another process writes the table while this reads it, so each entry is read
    whole, as one atomic load. */
double readFrequency (const double* table, int note) noexcept
{
    // Relaxed order keeps one entry whole but does not tie entries together: two notes read during
    // a retuning can come from the old and the new scale. The const_cast is there because
    // atomic_ref wants a non-const double; only a load is made.
    return std::atomic_ref<double> (const_cast<double&> (table[note])).load (std::memory_order_relaxed);
}
} // namespace

MTSClient* MTS_RegisterClient()
{
    if (! glue.library.isLoaded())
        return nullptr;
    if (glue.registerClient != nullptr)
        glue.registerClient();
    // The caller owns this object and must give it back exactly once through MTS_DeregisterClient.
    return new MTSClient();
}

void MTS_DeregisterClient (MTSClient* client)
{
    if (client == nullptr)
        return;
    if (glue.deregisterClient != nullptr)
        glue.deregisterClient();
    delete client;
}

//==============================================================================
// Real-time: [any] ------------------------------------------------------------
bool MTS_HasMaster (const MTSClient* client) noexcept
{
    return client != nullptr && glue.hasMaster != nullptr && glue.hasMaster();
}

bool MTS_ShouldFilterNote (const MTSClient* client, signed char note, signed char channel) noexcept
{
    if (client == nullptr || ! isNote (note))
        return false;
    // Channel 3 gets the per-channel question when the library has it. Channel -1, or a library
    // without that entry point, goes on to the question that takes only a note.
    if (isChannel (channel) && glue.shouldFilterNoteMultiChannel != nullptr)
        return glue.shouldFilterNoteMultiChannel (note, channel);
    return glue.shouldFilterNote != nullptr && glue.shouldFilterNote (note);
}

double MTS_RetuningInSemitones (const MTSClient* client, signed char note, signed char channel) noexcept
{
    if (client == nullptr || ! isNote (note))
        return 0.0;

    const double* table = glue.sharedTable;
    // The library is asked on each call, so a master can turn a channel's own tuning on or off
    // while notes play. The channel's table replaces the shared one only when it exists.
    if (isChannel (channel) && glue.useMultiChannelTuning != nullptr && glue.useMultiChannelTuning (channel)
        && glue.channelTables[(size_t) channel] != nullptr)
        table = glue.channelTables[(size_t) channel];
    if (table == nullptr)
        return 0.0;

    const auto frequency = readFrequency (table, note);
    // Written as a negated comparison so that NaN is turned away along with zero and negatives,
    // for which the logarithm has no finite result.
    if (! (frequency > 0.0) || ! std::isfinite (frequency))
        return 0.0;
    // Twelve semitones per doubling: 880 Hz on note 69 gives a ratio of 2 and so 12.0, while about
    // 452.89 Hz gives 0.5.
    return 12.0 * std::log2 (frequency * glue.reciprocalEqualFrequencies[(size_t) note]);
}

const char* MTS_GetScaleName (const MTSClient* client) noexcept
{
    return client != nullptr && glue.getScaleName != nullptr ? glue.getScaleName() : nullptr;
}
} // namespace zarpo::mts::client
