/*
 * Holds an edit's play flag and position, and owns the playback context, deciding when it is
 * rebuilt. Structure changes are merged into one asynchronous rebuild on the message thread. While
 * any inhibitor lives, rebuilds are only noted, and releasing the last inhibitor carries them out.
 */
#include "engine/TransportControl.h"

#include "engine/DeviceManager.h"
#include "engine/Edit.h"
#include "engine/EditPlaybackContext.h"
#include "engine/Engine.h"

namespace zarpo::engine
{
TransportControl::TransportControl (Edit& e) : edit (e) {}

TransportControl::~TransportControl()
{
    cancelPendingUpdate();
    freePlaybackContext();
}

void TransportControl::play (bool)
{
    playing.store (true);
}

void TransportControl::stop (bool, bool, bool)
{
    playing.store (false);
}

void TransportControl::setPosition (double seconds) noexcept
{
    // NaN has to be kept out because in pendingPosition it means that no request is waiting.
    if (! std::isfinite (seconds))
        return;
    pendingPosition.store (std::max (0.0, seconds));
}

double TransportControl::getPosition() const noexcept
{
    // A waiting request wins over the played position, so a caller reads back at once what it has
    // just set.
    const auto pending = pendingPosition.load();
    return std::isnan (pending) ? position.load() : pending;
}

void TransportControl::ensureContextAllocated (bool alwaysReallocate)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const bool created = context == nullptr;
    if (created)
    {
        context = std::make_unique<EditPlaybackContext> (edit);
        edit.engine.getDeviceManager().attachContext (*context);
    }

    if (! alwaysReallocate && ! created && context->hasPlan())
        return;

    // A context without a plan plays nothing: while inhibited, the last release compiles it.
    if (numInhibitors > 0)
    {
        rebuildWanted = true;
        return;
    }
    rebuild();
}

void TransportControl::freePlaybackContext()
{
    if (context == nullptr)
        return;
    playing.store (false);
    // Detached before its plans and the object itself go, so the device manager is told to let go
    // of the context while it is still whole.
    edit.engine.getDeviceManager().detachContext (*context);
    context->dropAllPlans();
    context.reset();
    rebuildWanted = false;
}

void TransportControl::structureChanged()
{
    if (context == nullptr)
        return;
    if (numInhibitors > 0)
        rebuildWanted = true;
    else
        triggerAsyncUpdate();
}

void TransportControl::dispatchPendingRebuild()
{
    handleUpdateNowIfNeeded();
}

void TransportControl::handleAsyncUpdate()
{
    if (context != nullptr && numInhibitors == 0)
        rebuild();
}

void TransportControl::rebuild()
{
    // This rebuild covers any queued one, which would otherwise repeat the work.
    cancelPendingUpdate();
    rebuildWanted = false;
    if (context == nullptr)
        return;
    const auto& devices = edit.engine.getDeviceManager();
    // Without a usable rate and block size the context stays as it was. The wanted flag is already
    // cleared, so a later call has to ask again.
    if (devices.getSampleRate() <= 0.0 || devices.getBlockSize() <= 0)
        return;
    context->rebuild();
}

TransportControl::ReallocationInhibitor::ReallocationInhibitor (TransportControl& t) : transport (t)
{
    ++transport.numInhibitors;
}

TransportControl::ReallocationInhibitor::~ReallocationInhibitor()
{
    if (--transport.numInhibitors == 0 && transport.rebuildWanted)
        transport.rebuild();
}
} // namespace zarpo::engine
