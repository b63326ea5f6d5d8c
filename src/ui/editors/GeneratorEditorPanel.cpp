/*
 * Edits the active state of a Generator through one set of knobs, boxes and sliders. A user edit
 * runs applyChanges, which writes the controls back under the node's lock and lays the panel out
 * again; updateFromGenerator goes the other way and sets controls silently, so loading is not
 * taken for an edit. KnobId and SectionId index both the constant tables and the control arrays,
 * and a combo id is the stored index plus one. Two menus pick another node to learn from or to
 * write variations to. The layout fills two columns and records the cards and divider lines that
 * paint draws.
 */
#include "ui/editors/GeneratorEditorPanel.h"

#include "composition/ChordProgressionLibrary.h"
#include "composition/Generator.h"
#include "composition/Pattern.h"
#include "composition/Rhythm.h"
#include "composition/RhythmLibrary.h"
#include "composition/ScaleLibrary.h"
#include "core/ZarpoProject.h"
#include "ui/common/PopupMenuLauncher.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
namespace
{
// One row of the knob table. makeKnob takes the range and the caption, while the constructor takes
// the readout and the title in later loops, so a row that is out of step with KnobId gives a knob
// the wrong range as well as the wrong texts.
struct KnobSpec
{
    // Kept short because placeKnob leaves little room: a 118 px group minus the 32 px knob and the
    // 4 px gap gives the caption 82 px.
    const char* caption;
    // The slider clamps to this range and snaps to the interval, so a stored value outside it
    // shows at the nearest limit: 20 outer hits appear as 16, and the next edit stores 16.
    double minimum, maximum, interval;
    const char* readout;
    const char* suffix;
    // Follows the interval so that no step is hidden: 1 needs 0 decimals, 0.5 needs 1, 0.25 and
    // 0.01 need 2.
    int decimals;
    // Full name for accessibility clients, which cannot tell "Rest" and "Rest Prob" apart by their
    // place on the panel.
    const char* title;
};

// In the order of GeneratorEditorPanel::KnobId.
constexpr std::array<KnobSpec, GeneratorEditorPanel::numKnobs> knobSpecs { {
    { "Octave Range", 1, 4, 1, "Octave Range", "", 0, "Octave Range" },
    { "Base Octave", 1, 7, 1, "Base Octave", "", 0, "Base Octave" },
    { "Note Prob", 0, 1, 0.01, "Note Prob", "", 2, "Note Probability" },
    { "Rest Prob", 0, 1, 0.01, "Rest Prob", "", 2, "Rest Probability" },
    { "Humanize", 0, 1, 0.01, "Humanize", "", 2, "Humanize" },
    { "Iterations", 1, 6, 1, "Iterations", "", 0, "L-System Iterations" },
    { "Shape", 0, 1, 0.01, "Density Shape", "", 2, "Density Curve Shape" },
    { "Steps", 4, 32, 1, "Density Steps", "", 0, "Density Curve Steps" },
    { "Outer Hits", 1, 16, 1, "Outer Hits", "", 0, "Outer Euclidean Hits" },
    { "Outer Steps", 1, 16, 1, "Outer Steps", "", 0, "Outer Euclidean Steps" },
    { "Inner Hits", 1, 16, 1, "Inner Hits", "", 0, "Inner Euclidean Hits" },
    { "Inner Steps", 1, 16, 1, "Inner Steps", "", 0, "Inner Euclidean Steps" },
    { "Strength", 0, 1, 0.01, "Contour Strength", "", 2, "Contour Strength" },
    { "Phrase", 2, 32, 1, "Contour Phrase", "", 0, "Phrase Length" },
    { "Chord Tone Bias", 0, 1, 0.01, "Chord Tone Bias", "", 2, "Chord Tone Bias" },
    { "Length", 2, 8, 1, "Motive Length", "", 0, "Motive Length" },
    { "Dev Prob", 0, 1, 0.01, "Dev Probability", "", 2, "Development Probability" },
    { "Variation", 0, 1, 0.01, "Variation", "", 2, "Variation" },
    { "Phrase Len", 1, 16, 0.5, "Phrase Length", " beats", 1, "Phrase Beats" },
    { "Rest", 0, 4, 0.25, "Phrase Rest", " beats", 2, "Phrase Rest" },
    { "Reg Stability", 0, 1, 0.01, "Register Stability", "", 2, "Register Stability" },
    { "Metric Aware", 0, 1, 0.01, "Metric Awareness", "", 2, "Metric Awareness" },
    { "Voice Leading", 0, 1, 0.01, "Voice Leading", "", 2, "Voice Leading" },
    { "Prs Min", 0, 1, 0.01, "Pressure Min", "", 2, "Pressure Min" },
    { "Prs Max", 0, 1, 0.01, "Pressure Max", "", 2, "Pressure Max" },
    { "Sld Min", 0, 1, 0.01, "Slide Min", "", 2, "Slide Min" },
    { "Sld Max", 0, 1, 0.01, "Slide Max", "", 2, "Slide Max" },
    { "PB Min", -1, 1, 0.01, "Pitch Bend Min", "", 2, "Pitch Bend Min" },
    { "PB Max", -1, 1, 0.01, "Pitch Bend Max", "", 2, "Pitch Bend Max" },
} };

// Indexed by SectionId in makeSection, so the texts must stay in the order of that enum.
constexpr std::array<const char*, GeneratorEditorPanel::numSections> sectionTexts {
    "Scale", "Root", "Degree Weights", "Rhythm", "Source", "Preset", "Contour", "Motive", "Phrase"
};

// Numbers the items from 1, because a ComboBox reserves id 0 for "nothing selected". The order of
// the items is therefore data: the stored index is the id minus 1, and inserting an item in the
// middle changes what existing indices select.
void fill (juce::ComboBox& box, std::initializer_list<const char*> items)
{
    int id = 1;
    for (const auto* item : items)
        box.addItem (item, id++);
}

// Same numbering for library lists: the first name gets id 1, so an indexOf result plus 1 is the
// item's id, and a failed search (-1) becomes 0, which clears the box.
void fill (juce::ComboBox& box, const juce::StringArray& items)
{
    for (int i = 0; i < items.size(); ++i)
        box.addItem (items[i], i + 1);
}

/** A box's id for a stored index: an index no item carries leaves the box without selection. */
void selectIndex (juce::ComboBox& box, int index)
{
    // Silent, so that showing a value does not run applyChanges. Index 2 selects id 3; index -1
    // gives id 0, no selection.
    box.setSelectedId (index + 1, juce::dontSendNotification);
}

// One degree per interval of the scale. The result is used both for the number of weight sliders
// and for the size of the stored weights.
int degreeCountOf (const juce::String& scaleName)
{
    return (int) ScaleLibrary::getByName (scaleName).intervals.size();
}

// The display name when there is one, otherwise the plain name, so that a menu entry or status
// text does not turn up blank for lack of a display name.
juce::String listedName (const CompositionNode& node)
{
    return node.displayName.isNotEmpty() ? node.displayName : node.name;
}

/** Lays out one row left to right: elements at most N px wide, gaps, knob groups. */
struct RowCursor
{
    // What is still free. Each take or gap cuts it from the left, so the order of the calls is the
    // order on screen.
    juce::Rectangle<int> row;

