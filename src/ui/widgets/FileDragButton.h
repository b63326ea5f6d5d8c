#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zarpo
{
/** A text button that, when dragged, drags a file made on demand out to the desktop. [msg] */
class FileDragButton : public juce::TextButton
{
public:
    /** Starts the platform's outward drag of the files; calls the completion on the message thread. */
    using ExternalDrag = std::function<bool (const juce::StringArray& files, juce::Component& source, std::function<void()> completion)>;

    explicit FileDragButton (const juce::String& text);

    /** Makes the file to drag; an empty file drags nothing. */
    std::function<juce::File()> fileProvider;
    bool dragInProgress = false;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    /** Replaces the platform drag for every button (empty: the platform's again); for tests. */
    static void setExternalDragForTesting (ExternalDrag drag);

private:
    bool draggedOutThisPress = false; // a press that dragged a file out is no click on its release
};
} // namespace zarpo
