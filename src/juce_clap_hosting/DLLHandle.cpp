/*
 * Opens a CLAP library, initialises its entry and looks up its plug-in factory on demand. A
 * non-null entry doubles as the mark of a successful init: getFactory and the destructor both test
 * it, so deinit runs only after an init that returned true.
 */
#include "juce_clap_hosting/DLLHandle.h"

namespace juce_clap_helpers
{
DLLHandle::DLLHandle (const juce::File& libraryFile)
    : file (libraryFile)
{
    if (! library.open (file.getFullPathName()))
        return;

    auto* candidate = static_cast<const clap_plugin_entry_t*> (library.getFunction ("clap_entry"));
    if (candidate == nullptr || candidate->init == nullptr || candidate->deinit == nullptr
        || candidate->get_factory == nullptr)
        return;

    if (candidate->init (file.getFullPathName().toRawUTF8()))
        entry = candidate;
}

DLLHandle::~DLLHandle()
{
    if (entry != nullptr)
        entry->deinit();
    // Closing comes last because the code of deinit lives inside the library.
    library.close();
}

const clap_plugin_factory_t* DLLHandle::getFactory()
{
    if (entry == nullptr)
        return nullptr;
    if (! factoryAsked)
    {
        // Set before the call, so a null or incomplete factory is remembered too and not asked for
        // again.
        factoryAsked = true;
        factory = static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
        if (factory != nullptr
            && (factory->get_plugin_count == nullptr || factory->get_plugin_descriptor == nullptr
                || factory->create_plugin == nullptr))
            factory = nullptr;
    }
    return factory;
}
} // namespace juce_clap_helpers
