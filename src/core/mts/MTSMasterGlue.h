#pragma once

namespace zarpo::mts::master
{
/** The master glue over the runtime library, which it opens once during static initialisation
    and closes at exit. Without a runtime library (or an entry point) each call does nothing; the
    master role then counts as free and the client count as 0. [msg] */
bool MTS_CanRegisterMaster();
void MTS_RegisterMaster();
void MTS_DeregisterMaster();
int MTS_GetNumClients();
/** 128 frequencies in Hz, one per MIDI note. */
void MTS_SetNoteTunings (const double* frequencies);
void MTS_SetScaleName (const char* name);
void MTS_ClearNoteFilter();
void MTS_FilterNote (bool doFilter, signed char note, signed char channel);
} // namespace zarpo::mts::master
