#pragma once

#include <juce_core/juce_core.h>

namespace zarpo
{
namespace mts::client
{
struct MTSClient;
}

/** The program as an MTS-ESP client: the retuning and note filter of an external tuning master. */
class MTSESPClient
{
public:
    /** Created, and registered with the runtime library, on first use (thread-safe); registered
        until exit. [any] */
    static MTSESPClient& getInstance();

    // Without a runtime library: no master, "12-TET", no retuning, nothing filtered.
    bool hasMaster() const noexcept;                                            // [any]
    juce::String getScaleName() const;                                          // [msg]
    /** Notes 0..127 and channels 0..15, or -1 for a note without a channel. [any] */
    double getRetuningInSemitones (int noteNumber, int channel) const noexcept;
    bool shouldFilterNote (int noteNumber, int channel) const noexcept;

private:
    MTSESPClient();
    ~MTSESPClient();

    mts::client::MTSClient* const client;

    JUCE_DECLARE_NON_COPYABLE (MTSESPClient)
};
} // namespace zarpo
