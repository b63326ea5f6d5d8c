#pragma once

#include "ui/editors/NodeEditorPanel.h"

#include <vector>

namespace zarpo
{
class LinkAudioInputNode;

/** The docked editor of a Link Audio input node: the channels peers announce, the one the node is
    subscribed to, and its gain. It has a project pointer of its own for the channel list and
    refreshes the list twice a second. [msg] */
class LinkAudioInputEditorPanel : public NodeEditorPanel, public juce::Timer
{
public:
    struct ChannelRow
    {
        juce::String peerName, channelName;
    };

    explicit LinkAudioInputEditorPanel (CompositionNode* node);
    ~LinkAudioInputEditorPanel() override;

    void setNode (CompositionNode* newNode) override;
    int getPreferredHeight() const override { return 180; }
    void paint (juce::Graphics&) override;
    void resized() override;

    /** Reads again the Link Audio channels that can be subscribed and selects the node's. */
    void refreshList();
    /** Subscribes the node to the selected row's channel. */
    void subscribeToSelectedRow();
    const std::vector<ChannelRow>& getRows() const noexcept { return rows; }
    void timerCallback() override { refreshList(); }

    ZarpoProject* linkProject = nullptr;

    juce::ListBox channelList;
    juce::Label statusLabel;
    juce::TextButton subscribeButton { "Subscribe" }, refreshButton { "Refresh" };
    juce::Label gainLabel { {}, "Gain" };
    juce::Slider gainSlider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight };

private:
    class ListModel : public juce::ListBoxModel
    {
    public:
        explicit ListModel (LinkAudioInputEditorPanel& owner) : panel (owner) {}
        int getNumRows() override { return (int) panel.rows.size(); }
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;

    private:
        LinkAudioInputEditorPanel& panel;
    };

    LinkAudioInputNode* linkNode = nullptr;
    std::vector<ChannelRow> rows;
    ListModel model { *this };
};
} // namespace zarpo
