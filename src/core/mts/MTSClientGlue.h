#pragma once

namespace zarpo::mts::client
{
/** A registration with the runtime library, as MTS_RegisterClient hands it out. */
struct MTSClient;

/** The client glue over the runtime library, which it opens once during static initialisation
    and closes at exit. Without a runtime library (or an entry point) each call answers as if no
    master were present. The queries are [any] and neither block nor allocate. */

/** A new registration; null when no runtime library is loaded. [msg] */
MTSClient* MTS_RegisterClient();
/** Gives the registration back; null is ignored. [msg] */
void MTS_DeregisterClient (MTSClient* client);

bool MTS_HasMaster (const MTSClient* client) noexcept;
/** Whether the master asks for the note to be left out on that channel (-1: on every channel). */
bool MTS_ShouldFilterNote (const MTSClient* client, signed char note, signed char channel) noexcept;
/** The master's deviation of the note from twelve-tone equal temperament, in semitones. */
double MTS_RetuningInSemitones (const MTSClient* client, signed char note, signed char channel) noexcept;
/** The master's scale name (UTF-8), null when it gave none. [msg] */
const char* MTS_GetScaleName (const MTSClient* client) noexcept;
} // namespace zarpo::mts::client
