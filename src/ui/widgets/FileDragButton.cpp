/*
 * Starts a file drag once a press has moved far enough, and keeps that press from also counting as
 * a click. One flag blocks a second drag while the first runs; the other remembers until release
 * that a file left the button.
 */
#include "ui/widgets/FileDragButton.h"

namespace zarpo
{
namespace
{
FileDragButton::ExternalDrag& externalDrag()
{
    // One function shared by all buttons; while it is empty, the platform's drag is used.
    static FileDragButton::ExternalDrag replacement;
    return replacement;
}
} // namespace

FileDragButton::FileDragButton (const juce::String& text) : juce::TextButton (text) {}

void FileDragButton::mouseDown (const juce::MouseEvent& e)
{
    draggedOutThisPress = false;
    juce::TextButton::mouseDown (e);
}

void FileDragButton::mouseDrag (const juce::MouseEvent& e)
{
    if (dragInProgress || e.getDistanceFromDragStart() <= 7 || ! fileProvider)
        return;

    const auto file = fileProvider();
    // Returning before the flags are set leaves the release a normal click, and the next drag
    // event asks the provider again.
    if (file == juce::File())
        return;

    dragInProgress = true;
    draggedOutThisPress = true;
    const juce::StringArray files { file.getFullPathName() };
    // The completion may come after the button is deleted, so it holds a SafePointer.
    auto completion = [safe = juce::Component::SafePointer<FileDragButton> (this)]
    {
        if (safe != nullptr)
            safe->dragInProgress = false;
    };
    if (externalDrag())
        externalDrag() (files, *this, std::move (completion));
    else
        juce::DragAndDropContainer::performExternalDragDropOfFiles (files, false, this, std::move (completion));
}

void FileDragButton::mouseUp (const juce::MouseEvent& e)
{
    dragInProgress = false;
    // The base class clicks only if the button is still down, so this must precede its mouseUp.
    if (draggedOutThisPress)
        setState (juce::Button::buttonNormal); // released after a drag-out: no click
    draggedOutThisPress = false;
    juce::TextButton::mouseUp (e);
}

void FileDragButton::setExternalDragForTesting (ExternalDrag drag) { externalDrag() = std::move (drag); }
} // namespace zarpo
