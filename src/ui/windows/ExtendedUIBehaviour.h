#pragma once

#include "engine/Engine.h"

namespace zarpo
{
/** The program's answer to the engine's requests for windows and alerts. In the plug-in builds
    alerts show nothing and answer OK and Yes. [msg] */
class ExtendedUIBehaviour : public engine::UIBehaviour
{
public:
    /** showsAlerts is false in the plug-in builds. */
    explicit ExtendedUIBehaviour (bool showsAlerts = true);
    ~ExtendedUIBehaviour() override;

    std::unique_ptr<juce::Component> createPluginWindow (engine::PluginWindowState&) override;
    void recreatePluginWindowContentAsync (engine::Plugin&) override;
    void showWarningAlert (const juce::String& title, const juce::String& message) override;
    bool showOkCancelAlertBox (const juce::String& title, const juce::String& message,
                               const juce::String& ok = {}, const juce::String& cancel = {}) override;
    int showYesNoCancelAlertBox (const juce::String& title, const juce::String& message,
                                 const juce::String& yes = {}, const juce::String& no = {},
                                 const juce::String& cancel = {}) override;

private:
    const bool showsAlerts;
};
} // namespace zarpo
