#pragma once

#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo::testing
{
/** The program's look and feel as the default while it lives, as the program installs it; made
    before and destroyed after the components it draws. */
class ScopedLookAndFeel
{
public:
    ScopedLookAndFeel() { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }
    ~ScopedLookAndFeel() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    ZarpoLookAndFeel lookAndFeel;
};
} // namespace zarpo::testing
