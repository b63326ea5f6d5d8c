#pragma once

namespace zarpo
{
/** What an audio export renders, as the export dialog hands it to the main window. */
struct ExportSettings
{
    /** 0 the entire song, 1 each arrangement section separately, 2 a time duration. */
    int scope = 0;
    /** 0 one mixed file, 1 one file per track (plus the mix). */
    int trackOutput = 0;
    bool exportMp3 = false;
    /** Per-track files only: the bus return tracks sound with each track. */
    bool includeBusFx = true;
    /** Per-track files only: the "~Master" track sounds with each track. */
    bool includeMasteringChain = true;
    /** The render length for scope 2. */
    double durationSeconds = 120.0;
};
} // namespace zarpo
