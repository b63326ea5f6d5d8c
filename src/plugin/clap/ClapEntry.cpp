/*
 * A host reaches the module through clap_entry: init first, then the factory, then a plug-in
 * instance made from the factory's single descriptor. The count in entryUsers ties these together,
 * since the factory is handed out only while at least one init has not been matched by a deinit.
 */
#include "plugin/clap/ClapEntry.h"

#include "plugin/clap/ClapPluginWrapper.h"

#include <atomic>
#include <cstring>

namespace zarpo::clapwrap
{
namespace
{
std::atomic<int> entryUsers { 0 };

uint32_t pluginCount (const clap_plugin_factory_t*) { return 1; }

const clap_plugin_descriptor_t* pluginDescriptor (const clap_plugin_factory_t*, uint32_t index)
{
    // Index 0 is the sole valid one, in step with the count of 1 above.
    return index == 0 ? &moduleDescriptor() : nullptr;
}

const clap_plugin_t* createPlugin (const clap_plugin_factory_t*, const clap_host_t* host, const char* pluginId)
{
    const auto& descriptor = moduleDescriptor();
    if (host == nullptr || pluginId == nullptr || ! clap_version_is_compatible (host->clap_version)
        || std::strcmp (pluginId, descriptor.id) != 0)
        return nullptr;
    auto* wrapper = new ClapPluginWrapper (host, &descriptor);
    return wrapper->getPlugin();
}

const clap_plugin_factory_t factory { pluginCount, pluginDescriptor, createPlugin };

bool entryInit (const char* pluginPath)
{
    if (pluginPath == nullptr)
        return false;
    ++entryUsers;
    return true;
}

void entryDeinit()
{
    // A surplus deinit leaves the count at zero, so the next init still opens the factory.
    if (entryUsers > 0)
        --entryUsers;
}

const void* entryGetFactory (const char* factoryId)
{
    if (factoryId == nullptr || entryUsers == 0 || std::strcmp (factoryId, CLAP_PLUGIN_FACTORY_ID) != 0)
        return nullptr;
    return &factory;
}
} // namespace
} // namespace zarpo::clapwrap

// The host looks this symbol up by name, so it needs C linkage and must stay visible even in a
// build that hides symbols by default.
extern "C" __attribute__ ((visibility ("default"))) const clap_plugin_entry_t clap_entry {
    CLAP_VERSION, zarpo::clapwrap::entryInit, zarpo::clapwrap::entryDeinit, zarpo::clapwrap::entryGetFactory
};
