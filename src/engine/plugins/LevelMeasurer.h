#pragma once

#include <array>
#include <atomic>

#include <juce_audio_basics/juce_audio_basics.h>

namespace zarpo::engine
{
struct DbTimePair
{
    juce::uint32 time = 0;   // millisecond counter of the reading
    float dB = -100.0f;
};

/** Peak levels of one point in a track's chain, handed to any number of readers. */
class LevelMeasurer
{
public:
    static constexpr int maxChannels = 2;
    static constexpr float floorDb = -100.0f;

    LevelMeasurer();
    ~LevelMeasurer();

    /** One reader's view: the largest peak since its last read. */
    class Client
    {
    public:
        Client();

        /** The largest peak since the last read in dB (floor -100), then cleared to -100. [any] */
        DbTimePair getAndClearAudioLevel (int channel) noexcept;
        /** [any] */
        void reset() noexcept;

        // engine-internal: [audio]
        void updateLevel (int channel, float dB, juce::uint32 timeMs) noexcept;

    private:
        std::array<std::atomic<float>, maxChannels> peakDb;
        std::array<std::atomic<juce::uint32>, maxChannels> timeMs;
    };

    /** [msg] The client must stay alive until removed. */
    void addClient (Client&);
    /** [msg] After it returns the audio thread never touches the client again. */
    void removeClient (Client&);
    int getNumClients() const;

    /** The last block's peak in dB, not cleared. [any] */
    float getLevelDb (int channel) const noexcept;

    /** Measures one block. [audio] */
    void processBuffer (const juce::AudioBuffer<float>&, int startSample, int numSamples) noexcept;
    /** Forgets the last block. */
    void clear() noexcept;

private:
    mutable juce::SpinLock clientLock;   // msg holds it to change the list; audio only try-locks
    juce::Array<Client*> clients;
    std::array<std::atomic<float>, maxChannels> lastDb;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LevelMeasurer)
    JUCE_DECLARE_NON_COPYABLE (LevelMeasurer)
};
} // namespace zarpo::engine