    // Clamped to the free width: with 30 px left, a request for 118 gives 30 and the next one
    // gives 0. Controls in a narrow panel shrink to nothing at the right edge instead of running
    // into the other column.
    juce::Rectangle<int> take (int atMost) { return row.removeFromLeft (juce::jlimit (0, row.getWidth(), atMost)); }
    void gap (int g) { row.removeFromLeft (juce::jlimit (0, row.getWidth(), g)); }
    void place (juce::Component& c, int atMost) { c.setBounds (take (atMost)); }
    int x() const { return row.getX(); }
};

// Works from the right so that the knob keeps its 32 px as long as the group has them and the
// caption takes the loss. The right-justified caption then ends 4 px before the knob.
void placeKnob (GeneratorEditorPanel::Knob& k, juce::Rectangle<int> group)
{
    auto knobArea = group.removeFromRight (juce::jmin (group.getWidth(), 32));
    k.slider.setBounds (knobArea);
    group.removeFromRight (juce::jmin (group.getWidth(), 4));
    k.caption.setBounds (group);
}

// Cuts a row at y and moves y past it, by the height really given and not the one asked for. With
// y = 90, bottom = 100 and height 22 the row is 10 px high and y becomes 100; later rows then get
// height 0, so nothing is placed below the column.
juce::Rectangle<int> takeRowFrom (int& y, int bottom, int x, int width, int height)
{
    const int h = juce::jlimit (0, juce::jmax (0, bottom - y), height);
    juce::Rectangle<int> r (x, y, juce::jmax (0, width), h);
    y += h;
    return r;
}

// Vertical gap with the same clamp as takeRowFrom, so y does not pass bottom.
void skip (int& y, int bottom, int g) { y += juce::jlimit (0, juce::jmax (0, bottom - y), g); }
} // namespace

// Builds the full set of controls even when the node is null or no Generator; the cast then leaves
// generator null and the handlers do nothing. The loading of values comes last, when the boxes
// have their items and the knobs their ranges: a value set earlier would find no item to select or
// be clamped to the wrong range.
GeneratorEditorPanel::GeneratorEditorPanel (CompositionNode* node)
    : NodeEditorPanel (node), generator (dynamic_cast<Generator*> (node))
{
    addAndMakeVisible (stateSelector);

    randomizeButton.setColour (juce::TextButton::buttonColourId, ZarpoLookAndFeel::getAccentColour().withAlpha (0.3f));
    randomizeButton.onClick = [this]
    {
        if (generator != nullptr)
            randomizeParams();
    };
    addAndMakeVisible (randomizeButton);

    setupScaleCombo();
    makeBox (scaleBox);
    makeSection (scaleSection);
    setupRootCombo();
    makeBox (rootBox);
    makeSection (rootSection);
    makeKnob (octaveRangeKnob);
    makeKnob (baseOctaveKnob);
    makeSection (degreeSection);
    // Seven sliders stand in while there is no generator to name a scale. updateFromGenerator
    // changes the number later if the scale of a new node needs it.
    rebuildDegreeSliders (generator != nullptr ? degreeCountOf (generator->getActiveGeneratorState().scaleRule.scaleName) : 7);
    setupRhythmCombo();
    makeBox (rhythmBox);
    makeSection (rhythmSection);
    makeKnob (noteProbKnob);
    makeKnob (restProbKnob);
    makeKnob (humanizeKnob);
    // The order is the value of rhythmRule.source: 0 Library, 1 L-System, 2 Density Curve, 3
    // Nested Euclidean. layoutLeftColumn tests these numbers to choose which extra controls to
    // show.
    fill (sourceBox, { "Library", "L-System", "Density Curve", "Nested Euclidean" });
    makeBox (sourceBox);
    makeSection (sourceSection);
    fill (presetBox, RhythmLibrary::getLSystemPresetNames());
    makeBox (presetBox);
    makeSection (presetSection);
    for (auto id : { iterationsKnob, shapeKnob, stepsKnob, outerHitsKnob, outerStepsKnob, innerHitsKnob, innerStepsKnob })
        makeKnob (id);
    fill (contourBox, { "Free", "Ascending", "Descending", "Arch", "Valley", "Random Walk", "Pendulum" });
    makeBox (contourBox);
    makeSection (contourSection);
    makeKnob (strengthKnob);
    makeKnob (contourPhraseKnob);
    for (auto* toggle : { &chordProgToggle, &followConductorToggle })
    {
        toggle->setColour (juce::ToggleButton::textColourId, ZarpoLookAndFeel::getTextColour());
        toggle->setColour (juce::ToggleButton::tickColourId, ZarpoLookAndFeel::getAccentColour());
        toggle->onClick = [this] { applyChanges(); };
        addAndMakeVisible (toggle);
    }
    fill (chordModeBox, { "Probabilistic", "Template" });
    makeBox (chordModeBox);
    fill (chordTemplateBox, ChordProgressionLibrary::getProgressionNames());
    makeBox (chordTemplateBox);
    makeKnob (chordToneBiasKnob);
    makeSection (motiveSection);
    makeKnob (motiveLengthKnob);
    // The order must match MotiveRule::DevelopmentMode, since applyChanges casts the item's index
    // straight to that enum.
    fill (developmentBox, { "Repeat", "Transpose", "Invert", "Retrograde", "Augment", "Diminish", "Vary" });
    makeBox (developmentBox);
    makeKnob (devProbKnob);
    makeKnob (variationKnob);
    makeSection (phraseSection);
    makeKnob (phraseLenKnob);
    makeKnob (restKnob);
    fill (tensionBox, { "Flat", "Rising", "Falling", "Wave", "Build & Release" });
    makeBox (tensionBox);
    fill (endingBox, { "Sustain", "Rest", "Resolve" });
    makeBox (endingBox);
    for (auto id : { regStabilityKnob, metricAwareKnob, voiceLeadingKnob, prsMinKnob, prsMaxKnob, sldMinKnob, sldMaxKnob, pbMinKnob, pbMaxKnob })
        makeKnob (id);

    // The readouts go on after each knob's own change handler.
    for (size_t i = 0; i < knobs.size(); ++i)
        setupSliderReadout (knobs[i].slider, knobSpecs[i].readout, knobSpecs[i].suffix, knobSpecs[i].decimals);

    // The selector gets the cast pointer, so it too has null when the node is no Generator.
    stateSelector.setNode (generator);
    // A different state has its own values, so the controls are reloaded before anyone is told.
    // Without that, the next knob edit would write the old state's settings over the new one. The
    // flag is true here and after both menu actions, but false for edits made through
    // applyChanges.
    stateSelector.onStateChanged = [this] (int)
    {
        updateFromGenerator();
        if (onNodeEdited)
            onNodeEdited (true);
    };
    learnStyleButton.onClick = [this] { showLearnStyleMenu(); };
    generateVariationsButton.onClick = [this] { showGenerateVariationsMenu(); };
    addAndMakeVisible (learnStyleButton);
    addAndMakeVisible (generateVariationsButton);
    statusLabel.setColour (juce::Label::textColourId, ZarpoLookAndFeel::getTextColour().withAlpha (0.6f));
    statusLabel.setFont (ZarpoLookAndFeel::getInterStatic (11.0f, ZarpoLookAndFeel::FontWeight::Regular));
    addAndMakeVisible (statusLabel);

    for (size_t i = 0; i < knobs.size(); ++i)
        knobs[i].slider.setTitle (knobSpecs[i].title);
    scaleBox.setTitle ("Scale");
    rootBox.setTitle ("Root Note");
    rhythmBox.setTitle ("Rhythm Pattern");
    sourceBox.setTitle ("Rhythm Source");
    presetBox.setTitle ("L-System Preset");
    contourBox.setTitle ("Contour");
    chordModeBox.setTitle ("Chord Mode");
    chordTemplateBox.setTitle ("Chord Template");
    developmentBox.setTitle ("Development Mode");
    tensionBox.setTitle ("Tension Arc");
    endingBox.setTitle ("Phrase Ending");
    chordProgToggle.setTitle ("Chord Progression");
    followConductorToggle.setTooltip ("Voice-lead to the shared global chord + ride the shared energy curve");
    randomizeButton.setTitle ("Randomize");
    randomizeButton.setTooltip ("Randomize the generator's parameters into a fresh musical character");
    learnStyleButton.setTitle ("Learn Style");
    learnStyleButton.setTooltip ("Learn pitch, rhythm, and contour tendencies from an existing node");
    generateVariationsButton.setTitle ("Generate Variations");
    generateVariationsButton.setTooltip ("Generate variations of the learned style into a target node");

    // Does nothing without a generator; the controls then keep the values they were built with.
    updateFromGenerator();
}

