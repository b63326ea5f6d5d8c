#pragma once

#include "juce_clap_hosting/ClapAbi.h"

#include <juce_core/juce_core.h>

namespace juce_clap_helpers
{
/** One opened CLAP library: its entry once init accepted it, and its plug-in factory. [msg] */
class DLLHandle
{
public:
    /** Opens the library and initialises its entry with the file's full path. A library that does
        not open, has no "clap_entry", lacks one of the entry's functions or refuses init keeps a
        null entry (and stays open). */
    explicit DLLHandle (const juce::File& libraryFile);
    /** Calls the entry's deinit when it was initialised, then closes the library. */
    ~DLLHandle();

    const juce::File& getFile() const noexcept { return file; }
    const clap_plugin_entry_t* getEntry() const noexcept { return entry; }

    /** The entry's "clap.plugin-factory", asked for once and kept; null without entry, or when the
        factory lacks one of its three functions. */
    const clap_plugin_factory_t* getFactory();

private:
    juce::File file;
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;
    bool factoryAsked = false;
    juce::DynamicLibrary library;

    JUCE_DECLARE_NON_COPYABLE (DLLHandle)
};
} // namespace juce_clap_helpers
