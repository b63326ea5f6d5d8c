/*
 * Builds the editing rows for whichever kind of transformer node the panel shows and writes
 * changes back to that node. Setting a node drops the old rows, finds the node's concrete type and
 * runs the matching builder, which adds knob and combo rows whose handlers store clamped values
 * and then report the edit. The rows live in three parallel lists that share one index, and both
 * the layout and the minimum height walk them. A style learner also gets buttons and a status
 * line, and can learn from the notes of a pattern or the hits of a rhythm chosen from a menu.
 */
#include "ui/editors/TransformerEditorPanel.h"

#include "composition/Pattern.h"
#include "composition/Rhythm.h"
#include "composition/ScaleLibrary.h"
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
#include "core/ZarpoProject.h"
#include "ui/common/PopupMenuLauncher.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
namespace
{
// The cast drops the fraction toward zero before the limits apply: 2.9 becomes 2, -2.9 becomes -2,
// and 60 with limits -48 and 48 becomes 48.
int clampInt (double value, int lo, int hi) { return juce::jlimit (lo, hi, (int) value); }
float clampFloat (double value, float lo, float hi) { return juce::jlimit (lo, hi, (float) value); }

// Falls back to the node's name when the display name is empty.
juce::String shownNameOf (const CompositionNode& node)
{
    return node.displayName.isNotEmpty() ? node.displayName : node.name;
}

// Looks at the active state only, so a pattern whose notes all sit in other states counts as
// empty. The index is clamped before use: -1 reads state 0, and one past the end reads the last
// state.
bool patternHasNotes (const Pattern& pattern)
{
    // Held until the function returns, so the note list is not read while another holder of this
    // lock changes it.
    const CompositionNode::ScopedConnectionLock lock (pattern);
    return ! pattern.states[(std::size_t) juce::jlimit (0, Pattern::maxStates - 1, (int) pattern.activeState)].notes.empty();
}

// Needs a single hit in any lane of the active state; lanes without hits do not count as data. The
// clamped state index and the lock work as in patternHasNotes.
bool rhythmHasHits (const Rhythm& rhythm)
{
    const CompositionNode::ScopedConnectionLock lock (rhythm);
    const auto& state = rhythm.states[(std::size_t) juce::jlimit (0, Rhythm::maxStates - 1, (int) rhythm.activeState)];
    for (const auto& lane : state.lanes)
        if (! lane.hits.empty())
            return true;
    return false;
}

// Counts the entries of the learned transition table, so the number is of contexts, not of notes:
// a table with 12 entries reads "12 contexts learned".
juce::String modelStatusText (const StyleLearner& learner)
{
    const auto contexts = (int) learner.getModel().styleTransitions.size();
    return contexts == 0 ? juce::String ("No model loaded") : juce::String (contexts) + " contexts learned";
}
} // namespace

// Repeats the steps of setNode, because a virtual call made while the base class is being
// constructed would not reach this class.
TransformerEditorPanel::TransformerEditorPanel (CompositionNode* nodeToEdit) : NodeEditorPanel (nodeToEdit)
{
    enabledToggle.setTitle ("Enable Transformer");
    enabledToggle.setColour (juce::ToggleButton::textColourId, ZarpoLookAndFeel::getTextColour());
    enabledToggle.setColour (juce::ToggleButton::tickColourId, ZarpoLookAndFeel::getAccentColour());
    enabledToggle.onClick = [this]
    {
        if (transformer == nullptr)
            return;
        transformer->setEnabled (enabledToggle.getToggleState());
        reportEdit (true);
    };
    addAndMakeVisible (enabledToggle);

    transformer = dynamic_cast<Transformer*> (nodeToEdit);
    createControlsForTransformer();
    // createControlsForTransformer returns before its own layout when the node is not a
    // transformer, so this call is what places the switch in that case.
    resized();
    // Set without a notification, so showing the node's state does not run onClick and report an
    // edit the user never made.
    if (transformer != nullptr)
        enabledToggle.setToggleState (transformer->isEnabled(), juce::dontSendNotification);
}

TransformerEditorPanel::~TransformerEditorPanel()
{
    clearControls();
}