GeneratorEditorPanel::~GeneratorEditorPanel() = default;

// Sets up the knob from its table row. The constructor adds the readout and the title afterwards,
// in loops over the whole array, so a KnobId that never passes through here would still get those
// but have no range, handler or place on the panel.
void GeneratorEditorPanel::makeKnob (KnobId id)
{
    auto& k = knobs[(size_t) id];
    const auto& spec = knobSpecs[(size_t) id];
    k.slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    k.slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    k.slider.setRange (spec.minimum, spec.maximum, spec.interval);
    // The handler does not say which knob moved: applyChanges reads them all each time.
    k.slider.onValueChange = [this] { applyChanges(); };
    k.caption.setText (spec.caption, juce::dontSendNotification);
    k.caption.setFont (ZarpoLookAndFeel::getInterStatic (11.0f, ZarpoLookAndFeel::FontWeight::Regular));
    k.caption.setColour (juce::Label::textColourId, ZarpoLookAndFeel::getTextColour().withAlpha (0.85f));
    k.caption.setJustificationType (juce::Justification::centredRight);
    // Clicks on the caption fall through to the panel behind it.
    k.caption.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (k.slider);
    addAndMakeVisible (k.caption);
}

void GeneratorEditorPanel::makeSection (SectionId id)
{
    auto& label = sections[(size_t) id];
    label.setText (sectionTexts[(size_t) id], juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, ZarpoLookAndFeel::getDimTextColour());
    addAndMakeVisible (label);
}

// Only a change that sends a notification reaches the handler. The loading and randomizing code
// selects with dontSendNotification, and so does not come back through here.
void GeneratorEditorPanel::makeBox (juce::ComboBox& box)
{
    box.onChange = [this] { applyChanges(); };
    addAndMakeVisible (box);
}

// Ids run on across the categories and headings take none: with three names in the first category,
// the second starts at id 4. Headings do not count in getNumItems either, so the random pick and
// the search by index meet real scales only.
void GeneratorEditorPanel::setupScaleCombo()
{
    int id = 1;
    for (const auto& [category, names] : ScaleLibrary::getScaleNamesByCategory())
    {
        scaleBox.addSectionHeading (category);
        for (const auto& name : names)
            scaleBox.addItem (name, id++);
    }
}

