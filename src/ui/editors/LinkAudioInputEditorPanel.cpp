/*
 * Lists the Link Audio channels in the session and binds the edited node to one of them.
 * refreshList() rebuilds the rows from the project's controller, on the timer and on request, and
 * the list model paints from those rows. Subscribing copies the selected row's two names into the
 * node, then has the project rebind its input plug-ins. The node and the project may each be null,
 * and every use checks for that.
 */
#include "ui/editors/LinkAudioInputEditorPanel.h"

#include "audio/LinkAudioController.h"
#include "composition/LinkAudioInputNode.h"
#include "core/ZarpoProject.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
// The cast gives null for a node of another type; the panel then still lists channels, but gain
// and subscription do nothing.
LinkAudioInputEditorPanel::LinkAudioInputEditorPanel (CompositionNode* nodeToEdit)
    : NodeEditorPanel (nodeToEdit), linkNode (dynamic_cast<LinkAudioInputNode*> (nodeToEdit))
{
    statusLabel.setJustificationType (juce::Justification::centredLeft);
    statusLabel.setColour (juce::Label::textColourId, ZarpoLookAndFeel::getDimTextColour());

    refreshButton.onClick = [this] { refreshList(); };
    subscribeButton.onClick = [this] { subscribeToSelectedRow(); };

    channelList.setModel (&model);
    channelList.setRowHeight (22);
    channelList.setColour (juce::ListBox::backgroundColourId, ZarpoLookAndFeel::getSurfaceColour().darker (0.1f));

    gainSlider.setRange (-60.0, 6.0, 0.1);
    gainSlider.setValue (linkNode != nullptr ? linkNode->gainDb : 0.0f, juce::dontSendNotification);
    gainSlider.onValueChange = [this]
    {
        if (linkNode == nullptr)
            return;
        linkNode->setGainDb ((float) gainSlider.getValue());
        // The gain is saved with the project: a coalesced snapshot marks it unsaved.
        if (onNodeEdited)
            onNodeEdited (false);
    };

    for (auto* c : std::initializer_list<juce::Component*> { &statusLabel, &refreshButton, &subscribeButton, &channelList, &gainLabel, &gainSlider })
        addAndMakeVisible (*c);

    startTimerHz (2);
    // Fills the list at once instead of waiting half a second for the first tick. The project
    // pointer is still null here, so the status first reads as not enabled.
    refreshList();
}

LinkAudioInputEditorPanel::~LinkAudioInputEditorPanel()
{
    stopTimer();
    // The model is declared after the list and so destroyed before it; the list must let go of it
    // first.
    channelList.setModel (nullptr);
}

void LinkAudioInputEditorPanel::setNode (CompositionNode* newNode)
{
    NodeEditorPanel::setNode (newNode);
    linkNode = dynamic_cast<LinkAudioInputNode*> (newNode);
    // Set without a notification, so showing another node is not reported as an edit of its gain.
    if (linkNode != nullptr)
        gainSlider.setValue (linkNode->gainDb, juce::dontSendNotification);
    refreshList();
}

void LinkAudioInputEditorPanel::refreshList()
{
    // Rows are dropped before the checks, so switching Link Audio off or losing the controller
    // also empties the list.
    rows.clear();
    if (linkProject == nullptr || linkProject->getLinkMode() != ZarpoProject::LinkMode::LinkAudio)
        statusLabel.setText ("Link Audio is not enabled.", juce::dontSendNotification);
    else if (auto* controller = linkProject->getLinkAudioController(); controller == nullptr)
        statusLabel.setText ("No controller available.", juce::dontSendNotification);
    else
    {
        for (const auto& channel : controller->getChannels())
            rows.push_back ({ channel.peerName, channel.name });
        statusLabel.setText (rows.empty() ? juce::String ("No Link Audio channels in session.")
                                          : juce::String ((int) rows.size()) + " channel(s) available.",
                             juce::dontSendNotification);
    }

    // A node with both names empty has no subscription to look for. Peer and channel must both
    // match, since two peers can use the same channel name.
    if (linkNode != nullptr && (linkNode->linkPeer.isNotEmpty() || linkNode->linkChannel.isNotEmpty()))
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].peerName == linkNode->linkPeer && rows[i].channelName == linkNode->linkChannel)
            {
                // The first true stops the list from scrolling to the row, which would otherwise
                // pull the view back on the timer; the second clears other selections.
                channelList.selectRow ((int) i, true, true);
                break;
            }

    channelList.updateContent();
    channelList.repaint();
}

void LinkAudioInputEditorPanel::subscribeToSelectedRow()
{
    const int row = channelList.getSelectedRow();
    // The row is checked against the current rows, because a refresh may have shortened them since
    // the selection was made.
    if (linkNode == nullptr || row < 0 || row >= (int) rows.size())
        return;
    // Both names are stored before the rebind, so it runs with the new choice in place. Without a
    // project they are still stored and the edit is still reported.
    linkNode->linkPeer = rows[(std::size_t) row].peerName;
    linkNode->linkChannel = rows[(std::size_t) row].channelName;
    if (linkProject != nullptr)
        linkProject->rebindLinkAudioInputPlugins();
    if (onNodeEdited)
        onNodeEdited (true);
}

void LinkAudioInputEditorPanel::ListModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // A list box may ask for rows past the end to fill its visible area; those stay blank.
    if (row < 0 || row >= (int) panel.rows.size())
        return;
    if (selected)
        g.fillAll (ZarpoLookAndFeel::getAccentColour().withAlpha (0.25f));
    const auto& r = panel.rows[(std::size_t) row];
    g.setColour (ZarpoLookAndFeel::getTextColour());
    g.setFont (ZarpoLookAndFeel::getInterStatic (13.0f, ZarpoLookAndFeel::FontWeight::Regular));
    // A peer "Studio" with channel "Drums" reads "Studio - Drums"; without a peer name just
    // "Drums", with no leading dash.
    const auto text = r.peerName.isEmpty() ? r.channelName : r.peerName + " - " + r.channelName;
    g.drawText (text, 6, 0, width - 12, height, juce::Justification::centredLeft, true);
}

void LinkAudioInputEditorPanel::resized()
{
    // The whole panel is this editor's: the shared header is neither laid out nor painted.
    auto area = getLocalBounds().reduced (8);
    // The gain row is taken from the bottom first, so the list absorbs changes in height. At the
    // preferred 180 pixels it gets 180 - 16 - 28 - 24 - 4 = 108, just under five rows of 22.
    auto gainRow = area.removeFromBottom (juce::jmin (28, area.getHeight()));
    gainLabel.setBounds (gainRow.removeFromLeft (juce::jmin (40, gainRow.getWidth())));
    gainSlider.setBounds (gainRow);

    auto top = area.removeFromTop (juce::jmin (24, area.getHeight()));
    // The 160 pixels kept back are the two buttons and their gap: 74 + 6 + 80.
    statusLabel.setBounds (top.removeFromLeft (juce::jmax (0, top.getWidth() - 160)));
    refreshButton.setBounds (top.removeFromLeft (juce::jmin (74, top.getWidth())));
    top.removeFromLeft (juce::jmin (6, top.getWidth()));
    subscribeButton.setBounds (top.removeFromLeft (juce::jmin (80, top.getWidth())));
    area.removeFromTop (juce::jmin (4, area.getHeight()));
    channelList.setBounds (area);
}

void LinkAudioInputEditorPanel::paint (juce::Graphics& g)
{
    g.fillAll (ZarpoLookAndFeel::getBackgroundColour());
}
} // namespace zarpo
