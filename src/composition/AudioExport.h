#pragma once

#include <juce_core/juce_core.h>

/** Any audio file the basic readers accept (WAV, AIFF, FLAC, Ogg Vorbis), written again as a
    16-bit WAV at the source's rate (44100 Hz when it reports none). The WAV is written under a
    temporary name beside the destination and replaces it only once it is whole, so a failure
    leaves the destination as it was, and converting a file onto itself works. Nothing is
    logged; failures give false or an empty file. [msg] */
namespace zarpo::audioexport
{
/** False for a missing or unreadable source, one without samples or channels, one longer than
    a 32-bit sample count, a WAV or AIFF file whose header claims more samples than it holds, or
    when the WAV cannot be written whole. */
bool writeSourceToWav (const juce::File& source, const juce::File& destination);

/** Writes "<name made a legal file name, or audio>.wav" into the user's private temporary
    folder, replacing a file of that name; the written file, or an empty file on failure. */
juce::File writeSourceToTempWav (const juce::File& source, const juce::String& name);
} // namespace zarpo::audioexport
