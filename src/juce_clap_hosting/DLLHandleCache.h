#pragma once

#include "juce_clap_hosting/DLLHandle.h"

#include <juce_events/juce_events.h>

namespace juce_clap_helpers
{
/** Every CLAP library the process opened, kept open until the framework shuts down; a library that
    failed once is not tried again in this run. [msg; the instance is created under a lock] */
class DLLHandleCache : public juce::DeletedAtShutdown
{
public:
    ~DLLHandleCache() override;

    /** The handle of the path's library file, opened on first use; never null. */
    DLLHandle& findOrCreateHandle (const juce::String& clapPath);

    /** A ".clap" bundle folder's "Contents/<machine>-linux/<name>.so" when that file exists,
        otherwise the path itself. [any] */
    static juce::File getDLLFileFromBundle (const juce::String& clapPath);

    JUCE_DECLARE_SINGLETON (DLLHandleCache, false)

private:
    DLLHandleCache() = default;

    juce::OwnedArray<DLLHandle> handles;
};
} // namespace juce_clap_helpers
