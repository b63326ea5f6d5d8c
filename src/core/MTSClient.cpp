/*
 * Keeps one process-wide registration with the MTS-ESP client library: the constructor obtains a
 * handle, each query passes it on, and the destructor gives it back.
 */
#include "core/MTSClient.h"

#include "core/mts/MTSClientGlue.h"

namespace zarpo
{
MTSESPClient& MTSESPClient::getInstance()
{
    static MTSESPClient instance;
    return instance;
}

MTSESPClient::MTSESPClient() : client (mts::client::MTS_RegisterClient()) {}

MTSESPClient::~MTSESPClient()
{
    mts::client::MTS_DeregisterClient (client);
}

juce::String MTSESPClient::getScaleName() const
{
    // The library's text is read as UTF-8; a null name becomes "12-TET".
    const auto* name = mts::client::MTS_GetScaleName (client);
    return name != nullptr ? juce::String::fromUTF8 (name) : juce::String ("12-TET");
}

//==============================================================================
// Real-time: [any] ------------------------------------------------------------
bool MTSESPClient::hasMaster() const noexcept
{
    return mts::client::MTS_HasMaster (client);
}

double MTSESPClient::getRetuningInSemitones (int noteNumber, int channel) const noexcept
{
    // A signed char holds notes 0 to 127 as well as the channel value -1.
    return mts::client::MTS_RetuningInSemitones (client, (signed char) noteNumber, (signed char) channel);
}

bool MTSESPClient::shouldFilterNote (int noteNumber, int channel) const noexcept
{
    return mts::client::MTS_ShouldFilterNote (client, (signed char) noteNumber, (signed char) channel);
}
} // namespace zarpo
