/*
 * Builds the greeting and turns its controls into callbacks that the owner assigns. Opening a demo
 * or choosing the empty canvas calls the matching callback and then closes the window, while the
 * startup toggle only reports its new state. The callbacks are looked up at the moment of the
 * click, so they can be assigned after construction, and an unset one is skipped.
 */
#include "ui/dialogs/WelcomeDialog.h"

#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
using LF = ZarpoLookAndFeel;

WelcomeDialog::WelcomeDialog (const juce::StringArray& demoNames)
{
    title.setText ("Welcome to Zarpo", juce::dontSendNotification);
    title.setJustificationType (juce::Justification::centred);
    tagline.setText ("A non-deterministic composition machine. Start from a demo to see it in motion, "
                     "or begin with an empty canvas.", juce::dontSendNotification);
    tagline.setJustificationType (juce::Justification::centredTop);
    demoHeading.setText ("Demo projects", juce::dontSendNotification);
    for (auto* label : { &title, &tagline, &demoHeading })
        addAndMakeVisible (*label);

    // Ids are the list index plus one, because 0 means no selection in a JUCE combo box.
    for (int i = 0; i < demoNames.size(); ++i)
        demoList.addItem (demoNames[i], i + 1);
    if (demoNames.size() > 0)
        demoList.setSelectedId (1, juce::dontSendNotification);
    addAndMakeVisible (demoList);

    openButton.onClick = [this]
    {
        const int index = demoList.getSelectedId() - 1;
        // With an empty demo list the id is 0 and the index -1: no demo is reported, but the
        // dialog still closes.
        if (index >= 0 && onOpenDemo)
            onOpenDemo (index);
        closeDialog();
    };
    emptyCanvasButton.onClick = [this]
    {
        if (onEmptyCanvas)
            onEmptyCanvas();
        closeDialog();
    };
    showOnStartupToggle.setToggleState (true, juce::dontSendNotification);
    showOnStartupToggle.onClick = [this]
    {
        if (onShowOnStartupChanged)
            onShowOnStartupChanged (showOnStartupToggle.getToggleState());
    };
    for (auto* button : std::initializer_list<juce::Button*> { &openButton, &emptyCanvasButton, &showOnStartupToggle })
        addAndMakeVisible (*button);

    applyColours();
    // Comes last because setting the size runs resized(), which lays out the children prepared
    // above.
    setSize (420, 320);
}

WelcomeDialog::~WelcomeDialog() = default;

void WelcomeDialog::closeDialog()
{
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (0);
}

void WelcomeDialog::applyColours()
{
    title.setColour (juce::Label::textColourId, LF::getTextColour());
    tagline.setColour (juce::Label::textColourId, LF::getDimTextColour());
    demoHeading.setColour (juce::Label::textColourId, LF::getDimTextColour());
}

// The labels hold the colours as their own settings, so a change of look and feel reaches them
// only by setting them again.
void WelcomeDialog::lookAndFeelChanged()
{
    applyColours();
    repaint();
}

void WelcomeDialog::paint (juce::Graphics& g) { g.fillAll (LF::getBackgroundColour()); }

void WelcomeDialog::resized()
{
    title.setFont (LF::getInterStatic (22.0f));
    tagline.setFont (LF::getInterStatic (13.0f));
    demoHeading.setFont (LF::getInterStatic (12.0f));

    auto area = getLocalBounds().reduced (20);
    // Takes no more than the height that is left. At 420 x 320 the inset and the toggle leave 254,
    // and the rows and gaps use 192 of it.
    const auto take = [&area] (int height) { return area.removeFromTop (std::min (height, area.getHeight())); };
    // The toggle sits at the bottom whatever the rows above leave.
    showOnStartupToggle.setBounds (area.removeFromBottom (std::min (26, area.getHeight())));

    title.setBounds (take (34));
    take (4);
    tagline.setBounds (take (48));
    take (12);
    demoHeading.setBounds (take (18));
    auto row = take (30);
    openButton.setBounds (row.removeFromRight (std::min (110, row.getWidth())));
    row.removeFromRight (std::min (8, row.getWidth()));
    demoList.setBounds (row);
    take (14);
    emptyCanvasButton.setBounds (take (32));
}
} // namespace zarpo