// The transformer pointer and the rows must change together, since the row handlers keep raw
// pointers to the node they were built for. A null node, or one that is not a transformer, leaves
// the panel with no rows and a switch whose clicks do nothing.
void TransformerEditorPanel::setNode (CompositionNode* newNode)
{
    NodeEditorPanel::setNode (newNode);
    transformer = dynamic_cast<Transformer*> (newNode);
    createControlsForTransformer();
    if (transformer != nullptr)
        enabledToggle.setToggleState (transformer->isEnabled(), juce::dontSendNotification);
    // A kind with more rows than the last one never opens squeezed at the height dragged for it.
    if (userHeight > 0 && userHeight < getMinimumHeight())
        userHeight = getMinimumHeight();
}

// Knobs pass false because a drag sends a stream of values; the switch, the combo boxes, clearing
// a model and learning pass true, as each is one finished action.
void TransformerEditorPanel::reportEdit (bool immediate)
{
    if (onNodeEdited)
        onNodeEdited (immediate);
}

// Takes the panel back to the bare switch and can run when there is nothing to clear. The length
// of the knob list serves for all three lists, because both row builders add one entry to each of
// them, null where the row has no such part.
void TransformerEditorPanel::clearControls()
{
    for (int i = 0; i < knobs.size(); ++i)
        for (auto* c : { static_cast<juce::Component*> (captions[i]), static_cast<juce::Component*> (knobs[i]),
                         static_cast<juce::Component*> (combos[i]) })
            if (c != nullptr)
                removeChildComponent (c);
    // A combo box's pending change notification dies with the box.
    combos.clear();
    knobs.clear();
    captions.clear();
    for (auto* c : { static_cast<juce::Component*> (loadFromNodeButton.get()), static_cast<juce::Component*> (clearModelButton.get()),
                     static_cast<juce::Component*> (modelStatusLabel.get()) })
        if (c != nullptr)
            removeChildComponent (c);
    // These three exist together or not at all; resized tests only the load button before it uses
    // the other two, so they must be reset together.
    modelStatusLabel.reset();
    clearModelButton.reset();
    loadFromNodeButton.reset();
}

// Always starts from an empty panel, so calling it again replaces the rows instead of adding to
// them. A transformer of a kind not named in the chain gets no rows but keeps its switch.
void TransformerEditorPanel::createControlsForTransformer()
{
    clearControls();
    if (transformer == nullptr)
        return;

    auto* t = transformer;
    // The builders use static_cast on the transformer, which is valid only because the
    // dynamic_cast here has just matched the same type. A new kind needs both a branch and a
    // builder.
    if (dynamic_cast<ProbabilityGate*> (t) != nullptr) setupProbabilityGate();
    else if (dynamic_cast<TransposeTransformer*> (t) != nullptr) setupTranspose();
    else if (dynamic_cast<VelocityScaler*> (t) != nullptr) setupVelocityScaler();
    else if (dynamic_cast<NoteFilter*> (t) != nullptr) setupNoteFilter();
    else if (dynamic_cast<ChordGenerator*> (t) != nullptr) setupChordGenerator();
    else if (dynamic_cast<Arpeggiator*> (t) != nullptr) setupArpeggiator();
    else if (dynamic_cast<EuclideanRhythm*> (t) != nullptr) setupEuclideanRhythm();
    else if (dynamic_cast<Humanize*> (t) != nullptr) setupHumanize();
    else if (dynamic_cast<ScaleQuantizer*> (t) != nullptr) setupScaleQuantizer();
    else if (dynamic_cast<RandomTranspose*> (t) != nullptr) setupRandomTranspose();
    else if (dynamic_cast<MarkovChain*> (t) != nullptr) setupMarkovChain();
    else if (dynamic_cast<StyleLearner*> (t) != nullptr) setupStyleLearner();

    // The readout wraps each knob's own handler, so it comes after the builders.
    for (auto* knob : knobs)
        if (knob != nullptr)
            setupSliderReadout (knob->slider, knob->captionLabel.getText(), {}, 2);

    resized();
}

// Adds a row made of one knob. The value goes in before onKnobChange installs the handler, and the
// caption slot stays null because the knob carries its own caption label.
ParamKnob& TransformerEditorPanel::addKnobRow (const juce::String& caption, const juce::String& tooltip, double minimum,
                                               double maximum, double interval, double value)
{
    auto* knob = new ParamKnob (caption, tooltip);
    knob->setup (minimum, maximum, interval, value, tooltip);
    knob->slider.setTitle (caption);
    addAndMakeVisible (knob);
    // The null entries keep the three lists the same length, so one index names the same row in
    // each; resized and getMinimumHeight rely on that.
    captions.add (nullptr);
    knobs.add (knob);
    combos.add (nullptr);
    return *knob;
}

