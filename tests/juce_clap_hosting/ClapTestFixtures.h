#pragma once

#include "fixtures/clap/ClapFixtureProbe.h"
#include "juce_clap_hosting/CLAPPluginFormat.h"
#include "juce_clap_hosting/CLAPPluginInstance.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace zarpo::testing::clap
{
/** The folder of the test plug-ins, one ".clap" file per library, and the file of one of them. */
inline juce::File fixtureFolder() { return juce::File (ZARPO_CLAP_FIXTURE_DIR); }
inline juce::String fixture (const char* name) { return fixtureFolder().getChildFile (juce::String (name) + ".clap").getFullPathName(); }

/** The descriptions the format lists for a fixture file. */
inline juce::OwnedArray<juce::PluginDescription> list (juce::CLAPPluginFormat& format, const juce::String& file)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, file);
    return found;
}

inline std::optional<juce::PluginDescription> describe (juce::CLAPPluginFormat& format, const juce::String& file,
                                                        const juce::String& name)
{
    for (auto* d : list (format, file))
        if (d->name == name)
            return *d;
    return std::nullopt;
}

/** What a loaded fixture library recorded, and its commands; the library must be loaded already
    (the format keeps it loaded for the run). */
struct Probe
{
    explicit Probe (const juce::String& libraryFile)
    {
        handle = ::dlopen (libraryFile.toRawUTF8(), RTLD_NOW | RTLD_NOLOAD);
        if (handle != nullptr)
        {
            probeFunction = reinterpret_cast<ClapFixtureProbeFunction> (::dlsym (handle, "zarpo_clap_fixture_probe"));
            commandFunction = reinterpret_cast<ClapFixtureCommandFunction> (::dlsym (handle, "zarpo_clap_fixture_command"));
        }
    }

    ~Probe()
    {
        if (handle != nullptr)
            ::dlclose (handle);   // only drops the reference taken above
    }

    bool isValid() const { return probeFunction != nullptr && commandFunction != nullptr; }
    ClapFixtureProbe* get() const { return probeFunction(); }
    ClapFixtureProbe& operator*() const { return *probeFunction(); }
    ClapFixtureProbe* operator->() const { return probeFunction(); }
    void command (ClapFixtureCommand c) const { commandFunction ((int) c); }

    /** The index-th input event of the last call, as its CLAP structure. */
    template <class Event>
    const Event& event (uint32_t index) const
    {
        return *reinterpret_cast<const Event*> (probeFunction()->eventBytes + probeFunction()->eventOffsets[index]);
    }

    const clap_event_header_t& header (uint32_t index) const { return event<clap_event_header_t> (index); }

    void* handle = nullptr;
    ClapFixtureProbeFunction probeFunction = nullptr;
    ClapFixtureCommandFunction commandFunction = nullptr;
};

/** One instance of a named plug-in of a fixture file, made through the format, with the fixture
    library's probe reset before it is made. */
struct LoadedPlugin
{
    LoadedPlugin (const char* fileName, const juce::String& pluginName)
        : file (fixture (fileName))
    {
        list (format, file);   // loads the library, so its probe can be reached
        probe = std::make_unique<Probe> (file);
        if (probe->isValid())
            probe->command (clapFixtureReset);
        if (auto description = describe (format, file, pluginName))
        {
            juce::String error;
            auto created = format.createInstanceFromDescription (*description, 48000.0, 64, error);
            instance.reset (dynamic_cast<juce::CLAPPluginInstance*> (created.release()));
        }
    }

    juce::CLAPPluginFormat format;
    juce::String file;
    std::unique_ptr<Probe> probe;
    std::unique_ptr<juce::CLAPPluginInstance> instance;
};
} // namespace zarpo::testing::clap
