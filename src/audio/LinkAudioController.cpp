#include "audio/LinkAudioController.h"

#include <juce_core/juce_core.h>

namespace zarpo
{
LinkAudioController::LinkAudioController (ZarpoProject& owner, double initialTempoBpm)
    : project (owner), tempoBpm (initialTempoBpm)
{
    juce::ignoreUnused (project, tempoBpm);
}

LinkAudioController::~LinkAudioController() = default;
} // namespace zarpo