// Adds a row with a caption and an empty box. The caller fills in the items, then selects the
// current one, then sets the handler; the knob slot is null, which also tells the layout to use
// the lower row height.
juce::ComboBox& TransformerEditorPanel::addComboRow (const juce::String& caption)
{
    auto* label = new juce::Label ({}, caption);
    label->setColour (juce::Label::textColourId, ZarpoLookAndFeel::getTextColour());
    label->setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (label);
    auto* box = new juce::ComboBox();
    box->setTitle (caption);
    addAndMakeVisible (box);
    captions.add (label);
    knobs.add (nullptr);
    combos.add (box);
    return *box;
}

// Wraps a builder's write function: the node is written first and the edit reported after, so
// whoever hears of the edit finds the new value in place. The handler captures the slider by
// pointer, which holds because the slider is part of the knob that owns the handler.
void TransformerEditorPanel::onKnobChange (ParamKnob& knob, std::function<void (double)> write)
{
    auto* slider = &knob.slider;
    slider->onValueChange = [this, slider, write]
    {
        if (transformer == nullptr)
            return;
        write (slider->getValue());
        reportEdit (false);
    };
}

// The same order as for knobs, but the write function gets the selected item id. JUCE uses id 0
// for no selection, which is why the write functions ignore ids that are not positive.
void TransformerEditorPanel::onComboChange (juce::ComboBox& box, std::function<void (int)> write)
{
    auto* target = &box;
    box.onChange = [this, target, write]
    {
        if (transformer == nullptr)
            return;
        write (target->getSelectedId());
        reportEdit (true);
    };
}

// Copies a value already stored in the node's field to the parameter of that id, and does nothing
// if the node has no such parameter. Callers pass the clamped field, not the raw knob value, so
// that the two agree.
void TransformerEditorPanel::writeSetting (juce::StringRef paramId, float value)
{
    if (transformer != nullptr && transformer->findParam (paramId) != nullptr)
        transformer->setParamValue (paramId, value);
}

//==============================================================================
void TransformerEditorPanel::setupProbabilityGate()
{
    auto* gate = static_cast<ProbabilityGate*> (transformer);
    auto& k = addKnobRow ("Probability", "Chance that each incoming note passes through", 0.0, 1.0, 0.01, gate->probability);
    // The write function holds the node by raw pointer; setNode destroys this row before the panel
    // works on another node.
    onKnobChange (k, [this, gate] (double v) { gate->probability = clampFloat (v, 0.0f, 1.0f); writeSetting ("probability", gate->probability); });
}

void TransformerEditorPanel::setupTranspose()
{
    auto* tr = static_cast<TransposeTransformer*> (transformer);
    auto& k = addKnobRow ("Semitones", "Transposition amount in semitones", -48.0, 48.0, 1.0, tr->semitones.load());
    // The semitones are whole numbers in the field and become a float only for the parameter.
    onKnobChange (k, [this, tr] (double v) { tr->semitones = clampInt (v, -48, 48); writeSetting ("semitones", (float) tr->semitones.load()); });
}

void TransformerEditorPanel::setupVelocityScaler()
{
    auto* vs = static_cast<VelocityScaler*> (transformer);
    // Scale and offset are separate rows with their own limits: a scale of 0 to 2 and an offset of
    // -1 to 1, the offset being able to lower velocities as well as raise them.
    auto& scale = addKnobRow ("Scale", "Multiplier applied to note velocities", 0.0, 2.0, 0.01, vs->scale);
    onKnobChange (scale, [this, vs] (double v) { vs->scale = clampFloat (v, 0.0f, 2.0f); writeSetting ("scale", vs->scale); });
    auto& offset = addKnobRow ("Offset", "Offset added to note velocities after scaling", -1.0, 1.0, 0.01, vs->offset);
    onKnobChange (offset, [this, vs] (double v) { vs->offset = clampFloat (v, -1.0f, 1.0f); writeSetting ("offset", vs->offset); });
}

