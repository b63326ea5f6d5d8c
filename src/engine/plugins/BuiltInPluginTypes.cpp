/*
 * Hands the manager nine plugin classes, one call each, as template arguments. The plugin headers
 * are included here and not in the header, so callers need only a forward declaration of the
 * manager; a further type needs its include and a call of its own here.
 */
#include "engine/plugins/BuiltInPluginTypes.h"

#include "engine/PluginManager.h"
#include "engine/plugins/ChorusPlugin.h"
#include "engine/plugins/CompressorPlugin.h"
#include "engine/plugins/DelayPlugin.h"
#include "engine/plugins/EqualiserPlugin.h"
#include "engine/plugins/FourOscPlugin.h"
#include "engine/plugins/LowPassPlugin.h"
#include "engine/plugins/PhaserPlugin.h"
#include "engine/plugins/ReverbPlugin.h"
#include "engine/plugins/SamplerPlugin.h"

namespace zarpo::engine
{
void registerBuiltInInstrumentsAndEffects (PluginManager& manager)
{
    manager.createBuiltInType<FourOscPlugin>();
    manager.createBuiltInType<SamplerPlugin>();
    manager.createBuiltInType<ReverbPlugin>();
    manager.createBuiltInType<DelayPlugin>();
    manager.createBuiltInType<EqualiserPlugin>();
    manager.createBuiltInType<CompressorPlugin>();
    manager.createBuiltInType<ChorusPlugin>();
    manager.createBuiltInType<PhaserPlugin>();
    manager.createBuiltInType<LowPassPlugin>();
}
} // namespace zarpo::engine
