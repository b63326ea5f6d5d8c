/*
 * Builds, shows and tears down the desktop window around a plug-in's editor. The static create
 * makes the window under a modal blocker, and the constructor builds the editor through
 * recreateEditor before it picks a position and goes on the desktop. All editor changes pass
 * through setEditor, which also swaps the bounds constrainer. The plug-in's windowState is shared
 * with the engine and carries the lock, the last bounds and the explicit-close mark, so both the
 * plug-in and that state must outlive the window.
 */
#include "ui/windows/PluginWindow.h"

#include "core/Logger.h"
#include "engine/Edit.h"
#include "engine/plugins/ExternalPlugin.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/windows/AudioProcessorEditorContentComp.h"
#include "ui/windows/KeepAlivePlugins.h"

#include <exception>

namespace zarpo
{
namespace
{
/** Swallows the clicks into other windows while a window and its editor are built. */
struct ModalBlocker : juce::Component
{
    void inputAttemptWhenModal() override {}
};

juce::String quoted (const juce::String& name) { return "\"" + name + "\""; }

bool isAppleAudioUnit (engine::Plugin& plugin)
{
    auto* external = dynamic_cast<engine::ExternalPlugin*> (&plugin);
    return external != nullptr && external->getPluginDescription().pluginFormatName == "AudioUnit"
        && external->getPluginDescription().manufacturerName == "Apple";
}

engine::PluginWindowState& windowStateOf (engine::Plugin& plugin)
{
    if (plugin.windowState == nullptr)
        plugin.windowState = std::make_unique<engine::PluginWindowState> (plugin);
    return *plugin.windowState;
}
} // namespace

std::unique_ptr<juce::Component> PluginWindow::create (engine::Plugin& plugin)
{
    if (auto* external = dynamic_cast<engine::ExternalPlugin*> (&plugin))
        if (external->getAudioPluginInstance() == nullptr)
            return nullptr;

    std::unique_ptr<PluginWindow> window;
    try
    {
        {
            // The blocker lives only in this inner block; its destruction ends the modal state
            // before the window is shown.
            ModalBlocker blocker;
            blocker.enterModalState (false, nullptr, false);
            window = std::make_unique<PluginWindow> (plugin);
        }

        if (! window->hasEditor())
            return nullptr;

        window->setVisible (true);
        window->toFront (false);
        window->setBoundsConstrained (window->getBounds());
        return window;
    }
    catch (const std::exception& e)
    {
        // Exceptions end here, and the caller sees the same null as for a plug-in without an
        // editor.
        ZARPO_LOG (LogLevel::Error, "%s", ("Plugin window creation failed for " + quoted (plugin.getName()) + ": " + e.what()).toRawUTF8());
    }
    catch (...)
    {
        ZARPO_LOG (LogLevel::Error, "%s", ("Plugin window creation failed for " + quoted (plugin.getName()) + " (unknown exception)").toRawUTF8());
    }
    return nullptr;
}

PluginWindow::PluginWindow (engine::Plugin& p)
    : juce::DocumentWindow (p.getName(), ZarpoLookAndFeel::getBackgroundColour(), juce::DocumentWindow::closeButton, false),
      plugin (p), windowState (windowStateOf (p))
{
    // A look and feel of its own is needed only where the default is not the program's, and the
    // destructor must detach it before the member is destroyed.
    if (dynamic_cast<ZarpoLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()) == nullptr)
    {
        ownLookAndFeel = std::make_unique<ZarpoLookAndFeel>();
        setLookAndFeel (ownLookAndFeel.get());
    }

    setOpaque (true);
    // The huge first amount exceeds any window height, so the window can't leave the screen at the
    // top, where its title bar is. At the left and right 50 pixels must stay visible, at the
    // bottom 30.
    onScreen.setMinimumOnscreenAmounts (0x10000, 50, 30, 50);
    onScreen.setSizeLimits (100, 50, 4000, 4000);
    setConstrainer (&onScreen);

    // Settled before the pin button and the editor are made, since both the pin's first state and
    // recreateEditor read keepAlive.
    if (keepalive::isKeepAlivePlugin (plugin))
    {
        keepAlive = true;
        windowState.windowLocked = true;
    }

    pinButton.setButtonText (juce::String::charToString (pinIcon));
    pinButton.setClickingTogglesState (true);
    pinButton.setToggleState (keepAlive, juce::dontSendNotification);
    pinButton.onClick = [this] { pinClicked(); };
    applyPinColours();
    // Called on Component because ResizableWindow's own version asserts in debug builds against
    // children added beside the content.
    Component::addAndMakeVisible (pinButton);

    recreateEditor();

    // Chosen only after recreateEditor, which has fitted the window to its content, so the bounds
    // moved here have their real size.
    const auto position = windowState.choosePositionForPluginWindow();
    setBoundsConstrained (getBounds().withPosition (position));

    setAlwaysOnTop (true);
    addToDesktop();
    // Until now moved returned early, so the moves made during construction did not overwrite the
    // remembered bounds.
    ready = true;
}

