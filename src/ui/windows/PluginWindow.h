#pragma once

#include "engine/Plugin.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace zarpo
{
class ZarpoLookAndFeel;

/** A plug-in's editor in a window of its own: always on top, kept on screen, remembering where
    it was, with a pin button in its title bar. A keep-alive plug-in's window is only hidden
    when closed, and its editor is never rebuilt. [msg] */
class PluginWindow : public juce::DocumentWindow
{
public:
    /** The window, shown; null without an instance or an editor. */
    static std::unique_ptr<juce::Component> create (engine::Plugin& plugin);

    explicit PluginWindow (engine::Plugin& plugin);
    ~PluginWindow() override;

    void visibilityChanged() override {}
    void userTriedToCloseWindow() override;
    void resized() override;
    void moved() override;
    void closeButtonPressed() override;

    void setEditor (std::unique_ptr<engine::Plugin::EditorComponent> newEditor);
    void recreateEditor();
    void recreateEditorAsync();

    bool hasEditor() const noexcept { return editor != nullptr; }
    engine::Plugin::EditorComponent* getEditor() const noexcept { return editor.get(); }
    bool isKeepAlive() const noexcept { return keepAlive; }
    juce::TextButton& getPinButton() noexcept { return pinButton; }

    static constexpr juce::juce_wchar pinIcon = 0xe55f;

private:
    void pinClicked();
    void applyPinColours();

    // The program's look, for a window opened where the default look and feel is another one.
    std::unique_ptr<ZarpoLookAndFeel> ownLookAndFeel;
    std::unique_ptr<engine::Plugin::EditorComponent> editor;
    engine::Plugin& plugin;
    engine::PluginWindowState& windowState;
    bool ready = false;
    bool keepAlive = false;
    juce::TextButton pinButton;
    juce::ComponentBoundsConstrainer onScreen;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginWindow)
    JUCE_DECLARE_NON_COPYABLE (PluginWindow)
};
} // namespace zarpo
