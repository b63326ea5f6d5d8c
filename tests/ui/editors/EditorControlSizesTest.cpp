/*
 * Builds an editor panel for each listed kind of node, lays it out at two sizes and reports knobs
 * and buttons that are too small, cut off or unable to show their text. Nodes with a built-in
 * plug-in word are loaded through the test project, and the others are created from a small value
 * tree. A recursive walk over the panel's visible children gathers the faults as text, so one run
 * lists them all instead of stopping at the first. Each layout is also saved as an image, and the
 * smallest knob of each kind is printed.
 */
#include "ui/editors/NodeEditorPanel.h"

#include "composition/CompositionNode.h"
#include "composition/PluginNode.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/widgets/ParamKnob.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/UiSnapshot.h"
#include "ui/support/UiTestProject.h"

#include <gtest/gtest.h>

#include <iostream>

namespace zarpo
{
namespace
{
constexpr int smallestKnob = 28;
// The main window docks an editor across its whole width: the narrowest window and the usual one.
constexpr int narrowWindowWidth = 1024;
constexpr int usualWindowWidth = 1600;

// The name labels the failures and the image files, so it must be unique. The word also decides
// how the node is made: a Plugin kind with an empty word is created from a tree instead of being
// loaded as a built-in.
struct PanelKind
{
    juce::String name;
    CompositionNode::Type type;
    juce::String word; // a transformer's kind or a built-in plug-in's word
    int states = 1;    // a built-in plug-in's states; more than one shows their controls
    bool effect = false;
};

std::vector<PanelKind> everyPanelKind()
{
    using T = CompositionNode::Type;
    std::vector<PanelKind> kinds = {
        { "Pattern", T::Pattern, {} },       { "Generator", T::Generator, {} },     { "Rhythm", T::Rhythm, {} },
        { "Waveform", T::Waveform, {} },     { "Slicer", T::Slicer, {} },           { "Sequencer", T::Sequencer, {} },
        { "MidiOutput", T::MidiOutput, {} }, { "MidiInput", T::MidiInput, {} },     { "Group", T::Group, {} },
        { "LiveCode", T::LiveCode, {} },     { "Granular", T::Granular, {} },       { "OscInput", T::OscInput, {} },
        { "OscOutput", T::OscOutput, {} },   { "AudioInput", T::AudioInput, {} },   { "LinkAudioInput", T::LinkAudioInput, {} },
        { "HostedPlugin", T::Plugin, {} },
    };
    for (const char* word : { "Probability Gate", "Transpose", "Velocity Scaler", "Note Filter", "Chord Generator", "Arpeggiator",
                              "Euclidean Rhythm", "Humanize", "Scale Quantizer", "Random Transpose", "Markov Chain", "Style Learner" })
        kinds.push_back ({ juce::String ("Transformer ") + word, T::Transformer, word });
    for (const char* word : { "pravino", "kavrik", "zelzel", "melisk", "tullox" })
        kinds.push_back ({ word, T::Plugin, word });
    for (const char* word : { "reverb", "delay", "eq", "compressor", "chorus", "phaser", "filter" })
        kinds.push_back ({ word, T::Plugin, word, 1, true });
    // The name differs from the plain melisk entry so that its images do not overwrite that
    // entry's.
    kinds.push_back ({ "melisk-two-states", T::Plugin, "melisk", 2 });
    return kinds;
}

/** What a user reads on a control, for the failure messages. */
juce::String describe (juce::Component& c)
{
    // A knob's slider is recognised only as a direct child of its ParamKnob. Other controls fall
    // back to a slider's tooltip, then to the component's name, which may be empty.
    if (auto* knob = dynamic_cast<ParamKnob*> (c.getParentComponent()))
        return "\"" + knob->captionLabel.getText() + "\"";
    if (auto* slider = dynamic_cast<juce::Slider*> (&c); slider != nullptr && slider->getTooltip().isNotEmpty())
        return "\"" + slider->getTooltip() + "\"";
    return "\"" + c.getName() + "\"";
}

// A control in a viewport can be scrolled into view, so lying outside the panel is no fault for
// it. The search stops at the panel, so a viewport around the panel itself does not count.
bool insideAViewport (juce::Component& c, juce::Component& panel)
{
    for (auto* p = c.getParentComponent(); p != nullptr && p != &panel; p = p->getParentComponent())
        if (dynamic_cast<juce::Viewport*> (p) != nullptr)
            return true;
    return false;
}

/** The button's text fits on one line in the font the look and feel draws it with, and the
    button is tall enough to read; icon glyphs and buttons without text always pass. */
bool showsItsWord (juce::Button& button)
{
    const auto text = button.getButtonText();
    if (text.isEmpty() || ZarpoLookAndFeel::isIconText (text))
        return true;
    if (dynamic_cast<juce::ToggleButton*> (&button) != nullptr)
    {
        // The tick box takes its side plus 8 px from the text's width. A toggle 24 px high has a
        // tick of min(22, 18) = 18 and a 14 px font, which leaves the text its width less 26.
        const auto tick = juce::jmin ((float) button.getHeight() - 2.0f, 18.0f);
        const auto font = ZarpoLookAndFeel::getInterStatic (juce::jmin (tick, 14.0f));
        return button.getHeight() >= 16 && font.getStringWidthFloat (text) <= (float) button.getWidth() - ((float) (int) tick + 8.0f);
    }
    if (dynamic_cast<juce::TextButton*> (&button) != nullptr)
    {
        // The font grows with the button until it reaches 14: a height of 24 gives 0.6 * 20 = 12,
        // and a height of 28 gives 14.4, held to 14.
        const auto font = ZarpoLookAndFeel::getInterStatic (juce::jmin (0.6f * ((float) button.getHeight() - 4.0f), 14.0f));
        return button.getHeight() >= 16 && font.getStringWidthFloat (text) <= (float) button.getWidth() - 4.0f;
    }
    // Other button classes have no known text layout here, so only their height is tested.
    return button.getHeight() >= 16;
}

/** Every fault of the panel's shown knobs and buttons at its current size; the smallest knob side in `smallest`. */
juce::StringArray faultsOf (juce::Component& panel, int& smallest)
{
    juce::StringArray faults;
    // The walk calls itself, so it needs a named std::function; a lambda declared with auto cannot
    // refer to itself in its own body.
    std::function<void (juce::Component&)> walk = [&] (juce::Component& parent)
    {
        for (auto* c : parent.getChildren())
        {
            // Skipping a hidden component skips its children too. The component's own flag is read
            // because the panel is not put on a desktop here, so isShowing() would be false.
            if (! c->isVisible())
                continue;
            // Bounds are brought into the panel's coordinates, so that a deeply nested control is
            // compared with the panel's edges and not with those of its parent.
            const auto inPanel = panel.getLocalArea (c, c->getLocalBounds());
            const bool shown = panel.getLocalBounds().contains (inPanel) || insideAViewport (*c, panel);
            if (auto* slider = dynamic_cast<juce::Slider*> (c); slider != nullptr && slider->isRotary())
            {
                // Measures the area left for the dial by the slider's layout, not the whole
                // component, since a text box can take part of it.
                const auto rotary = slider->getLookAndFeel().getSliderLayout (*slider).sliderBounds;
                smallest = juce::jmin (smallest, rotary.getWidth(), rotary.getHeight());
                if (rotary.getWidth() < smallestKnob || rotary.getHeight() < smallestKnob)
                    faults.add ("knob " + describe (*slider) + " is " + juce::String (rotary.getWidth()) + " x "
                                + juce::String (rotary.getHeight()));
                if (! shown)
                    faults.add ("knob " + describe (*slider) + " is cut off at " + inPanel.toString());
            }
            if (auto* button = dynamic_cast<juce::Button*> (c))
            {
                const auto text = button->getButtonText();
                if (! shown)
                    faults.add ("button " + describe (*button) + " is cut off at " + inPanel.toString());
                if (! showsItsWord (*button))
                    faults.add ("button \"" + text + "\" " + juce::String (button->getWidth()) + " x "
                                + juce::String (button->getHeight()) + " does not show its word");
            }
            walk (*c);
        }
    };
    walk (panel);
    return faults;
}
} // namespace

TEST (EditorControlSizes, EveryEditorKeepsItsKnobsAndButtonsUsableAtItsMinimumAndPreferredSizes)
{
    testing::ScopedLookAndFeel lookAndFeel;
    testing::UiTestProject setup;
    for (const auto& kind : everyPanelKind())
    {
        SCOPED_TRACE (kind.name);
        // Stays null for a node loaded through the project. Being declared before the panel, it is
        // destroyed after it, so a node created from a tree outlives its editor.
        std::unique_ptr<CompositionNode> owned;
        CompositionNode* node = nullptr;
        if (kind.type == CompositionNode::Type::Plugin && kind.word.isNotEmpty())
        {
            auto* plugin = kind.effect ? setup->loadInternalEffectAsNode (kind.word) : setup->loadInternalPluginAsNode (kind.word);
            // States are added until the wanted count is reached. The null test leaves a failed
            // load to the assertion below instead of dereferencing it.
            while (plugin != nullptr && plugin->getNumStates() < kind.states)
                plugin->addState();
            node = plugin;
        }
        else
        {
            juce::ValueTree tree ("Node");
            tree.setProperty ("type", (int) kind.type, nullptr);
            if (kind.word.isNotEmpty())
                tree.setProperty ("transformerType", kind.word, nullptr);
            owned = CompositionNode::createFromState (tree);
            node = owned.get();
        }
        // A failed assertion returns from the test body, so the kinds that follow are not
        // examined.
        ASSERT_NE (node, nullptr);
        auto panel = NodeEditorPanel::createForNode (node);
        ASSERT_NE (panel, nullptr);
        panel->project = setup.project.get();
        // A panel's rows may wrap, so its heights follow the width it is docked at.
        panel->setSize (narrowWindowWidth, NodeEditorPanel::minUserHeight);
        // Read while the panel still has the narrow width; after the next setSize the rows may
        // wrap differently and give another minimum.
        const int minimumHeight = panel->getMinimumHeight();
        panel->setSize (usualWindowWidth, NodeEditorPanel::minUserHeight);
        const int preferredHeight = panel->getPreferredHeight();
        // Both heights are taken at the usual width here; minimumHeight belongs to the narrow one
        // and would not be a fair comparison.
        EXPECT_GE (preferredHeight, panel->getMinimumHeight());

        const struct
        {
            const char* name;
            int width, height;
        } sizes[] = { { "minimum", narrowWindowWidth, minimumHeight }, { "preferred", usualWindowWidth, preferredHeight } };
        // A start value larger than any real knob. It is shared by both sizes, and if it is
        // unchanged at the end the panel showed no rotary slider, which prints as none.
        int smallest = 1 << 20;
        for (const auto& size : sizes)
        {
            SCOPED_TRACE (juce::String (size.name) + " " + juce::String (size.width) + " x " + juce::String (size.height));
            panel->setSize (size.width, size.height);
            testing::saveShot (testing::snapshotOf (*panel), "EditorControlSizes",
                               kind.name.replaceCharacter (' ', '-') + "-" + size.name);
            // ADD_FAILURE does not stop the test, so each fault is listed under the kind and size
            // named by the traces.
            for (const auto& fault : faultsOf (*panel, smallest))
                ADD_FAILURE() << fault;
        }
        const auto shownSmallest = smallest == (1 << 20) ? juce::String ("none") : juce::String (smallest) + " px";
        std::cout << "[ sizes    ] " << kind.name << ": smallest knob " << shownSmallest << "\n";
        // A null owner means the project holds the node, so it is removed there before the next
        // kind is loaded.
        if (owned == nullptr)
            setup->removeNode (node);
    }
}
} // namespace zarpo
