#include "composition/LiveCode.h"
#include "composition/Sequencer.h"
#include "composition/transformers/Arpeggiator.h"
#include "composition/transformers/ChordGenerator.h"
#include "composition/transformers/EuclideanRhythm.h"
#include "composition/transformers/Humanize.h"
#include "composition/transformers/MarkovChain.h"
#include "composition/transformers/NoteFilter.h"
#include "composition/transformers/ProbabilityGate.h"
#include "composition/transformers/RandomTranspose.h"
#include "composition/transformers/ScaleQuantizer.h"
#include "composition/transformers/StyleLearner.h"
#include "composition/transformers/TransposeTransformer.h"
#include "composition/transformers/VelocityScaler.h"
#include "ui/editors/LiveCodeEditorPanel.h"
#include "ui/editors/SequencerEditorPanel.h"
#include "ui/editors/TransformerEditorPanel.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using namespace zarpo;

std::unique_ptr<CompositionNode> transformerOfKind (int kind)
{
    switch (kind)
    {
        case 0: return std::make_unique<ProbabilityGate>();
        case 1: return std::make_unique<TransposeTransformer>();
        case 2: return std::make_unique<VelocityScaler>();
        case 3: return std::make_unique<NoteFilter>();
        case 4: return std::make_unique<ChordGenerator>();
        case 5: return std::make_unique<Arpeggiator>();
        case 6: return std::make_unique<EuclideanRhythm>();
        case 7: return std::make_unique<Humanize>();
        case 8: return std::make_unique<ScaleQuantizer>();
        case 9: return std::make_unique<RandomTranspose>();
        case 10: return std::make_unique<MarkovChain>();
        default: return std::make_unique<StyleLearner>();
    }
}

// The panel's rows built again for a transformer of each kind (0..11 in the order the panel tests
// them: gate, transpose, velocity, filter, chord, arpeggiator, Euclidean, humanize, quantizer,
// random transpose, Markov chain, style learner). A null node, which builds no rows, is the baseline (-1).
void BM_TransformerPanelSetNode (benchmark::State& state)
{
    const int kind = (int) state.range (0);
    auto node = kind < 0 ? nullptr : transformerOfKind (kind);
    TransformerEditorPanel panel (node.get());
    panel.setSize (900, 180);
    for (auto _ : state)
        panel.setNode (node.get());
}
BENCHMARK (BM_TransformerPanelSetNode)->DenseRange (-1, 11)->Unit (benchmark::kMicrosecond);

// One keystroke in the code editor of a LiveCode node holding a text of n characters: the text
// is compiled into the node and the status line follows. n = 0 is the baseline.
void BM_LiveCodeKeystroke (benchmark::State& state)
{
    LiveCode node;
    LiveCodeEditorPanel panel (&node);
    panel.setSize (700, 280);
    juce::String text;
    while (text.length() < state.range (0))
        text << "c4 [e4 g4] <b4 d5> ~ ";
    text = text.substring (0, (int) state.range (0));
    panel.codeEditor.setText (text, false);
    panel.codeEditor.moveCaretToEnd();
    bool add = true;
    for (auto _ : state)
    {
        if (add)
            panel.codeEditor.insertTextAtCaret ("a");
        else
            panel.codeEditor.deleteBackwards (false);
        add = ! add;
        // What the editor's change message runs.
        panel.codeEditor.onTextChange();
    }
}
BENCHMARK (BM_LiveCodeKeystroke)->Arg (0)->Arg (2000)->Unit (benchmark::kMicrosecond);

// One paint of the Sequencer panel at 700 x 220 with all 32 steps set, invalid ones included;
// the empty panel without a node (header only) is the baseline.
void BM_SequencerPaint (benchmark::State& state)
{
    Sequencer node;
    for (int step = 0; step < Sequencer::numSteps; ++step)
        node.setStep (step, step % 16);
    node.targetStateCount = 4;
    SequencerEditorPanel panel (state.range (0) != 0 ? &node : nullptr);
    panel.setSize (700, 220);
    juce::Image image (juce::Image::ARGB, 700, 220, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g (image);
        panel.paint (g);
    }
}
BENCHMARK (BM_SequencerPaint)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
} // namespace
