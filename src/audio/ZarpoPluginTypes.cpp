/*
 * Hands plug-in classes to the plug-in manager it is given, one createBuiltInType call for each
 * class, grouped by which engines offer them. Nothing is remembered here, so each manager needs
 * its own calls.
 */
#include "audio/ZarpoPluginTypes.h"

#include "audio/GranularPlugin.h"
#include "audio/LinkAudioInputPlugin.h"
#include "audio/MasteringChainPlugin.h"
#include "audio/MeliskPlugin.h"
#include "audio/MixerChannelPlugin.h"
#include "audio/MonoDuplicatorPlugin.h"
#include "audio/RecordingCapturePlugin.h"
#include "audio/ScribblePlugin.h"
#include "audio/SlicerPlugin.h"
#include "audio/SpectrumCapturePlugin.h"
#include "audio/TulloxPlugin.h"
#include "audio/ZelzelPlugin.h"
#include "engine/PluginManager.h"

namespace zarpo
{
void registerZarpoPluginTypes (engine::PluginManager& manager)
{
    manager.createBuiltInType<MixerChannelPlugin>();
    manager.createBuiltInType<SpectrumCapturePlugin>();
    manager.createBuiltInType<RecordingCapturePlugin>();
    manager.createBuiltInType<MonoDuplicatorPlugin>();
    manager.createBuiltInType<MasteringChainPlugin>();
    manager.createBuiltInType<TulloxPlugin>();
    manager.createBuiltInType<ZelzelPlugin>();
    manager.createBuiltInType<MeliskPlugin>();
    // The slicer and granular types belong to this common group too, so they are offered wherever
    // it is registered.
    manager.createBuiltInType<SlicerPlugin>();
    manager.createBuiltInType<GranularPlugin>();
}

void registerLinkAudioInputType (engine::PluginManager& manager)
{
    manager.createBuiltInType<LinkAudioInputPlugin>();
}

void registerScribbleType (engine::PluginManager& manager)
{
    manager.createBuiltInType<ScribblePlugin>();
}

// Leaves out the common group: the caller registers that itself, beforehand, to keep the order the
// header gives.
void registerStandalonePluginTypes (engine::PluginManager& manager)
{
    registerScribbleType (manager);
    registerLinkAudioInputType (manager);
}
} // namespace zarpo
