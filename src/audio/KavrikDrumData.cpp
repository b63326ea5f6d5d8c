/*
 * Looks up embedded drum WAVs by name, passing on only the names listed here.
 */
#include "audio/KavrikDrumData.h"

#include <cstring>

#include "ZarpoBinaryData.h"

namespace zarpo::KavrikDrumData
{
namespace
{
const char* const drumResources[] = { "Kick_wav", "Snare_wav", "Closed_HH_wav", "Open_HH_wav",
                                      "Clap_wav", "Low_Tom_wav", "Crash_wav", "Ride_wav" };
} // namespace

const char* getNamedResource (const char* resourceName, int& dataSizeInBytes)
{
    // Cleared first, so both null returns report a size of 0.
    dataSizeInBytes = 0;
    if (resourceName == nullptr)
        return nullptr;
    // The list keeps other resources in the shared binary data out of reach.
    for (const char* known : drumResources)
        if (std::strcmp (known, resourceName) == 0)
            return ZarpoBinaryData::getNamedResource (resourceName, dataSizeInBytes);
    return nullptr;
}
} // namespace zarpo::KavrikDrumData
