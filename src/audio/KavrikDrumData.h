#pragma once

namespace zarpo::KavrikDrumData
{
/** The bytes of one of the eight embedded drum WAV files ("Kick_wav", "Snare_wav", ...), with its
    size in dataSizeInBytes; null and 0 for any other name. [any] */
const char* getNamedResource (const char* resourceName, int& dataSizeInBytes);
} // namespace zarpo::KavrikDrumData
