#include "ui/dialogs/WelcomeDialog.h"

#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
WelcomeDialog::WelcomeDialog (const juce::StringArray& demoNames) : names (demoNames)
{
    heading.setFont (20.0f);
    addAndMakeVisible (heading);
    demoList.setModel (this);
    demoList.setRowHeight (24);
    addAndMakeVisible (demoList);
    openDemoButton.onClick = [this] { openSelectedDemo(); };
    emptyCanvasButton.onClick = [this]
    {
        if (onEmptyCanvas)
            onEmptyCanvas();
        closeWindow();
    };
    showOnStartupToggle.setToggleState (true, juce::dontSendNotification);
    showOnStartupToggle.onClick = [this]
    {
        if (onShowOnStartupChanged)
            onShowOnStartupChanged (showOnStartupToggle.getToggleState());
    };
    addAndMakeVisible (openDemoButton);
    addAndMakeVisible (emptyCanvasButton);
    addAndMakeVisible (showOnStartupToggle);
    setSize (520, 420);
}

WelcomeDialog::~WelcomeDialog()
{
    demoList.setModel (nullptr);
}

void WelcomeDialog::openSelectedDemo()
{
    const auto row = demoList.getSelectedRow();
    if (row < 0 || row >= names.size())
        return;
    if (onOpenDemo)
        onOpenDemo (row);
    closeWindow();
}

void WelcomeDialog::closeWindow()
{
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (0);
}

void WelcomeDialog::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (selected)
        g.fillAll (ZarpoLookAndFeel::getAccentColour().withAlpha (0.3f));
    g.setColour (ZarpoLookAndFeel::getTextColour());
    g.setFont (14.0f);
    g.drawText (names[row], 8, 0, width - 16, height, juce::Justification::centredLeft);
}

void WelcomeDialog::listBoxItemDoubleClicked (int, const juce::MouseEvent&)
{
    openSelectedDemo();
}

void WelcomeDialog::paint (juce::Graphics& g)
{
    g.fillAll (ZarpoLookAndFeel::getBackgroundColour());
}

void WelcomeDialog::resized()
{
    auto area = getLocalBounds().reduced (16);
    heading.setBounds (area.removeFromTop (32));
    area.removeFromTop (8);
    auto bottom = area.removeFromBottom (28);
    showOnStartupToggle.setBounds (bottom.removeFromLeft (180));
    emptyCanvasButton.setBounds (bottom.removeFromRight (200));
    bottom.removeFromRight (8);
    openDemoButton.setBounds (bottom.removeFromRight (100));
    area.removeFromBottom (8);
    demoList.setBounds (area);
}
} // namespace zarpo
