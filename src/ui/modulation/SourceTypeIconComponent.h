#pragma once

#include "modulation/ModSource.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace zarpo
{
/** The icon of a modulation source kind in one colour; its owner writes both and repaints. [msg] */
class SourceTypeIconComponent : public juce::Component
{
public:
    SourceTypeIconComponent() { setInterceptsMouseClicks (false, false); }

    void paint (juce::Graphics&) override;

    ModSource::Type type = ModSource::Type::LFO;
    juce::Colour colour = juce::Colours::white;
};
} // namespace zarpo
