#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace zarpo::mp3conversion
{
/** Encodes a WAV file as a VBR MP3 (quality 2) with LAME, streaming 8192 frames at a time. The MP3
    is written under a temporary name beside the target, every write checked, the encoder's tag
    frame written over its start, and renamed only when whole: false leaves no MP3 (an old file of
    that name stays as it was). The WAV is never touched. [msg, export] */
bool convertWavToMp3 (const juce::File& wav, const juce::File& mp3);

/** Opens the stream the encoded bytes go through (the temporary file); null: a file stream with a
    16384-byte buffer. Tests replace it to make a write fail part-way. */
extern std::function<std::unique_ptr<juce::OutputStream> (const juce::File&)> openStream;
} // namespace zarpo::mp3conversion
