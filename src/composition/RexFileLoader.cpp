/*
 * Stands in where no REX decoder exists: setup and the availability query return false, and a load
 * logs a warning and returns an empty optional.
 */
#include "composition/RexFileLoader.h"

#include "core/Logger.h"

namespace zarpo
{
bool RexFileLoader::initialize() { return false; }

void RexFileLoader::shutdown() {}

bool RexFileLoader::isAvailable() { return false; }

std::optional<RexLoadResult> RexFileLoader::load (const juce::File&, double)
{
    ZARPO_LOG (LogLevel::Warn, "RexFileLoader::load: REX SDK not available on this platform");
    return std::nullopt;
}
} // namespace zarpo
