#pragma once

#include "ui/common/UiFrameClock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zarpo
{
class MasteringChainPlugin;

/** The editor of the master track's mastering chain, one tab per module. [msg] */
class MasteringChainPanel : public juce::Component,
                            public UiFrameClock::Listener
{
public:
    MasteringChainPanel();
    ~MasteringChainPanel() override;

    /** Null detaches; the previous plug-in's analysis feed is switched off. */
    void setPlugin (MasteringChainPlugin* plugin);
    MasteringChainPlugin* getPlugin() const noexcept { return plugin; }

    /** true: an undo snapshot now; false: a coalesced one. */
    std::function<void (bool snapshotNow)> onMasteringEdited;

    void uiFrameTick() override {}
    bool isUiFrameVisible() const override { return isShowing(); }
    void paint (juce::Graphics&) override;

private:
    MasteringChainPlugin* plugin = nullptr;
};
} // namespace zarpo
