#include "ui/views/ScenePanel.h"

#include "core/ZarpoProject.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
namespace
{
struct FadeChoice
{
    int id;
    const char* text;
    double beats;
};
constexpr FadeChoice fadeChoices[] = { { 1, "Instant", 0.0 }, { 2, "1 beat", 1.0 },   { 3, "2 beats", 2.0 },
                                       { 4, "4 beats", 4.0 }, { 5, "8 beats", 8.0 }, { 6, "16 beats", 16.0 } };
} // namespace

ScenePanel::ScenePanel()
{
    for (int i = 0; i < SceneManager::numScenes; ++i)
    {
        auto& button = slotButtons[(size_t) i];
        button.setButtonText (juce::String (i + 1));
        button.setClickingTogglesState (false);
        button.onClick = [this, i] { slotClicked (i); };
        addAndMakeVisible (button);
    }
    fadeLabel.setColour (juce::Label::textColourId, ZarpoLookAndFeel::getDimTextColour());
    addAndMakeVisible (fadeLabel);
    for (const auto& choice : fadeChoices)
        fadeSelector.addItem (choice.text, choice.id);
    fadeSelector.setSelectedId (4, juce::dontSendNotification);
    addAndMakeVisible (fadeSelector);
    refreshSlotStates();
}

ScenePanel::~ScenePanel()
{
    setProject (nullptr);
}

void ScenePanel::setProject (ZarpoProject* newProject)
{
    if (project != nullptr)
        project->getSceneManager().removeListener (this);
    project = newProject;
    if (project != nullptr)
        project->getSceneManager().addListener (this);
    refreshSlotStates();
}

void ScenePanel::refreshSlotStates()
{
    for (int i = 0; i < SceneManager::numScenes; ++i)
    {
        auto& button = slotButtons[(size_t) i];
        const auto* scene = project != nullptr ? project->getSceneManager().getScene (i) : nullptr;
        const bool populated = scene != nullptr && scene->populated;
        const bool active = project != nullptr && project->getSceneManager().getActiveSceneIndex() == i;
        button.setButtonText (populated && scene->name.isNotEmpty() ? scene->name : juce::String (i + 1));
        button.setToggleState (active, juce::dontSendNotification);
        button.setColour (juce::TextButton::buttonColourId,
                          populated ? ZarpoLookAndFeel::getAccentColour().withAlpha (0.35f) : ZarpoLookAndFeel::getSurfaceColour());
        button.setColour (juce::TextButton::buttonOnColourId, ZarpoLookAndFeel::getAccentColour());
    }
    repaint();
}

double ScenePanel::getSelectedCrossfadeBeats() const
{
    for (const auto& choice : fadeChoices)
        if (choice.id == fadeSelector.getSelectedId())
            return choice.beats;
    return 0.0;
}

void ScenePanel::slotClicked (int index)
{
    if (project == nullptr)
        return;
    auto& scenes = project->getSceneManager();
    if (juce::ModifierKeys::currentModifiers.isCtrlDown())
        scenes.captureScene (index, *project);
    else if (scenes.isScenePopulated (index))
        scenes.recallScene (index, *project, getSelectedCrossfadeBeats());
    refreshSlotStates();
}

void ScenePanel::activeSceneChanged (int)
{
    refreshSlotStates();
    if (onSceneRecalled)
        onSceneRecalled();
}

void ScenePanel::crossfadeCompleted (int)
{
    refreshSlotStates();
    if (onSceneRecalled)
        onSceneRecalled();
}

void ScenePanel::sceneContentChanged (int)
{
    refreshSlotStates();
}

void ScenePanel::paint (juce::Graphics& g)
{
    g.fillAll (ZarpoLookAndFeel::getBackgroundColour());
}

void ScenePanel::lookAndFeelChanged()
{
    fadeLabel.setColour (juce::Label::textColourId, ZarpoLookAndFeel::getDimTextColour());
    refreshSlotStates();
}

void ScenePanel::resized()
{
    auto area = getLocalBounds().reduced (4, 3);
    auto selector = area.removeFromRight (juce::jmin (90, area.getWidth()));
    fadeSelector.setBounds (selector);
    fadeLabel.setBounds (area.removeFromRight (juce::jmin (40, area.getWidth())));
    const int slotWidth = juce::jlimit (0, 60, (area.getWidth() - 2 * (SceneManager::numScenes - 1)) / SceneManager::numScenes);
    for (auto& button : slotButtons)
    {
        button.setBounds (area.removeFromLeft (slotWidth));
        area.removeFromLeft (juce::jmin (2, area.getWidth()));
    }
}
} // namespace zarpo
