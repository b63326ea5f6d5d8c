#pragma once

#include <atomic>

namespace zarpo
{
/** The project's click, rendered into the master output on the audio thread. The project writes
    the playing flag, beats per bar, beat position and tempo from the clock thread. */
class Metronome
{
public:
    std::atomic<bool> playing { false };
    std::atomic<int> beatsPerBar { 4 };         // at least 1; the first beat of a bar is accented
    std::atomic<double> beatPosition { 0.0 };   // negative during a count-in, which always clicks
    std::atomic<double> tempoBpm { 120.0 };
    std::atomic<bool> enabled { false };
};
} // namespace zarpo
