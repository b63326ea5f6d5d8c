#include "plugin/PluginEditor.h"

#include "ui/MainComponent.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
ZarpoPluginEditor::ZarpoPluginEditor (ZarpoAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p),
      sharedLookAndFeel (std::make_unique<juce::SharedResourcePointer<ZarpoLookAndFeel>>())
{
    // One look and feel for every editor of the process, the default while any of them lives;
    // a look and feel of the program's that is already the default (a host of ours) stays.
    if (dynamic_cast<ZarpoLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()) == nullptr)
        juce::LookAndFeel::setDefaultLookAndFeel (&sharedLookAndFeel->get());

    setResizable (true, true);
    setResizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);
    setSize (defaultWidth, defaultHeight);

    processor.ensureEngineCreatedOnMessageThread();
    createContent();
    processor.addRestoreListener (this);
}

ZarpoPluginEditor::~ZarpoPluginEditor()
{
    processor.removeRestoreListener (this);
    content.reset();

    // The last editor hands the default back before the shared look and feel goes.
    const bool lastEditor = sharedLookAndFeel->getReferenceCount() == 1;
    if (lastEditor && &juce::LookAndFeel::getDefaultLookAndFeel() == &sharedLookAndFeel->get())
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    sharedLookAndFeel.reset();
}

ZarpoLookAndFeel& ZarpoPluginEditor::getSharedLookAndFeel() const noexcept
{
    return sharedLookAndFeel->get();
}

void ZarpoPluginEditor::createContent()
{
    if (processor.getProject() == nullptr)
        return;
    content = std::make_unique<MainComponent> (processor);
    addAndMakeVisible (*content);
    resized();
}

void ZarpoPluginEditor::resized()
{
    if (content == nullptr)
        return;
    const auto scale = content->getUIScale();
    content->setBounds (0, 0, (int) ((float) getWidth() / scale), (int) ((float) getHeight() / scale));
}

void ZarpoPluginEditor::hostStateWillBeRestored()
{
    // The content holds views of the project's nodes, tracks and plug-ins: it lets go of all of
    // them before the project replaces them.
    content.reset();
}

void ZarpoPluginEditor::hostStateWasRestored()
{
    createContent();
}
} // namespace zarpo
