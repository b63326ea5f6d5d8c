#include "engine/AbletonLink.h"

namespace zarpo::engine
{
AbletonLink::AbletonLink (Edit& e) : edit (e) {}

AbletonLink::~AbletonLink() = default;

void AbletonLink::addListener (Listener* l)
{
    listeners.add (l);
}

void AbletonLink::removeListener (Listener* l)
{
    listeners.remove (l);
}

void AbletonLink::setEnabled (bool shouldBeEnabled)
{
    enabled = shouldBeEnabled;
}

void AbletonLink::enableStartStopSync (bool shouldSync)
{
    startStopSync = shouldSync;
}

void AbletonLink::requestTempoChange (double) {}

void AbletonLink::requestStartStopChange (bool) {}
} // namespace zarpo::engine
