/*
 * Hosts a plug-in's editor as a child and keeps the two the same size. The constructor tries the
 * native editor and turns to the generic one if that is ruled out, throws or comes back null;
 * without a plug-in instance there is no editor at all. Sizes travel both ways: resized passes
 * this component's size to the editor, and childBoundsChanged takes over a size the editor chose
 * itself.
 */
#include "ui/windows/AudioProcessorEditorContentComp.h"

#include "core/Logger.h"
#include "engine/Edit.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#include <exception>

namespace zarpo
{
namespace
{
constexpr int minimumSize = 8;
}

AudioProcessorEditorContentComp::AudioProcessorEditorContentComp (engine::ExternalPlugin& p) : plugin (p)
{
    setOpaque (true);
    if (auto* instance = plugin.getAudioPluginInstance())
    {
        const auto& description = plugin.getPluginDescription();
        const auto name = "\"" + plugin.getName() + "\"";
        // This branch creates nothing, so the null check further down supplies the generic editor.
        if (description.pluginFormatName == "AudioUnit" && description.manufacturerName == "Apple")
        {
            ZARPO_LOG (LogLevel::Info, "%s", ("Using generic editor for " + name + " because its native editor is disabled for stability").toRawUTF8());
        }
        else
        {
            try
            {
                editor.reset (instance->createEditorIfNeeded());
            }
            catch (...)
            {
                editor.reset();
                ZARPO_LOG (LogLevel::Error, "%s", ("Plugin editor creation threw for " + name).toRawUTF8());
            }
        }

        if (editor == nullptr)
            editor = std::make_unique<juce::GenericAudioProcessorEditor> (*instance);
    }

    if (editor != nullptr)
        addAndMakeVisible (*editor);
    sizeToEditor();
}

AudioProcessorEditorContentComp::~AudioProcessorEditorContentComp()
{
    editor.reset();
}

void AudioProcessorEditorContentComp::sizeToEditor()
{
    // The minimum keeps the content from having no area: an editor of 0 by 0 gives 8 by 8.
    if (editor == nullptr)
        setSize (minimumSize, minimumSize);
    else
        setSize (juce::jmax (minimumSize, editor->getWidth()), juce::jmax (minimumSize, editor->getHeight()));
}

void AudioProcessorEditorContentComp::visibilityChanged()
{
    if (isShowing() && editor != nullptr)
    {
        // JUCE expects a component to be showing before it grabs the keyboard focus.
        if (editor->isShowing())
            editor->grabKeyboardFocus();
        editor->toFront (false);
    }
}

void AudioProcessorEditorContentComp::paint (juce::Graphics& g)
{
    g.fillAll (ZarpoLookAndFeel::getBackgroundColour());
}

void AudioProcessorEditorContentComp::resized()
{
    if (editor != nullptr)
        editor->setBounds (getLocalBounds());
}

void AudioProcessorEditorContentComp::childBoundsChanged (juce::Component* child)
{
    if (child != editor.get() || editor == nullptr)
        return;
    if (auto* edit = plugin.getEdit())
        edit->pluginChanged (plugin);
    // This calls resized, which sets the editor's bounds again; the exchange ends there because
    // JUCE reports no change for equal bounds.
    sizeToEditor();
}

juce::ComponentBoundsConstrainer* AudioProcessorEditorContentComp::getBoundsConstrainer() const
{
    return editor != nullptr ? editor->getConstrainer() : nullptr;
}
} // namespace zarpo
