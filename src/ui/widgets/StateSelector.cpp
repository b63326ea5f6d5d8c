/*
 * Drives a row of buttons that change the active state of a CompositionNode it does not own. Each
 * button calls a public method, which asks the node for the change, redraws the label and button
 * states from the node, and then calls onStateChanged if it is set. Nothing about the states is
 * cached here, so after a change made elsewhere updateFromNode must be called to bring the row up
 * to date.
 */
#include "ui/widgets/StateSelector.h"

#include "composition/CompositionNode.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
namespace
{
// Only greys out the Dup and + buttons; addNewState and duplicateCurrentState don't test it and go
// by the index the node returns.
constexpr int maxStates = 16;
} // namespace

StateSelector::StateSelector()
{
    stateLabel.setJustificationType (juce::Justification::centred);
    stateLabel.setFont (ZarpoLookAndFeel::getInterStatic (13.0f));
    stateLabel.setColour (juce::Label::textColourId, ZarpoLookAndFeel::getTextColour());

    prevButton.onClick = [this] { goToPrevState(); };
    nextButton.onClick = [this] { goToNextState(); };
    dupButton.onClick = [this] { duplicateCurrentState(); };
    addButton.onClick = [this] { addNewState(); };
    deleteButton.onClick = [this] { deleteCurrentState(); };

    for (auto* c : std::initializer_list<juce::Component*> { &prevButton, &stateLabel, &nextButton, &dupButton, &addButton, &deleteButton })
        addAndMakeVisible (*c);
}

void StateSelector::setNode (CompositionNode* newNode)
{
    node = newNode;
    updateFromNode();
}

void StateSelector::updateFromNode()
{
    if (node == nullptr)
    {
        stateLabel.setText ("-", juce::dontSendNotification);
        for (auto* b : { &prevButton, &nextButton, &dupButton, &addButton, &deleteButton })
            b->setEnabled (false);
        return;
    }
    const int i = node->getActiveStateIndex(), n = node->getNumStates();
    // The index counts from 0 and the display from 1: index 2 of 5 states reads "C (3/5)".
    stateLabel.setText (stateIndexToLetter (i) + " (" + juce::String (i + 1) + "/" + juce::String (n) + ")", juce::dontSendNotification);
    prevButton.setEnabled (i > 0);
    nextButton.setEnabled (i < n - 1);
    dupButton.setEnabled (n < maxStates);
    addButton.setEnabled (n < maxStates);
    deleteButton.setEnabled (n > 1);
}

// Callers must have checked that node is not null. The node switches first and the row is
// refreshed next, so the callback already finds both in the new state.
void StateSelector::activateAndReport (int index)
{
    node->setActiveState (index);
    updateFromNode();
    if (onStateChanged)
        onStateChanged (index);
}

void StateSelector::goToPrevState()
{
    if (node == nullptr)
        return;
    const int i = node->getActiveStateIndex() - 1;
    if (i >= 0)
        activateAndReport (i);
}

void StateSelector::goToNextState()
{
    if (node == nullptr)
        return;
    const int i = node->getActiveStateIndex() + 1;
    if (i < node->getNumStates())
        activateAndReport (i);
}

void StateSelector::addNewState()
{
    if (node == nullptr)
        return;
    // A negative index means the node added nothing; the active state then stays and no callback
    // is made.
    if (const int s = node->addState(); s >= 0)
        activateAndReport (s);
}

void StateSelector::duplicateCurrentState()
{
    if (node == nullptr)
        return;
    if (const int d = node->duplicateState (node->getActiveStateIndex()); d >= 0)
        activateAndReport (d);
}

void StateSelector::deleteCurrentState()
{
    if (node == nullptr)
        return;
    // The active index is read again for the callback, since deleting a state can change it.
    node->deleteState (node->getActiveStateIndex());
    updateFromNode();
    if (onStateChanged)
        onStateChanged (node->getActiveStateIndex());
}

void StateSelector::lookAndFeelChanged()
{
    stateLabel.setColour (juce::Label::textColourId, ZarpoLookAndFeel::getTextColour());
}

juce::String StateSelector::stateIndexToLetter (int index)
{
    if (index >= 0 && index < 26)
        return juce::String::charToString ((juce::juce_wchar) ('A' + index));
    return juce::String (index + 1);
}

void StateSelector::resized()
{
    const auto b = getLocalBounds();
    int x = b.getX() + 2;
    int remaining = juce::jmax (b.getWidth() - 4, 0);
    // Hands out the row from left to right and never more than is left, so a narrow row shrinks
    // its last parts to nothing instead of overflowing. At width 100 there are 96 pixels to share:
    // the previous button, a gap and the label use 82, another gap 2, the next button gets 12 of
    // its 24, and the rest get 0.
    auto take = [&] (int width)
    {
        const int w = juce::jmin (remaining, width);
        const int start = x;
        x += w;
        remaining -= w;
        return juce::Rectangle<int> (start, b.getY(), w, b.getHeight());
    };
    prevButton.setBounds (take (24));
    take (2);
    stateLabel.setBounds (take (56));
    take (2);
    nextButton.setBounds (take (24));
    take (4);
    dupButton.setBounds (take (32));
    take (2);
    addButton.setBounds (take (24));
    take (2);
    deleteButton.setBounds (take (32));
}
} // namespace zarpo
