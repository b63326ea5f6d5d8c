/*
 * Calls from the host run as lambdas on the message thread through
 * ClapEventLoop::callOnMessageThread, which returns once they have run, so locals captured by
 * reference stay valid and carry the answer back. Results start as false and change only after the
 * lambda has found an editor. Sizes set by the host are checked by adjustSize first, while sizes
 * the editor takes on its own go out through onEditorResized.
 */
#include "plugin/clap/ClapEditorHost.h"

#include "plugin/clap/ClapEventLoop.h"

namespace zarpo::clapwrap
{
ClapEditorHost::ClapEditorHost (juce::AudioProcessor& processorToUse)
    : processor (processorToUse)
{
}

ClapEditorHost::~ClapEditorHost()
{
    if (editor != nullptr)
        destroy();
}

bool ClapEditorHost::create()
{
    if (editor != nullptr || ! processor.hasEditor())
        return false;
    ClapEventLoop::callOnMessageThread ([this]
    {
        editor.reset (processor.createEditorIfNeeded());
        if (editor != nullptr)
            editor->addComponentListener (this);
    });
    return editor != nullptr;
}

void ClapEditorHost::destroy()
{
    ClapEventLoop::callOnMessageThread ([this]
    {
        // The listener goes before the editor does, so its teardown can't call back into this
        // object.
        if (editor != nullptr)
            editor->removeComponentListener (this);
        editor.reset();
    });
}

bool ClapEditorHost::isResizable()
{
    bool resizable = false;
    ClapEventLoop::callOnMessageThread ([&] { resizable = editor != nullptr && editor->isResizable(); });
    return resizable;
}

bool ClapEditorHost::getSize (uint32_t& width, uint32_t& height)
{
    bool known = false;
    ClapEventLoop::callOnMessageThread ([&]
    {
        if (editor == nullptr)
            return;
        width = (uint32_t) editor->getWidth();
        height = (uint32_t) editor->getHeight();
        known = true;
    });
    return known;
}

bool ClapEditorHost::adjustSize (uint32_t& width, uint32_t& height)
{
    bool adjusted = false;
    ClapEventLoop::callOnMessageThread ([&]
    {
        if (editor == nullptr || ! editor->isResizable())
            return;
        int lowW = minWidth, lowH = minHeight, highW = maxWidth, highH = maxHeight;
        if (const auto* constrainer = editor->getConstrainer())
        {
            lowW = juce::jmax (lowW, constrainer->getMinimumWidth());
            lowH = juce::jmax (lowH, constrainer->getMinimumHeight());
            // The editor's limits can only narrow the fixed ones, and the outer jmax keeps high
            // from falling below low, as jlimit requires: an editor maximum of 900 gives 1024 to
            // 1024.
            highW = juce::jmax (lowW, juce::jmin (highW, constrainer->getMaximumWidth()));
            highH = juce::jmax (lowH, juce::jmin (highH, constrainer->getMaximumHeight()));
        }
        // Capped while still unsigned: 4000000000 becomes 2560 here, where a direct cast to int
        // would turn it negative and end at the minimum.
        width = (uint32_t) juce::jlimit (lowW, highW, (int) juce::jmin (width, (uint32_t) highW));
        height = (uint32_t) juce::jlimit (lowH, highH, (int) juce::jmin (height, (uint32_t) highH));
        adjusted = true;
    });
    return adjusted;
}

bool ClapEditorHost::setSize (uint32_t width, uint32_t height)
{
    auto w = width, h = height;
    // A size that adjustSize would alter is refused, not corrected: 800 x 600 comes back as at
    // least 1024 x 700, so the editor stays as it is.
    if (! adjustSize (w, h) || w != width || h != height)
        return false;
    ClapEventLoop::callOnMessageThread ([&]
    {
        if (editor == nullptr)
            return;
        // setSize calls componentMovedOrResized before it returns; the flag stops the host's own
        // size from being reported back to it.
        const juce::ScopedValueSetter<bool> fromHost (isSizeFromHost, true);
        editor->setSize ((int) w, (int) h);
    });
    return true;
}

bool ClapEditorHost::setParent (clap_xwnd parent)
{
    // Without a parent, addToDesktop would open a separate top-level window.
    if (parent == 0)
        return false;
    bool embedded = false;
    ClapEventLoop::callOnMessageThread ([&]
    {
        if (editor == nullptr)
            return;
        editor->setOpaque (true);
        editor->addToDesktop (0, reinterpret_cast<void*> (parent));
        editor->setVisible (true);
        embedded = editor->isOnDesktop();
    });
    return embedded;
}

bool ClapEditorHost::setVisible (bool shouldBeVisible)
{
    bool done = false;
    ClapEventLoop::callOnMessageThread ([&]
    {
        if (editor == nullptr)
            return;
        editor->setVisible (shouldBeVisible);
        done = true;
    });
    return done;
}

void ClapEditorHost::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    if (wasResized && ! isSizeFromHost && onEditorResized != nullptr)
        onEditorResized (component.getWidth(), component.getHeight());
}
} // namespace zarpo::clapwrap
