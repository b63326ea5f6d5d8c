#include "modulation/ModulationMatrix.h"

namespace zarpo
{
ModulationMatrix::ModulationMatrix() = default;
ModulationMatrix::~ModulationMatrix() = default;

void ModulationMatrix::registerTarget (std::shared_ptr<ModTarget> target)
{
    if (target == nullptr)
        return;

    {
        const juce::SpinLock::ScopedLockType sl (lock);
        targets[target->getId()] = std::move (target);
    }
    ++routingVersion;
}

void ModulationMatrix::unregisterTarget (const juce::String& targetId)
{
    std::shared_ptr<ModTarget> removed;     // released after the lock
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        const auto found = targets.find (targetId);
        if (found != targets.end())
        {
            removed = std::move (found->second);
            targets.erase (found);
        }
    }
    ++routingVersion;
}

ModTarget* ModulationMatrix::getTarget (const juce::String& targetId) const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    const auto found = targets.find (targetId);
    return found != targets.end() ? found->second.get() : nullptr;
}

int ModulationMatrix::getNumTargets() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return (int) targets.size();
}

void ModulationMatrix::clear()
{
    // Sources, routes and the sources' own parameter targets go; node and global targets stay
    // until their owners replace or unregister them.
    ++routingVersion;
}

void ModulationMatrix::syncSourceParamBaseValues() noexcept {}
void ModulationMatrix::process (double) noexcept {}
void ModulationMatrix::processAutomationSources (double, double) noexcept {}
void ModulationMatrix::triggerEnvelopeSources (juce::StringRef, bool) noexcept {}
void ModulationMatrix::reseedSources (std::uint64_t) noexcept {}
} // namespace zarpo
