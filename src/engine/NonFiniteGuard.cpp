#include "engine/NonFiniteGuard.h"

#include <cstring>

#include "engine/Edit.h"
#include "engine/Engine.h"
#include "engine/plugins/WideVectors.h"

namespace zarpo::engine
{
NonFiniteGuard::NonFiniteGuard (Plugin& p) : owner (p)
{
    MessageThreadNotifier::add (*this);
}

NonFiniteGuard::~NonFiniteGuard()
{
    MessageThreadNotifier::remove (*this);
}

// Real-time: [audio] ------------------------------------------------------------------------------
namespace
{
// A float is NaN or infinite exactly when its exponent bits are all set. Integer work with an
// OR over the block: no library call, nothing that -ffinite-math-only could fold away, and a
// loop with no early exit, which the compiler turns into vector compares (eight to a vector in
// the wide form).
inline bool allFinite (const float* samples, int numSamples) noexcept
{
    constexpr std::uint32_t exponentMask = 0x7f800000u;
    std::uint32_t bad = 0;
    for (int i = 0; i < numSamples; ++i)
    {
        std::uint32_t bits = 0;
        std::memcpy (&bits, samples + i, sizeof (bits));
        bad |= (std::uint32_t) ((bits & exponentMask) == exponentMask);
    }
    return bad == 0;
}

#if ZARPO_WIDE_VECTORS
ZARPO_WIDE_FUNCTION bool allFiniteWide (const float* samples, int numSamples) noexcept
{
    return allFinite (samples, numSamples);
}
#endif
} // namespace

bool NonFiniteGuard::isFinite (const float* samples, int numSamples) noexcept
{
#if ZARPO_WIDE_VECTORS
    if (widevectors::enabled())
        return allFiniteWide (samples, numSamples);
#endif
    return allFinite (samples, numSamples);
}

bool NonFiniteGuard::isFinite (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    bool finite = true;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        finite = isFinite (buffer.getReadPointer (ch, startSample), numSamples) && finite;
    return finite;
}

namespace
{
bool holdsBlock (const PluginRenderContext& rc) noexcept
{
    return rc.destBuffer != nullptr && rc.bufferNumSamples > 0 && rc.bufferStartSample >= 0
        && rc.bufferStartSample + rc.bufferNumSamples <= rc.destBuffer->getNumSamples();
}
} // namespace

bool NonFiniteGuard::silenceIfNonFinite (const PluginRenderContext& rc) noexcept
{
    if (! holdsBlock (rc) || isFinite (*rc.destBuffer, rc.bufferStartSample, rc.bufferNumSamples))
        return false;
    silence (rc);
    return true;
}

void NonFiniteGuard::silence (const PluginRenderContext& rc) noexcept
{
    if (! holdsBlock (rc))
        return;
    for (int ch = 0; ch < rc.destBuffer->getNumChannels(); ++ch)
        rc.destBuffer->clear (ch, rc.bufferStartSample, rc.bufferNumSamples);
}

void NonFiniteGuard::noteSilencedBlock() noexcept
{
    silencedBlocks.fetch_add (1);
    if (! warnedThisStream.load())
        MessageThreadNotifier::flag (*this);
}

// Message thread ----------------------------------------------------------------------------------
void NonFiniteGuard::deliverPendingChange()
{
    if (warnedThisStream.exchange (true))
        return;
    auto* edit = owner.getEdit();
    if (edit == nullptr)
        return;
    ZARPO_ENGINE_LOG (edit->engine, EngineLogLevel::warn,
                      owner.getName() + ": audio that was not a number or infinite; the block was silenced and the "
                          "state cleared (" + juce::String (silencedBlocks.load()) + " blocks so far)");
}
} // namespace zarpo::engine
