#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zarpo
{
class CompositionNode;

/** The row that pages through, adds, duplicates and deletes the states of the node being edited. [msg] */
class StateSelector : public juce::Component
{
public:
    StateSelector();

    /** The node to show (not owned; set null or another before it is deleted). */
    void setNode (CompositionNode* node);
    /** Refreshes the label and which buttons are enabled. */
    void updateFromNode();

    void goToPrevState();
    void goToNextState();
    void addNewState();
    void duplicateCurrentState();
    /** Reports the node's active index afterwards, also when the node refused the delete. */
    void deleteCurrentState();

    /** "A".."Z" for 0..25, otherwise the number index + 1. [any] */
    static juce::String stateIndexToLetter (int index);

    void resized() override;
    /** Takes the label colour from the theme again, so a theme switch shows on it. */
    void lookAndFeelChanged() override;

    std::function<void (int stateIndex)> onStateChanged;

    juce::TextButton prevButton { "<" }, nextButton { ">" }, dupButton { "Dup" }, addButton { "+" }, deleteButton { "Del" };
    juce::Label stateLabel;

private:
    void activateAndReport (int index);

    CompositionNode* node = nullptr;
};
} // namespace zarpo
