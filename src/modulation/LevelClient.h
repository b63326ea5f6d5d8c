#pragma once

#include "engine/plugins/LevelMeasurer.h"

#include <atomic>

namespace zarpo
{
/** A source's registration with a track's level measurer, safe against a measurer that goes first. */
class LevelClient
{
public:
    LevelClient() = default;
    ~LevelClient() { detach(); }

    /** Detaches from the current measurer, then attaches to m unless it is null. [msg] */
    void attach (engine::LevelMeasurer* m);
    /** [msg] */
    void detach();

    engine::LevelMeasurer* getMeasurer() const noexcept { return measurer.get(); }
    /** [any] */
    bool isAttached() const noexcept { return attached.load (std::memory_order_relaxed); }

    /** The larger dB peak of both channels since the last read, then cleared. [clock] */
    float readAndClearLevelDb() noexcept;

    engine::LevelMeasurer::Client client;

private:
    juce::WeakReference<engine::LevelMeasurer> measurer;
    std::atomic<bool> attached { false };

    JUCE_DECLARE_NON_COPYABLE (LevelClient)
};
} // namespace zarpo
