#pragma once

#include "ui/MainComponent.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#include <cstdlib>
#include <memory>

namespace zarpo::bench
{
/** The main window drawn with the program's look, in a home of its own so a run leaves no
    settings behind. A benchmark that must set hooks before the window exists constructs this
    with openNow false, sets them, then calls open(); it closes the window before undoing them. */
struct BenchMainWindow
{
    explicit BenchMainWindow (bool openNow = true)
    {
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        if (openNow)
            open();
    }

    ~BenchMainWindow()
    {
        main.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        home.deleteRecursively();
    }

    BenchMainWindow (const BenchMainWindow&) = delete;
    BenchMainWindow& operator= (const BenchMainWindow&) = delete;

    void open() { main = std::make_unique<MainComponent>(); }

    juce::File home = juce::File::createTempFile ("zarpo-bench-home");
    ZarpoLookAndFeel lookAndFeel;
    std::unique_ptr<MainComponent> main;
};
} // namespace zarpo::bench