PluginWindow::~PluginWindow()
{
    // Stops moved from recording bounds during teardown. The state is flushed next, while the
    // editor still exists.
    ready = false;
    if (auto* edit = plugin.getEdit())
        edit->flushPluginStateIfNeeded (plugin);
    setEditor (nullptr);
    setLookAndFeel (nullptr);
}

void PluginWindow::pinClicked()
{
    const bool pinned = pinButton.getToggleState();
    // A keep-alive plug-in stays locked whatever the pin shows; for it the pin changes only the
    // always-on-top setting and the colours.
    if (! keepAlive)
        windowState.windowLocked = pinned;
    setAlwaysOnTop (pinned);
    applyPinColours();
}

void PluginWindow::applyPinColours()
{
    const bool pinned = pinButton.getToggleState();
    pinButton.setColour (juce::TextButton::buttonColourId, pinned ? ZarpoLookAndFeel::getStatusSuccess() : juce::Colours::transparentBlack);
    pinButton.setColour (juce::TextButton::buttonOnColourId, ZarpoLookAndFeel::getStatusSuccess());
    pinButton.setColour (juce::TextButton::textColourOffId, pinned ? ZarpoLookAndFeel::getTextColour() : ZarpoLookAndFeel::getDimTextColour());
    // The pinned pin sits on the bright success colour: its glyph takes the text that reads there.
    pinButton.setColour (juce::TextButton::textColourOnId, ZarpoLookAndFeel::contrastingTextFor (ZarpoLookAndFeel::getStatusSuccess()));
}

void PluginWindow::resized()
{
    juce::DocumentWindow::resized();
    const int h = getTitleBarHeight();
    // For a title bar 30 high in a window 400 wide, this gives a 22-pixel square at x 346, ending
    // at 368 and leaving the last 30 pixels of the bar free.
    pinButton.setBounds (getWidth() - 2 * h + 6, 4, h - 8, h - 8);
}

void PluginWindow::moved()
{
    if (! ready)
        return;
    windowState.lastWindowBounds = getBounds();
    if (auto* edit = plugin.getEdit())
        edit->pluginChanged (plugin);
}

void PluginWindow::closeButtonPressed()
{
    userTriedToCloseWindow();
}

void PluginWindow::userTriedToCloseWindow()
{
    // Hiding does not run the destructor, which flushes the plug-in's state on the other path, so
    // the flush is made here.
    if (keepalive::isKeepAlivePlugin (plugin))
    {
        if (auto* edit = plugin.getEdit())
            edit->flushPluginStateIfNeeded (plugin);
        windowState.wasExplicitlyClosed = true;
        setVisible (false);
        return;
    }
    windowState.closeWindowExplicitly(); // deletes this window
}

void PluginWindow::setEditor (std::unique_ptr<engine::Plugin::EditorComponent> newEditor)
{
    // The current constrainer may belong to the old editor, so it is dropped before that editor is
    // deleted.
    setConstrainer (nullptr);
    if (editor != nullptr)
    {
        // The window does not own its content: it lets go of the component first, then the
        // unique_ptr deletes it.
        clearContentComponent();
        editor.reset();
    }

    if (newEditor != nullptr)
    {
        editor = std::move (newEditor);
        setContentNonOwned (editor.get(), true);
    }

    auto* resizable = dynamic_cast<AudioProcessorEditorContentComp*> (editor.get());
    // AudioProcessorEditorContentComp refuses resizing by the window; any other editor, or none,
    // allows it.
    const bool allowResizing = editor == nullptr || (resizable == nullptr ? true : resizable->allowWindowResizing());
    setResizable (allowResizing, false);

    if (editor != nullptr && allowResizing)
    {
        auto* constrainer = resizable != nullptr ? resizable->getBoundsConstrainer() : nullptr;
        setConstrainer (constrainer != nullptr ? constrainer : &onScreen);
    }
    else
    {
        setConstrainer (&onScreen);
    }
}

void PluginWindow::recreateEditor()
{
    // Only an existing editor is protected, so the first build from the constructor still goes
    // through.
    if (keepAlive && editor != nullptr)
    {
        ZARPO_LOG (LogLevel::Info, "%s", ("Skipping editor recreation for shielded plugin " + quoted (plugin.getName())).toRawUTF8());
        return;
    }

    // The old editor must be gone before a new one is requested, because JUCE's
    // createEditorIfNeeded hands back the active editor while there is one.
    setEditor (nullptr);
    if (isAppleAudioUnit (plugin))
        setEditor (std::make_unique<AudioProcessorEditorContentComp> (static_cast<engine::ExternalPlugin&> (plugin)));
    else
        setEditor (plugin.createEditor());
}

void PluginWindow::recreateEditorAsync()
{
    if (keepAlive && editor != nullptr)
    {
        ZARPO_LOG (LogLevel::Info, "%s", ("Skipping async editor recreation for shielded plugin " + quoted (plugin.getName())).toRawUTF8());
        return;
    }

    // The editor goes at once and its successor comes 50 ms later, with the window empty in
    // between. The weak reference turns the delayed call into nothing if the window has been
    // deleted by then.
    setEditor (nullptr);
    juce::WeakReference<PluginWindow> self (this);
    juce::Timer::callAfterDelay (50, [self] {
        if (auto* window = self.get())
            window->recreateEditor();
    });
}
} // namespace zarpo
