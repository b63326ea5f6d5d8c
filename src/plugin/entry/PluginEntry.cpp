// The factory each plug-in binary exports to its format wrapper. Compiled once per binary: the
// variant is fixed when it is built.
#include "plugin/PluginProcessor.h"

#ifndef ZARPO_PLUGIN_IS_EFFECT
 #error "ZARPO_PLUGIN_IS_EFFECT must be defined by the plug-in target"
#endif

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = new zarpo::ZarpoAudioProcessor();
    processor->setEffectVariant (ZARPO_PLUGIN_IS_EFFECT != 0);
    return processor;
}
