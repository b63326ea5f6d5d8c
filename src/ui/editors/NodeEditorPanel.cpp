#include "ui/editors/NodeEditorPanel.h"

#include "composition/CompositionNode.h"
#include "ui/editors/AudioInputEditorPanel.h"
#include "ui/editors/LinkAudioInputEditorPanel.h"
#include "ui/editors/PatternEditorPanel.h"
#include "ui/editors/RhythmEditorPanel.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
NodeEditorPanel::NodeEditorPanel (CompositionNode* nodeToEdit) : node (nodeToEdit) {}

std::unique_ptr<NodeEditorPanel> NodeEditorPanel::createForNode (CompositionNode* node)
{
    if (node == nullptr)
        return nullptr;
    using T = CompositionNode::Type;
    switch (node->getType())
    {
        case T::Pattern: return std::make_unique<PatternEditorPanel> (node);
        case T::Rhythm: return std::make_unique<RhythmEditorPanel> (node);
        case T::AudioInput: return std::make_unique<AudioInputEditorPanel> (node);
        case T::LinkAudioInput: return std::make_unique<LinkAudioInputEditorPanel> (node);

        // ---- Instrument and audio editors -------------------------------------------------
        // The plug-in panels (by internal type word), Waveform, Slicer and Granular join here;
        // until then their nodes get the header-only panel below.
        case T::Plugin:
        case T::Waveform:
        case T::Slicer:
        case T::Granular:
            return std::make_unique<NodeEditorPanel> (node);
        // ------------------------------------------------------------------------------------

        case T::Mixer:
        case T::GroupInput:
        case T::GroupOutput:
        case T::Playhead:
            return nullptr;

        case T::Generator:
        case T::Transformer:
        case T::Sequencer:
        case T::MidiOutput:
        case T::MidiInput:
        case T::Group:
        case T::LiveCode:
        case T::OscInput:
        case T::OscOutput:
            return std::make_unique<NodeEditorPanel> (node);
    }
    return nullptr;
}

void NodeEditorPanel::setNode (CompositionNode* newNode)
{
    node = newNode;
    repaint();
}

void NodeEditorPanel::paint (juce::Graphics& g)
{
    g.fillAll (ZarpoLookAndFeel::getSurfaceColour());
    g.setColour (ZarpoLookAndFeel::getTextColour());
    g.setFont (13.0f);
    if (node != nullptr)
        g.drawText (node->name, getLocalBounds().removeFromTop (28).reduced (8, 0), juce::Justification::centredLeft);
}
} // namespace zarpo
