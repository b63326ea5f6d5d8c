#pragma once

#include "ui/editors/NodeEditorPanel.h"
#include "ui/widgets/StateSelector.h"

namespace zarpo
{
class LiveCode;

/** The docked editor of a LiveCode node: its code states, the code with live parse feedback, the
    four knobs, the notes or slices mode and the snippet library. [msg] */
class LiveCodeEditorPanel : public NodeEditorPanel
{
public:
    /** The node may be null or of another kind; then every control does nothing. */
    explicit LiveCodeEditorPanel (CompositionNode* node);

    void setNode (CompositionNode* newNode) override;
    int getPreferredHeight() const override { return 280; }
    /** The action row stays whole above the code. */
    int getMinimumHeight() const override { return 156; }
    void resized() override;
    void paint (juce::Graphics&) override;
    /** Recolours the header and the code editor. */
    void lookAndFeelChanged() override;

    /** Reloads every control from the node without recompiling its code. */
    void updateFromLiveCode();
    void updateStatusLine();
    /** Opens the snippet menu, one submenu per category. */
    void showSnippetLibrary();

    StateSelector stateSelector;
    juce::TextEditor codeEditor;
    juce::Label statusLabel;
    juce::TextButton snippetsButton { "Snippets" };
    juce::TextButton modeButton { "Notes" };
    juce::Label cycleLabel { {}, "Cycle" }, transposeLabel { {}, "Transpose" }, velocityLabel { {}, "Velocity" },
        swingLabel { {}, "Swing" };
    juce::Slider cycleKnob, transposeKnob, velocityKnob, swingKnob;

private:
    void reportEdit (bool immediate);
    void applyCodeColours();
    /** Compiles the editor's text into the active state and shows the result. */
    void codeChanged();
    void setupKnob (juce::Slider& knob, juce::Label& label, const char* paramId, double minimum, double maximum,
                    double interval, const juce::String& title, const juce::String& suffix, int decimals);

    LiveCode* liveCode = nullptr;
};
} // namespace zarpo
