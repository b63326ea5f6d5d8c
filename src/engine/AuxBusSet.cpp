#include "engine/AuxBusSet.h"

namespace zarpo::engine
{
// Real-time: [audio, export, workers] ------------------------------------------------------------
bool AuxBusSet::beginSend (float* (&sendChannels)[2]) noexcept
{
    const auto* send = routing == nullptr || channels == nullptr ? nullptr : routing->findSend (plugin);
    if (send == nullptr)
        return false;
    sendChannels[0] = channels[send->channel];
    sendChannels[1] = channels[send->channel + 1];
    juce::FloatVectorOperations::clear (sendChannels[0], numSamples);
    juce::FloatVectorOperations::clear (sendChannels[1], numSamples);
    routing->markFed ((int) (send - routing->sends.data()), block);
    return true;
}

bool AuxBusSet::addReturn (juce::AudioBuffer<float>& buffer, int startSample) noexcept
{
    const auto* ret = routing == nullptr || channels == nullptr ? nullptr : routing->findReturn (plugin);
    if (ret == nullptr)
        return false;

    // The sum starts from the first fed send and adds the others one by one in plan order: the
    // same additions, in the same order, as when every send added into one bus in turn.
    const float* sum[2] = { nullptr, nullptr };
    float* const own[2] = { channels[ret->channel], channels[ret->channel + 1] };
    for (auto* k = routing->sendsBegin (*ret); k != routing->sendsEnd (*ret); ++k)
    {
        if (! routing->isFed (*k, block))
            continue;
        const int ch = routing->sends[(size_t) *k].channel;
        if (sum[0] == nullptr)
        {
            sum[0] = channels[ch];
            sum[1] = channels[ch + 1];
            continue;
        }
        if (sum[0] != own[0])
        {
            juce::FloatVectorOperations::copy (own[0], sum[0], numSamples);
            juce::FloatVectorOperations::copy (own[1], sum[1], numSamples);
            sum[0] = own[0];
            sum[1] = own[1];
        }
        juce::FloatVectorOperations::add (own[0], channels[ch], numSamples);
        juce::FloatVectorOperations::add (own[1], channels[ch + 1], numSamples);
    }
    if (sum[0] == nullptr)
        return false;   // no send fed the bus before it in this block: silent

    buffer.addFrom (0, startSample, sum[0], numSamples);
    if (buffer.getNumChannels() > 1)
        buffer.addFrom (1, startSample, sum[1], numSamples);
    return true;
}
} // namespace zarpo::engine
