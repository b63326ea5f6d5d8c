/*
 * Passes one buffer at a time to the writing thread through pending, under a single mutex. write()
 * sets the pointer, run() writes the frames with the mutex released and then clears it, and
 * write() and finish() both wait for that clearing. One condition variable serves both directions,
 * so each wait checks its own predicate.
 */
#include "engine/BackgroundAudioWriter.h"

namespace zarpo::engine
{
BackgroundAudioWriter::BackgroundAudioWriter (juce::AudioFormatWriter& w) : writer (w)
{
    thread = std::thread ([this] { run(); });
}

BackgroundAudioWriter::~BackgroundAudioWriter()
{
    finish();
    {
        const std::lock_guard<std::mutex> guard (lock);
        quit = true;
    }
    changed.notify_all();
    thread.join();
}

bool BackgroundAudioWriter::write (const juce::AudioBuffer<float>& buffer, int numFrames)
{
    std::unique_lock<std::mutex> guard (lock);
    changed.wait (guard, [this] { return pending == nullptr; });
    if (failed)
        return false;
    pending = &buffer;
    pendingFrames = numFrames;
    guard.unlock();
    changed.notify_all();
    return true;
}

bool BackgroundAudioWriter::finish()
{
    std::unique_lock<std::mutex> guard (lock);
    changed.wait (guard, [this] { return pending == nullptr; });
    return ! failed;
}

void BackgroundAudioWriter::run()
{
    std::unique_lock<std::mutex> guard (lock);
    for (;;)
    {
        changed.wait (guard, [this] { return pending != nullptr || quit; });
        // Quitting counts only once nothing is pending, so a buffer already handed over is still
        // written.
        if (pending == nullptr)
            return;
        const auto* buffer = pending;
        const int frames = pendingFrames;
        guard.unlock();
        const bool ok = writer.writeFromAudioSampleBuffer (*buffer, 0, frames);
        guard.lock();
        // Set under the same lock that clears pending, so a woken caller sees this write's result;
        // a failure sticks.
        failed = failed || ! ok;
        pending = nullptr;
        changed.notify_all();
    }
}
} // namespace zarpo::engine
