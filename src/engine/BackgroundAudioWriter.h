#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include <juce_audio_formats/juce_audio_formats.h>

namespace zarpo::engine
{
/** Writes an export's blocks to its file on a thread of its own, one buffer at a time, while the
    render goes on with the next: the renderer fills two buffers in turn, and handing one over
    waits until the other is written. What reaches the file is exactly what the writer would
    write on the render's thread. [export] */
class BackgroundAudioWriter
{
public:
    explicit BackgroundAudioWriter (juce::AudioFormatWriter&);
    /** Waits for the last buffer to be written. */
    ~BackgroundAudioWriter();

    /** Hands over the buffer's first numFrames; it must stay untouched until the next call to
        write() or finish() returns. False once an earlier write has failed. */
    bool write (const juce::AudioBuffer<float>&, int numFrames);
    /** Waits until everything handed over is written; false when a write failed. */
    bool finish();

private:
    void run();

    juce::AudioFormatWriter& writer;
    std::mutex lock;
    std::condition_variable changed;
    const juce::AudioBuffer<float>* pending = nullptr;
    int pendingFrames = 0;
    bool failed = false, quit = false;
    std::thread thread;
};
} // namespace zarpo::engine