void TransformerEditorPanel::setupNoteFilter()
{
    auto* f = static_cast<NoteFilter*> (transformer);
    // These four rows write only the node's fields and set no parameter, so their write functions
    // need the node but not the panel.
    auto& minP = addKnobRow ("Min Pitch", "Lowest pitch allowed through", 0.0, 127.0, 1.0, f->minPitch.load());
    onKnobChange (minP, [f] (double v) { f->minPitch = clampInt (v, 0, 127); });
    auto& maxP = addKnobRow ("Max Pitch", "Highest pitch allowed through", 0.0, 127.0, 1.0, f->maxPitch.load());
    onKnobChange (maxP, [f] (double v) { f->maxPitch = clampInt (v, 0, 127); });
    auto& minV = addKnobRow ("Min Vel", "Lowest velocity allowed through", 0.0, 1.0, 0.01, f->minVelocity);
    onKnobChange (minV, [f] (double v) { f->minVelocity = clampFloat (v, 0.0f, 1.0f); });
    auto& maxV = addKnobRow ("Max Vel", "Highest velocity allowed through", 0.0, 1.0, 0.01, f->maxVelocity);
    onKnobChange (maxV, [f] (double v) { f->maxVelocity = clampFloat (v, 0.0f, 1.0f); });
}

void TransformerEditorPanel::setupChordGenerator()
{
    auto* chord = static_cast<ChordGenerator*> (transformer);
    auto& box = addComboRow ("Chord");
    box.addItemList (ChordGenerator::getChordTypeNames(), 1);
    // Item ids start at 1 and chord types at 0, so type 2 is selected as id 3 and the handler
    // turns 3 back into 2. The notification is asynchronous and arrives after onComboChange has
    // set the handler, which then writes the same type back.
    box.setSelectedId (chord->chordType + 1, juce::sendNotificationAsync);
    onComboChange (box, [chord] (int id) { if (id > 0) chord->chordType = id - 1; });

    auto& inv = addKnobRow ("Inversion", "Chord inversion (rotates the lowest notes up an octave)", 0.0, 3.0, 1.0, chord->inversion.load());
    onKnobChange (inv, [chord] (double v) { chord->inversion = clampInt (v, 0, 3); });
}

void TransformerEditorPanel::setupArpeggiator()
{
    auto* arp = static_cast<Arpeggiator*> (transformer);
    auto& box = addComboRow ("Pattern");
    box.addItemList ({ "Up", "Down", "Up/Down", "Down/Up", "Random", "Order" }, 1);
    // Uses the same shift by one, so the order of the item texts above is the meaning of the
    // stored number: "Random" has id 5 and is stored as 4. Inserting an item in the middle would
    // change what stored patterns mean.
    box.setSelectedId (arp->pattern + 1, juce::sendNotificationAsync);
    onComboChange (box, [arp] (int id) { if (id > 0) arp->pattern = id - 1; });

    auto& rate = addKnobRow ("Rate", "Arpeggio step length in beats", 0.0625, 2.0, 0.0625, arp->rate);
    // The lower bound keeps the step length above zero. The upper bound comes from the knob's
    // range alone.
    onKnobChange (rate, [this, arp] (double v) { arp->rate = juce::jmax (0.0625, v); writeSetting ("rate", (float) arp->rate.load()); });
    auto& oct = addKnobRow ("Octaves", "Number of octaves the arpeggio spans", 1.0, 4.0, 1.0, arp->octaveRange.load());
    onKnobChange (oct, [arp] (double v) { arp->octaveRange = clampInt (v, 1, 4); });
    auto& gate = addKnobRow ("Gate", "Note length as a fraction of each step", 0.1, 1.0, 0.05, arp->gateLength);
    onKnobChange (gate, [arp] (double v) { arp->gateLength = clampFloat (v, 0.1f, 1.0f); });
}

