/*
 * Keeps a combo box and a node list in step: the row chosen in the box is turned back into a node
 * id through the entries of the same fill.
 */
#include "ui/modulation/AudioInput.h"

namespace zarpo::audioinput
{
void fill (juce::ComboBox& box, SourcePanelDeps::NodeList& entries, const SourcePanelDeps& deps, const juce::String& followedId)
{
    box.clear (juce::dontSendNotification);
    entries.clear();
    box.addItem ("(none)", 1);
    if (deps.listAudioSourceNodes)
        entries = deps.listAudioSourceNodes();
    int selected = 1;
    for (int i = 0; i < entries.size(); ++i)
    {
        // Entry 0 gets id 2 and sits at row 1, since "(none)" holds id 1 and row 0.
        box.addItem (entries[i].second, i + 2);
        if (entries[i].first == followedId)
            selected = i + 2;
    }
    box.setSelectedId (selected, juce::dontSendNotification);
}

juce::String chosenId (const juce::ComboBox& box, const SourcePanelDeps::NodeList& entries)
{
    // No selection gives -1 and fails the range test, like row 0.
    const int index = box.getSelectedItemIndex();
    return index >= 1 && index <= entries.size() ? entries[index - 1].first : juce::String();
}
} // namespace zarpo::audioinput
