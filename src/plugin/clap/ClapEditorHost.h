#pragma once

#include "juce_clap_hosting/ClapAbi.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace zarpo::clapwrap
{
/** The processor's editor embedded in the host's X11 window. Every call may come on the host's
    main thread: the editor itself is made, changed and destroyed on the framework's message
    thread, and each call waits for that. */
class ClapEditorHost : private juce::ComponentListener
{
public:
    explicit ClapEditorHost (juce::AudioProcessor&);
    ~ClapEditorHost() override;

    /** Allowed editor sizes, whatever the editor's own limits say. */
    static constexpr int minWidth = 1024, minHeight = 700, maxWidth = 2560, maxHeight = 1600;

    /** False when an editor exists already or the processor makes none. */
    bool create();
    void destroy();
    bool exists() const noexcept { return editor != nullptr; }
    bool isResizable();
    bool getSize (uint32_t& width, uint32_t& height);
    /** Brings the size inside the limits; false without a resizable editor. */
    bool adjustSize (uint32_t& width, uint32_t& height);
    /** False for a size outside the limits. */
    bool setSize (uint32_t width, uint32_t height);
    bool setParent (clap_xwnd parent);
    bool setVisible (bool);

    /** Called on the message thread when the editor resized itself (its corner), with its new size. */
    std::function<void (int width, int height)> onEditorResized;

private:
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

    juce::AudioProcessor& processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;   // message thread only
    bool isSizeFromHost = false;                          // message thread only
};
} // namespace zarpo::clapwrap