void TransformerEditorPanel::setupEuclideanRhythm()
{
    auto* e = static_cast<EuclideanRhythm*> (transformer);
    // The clock reads the hit pattern while it plays: counts and pattern change together under its lock.
    auto& steps = addKnobRow ("Steps", "Total number of steps in the pattern", 1.0, 32.0, 1.0, e->steps.load());
    // The lock ends with the write function, so the edit is reported by onKnobChange after it has
    // been released.
    onKnobChange (steps, [e] (double v)
    {
        const CompositionNode::ScopedConnectionLock lock (*e);
        e->steps = clampInt (v, 1, 32);
        e->rebuildPattern();
    });
    auto& hits = addKnobRow ("Hits", "Number of hits distributed evenly across the steps", 0.0, 32.0, 1.0, e->hits.load());
    onKnobChange (hits, [e] (double v)
    {
        const CompositionNode::ScopedConnectionLock lock (*e);
        // The knob always offers 0 to 32, so the limit to the current step count is made here:
        // with 8 steps, a knob value of 12 stores 8 hits.
        e->hits = clampInt (v, 0, juce::jmax (0, e->steps.load()));
        e->rebuildPattern();
    });
    auto& rot = addKnobRow ("Rotation", "Rotates the pattern's starting point", 0.0, 31.0, 1.0, e->rotation.load());
    onKnobChange (rot, [e] (double v)
    {
        const CompositionNode::ScopedConnectionLock lock (*e);
        // At least 1, so the remainder below never divides by zero.
        const int count = juce::jmax (1, e->steps.load());
        // Wraps the rotation into 0 to count - 1: with 8 steps, 11 gives 11 % 8 = 3, and (3 + 8) %
        // 8 leaves 3. Adding count before the second remainder keeps a negative value in range
        // too.
        e->rotation = ((int) v % count + count) % count;
        e->rebuildPattern();
    });
    auto& len = addKnobRow ("Step Len", "Length of each step in beats", 0.0625, 2.0, 0.0625, e->stepLength);
    // The step length is no input of the three writes that rebuild the pattern, so this one sets
    // the value without a rebuild.
    onKnobChange (len, [e] (double v) { e->stepLength = juce::jmax (0.0625, v); });
}

void TransformerEditorPanel::setupHumanize()
{
    auto* h = static_cast<Humanize*> (transformer);
    auto& timing = addKnobRow ("Timing", "Amount of random timing variation", 0.0, 1.0, 0.01, h->timingAmount);
    onKnobChange (timing, [this, h] (double v) { h->timingAmount = clampFloat (v, 0.0f, 1.0f); writeSetting ("timing", h->timingAmount); });
    auto& vel = addKnobRow ("Velocity", "Amount of random velocity variation", 0.0, 1.0, 0.01, h->velocityAmount);
    onKnobChange (vel, [this, h] (double v) { h->velocityAmount = clampFloat (v, 0.0f, 1.0f); writeSetting ("velocity", h->velocityAmount); });
}

void TransformerEditorPanel::setupScaleQuantizer()
{
    auto* q = static_cast<ScaleQuantizer*> (transformer);
    auto& scale = addComboRow ("Scale");
    // The ids run on across the categories, so they stay unique within the box; starting at 1
    // keeps clear of 0, which stands for no selection.
    int id = 1;
    for (const auto& [category, names] : ScaleLibrary::getScaleNamesByCategory())
    {
        scale.addSectionHeading (category);
        for (const auto& name : names)
            scale.addItem (name, id++);
    }
    // The name is copied under the lock, and the box is then searched without holding it.
    juce::String current;
    {
        const CompositionNode::ScopedConnectionLock lock (*q);
        current = q->scaleName;
    }
    // The node stores the scale as a name, not an id, so the current item is found by its text. If
    // a name is listed under two categories the first one is selected; a name that is not listed
    // selects nothing.
    for (int i = 0; i < scale.getNumItems(); ++i)
        if (scale.getItemText (i) == current)
        {
            scale.setSelectedItemIndex (i, juce::sendNotificationAsync);
            break;
        }
    auto* box = &scale;
    onComboChange (scale, [q, box] (int selected)
    {
        if (selected <= 0)
            return;
        // The text is read from the box before the lock is taken, so the lock covers only the
        // assignment.
        const auto text = box->getText();
        const CompositionNode::ScopedConnectionLock lock (*q);
        q->scaleName = text;
    });

    auto& root = addComboRow ("Root");
    root.addItemList (ScaleQuantizer::getNoteNames(), 1);
    // Brings a root outside 0 to 11 into range before adding 1 for the item id: -1 gives -1 + 12 =
    // 11 and id 12, while 14 gives 2 and id 3. The handler subtracts the 1 again.
    root.setSelectedId (((q->rootNote % 12) + 12) % 12 + 1, juce::sendNotificationAsync);
    onComboChange (root, [q] (int selected) { if (selected > 0) q->rootNote = (selected - 1) % 12; });
}

