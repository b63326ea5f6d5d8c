/*
 * Opens an extra automation lane in its own desktop window and keeps a list of these windows. The
 * constructor adds a window and the destructor removes it, so the list holds only live ones.
 */
#include "ui/arrangement/AutomationEditorWindow.h"

#include "modulation/AutomationSource.h"
#include "ui/arrangement/AutomationLanePanel.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
namespace
{
juce::Array<AutomationEditorWindow*>& openWindows()
{
    static juce::Array<AutomationEditorWindow*> windows;
    return windows;
}
} // namespace

AutomationEditorWindow::AutomationEditorWindow (AutomationSource* source, ZarpoProject* project)
    : juce::DocumentWindow ("Automation: " + (source != nullptr ? source->name : juce::String()),
                            ZarpoLookAndFeel::getBackgroundColour(),
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton)
{
    setUsingNativeTitleBar (true);
    auto lane = std::make_unique<AutomationLanePanel> (source);
    lane->setProject (project);
    // Ownership passes to the window here, which is why getLane() can cast the content component
    // back.
    setContentOwned (lane.release(), false);
    setResizable (true, true);
    centreWithSize (defaultWidth, defaultHeight);
    openWindows().add (this);
}

AutomationEditorWindow::~AutomationEditorWindow()
{
    openWindows().removeAllInstancesOf (this);
}

AutomationLanePanel& AutomationEditorWindow::getLane() const noexcept
{
    return *static_cast<AutomationLanePanel*> (getContentComponent());
}

void AutomationEditorWindow::closeButtonPressed()
{
    setVisible (false);
    juce::Component::SafePointer<AutomationEditorWindow> safeThis (this);
    // Deleting directly would destroy the window inside its own button callback. The SafePointer
    // covers a window that deleteAllOpenWindows() deletes first.
    juce::MessageManager::callAsync ([safeThis]
    {
        if (safeThis != nullptr)
            delete safeThis.getComponent();
    });
}

juce::Array<AutomationEditorWindow*> AutomationEditorWindow::getOpenWindows()
{
    return openWindows();
}

void AutomationEditorWindow::deleteAllOpenWindows()
{
    // Each destructor shortens the list, which ends the loop.
    while (! openWindows().isEmpty())
        delete openWindows().getLast();
}
} // namespace zarpo
