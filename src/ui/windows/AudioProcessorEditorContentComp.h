#pragma once

#include "engine/plugins/ExternalPlugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace zarpo
{
/** A hosted plug-in's editor as window content, falling back to the generic parameter editor;
    never resizable by the window. [msg] */
class AudioProcessorEditorContentComp : public engine::Plugin::EditorComponent
{
public:
    explicit AudioProcessorEditorContentComp (engine::ExternalPlugin& plugin);
    ~AudioProcessorEditorContentComp() override;

    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void childBoundsChanged (juce::Component* child) override;
    bool allowWindowResizing() const { return false; }
    juce::ComponentBoundsConstrainer* getBoundsConstrainer() const;

    juce::AudioProcessorEditor* getEditor() const noexcept { return editor.get(); }

private:
    void sizeToEditor();

    engine::ExternalPlugin& plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};
} // namespace zarpo