void TransformerEditorPanel::setupRandomTranspose()
{
    auto* r = static_cast<RandomTranspose*> (transformer);
    // The two limits are separate fields with matching parameters, and both accept negative values
    // for transposing downward.
    auto& lo = addKnobRow ("Min Semi", "Lowest random transposition in semitones", -24.0, 24.0, 1.0, r->minSemitones.load());
    onKnobChange (lo, [this, r] (double v) { r->minSemitones = clampInt (v, -24, 24); writeSetting ("minSemi", (float) r->minSemitones.load()); });
    auto& hi = addKnobRow ("Max Semi", "Highest random transposition in semitones", -24.0, 24.0, 1.0, r->maxSemitones.load());
    onKnobChange (hi, [this, r] (double v) { r->maxSemitones = clampInt (v, -24, 24); writeSetting ("maxSemi", (float) r->maxSemitones.load()); });
}

void TransformerEditorPanel::setupMarkovChain()
{
    auto* m = static_cast<MarkovChain*> (transformer);
    auto& order = addKnobRow ("Order", "Context length used to learn and generate notes", 1.0, 3.0, 1.0, m->order.load());
    onKnobChange (order, [m] (double v) { m->order = clampInt (v, 1, 3); });

    auto& mode = addComboRow ("Mode");
    mode.addItemList ({ "Learn", "Generate", "Both" }, 1);
    mode.setSelectedId (m->mode + 1, juce::sendNotificationAsync);
    onComboChange (mode, [m] (int id) { if (id > 0) m->mode = id - 1; });

    auto& temp = addKnobRow ("Temp", "Randomness of the generated output", 0.0, 1.0, 0.01, m->temperature);
    onKnobChange (temp, [this, m] (double v) { m->temperature = clampFloat (v, 0.0f, 1.0f); writeSetting ("temperature", m->temperature); });

    // This box is a status and a command in one: item 1 names the state of the model and stays
    // selected, item 2 clears the model.
    auto& model = addComboRow ("Model");
    bool empty = true;
    {
        // The lock is held only for the question; filling the box afterwards needs just the
        // answer.
        const CompositionNode::ScopedConnectionLock lock (*m);
        empty = m->isModelEmpty();
    }
    model.addItem (empty ? "Empty" : "Learned", 1);
    model.addItem ("Clear Model", 2);
    model.setSelectedId (1, juce::dontSendNotification);
    auto* box = &model;
    // Set directly instead of through onComboChange, since only choosing item 2 changes the node
    // and should be reported.
    model.onChange = [this, m, box]
    {
        if (transformer == nullptr || box->getSelectedId() != 2)
            return;
        {
            const CompositionNode::ScopedConnectionLock lock (*m);
            m->clearModel();
        }
        // The text changes before the item is selected again, so the box shows the new state.
        // Selecting without a notification avoids a second run of this handler, and leaves "Clear
        // Model" free to be chosen again.
        box->changeItemText (1, "Empty");
        box->setSelectedId (1, juce::dontSendNotification);
        reportEdit (true);
    };
}

void TransformerEditorPanel::setupStyleLearner()
{
    auto* s = static_cast<StyleLearner*> (transformer);
    auto& order = addKnobRow ("Order", "Context length used to learn and generate notes", 1.0, 3.0, 1.0, s->order.load());
    onKnobChange (order, [s] (double v) { s->order = clampInt (v, 1, 3); });

    auto& mode = addComboRow ("Mode");
    mode.addItemList ({ "Learn", "Generate", "Transform", "Both" }, 1);
    // This list has "Transform" as its third item, so mode 2 means something else here than in the
    // Markov chain's list, where it is "Both".
    mode.setSelectedId (s->mode + 1, juce::sendNotificationAsync);
    onComboChange (mode, [s] (int id) { if (id > 0) s->mode = id - 1; });

    auto& temp = addKnobRow ("Temp", "Randomness of the generated output", 0.0, 1.0, 0.01, s->temperature);
    onKnobChange (temp, [this, s] (double v) { s->temperature = clampFloat (v, 0.0f, 1.0f); writeSetting ("temperature", s->temperature); });
    auto& sim = addKnobRow ("Similarity", "How closely the output follows the learned material", 0.0, 1.0, 0.01, s->similarity);
    onKnobChange (sim, [this, s] (double v) { s->similarity = clampFloat (v, 0.0f, 1.0f); writeSetting ("similarity", s->similarity); });

    loadFromNodeButton = std::make_unique<juce::TextButton> ("Load from Node...");
    loadFromNodeButton->setTitle ("Load from Node");
    loadFromNodeButton->onClick = [this] { showLoadFromNodeMenu(); };
    addAndMakeVisible (*loadFromNodeButton);

    clearModelButton = std::make_unique<juce::TextButton> ("Clear Model");
    clearModelButton->setTitle ("Clear Model");
    // The status label is created further down, but the handler runs only on a click, when the
    // label exists.
    clearModelButton->onClick = [this, s]
    {
        if (transformer == nullptr)
            return;
        s->clearModel();
        modelStatusLabel->setText ("Model cleared", juce::dontSendNotification);
        reportEdit (true);
    };
    addAndMakeVisible (*clearModelButton);

    modelStatusLabel = std::make_unique<juce::Label>();
    modelStatusLabel->setTitle ("Model Status");
    modelStatusLabel->setFont (ZarpoLookAndFeel::getInterStatic (11.0f, ZarpoLookAndFeel::FontWeight::Regular));
    modelStatusLabel->setColour (juce::Label::textColourId, ZarpoLookAndFeel::getTextColour().withAlpha (0.6f));
    modelStatusLabel->setText (modelStatusText (*s), juce::dontSendNotification);
    addAndMakeVisible (*modelStatusLabel);
}

