#pragma once

#include <memory>

#include "audio/ZarpoPluginTypes.h"
#include "engine/Edit.h"
#include "engine/Engine.h"
#include "engine/PluginManager.h"
#include "support/TempHome.h"

namespace zarpo::testing
{
/** An engine without devices and an empty edit, with the program's own plug-in types registered,
    from which a test makes plug-ins by their type word. */
class AudioPluginTestEdit
{
public:
    AudioPluginTestEdit()
    {
        engine = std::make_unique<engine::Engine> ("Zarpo", nullptr, std::make_unique<NoDevices>());
        registerZarpoPluginTypes (engine->getPluginManager());
        const auto file = engine->getTemporaryFileManager().getTempFile ("Untitled.zarpoedit");
        edit = engine::Edit::createEmpty (*engine, { [file] { return file; }, [] (const juce::String& p) { return juce::File (p); } });
    }

    ~AudioPluginTestEdit()
    {
        edit.reset();
        engine->purgeOrphans (true);
    }

    /** A new plug-in of T's type word, or null when the type is not registered as T. */
    template <class T>
    juce::ReferenceCountedObjectPtr<T> make()
    {
        auto p = edit->getPluginCache().createNewPlugin (T::xmlTypeName, {});
        return juce::ReferenceCountedObjectPtr<T> (dynamic_cast<T*> (p.get()));
    }

    struct NoDevices : public engine::EngineBehaviour
    {
        bool autoInitialiseDeviceManager() override { return false; }
        bool addSystemAudioIODeviceTypes() override { return false; }
    };

    TempHome home;
    std::unique_ptr<engine::Engine> engine;
    std::unique_ptr<engine::Edit> edit;
};

/** Runs one block of the whole buffer through a plug-in. */
inline void renderBlock (engine::Plugin& plugin, juce::AudioBuffer<float>& buffer, int start = 0, int num = -1)
{
    engine::PluginRenderContext rc;
    rc.destBuffer = &buffer;
    rc.bufferStartSample = start;
    rc.bufferNumSamples = num < 0 ? buffer.getNumSamples() - start : num;
    plugin.applyToBuffer (rc);
}
} // namespace zarpo::testing
