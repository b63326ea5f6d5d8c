#include "ui/editors/NodeEditorPanel.h"

#include "composition/CompositionNode.h"
#include "audio/InternalPluginHelpers.h"
#include "composition/PluginNode.h"
#include "ui/editors/AudioInputEditorPanel.h"
#include "ui/editors/GranularEditorPanel.h"
#include "ui/editors/InternalEffectEditorPanel.h"
#include "ui/editors/KavrikEditorPanel.h"
#include "ui/editors/MeliskEditorPanel.h"
#include "ui/editors/PluginEditorPanel.h"
#include "ui/editors/PravinoEditorPanel.h"
#include "ui/editors/SlicerEditorPanel.h"
#include "ui/editors/TulloxEditorPanel.h"
#include "ui/editors/WaveformEditorPanel.h"
#include "ui/editors/ZelzelEditorPanel.h"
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
        case T::Plugin:
        {
            auto* plugin = dynamic_cast<PluginNode*> (node);
            const auto word = plugin != nullptr ? plugin->internalType : juce::String();
            if (word == "pravino") return std::make_unique<PravinoEditorPanel> (node);
            if (word == "melisk") return std::make_unique<MeliskEditorPanel> (node);
            if (word == "tullox") return std::make_unique<TulloxEditorPanel> (node);
            if (word == "zelzel") return std::make_unique<ZelzelEditorPanel> (node);
            if (word == "kavrik") return std::make_unique<KavrikEditorPanel> (node);
            if (isInternalEffectType (word)) return std::make_unique<InternalEffectEditorPanel> (node);
            return std::make_unique<PluginEditorPanel> (node);
        }
        case T::Waveform: return std::make_unique<WaveformEditorPanel> (node);
        case T::Slicer: return std::make_unique<SlicerEditorPanel> (node);
        case T::Granular: return std::make_unique<GranularEditorPanel> (node);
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