// The index is the pitch class, C = 0 to B = 11, which applyChanges and updateFromGenerator rely
// on when they turn it into a note number and back.
void GeneratorEditorPanel::setupRootCombo()
{
    fill (rootBox, { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" });
}

void GeneratorEditorPanel::setupRhythmCombo()
{
    // The library's own names, so each choice plays what it says.
    fill (rhythmBox, RhythmLibrary::getPatternNames());
}

// A null node, or one that is no Generator, leaves generator null. updateFromGenerator then
// returns at once, so the controls go on showing their last values but no longer write anywhere.
void GeneratorEditorPanel::setNode (CompositionNode* newNode)
{
    NodeEditorPanel::setNode (newNode);
    generator = dynamic_cast<Generator*> (newNode);
    stateSelector.setNode (generator);
    updateFromGenerator();
}

// Replaces the weight sliders and carries their values over by position: going from 5 to 7 degrees
// keeps the first five and starts the other two at 0.5, going from 7 to 5 drops the last two. New
// sliders have no bounds until resized runs, which applyChanges and updateFromGenerator both do at
// their end.
void GeneratorEditorPanel::rebuildDegreeSliders (int count)
{
    std::vector<double> remembered;
    for (auto& slider : degreeSliders)
        remembered.push_back (slider->getValue());
    // Detached from the panel before the clear below destroys them.
    for (auto& slider : degreeSliders)
        removeChildComponent (slider.get());
    degreeSliders.clear();
    for (int i = 0; i < count; ++i)
    {
        auto slider = std::make_unique<juce::Slider>();
        slider->setSliderStyle (juce::Slider::LinearVertical);
        slider->setRange (0.0, 1.0, 0.01);
        slider->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        slider->setTitle ("Degree " + juce::String (i + 1) + " Weight");
        // Silent, because an edit reported halfway through would make applyChanges store an
        // incomplete set of weights.
        slider->setValue (i < (int) remembered.size() ? remembered[(size_t) i] : 0.5, juce::dontSendNotification);
        slider->onValueChange = [this] { applyChanges(); };
        addAndMakeVisible (*slider);
        degreeSliders.push_back (std::move (slider));
    }
}

//==============================================================================
void GeneratorEditorPanel::applyChanges()
{
    // Writes the whole panel, not just the control that changed, so the controls must match the
    // active state before any edit. That is why each change of node or state, and learning, goes
    // through updateFromGenerator first.
    if (generator == nullptr)
        return;

    // A new scale first gets its sliders, outside the clock's lock: the writes below read them.
    const auto scaleName = scaleBox.getSelectedId() > 0 ? scaleBox.getText() : juce::String();
    // -1 marks "no scale selected" and leaves both the sliders and the stored scale name alone.
    const int newDegreeCount = scaleName.isNotEmpty() ? degreeCountOf (scaleName) : -1;
    if (newDegreeCount >= 0 && scaleName != generator->getActiveGeneratorState().scaleRule.scaleName
        && newDegreeCount != (int) degreeSliders.size())
        rebuildDegreeSliders (newDegreeCount);

    const auto value = [this] (KnobId id) { return knobs[(size_t) id].slider.getValue(); };
    // The cast truncates, which loses nothing here: the knobs read this way have an interval of 1
    // and so hold whole numbers.
    const auto asInt = [&value] (KnobId id) { return (int) value (id); };
    const auto asFloat = [&value] (KnobId id) { return (float) value (id); };
    // Item id back to stored index, -1 when nothing is selected. The scale, root, pattern and
    // preset below are tested for a selection first, so an empty box leaves their stored values in
    // place.
    const auto idOf = [] (const juce::ComboBox& box) { return box.getSelectedId() - 1; };
    {
        // The clock never plays a half-written state.
        const CompositionNode::ScopedConnectionLock lock (*generator);
        auto& state = generator->getActiveGeneratorState();

        auto& scale = state.scaleRule;
        if (scaleName.isNotEmpty() && scaleName != scale.scaleName)
        {
            scale.scaleName = scaleName;
            scale.degreeWeights.resize ((size_t) newDegreeCount, 0.5f);
        }
        // Note number from pitch class and octave: A is index 9, and with base octave 4 the root
        // is 9 + 12 * 4 = 57. Since the octave is part of the sum, turning the Base Octave knob
        // moves the root note too.
        if (rootBox.getSelectedId() > 0)
            scale.rootNote = idOf (rootBox) + 12 * asInt (baseOctaveKnob);
        scale.octaveRange = asInt (octaveRangeKnob);
        scale.baseOctave = asInt (baseOctaveKnob);
        // Brings the list to one weight per slider, so that the loop below can index it and no
        // weight is left over from a longer scale.
        scale.degreeWeights.resize (degreeSliders.size(), 0.0f);
        for (size_t i = 0; i < degreeSliders.size(); ++i)
            scale.degreeWeights[i] = (float) degreeSliders[i]->getValue();

        auto& rhythm = state.rhythmRule;
        // A learnt pattern name that no item carries shows as an empty box; the test keeps an edit
        // elsewhere on the panel from wiping that name.
        if (rhythmBox.getSelectedId() > 0)
            rhythm.patternName = rhythmBox.getText();
        rhythm.noteProbability = asFloat (noteProbKnob);
        rhythm.restProbability = asFloat (restProbKnob);
        state.humanization = juce::jlimit (0.0f, 1.0f, asFloat (humanizeKnob));
        rhythm.source = idOf (sourceBox);
        if (presetBox.getSelectedId() > 0)
            rhythm.lSystemPreset = presetBox.getText();
        rhythm.lSystemIterations = asInt (iterationsKnob);
        rhythm.densityCurveShape = asFloat (shapeKnob);
        rhythm.densitySteps = asInt (stepsKnob);
        rhythm.outerHits = asInt (outerHitsKnob);
        rhythm.outerSteps = asInt (outerStepsKnob);
        rhythm.innerHits = asInt (innerHitsKnob);
        rhythm.innerSteps = asInt (innerStepsKnob);

        auto& contour = state.contourRule;
        contour.shape = idOf (contourBox);
        contour.strength = asFloat (strengthKnob);
        contour.phraseLength = asInt (contourPhraseKnob);

        auto& harmony = state.harmonyRule;
        harmony.useChordProgression = chordProgToggle.getToggleState();
        harmony.progressionMode = idOf (chordModeBox);
        harmony.templateIndex = idOf (chordTemplateBox);
        harmony.chordToneBias = asFloat (chordToneBiasKnob);
        harmony.voiceLeadingStrength = asFloat (voiceLeadingKnob);

        // Belongs to the node itself and not to the active state, so switching states does not
        // change it.
        generator->followConductor = followConductorToggle.getToggleState();
        // Following switches the project's conductor on; leaving it never switches it off.
        if (generator->followConductor && project != nullptr)
            project->getConductorState().enabled = true;

        auto& motive = state.motiveRule;
        motive.motiveLength = asInt (motiveLengthKnob);
        motive.developmentMode = (MotiveRule::DevelopmentMode) idOf (developmentBox);
        motive.developmentProbability = asFloat (devProbKnob);
        motive.variationAmount = asFloat (variationKnob);

        auto& phrase = state.phraseRule;
        phrase.phraseLength = value (phraseLenKnob);
        phrase.restBetweenPhrases = value (restKnob);
        phrase.tensionArc = idOf (tensionBox);
        phrase.phraseEndBehavior = idOf (endingBox);

        // These settings live in the node's parameter list. The first two are stored only there by
        // this panel; the other four repeat rule values written above, from the same knobs, so the
        // two copies agree after each edit.
        generator->setParamValue ("registerStability", asFloat (regStabilityKnob));
        generator->setParamValue ("metricAwareness", asFloat (metricAwareKnob));
        generator->setParamValue ("voiceLeadingStrength", asFloat (voiceLeadingKnob));
        generator->setParamValue ("motiveLength", asFloat (motiveLengthKnob));
        generator->setParamValue ("developmentProb", asFloat (devProbKnob));
        generator->setParamValue ("variationAmount", asFloat (variationKnob));

        auto& dynamics = state.dynamicsRule;
        dynamics.pressureMin = asFloat (prsMinKnob);
        dynamics.pressureMax = asFloat (prsMaxKnob);
        dynamics.slideMin = asFloat (sldMinKnob);
        dynamics.slideMax = asFloat (sldMaxKnob);
        dynamics.pitchBendMin = asFloat (pbMinKnob);
        dynamics.pitchBendMax = asFloat (pbMaxKnob);
    }
    // Needed after any edit because a new rhythm source shows other controls and a new scale may
    // have brought new sliders without bounds. It comes after the writes, since the layout reads
    // the source from the state and not from the box.
    resized();
    repaint();
    if (onNodeEdited)
        onNodeEdited (false);
}

// Loads the active state into the controls, all of it silently. A single notification in the
// middle would run applyChanges and store the controls not yet loaded, which still hold the values
// of the previous state.
void GeneratorEditorPanel::updateFromGenerator()
{
    if (generator == nullptr)
        return;
    auto& state = generator->getActiveGeneratorState();
    const auto set = [this] (KnobId id, double v) { knobs[(size_t) id].slider.setValue (v, juce::dontSendNotification); };

    // The scale is stored by name, so the item is found by its text. The index counts items
    // without the category headings, which is also how setSelectedItemIndex counts.
    for (int i = 0; i < scaleBox.getNumItems(); ++i)
        if (scaleBox.getItemText (i) == state.scaleRule.scaleName)
        {
            scaleBox.setSelectedItemIndex (i, juce::dontSendNotification);
            break;
        }
    // Undoes the sum made in applyChanges: 57 % 12 = 9 selects id 10, A. Adding 12 before the
    // second % covers negative notes, where C++ gives a negative remainder: -1 becomes 11, B.
    rootBox.setSelectedId (((state.scaleRule.rootNote % 12) + 12) % 12 + 1, juce::dontSendNotification);
    set (octaveRangeKnob, state.scaleRule.octaveRange);
    set (baseOctaveKnob, state.scaleRule.baseOctave);

    // Comes before the weights are shown, so that there is one slider for each degree of the
    // loaded scale.
    const int degrees = degreeCountOf (state.scaleRule.scaleName);
    if (degrees != (int) degreeSliders.size())
        rebuildDegreeSliders (degrees);
    // Showing the node never changes it: a weight it lacks shows as 0.5 until the user edits one.
    const auto& weights = state.scaleRule.degreeWeights;
    for (size_t i = 0; i < degreeSliders.size(); ++i)
        degreeSliders[i]->setValue (i < weights.size() ? weights[i] : 0.5f, juce::dontSendNotification);

    // A name no item carries (learnt styles can set one) shows no selection and is kept.
    const int patternIndex = RhythmLibrary::getPatternNames().indexOf (state.rhythmRule.patternName);
    // A failed search gives -1 + 1 = 0, which clears the box.
    rhythmBox.setSelectedId (patternIndex + 1, juce::dontSendNotification);
    set (noteProbKnob, state.rhythmRule.noteProbability);
    set (restProbKnob, state.rhythmRule.restProbability);
    set (humanizeKnob, state.humanization);

    const auto& rhythm = state.rhythmRule;
    selectIndex (sourceBox, rhythm.source);
    // Unlike the pattern box, this one falls back to an item: for an unknown preset, -1 is raised
    // to 0 and the first preset is shown, and the next edit stores it.
    presetBox.setSelectedId (1 + juce::jmax (0, RhythmLibrary::getLSystemPresetNames().indexOf (rhythm.lSystemPreset)), juce::dontSendNotification);
    set (iterationsKnob, rhythm.lSystemIterations);
    set (shapeKnob, rhythm.densityCurveShape);
    set (stepsKnob, rhythm.densitySteps);
    set (outerHitsKnob, rhythm.outerHits);
    set (outerStepsKnob, rhythm.outerSteps);
    set (innerHitsKnob, rhythm.innerHits);
    set (innerStepsKnob, rhythm.innerSteps);

    selectIndex (contourBox, state.contourRule.shape);
    set (strengthKnob, state.contourRule.strength);
    set (contourPhraseKnob, state.contourRule.phraseLength);

    const auto& harmony = state.harmonyRule;
    chordProgToggle.setToggleState (harmony.useChordProgression, juce::dontSendNotification);
    followConductorToggle.setToggleState (generator->followConductor, juce::dontSendNotification);
    selectIndex (chordModeBox, harmony.progressionMode);
    if (harmony.templateIndex >= 0)
        selectIndex (chordTemplateBox, harmony.templateIndex);
    set (chordToneBiasKnob, harmony.chordToneBias);

    const auto& motive = state.motiveRule;
    set (motiveLengthKnob, motive.motiveLength);
    selectIndex (developmentBox, (int) motive.developmentMode);
    set (devProbKnob, motive.developmentProbability);
    set (variationKnob, motive.variationAmount);

    const auto& phrase = state.phraseRule;
    set (phraseLenKnob, phrase.phraseLength);
    set (restKnob, phrase.restBetweenPhrases);
    selectIndex (tensionBox, phrase.tensionArc);
    selectIndex (endingBox, phrase.phraseEndBehavior);

    // Taken from the harmony rule and not from the parameter of the same name; applyChanges writes
    // both from this knob.
    set (voiceLeadingKnob, harmony.voiceLeadingStrength);
    // The node may lack the parameter, in which case the knob stays where it is.
    if (const auto* p = generator->findParam ("registerStability"))
        set (regStabilityKnob, p->value);
    if (const auto* p = generator->findParam ("metricAwareness"))
        set (metricAwareKnob, p->value);

    const auto& dynamics = state.dynamicsRule;
    set (prsMinKnob, dynamics.pressureMin);
    set (prsMaxKnob, dynamics.pressureMax);
    set (sldMinKnob, dynamics.slideMin);
    set (sldMaxKnob, dynamics.slideMax);
    set (pbMinKnob, dynamics.pitchBendMin);
    set (pbMaxKnob, dynamics.pitchBendMax);
    // The loaded state may use another rhythm source or another number of degrees, and both change
    // the left column.
    resized();
}

// Draws new values in two rounds, each ended by applyChanges. The root, base octave, rhythm
// source, phrase and expression ranges are not touched, so the user's key and phrasing survive.
void GeneratorEditorPanel::randomizeParams()
{
    if (generator == nullptr)
        return;
    juce::Random random;
    random.setSeedRandomly();
    const auto set = [this] (KnobId id, double v) { knobs[(size_t) id].slider.setValue (v, juce::dontSendNotification); };
    // Value from lo up to but not including hi; the knob then snaps it to its step. A draw of 0.25
    // between 0.55 and 0.9 gives 0.6375, which a 0.01 knob holds as 0.64.
    const auto uniform = [&random] (double lo, double hi) { return lo + (hi - lo) * random.nextDouble(); };
    const auto pickItem = [&random] (juce::ComboBox& box)
    {
        // Random::nextInt needs a range above 0, so an empty box is passed over.
        if (box.getNumItems() > 0)
            box.setSelectedItemIndex (random.nextInt (box.getNumItems()), juce::dontSendNotification);
    };

    pickItem (scaleBox);
    // 1 to 3 octaves, although the knob goes to 4.
    set (octaveRangeKnob, 1 + random.nextInt (3));
    // The scale has to be applied before the weights are drawn: this call rebuilds the sliders
    // when the degree count differs. Weights drawn earlier would be spread over the old number of
    // sliders, and added degrees would stay at 0.5.
    applyChanges();

    for (size_t i = 0; i < degreeSliders.size(); ++i)
    {
        // The first degree weighs most and the fifth (index 4) comes next, so the tonal centre
        // stays audible whatever the others get. A scale with fewer than five degrees simply has
        // no second favourite.
        const double weight = i == 0 ? uniform (0.85, 1.0) : (i == 4 ? uniform (0.6, 0.9) : uniform (0.2, 0.8));
        degreeSliders[i]->setValue (weight, juce::dontSendNotification);
    }
    pickItem (rhythmBox);
    set (noteProbKnob, uniform (0.55, 0.9));
    set (restProbKnob, uniform (0.1, 0.35));
    pickItem (contourBox);
    set (strengthKnob, uniform (0.3, 0.8));
    set (chordToneBiasKnob, uniform (0.2, 0.65));
    // 2 to 8, the full range of the knob.
    set (motiveLengthKnob, 2 + random.nextInt (7));
    set (devProbKnob, uniform (0.2, 0.7));
    set (variationKnob, uniform (0.2, 0.7));
    set (voiceLeadingKnob, uniform (0.3, 0.8));
    set (regStabilityKnob, uniform (0.3, 0.8));
    set (metricAwareKnob, uniform (0.3, 0.8));
    set (humanizeKnob, uniform (0.05, 0.3));
    // Stores the second round in one go, since none of the silent sets above has reached the
    // generator yet.
    applyChanges();
}

//==============================================================================
void GeneratorEditorPanel::showLearnStyleMenu()
{
    // Offers the patterns and rhythms whose active state has at least one note or hit, since an
    // empty one has nothing to learn from. Both the generator and the project must be there.
    if (generator == nullptr || project == nullptr)
        return;
    // Entry n of the menu belongs to listed[n - 1]. Ids are kept instead of pointers because a
    // node may be deleted while the menu is open.
    std::vector<juce::Uuid> listed;
    juce::PopupMenu menu;
    for (const auto& node : project->getNodes())
    {
        bool hasData = false;
        juce::String kind;
        if (const auto* p = dynamic_cast<const Pattern*> (node.get()))
        {
            // The clamp keeps the index inside the fixed array of states.
            hasData = ! p->states[(size_t) juce::jlimit (0, Pattern::maxStates - 1, p->getActiveStateIndex())].notes.empty();
            kind = "Pattern: ";
        }
        else if (const auto* r = dynamic_cast<const Rhythm*> (node.get()))
        {
            // One hit in any lane is enough.
            for (const auto& lane : r->states[(size_t) juce::jlimit (0, Rhythm::maxStates - 1, r->getActiveStateIndex())].lanes)
                hasData = hasData || ! lane.hits.empty();
            kind = "Rhythm: ";
        }
        // Also drops the nodes that are neither Pattern nor Rhythm, for which hasData was never
        // set.
        if (! hasData)
            continue;
        listed.push_back (node->id);
        menu.addItem ((int) listed.size(), kind + listedName (*node));
    }
    // A disabled line explains the empty menu. Its id of -1 would be turned down by showNodeMenu
    // in any case.
    if (listed.empty())
        menu.addItem (-1, "(No patterns or rhythms with data)", false);

    // The action captures nothing and gets the panel handed in, so it cannot hold on to a panel
    // that has gone since the menu opened.
    showNodeMenu (menu, std::move (listed), learnStyleButton, [] (GeneratorEditorPanel& panel, CompositionNode& chosen)
    {
        {
            // Learning rewrites the state the clock plays.
            const CompositionNode::ScopedConnectionLock lock (*panel.generator);
            if (auto* p = dynamic_cast<Pattern*> (&chosen))
                panel.generator->learnFromPattern (*p);
            else if (auto* r = dynamic_cast<Rhythm*> (&chosen))
                panel.generator->learnFromRhythm (*r);
        }
        // Runs after the lock is released and brings the learnt values into the controls. Without
        // it the next edit would write the old settings over what was just learnt.
        panel.updateFromGenerator();
        panel.statusLabel.setText ("Learned from " + listedName (chosen), juce::dontSendNotification);
        if (panel.onNodeEdited)
            panel.onNodeEdited (true);
    });
}

// Shared end of both menus: shows the menu at target and runs action with the node chosen. The
// entries must have been numbered 1, 2, 3 and so on in the order of listed. The list is moved into
// the callback, which outlives this call.
void GeneratorEditorPanel::showNodeMenu (juce::PopupMenu& menu, std::vector<juce::Uuid> listed, juce::Component& target,
                                         std::function<void (GeneratorEditorPanel&, CompositionNode&)> action)
{
    // Turns null when the panel is deleted, which can happen while the menu is open.
    juce::Component::SafePointer<GeneratorEditorPanel> safe (this);
    PopupMenuLauncher::show (menu, juce::PopupMenu::Options().withTargetComponent (&target),
                             [safe, listed = std::move (listed), action = std::move (action)] (int result)
    {
        // Checked again because the panel may have closed or lost its node or project in the
        // meantime. A result of 0 means the menu was dismissed; with three nodes listed, 1 to 3
        // are accepted.
        if (safe == nullptr || safe->generator == nullptr || safe->project == nullptr || result <= 0 || result > (int) listed.size())
            return;
        // Finds nothing if the node was deleted while the menu was open, and then nothing happens.
        if (auto* chosen = safe->project->findNodeById (listed[(size_t) result - 1]))
            action (*safe, *chosen);
    });
}

// Offers the nodes that can take variations. Unlike the learn menu it lists empty ones too,
// because here the node is written to and not read.
void GeneratorEditorPanel::showGenerateVariationsMenu()
{
    if (generator == nullptr || project == nullptr)
        return;
    std::vector<juce::Uuid> listed;
    juce::PopupMenu menu;
    for (const auto& node : project->getNodes())
    {
        const bool isPattern = dynamic_cast<const Pattern*> (node.get()) != nullptr;
        const bool isRhythm = dynamic_cast<const Rhythm*> (node.get()) != nullptr;
        // A node with 15 states is still offered, one with 16 is not.
        if ((! isPattern && ! isRhythm) || node->getNumStates() > 15)
            continue;
        listed.push_back (node->id);
        menu.addItem ((int) listed.size(), (isPattern ? "Pattern: " : "Rhythm: ") + listedName (*node));
    }
    if (listed.empty())
        menu.addItem (-1, "(No available targets)", false);

    showNodeMenu (menu, std::move (listed), generateVariationsButton, [] (GeneratorEditorPanel& panel, CompositionNode& chosen)
    {
        int added = 0;
        {
            const CompositionNode::ScopedConnectionLock lock (*panel.generator);
            // Counted before and after, so that the status tells how many states really came in
            // and does not just repeat the 4 passed below: from 3 states to 5 it reads 2.
            const int before = chosen.getNumStates();
            if (auto* p = dynamic_cast<Pattern*> (&chosen))
                panel.generator->generateVariationsToPattern (*p, 4, panel.generator->loopLength);
            else if (auto* r = dynamic_cast<Rhythm*> (&chosen))
                panel.generator->generateVariationsToRhythm (*r, 4, panel.generator->loopLength);
            added = chosen.getNumStates() - before;
        }
        panel.statusLabel.setText ("Generated " + juce::String (added) + " variations to " + listedName (chosen), juce::dontSendNotification);
        if (panel.onNodeEdited)
            panel.onNodeEdited (true);
    });
}

//==============================================================================
bool GeneratorEditorPanel::wrapsLastKnobRow (int rightColumnWidth) noexcept
{
    // Six knob groups of 118 px with five gaps of 4 px need 118 + 5 * 122 = 728 px. At 728 they
    // fit on one row; at 727 the last two wrap.
    return rightColumnWidth < 118 + 5 * (4 + 118);
}

// Repeats the column split of resized from the panel width alone, so that the height can be asked
// for before any layout. The two must be changed together. A panel 1000 px wide has 984 px of
// content: 484 left, 16 between, 484 right. The outer jmax keeps a tiny panel from giving a
// negative width.
int GeneratorEditorPanel::rightColumnWidthFor (int panelWidth) noexcept
{
    const int contentWidth = juce::jmax (0, panelWidth - 16);
    const int leftWidth = juce::jmin (contentWidth, (contentWidth - 16) / 2);
    return juce::jmax (0, contentWidth - leftWidth - juce::jmin (contentWidth - leftWidth, 16));
}

// Adds up the right column only: it needs six knob rows where the left needs three, plus more text
// rows and dividers. Any row or gap added in layoutRightColumn has to be added here too, or the
// bottom rows are squeezed flat.
int GeneratorEditorPanel::getMinimumHeight() const
{
    // Selector, six knob rows, three text rows, six dividers and the status gap.
    const int column = 24 + 2 + 6 * knobRowHeight + 3 * 22 + 6 * 12 + 4;
    // Uses the docked width, not the current one, so the answer does not depend on the size the
    // panel has now. A wrapped row costs its own height plus the 4 px gap above it.
    const int wrap = wrapsLastKnobRow (rightColumnWidthFor (getDockedWidth())) ? 4 + knobRowHeight : 0;
    return headerHeight + 16 + column + wrap;
}

// The base class goes first; the header button and the two columns are then placed on top of its
// result. The columns need the cards set beforehand, because each column ends by pulling its
// card's bottom up to its last row.
void GeneratorEditorPanel::resized()
{
    NodeEditorPanel::resized();

    int w = juce::jmax (0, getWidth() - 16);
    // Leaves 24 px and a 4 px gap for the freeze button at the right end of the header. In a panel
    // 500 px wide the randomize button then starts at 8 + 456 - 28 = 436 instead of 464.
    if (freezeButton.isVisible())
    {
        w -= juce::jmin (w, 24);
        w -= juce::jmin (w, 4);
    }
    const int buttonWidth = juce::jmin (w, 28);
    randomizeButton.setBounds (8 + w - buttonWidth, 4, buttonWidth, juce::jmax (0, juce::jmin (getHeight(), 28) - 8));

    // The columns append their lines during layout, so without this each resize would leave the
    // old lines on screen beside the new ones.
    dividers.clear();
    const auto c = getContentBounds();
    const int selectorHeight = juce::jmin (c.getHeight(), 24);
    stateSelector.setBounds (c.getX(), c.getY(), c.getWidth(), selectorHeight);
    const int y0 = c.getY() + selectorHeight + juce::jmin (2, c.getHeight() - selectorHeight);

    // Both columns get half of what is left after the 16 px between them, the same split as in
    // rightColumnWidthFor.
    const int leftWidth = juce::jmin (c.getWidth(), (c.getWidth() - 16) / 2);
    const int rightX = c.getX() + leftWidth + juce::jmin (c.getWidth() - leftWidth, 16);
    const int h = juce::jmax (0, c.getBottom() - y0);
    // Reaches 5 px beyond the column at the sides and 3 px above and below. The height is
    // provisional, down to the end of the content.
    leftCard = { c.getX() - 5, y0 - 3, juce::jmax (0, leftWidth + 10), juce::jmax (0, h + 6) };
    rightCard = { rightX - 5, y0 - 3, juce::jmax (0, c.getRight() - rightX + 10), juce::jmax (0, h + 6) };

    layoutLeftColumn ({ c.getX(), y0, juce::jmax (0, leftWidth), h }, c.getX());
    layoutRightColumn ({ rightX, y0, juce::jmax (0, c.getRight() - rightX), h }, c.getRight());
}

// Places the left column row by row. The first row fixes two measures for the rows below: the
// width of the section labels and the x where the boxes start.
void GeneratorEditorPanel::layoutLeftColumn (juce::Rectangle<int> column, int contentX)
{
    int y = column.getY();
    const int bottom = column.getBottom();
    const int x = column.getX(), width = column.getWidth();
    const auto group = [this] (RowCursor& row, KnobId id, int atMost) { placeKnob (knobs[(size_t) id], row.take (atMost)); };

    RowCursor row1 { takeRowFrom (y, bottom, x, width, 22) };
    row1.place (sections[scaleSection], 55);
    const int scaleLabelWidth = sections[scaleSection].getWidth();
    row1.gap (4);
    // Left edge of the scale box; the degree sliders and the rhythm box start at the same x.
    const int boxX = row1.x();
    row1.place (scaleBox, 155);
    row1.gap (12);
    row1.place (sections[rootSection], 30);
    row1.gap (4);
    row1.place (rootBox, 55);
    skip (y, bottom, 4);

    RowCursor row2 { takeRowFrom (y, bottom, x, width, knobRowHeight) };
    group (row2, octaveRangeKnob, 118);
    row2.gap (4);
    group (row2, baseOctaveKnob, 118);
    skip (y, bottom, 4);

    const auto row3 = takeRowFrom (y, bottom, x, width, 55);
    sections[degreeSection].setBounds (row3.withWidth (scaleLabelWidth));
    // Each slider takes 20 px and a 3 px gap: seven degrees need 158 px, twelve need 273. Sliders
    // beyond the row's end get width 0.
    RowCursor sliders { row3.withLeft (juce::jmin (row3.getRight(), boxX)) };
    for (size_t i = 0; i < degreeSliders.size(); ++i)
    {
        sliders.place (*degreeSliders[i], 20);
        if (i + 1 < degreeSliders.size())
            sliders.gap (3);
    }
    skip (y, bottom, 6);
    // Drawn later by paint. The 6 px before and after keep the line in the middle of a 12 px gap.
    dividers.push_back ({ y, contentX, column.getRight() });
    skip (y, bottom, 6);

    RowCursor row4 { takeRowFrom (y, bottom, x, width, knobRowHeight) };
    sections[rhythmSection].setBounds (row4.take (scaleLabelWidth));
    row4.row.setLeft (juce::jmin (row4.row.getRight(), juce::jmax (row4.x(), boxX)));
    row4.place (rhythmBox, 130);
    row4.gap (4);
    // Kept for the next row, where the density knobs sit exactly below the two probability knobs.
    const auto noteProbArea = row4.take (118);
    placeKnob (knobs[noteProbKnob], noteProbArea);
    row4.gap (4);
    const auto restProbArea = row4.take (118);
    placeKnob (knobs[restProbKnob], restProbArea);
    skip (y, bottom, 4);

    auto row5Area = takeRowFrom (y, bottom, x, width, knobRowHeight);
    sections[sourceSection].setBounds (row5Area.withWidth (juce::jmin (row5Area.getWidth(), scaleLabelWidth)));
    sourceBox.setBounds (rhythmBox.getX(), row5Area.getY(), rhythmBox.getWidth(), row5Area.getHeight());

    // Hides the controls of every rhythm source first; the branches below then show those of the
    // current one. Library, or no generator, matches no branch and leaves the rest of the row
    // empty.
    sections[presetSection].setVisible (false);
    presetBox.setVisible (false);
    for (auto id : { iterationsKnob, shapeKnob, stepsKnob, outerHitsKnob, outerStepsKnob, innerHitsKnob, innerStepsKnob })
    {
        knobs[(size_t) id].slider.setVisible (false);
        knobs[(size_t) id].caption.setVisible (false);
    }
    const auto show = [this] (KnobId id)
    {
        knobs[(size_t) id].slider.setVisible (true);
        knobs[(size_t) id].caption.setVisible (true);
    };
    // Read from the state, so applyChanges has to store a new choice before it calls resized.
    const int source = generator != nullptr ? generator->getActiveGeneratorState().rhythmRule.source : 0;
    RowCursor row5 { row5Area.withLeft (juce::jlimit (row5Area.getX(), row5Area.getRight(), noteProbArea.getX())) };
    if (source == 1)
    {
        row5.place (sections[presetSection], 40);
        row5.gap (4);
        row5.place (presetBox, 90);
        row5.gap (4);
        group (row5, iterationsKnob, 118);
        sections[presetSection].setVisible (true);
        presetBox.setVisible (true);
        show (iterationsKnob);
    }
    else if (source == 2)
    {
        placeKnob (knobs[shapeKnob], noteProbArea.withY (row5Area.getY()).withHeight (row5Area.getHeight()));
        placeKnob (knobs[stepsKnob], restProbArea.withY (row5Area.getY()).withHeight (row5Area.getHeight()));
        show (shapeKnob);
        show (stepsKnob);
    }
    else if (source == 3)
    {
        // Four groups have to share the row, so they are 95 px wide instead of 118: with gaps
        // between them that is 392 px against 484.
        for (auto id : { outerHitsKnob, outerStepsKnob, innerHitsKnob, innerStepsKnob })
        {
            group (row5, id, 95);
            row5.gap (4);
            show (id);
        }
    }
    // Ends the card 3 px below the last row, whatever space the column has left. The jmax stops
    // the bottom from rising above the top.
    leftCard.setBottom (juce::jmax (leftCard.getY(), row5Area.getBottom() + 3));
}

// Places the right column, the taller of the two. Its rows, gaps and dividers are the ones
// getMinimumHeight counts.
void GeneratorEditorPanel::layoutRightColumn (juce::Rectangle<int> column, int contentRight)
{
    int y = column.getY();
    const int bottom = column.getBottom();
    const int x = column.getX(), width = column.getWidth();
    const auto group = [this] (RowCursor& row, KnobId id, int atMost) { placeKnob (knobs[(size_t) id], row.take (atMost)); };
    // 12 px high with the line in the middle; getMinimumHeight counts six of these.
    const auto divider = [&]
    {
        skip (y, bottom, 6);
        dividers.push_back ({ y, x, contentRight });
        skip (y, bottom, 6);
    };

    RowCursor row1 { takeRowFrom (y, bottom, x, width, knobRowHeight) };
    row1.place (sections[motiveSection], 55);
    const int motiveLabelWidth = sections[motiveSection].getWidth();
    row1.gap (4);
    group (row1, motiveLengthKnob, 90);
    row1.gap (4);
    row1.place (developmentBox, 95);
    row1.gap (4);
    group (row1, devProbKnob, 120);
    row1.gap (4);
    group (row1, variationKnob, 120);
    divider();

    RowCursor row2 { takeRowFrom (y, bottom, x, width, knobRowHeight) };
    sections[phraseSection].setBounds (row2.take (motiveLabelWidth));
    row2.gap (4);
    group (row2, phraseLenKnob, 110);
    row2.gap (4);
    group (row2, restKnob, 90);
    row2.gap (4);
    row2.place (tensionBox, 105);
    row2.gap (4);
    row2.place (endingBox, 75);
    divider();

    RowCursor row3 { takeRowFrom (y, bottom, x, width, knobRowHeight) };
    // Its width is reused for the first knob of the two later knob rows, so that the three knobs
    // stand in one line down the column.
    const auto humanizeArea = row3.take (118);
    placeKnob (knobs[humanizeKnob], humanizeArea);
    row3.gap (8);
    row3.place (sections[contourSection], 48);
    row3.gap (4);
    row3.place (contourBox, 105);
    row3.gap (4);
    group (row3, strengthKnob, 120);
    row3.gap (4);
    group (row3, contourPhraseKnob, 120);
    divider();

    RowCursor row4 { takeRowFrom (y, bottom, x, width, knobRowHeight) };
    row4.place (chordProgToggle, 95);
    row4.gap (4);
    row4.place (chordModeBox, 90);
    row4.gap (4);
    row4.place (chordTemplateBox, 90);
    row4.gap (4);
    group (row4, chordToneBiasKnob, 118);
    // Follows the chord row without a gap, as the toggle belongs to the same section; the divider
    // comes after both.
    RowCursor row5 { takeRowFrom (y, bottom, x, width, 22) };
    row5.place (followConductorToggle, 160);
    divider();

    RowCursor row6 { takeRowFrom (y, bottom, x, width, knobRowHeight) };
    placeKnob (knobs[regStabilityKnob], row6.take (humanizeArea.getWidth()));
    row6.gap (4);
    group (row6, metricAwareKnob, 118);
    row6.gap (4);
    group (row6, voiceLeadingKnob, 118);
    divider();

    RowCursor row7 { takeRowFrom (y, bottom, x, width, knobRowHeight) };
    placeKnob (knobs[prsMinKnob], row7.take (humanizeArea.getWidth()));
    // The same test as in getMinimumHeight, here with the real column width.
    const bool wrapped = wrapsLastKnobRow (width);
    for (auto id : { prsMaxKnob, sldMinKnob, sldMaxKnob, pbMinKnob, pbMaxKnob })
    {
        // The pitch-bend pair moves to a row of its own when the column is too narrow for six.
        if (wrapped && id == pbMinKnob)
        {
            // This gap and the new row are the extra 4 + knobRowHeight that getMinimumHeight adds
            // for a wrapped column.
            skip (y, bottom, 4);
            row7 = RowCursor { takeRowFrom (y, bottom, x, width, knobRowHeight) };
            // First on its row, so it has no gap before it. The other pitch-bend knob then follows
            // on the new row in the usual way.
            group (row7, id, 118);
            continue;
        }
        row7.gap (4);
        group (row7, id, 118);
    }
    divider();

    RowCursor row8 { takeRowFrom (y, bottom, x, width, 22) };
    row8.place (learnStyleButton, 100);
    row8.gap (4);
    row8.place (generateVariationsButton, 130);
    skip (y, bottom, 4);
    const auto row9 = takeRowFrom (y, bottom, x, width, 22);
    statusLabel.setBounds (row9);
    // As on the left, the card ends 3 px below the last row, here the status line.
    rightCard.setBottom (juce::jmax (rightCard.getY(), row9.getBottom() + 3));
}

// Draws the base panel first, then the cards over it and the divider lines over the cards. It uses
// only what the last resized recorded, so it does no layout of its own.
void GeneratorEditorPanel::paint (juce::Graphics& g)
{
    NodeEditorPanel::paint (g);
    const auto text = ZarpoLookAndFeel::getTextColour();
    for (const auto& card : { leftCard, rightCard })
    {
        // Skips a card without area, as in a panel too small to hold it or one not laid out yet.
        if (card.getWidth() <= 0 || card.getHeight() <= 0)
            continue;
        g.setColour (text.withAlpha (0.035f));
        g.fillRoundedRectangle (card.toFloat(), 8.0f);
        g.setColour (text.withAlpha (0.1f));
        g.drawRoundedRectangle (card.toFloat(), 8.0f, 1.0f);
    }
    g.setColour (ZarpoLookAndFeel::getDividerColour());
    for (const auto& d : dividers)
        g.drawHorizontalLine (d.y, (float) d.leftX, (float) d.rightX);
}
} // namespace zarpo