//==============================================================================
std::vector<Note> TransformerEditorPanel::notesFromRhythmHits (const CompositionNode& node)
{
    std::vector<Note> notes;
    const auto* rhythm = dynamic_cast<const Rhythm*> (&node);
    if (rhythm == nullptr)
        return notes;
    const CompositionNode::ScopedConnectionLock lock (*rhythm);
    const auto& state = rhythm->states[(std::size_t) juce::jlimit (0, Rhythm::maxStates - 1, (int) rhythm->activeState)];
    for (const auto& lane : state.lanes)
        for (const auto& hit : lane.hits)
        {
            Note n;
            n.start = hit.start;
            n.duration = 0.25;
            n.pitch = lane.midiNote;
            n.velocity = hit.velocity;
            n.channel = 1;
            // A hit has no source for the remaining expression values here, so they are set to
            // neutral zeros.
            n.timingOffset = 0.0;
            n.velocityVar = 0.0f;
            n.aftertouch = n.pressure = n.slide = n.pitchBend = 0.0f;
            notes.push_back (n);
        }
    return notes;
}

void TransformerEditorPanel::showLoadFromNodeMenu()
{
    if (dynamic_cast<StyleLearner*> (transformer) == nullptr || loadFromNodeButton == nullptr)
        return;
    juce::PopupMenu menu;
    // Ids are kept instead of pointers, because a node can be deleted while the menu is open.
    std::vector<juce::Uuid> sources;
    if (project != nullptr)
        for (const auto& owned : project->getNodes())
        {
            const auto* n = owned.get();
            if (const auto* pattern = dynamic_cast<const Pattern*> (n); pattern != nullptr && patternHasNotes (*pattern))
            {
                sources.push_back (n->id);
                // The item id is the size of the list after the push, so it is the index plus one:
                // the third source has id 3 and is found at index 2. Id 0 stays free for a
                // dismissed menu.
                menu.addItem ((int) sources.size(), "Pattern: " + shownNameOf (*n));
            }
            else if (const auto* rhythm = dynamic_cast<const Rhythm*> (n); rhythm != nullptr && rhythmHasHits (*rhythm))
            {
                sources.push_back (n->id);
                menu.addItem ((int) sources.size(), "Rhythm: " + shownNameOf (*n));
            }
        }
    // The disabled item explains the empty menu. The upper bound check in the callback would
    // reject its id as well, since the list has no entries.
    if (sources.empty())
        menu.addItem (1, "(No patterns or rhythms with data)", false);

    // The choice arrives after this method has returned, and the panel may be gone by then, so the
    // callback holds a weak reference and checks it before use.
    auto weak = getWeakReference();
    PopupMenuLauncher::show (menu, juce::PopupMenu::Options().withTargetComponent (loadFromNodeButton.get()),
                             [weak, sources] (int result)
                             {
                                 auto* panel = dynamic_cast<TransformerEditorPanel*> (weak.getComponent());
                                 if (panel == nullptr || result <= 0 || result > (int) sources.size())
                                     return;
                                 panel->learnFromNode (sources[(std::size_t) result - 1]);
                             });
}

// Checks the transformer, the project and the source again, because any of them may have changed
// between opening the menu and the choice.
void TransformerEditorPanel::learnFromNode (const juce::Uuid& sourceId)
{
    auto* learner = dynamic_cast<StyleLearner*> (transformer);
    if (learner == nullptr || project == nullptr)
        return;
    // Gives null when the chosen node has since left the project, and then nothing is learned or
    // reported.
    const auto* source = project->findNodeById (sourceId);
    if (source == nullptr)
        return;

    std::vector<Note> notes;
    if (const auto* pattern = dynamic_cast<const Pattern*> (source))
    {
        // The notes are copied under the pattern's lock, so the learner works on its own list
        // while the pattern stays free to change.
        const CompositionNode::ScopedConnectionLock lock (*pattern);
        notes = pattern->states[(std::size_t) juce::jlimit (0, Pattern::maxStates - 1, (int) pattern->activeState)].notes;
    }
    else if (dynamic_cast<const Rhythm*> (source) != nullptr)
        notes = notesFromRhythmHits (*source);
    else
        return;

    // Learning happens after the source's lock is released; the learner guards its own model.
    learner->learnFromNotes (notes);
    if (modelStatusLabel != nullptr)
        modelStatusLabel->setText ("Learned from " + shownNameOf (*source), juce::dontSendNotification);
    reportEdit (true);
}

//==============================================================================
int TransformerEditorPanel::getMinimumHeight() const
{
    int rows = 0;
    // A null knob marks a combo row. The gap is added after the last row too, just as resized
    // removes it there.
    for (int i = 0; i < knobs.size(); ++i)
        rows += (knobs[i] != nullptr ? knobRowHeight : rowHeight) + rowGap;
    // One row for the two buttons, one for the status line, and the gap between them.
    if (loadFromNodeButton != nullptr)
        rows += 2 * rowHeight + rowGap;
    // The switch stands beside the rows, so a kind without rows still shows it whole.
    rows = juce::jmax (rows, toggleHeight);
    return juce::jmax (minUserHeight, headerHeight + 16 + rows);
}

// Places everything from the top down and limits each cut to the space that is left, so in a panel
// that is too short the last rows shrink to zero height instead of getting negative sizes.
void TransformerEditorPanel::resized()
{
    NodeEditorPanel::resized();
    auto area = getContentBounds();
    enabledToggle.setBounds (area.getRight() - juce::jmin (toggleWidth, area.getWidth()), area.getY(),
                             juce::jmin (toggleWidth, area.getWidth()), juce::jmin (toggleHeight, area.getHeight()));
    // The switch has the right edge to itself, and the rows get what remains to its left after a
    // gap of 8.
    auto rows = area.withTrimmedRight (juce::jmin (area.getWidth(), toggleWidth + 8));

    for (int i = 0; i < knobs.size(); ++i)
    {
        auto row = rows.removeFromTop (juce::jmin (knobs[i] != nullptr ? knobRowHeight : rowHeight, rows.getHeight()));
        rows.removeFromTop (juce::jmin (rowGap, rows.getHeight()));
        if (auto* knob = knobs[i])
            knob->setBounds (row.withWidth (juce::jmin (knobWidth, row.getWidth())));
        if (auto* label = captions[i])
            label->setBounds (row.withWidth (juce::jmin (captionWidth, row.getWidth())));
        if (auto* box = combos[i])
        {
            auto rest = row.withTrimmedLeft (juce::jmin (captionWidth + 6, row.getWidth()));
            rest = rest.withWidth (juce::jmin (comboMaxWidth, rest.getWidth()));
            // Half the height is the most that can be trimmed from each side: a row 30 high trims
            // 4 and leaves 22, while one 6 high trims 3 and leaves 0.
            box->setBounds (rest.reduced (0, juce::jmin (4, rest.getHeight() / 2)));
        }
    }

    // Testing one button is enough, since setupStyleLearner creates it together with the other
    // button and the label.
    if (loadFromNodeButton != nullptr)
    {
        auto row = rows.removeFromTop (juce::jmin (rowHeight, rows.getHeight()));
        loadFromNodeButton->setBounds (row.removeFromLeft (juce::jmin (120, row.getWidth())));
        row.removeFromLeft (juce::jmin (8, row.getWidth()));
        clearModelButton->setBounds (row.withWidth (juce::jmin (100, row.getWidth())));
        rows.removeFromTop (juce::jmin (rowGap, rows.getHeight()));
        modelStatusLabel->setBounds (rows.removeFromTop (juce::jmin (rowHeight, rows.getHeight())));
    }
}
} // namespace zarpo
