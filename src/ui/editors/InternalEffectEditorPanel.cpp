/*
 * Edits one built-in effect of a plug-in node, with a set of knobs chosen by the effect's word.
 * The constructor builds the knobs, and a knob writes either to an automatable parameter or
 * through a setter to a stored property of the plug-in. User changes go from the slider to the
 * plug-in and then to onNodeEdited with false. Presets and randomizing go the other way: they
 * write the plug-in, call updateFromPlugin to bring the knobs in line, and report once with true.
 * A timer keeps the parameter knobs current in between.
 */
#include "ui/editors/InternalEffectEditorPanel.h"

#include "audio/InternalEffectPresets.h"
#include "composition/PluginNode.h"
#include "engine/plugins/ChorusPlugin.h"
#include "engine/plugins/CompressorPlugin.h"
#include "engine/plugins/DelayPlugin.h"
#include "engine/plugins/EqualiserPlugin.h"
#include "engine/plugins/LowPassPlugin.h"
#include "engine/plugins/PhaserPlugin.h"
#include "engine/plugins/ReverbPlugin.h"
#include "ui/common/PopupMenuLauncher.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#include <cmath>

namespace zarpo
{
namespace
{
using engine::AutomatableParameter;

// One equaliser band: the short name goes into the knob captions, the long one into the tooltips,
// and the three ids find the band's parameters in the plug-in.
struct EqBandNames
{
    const char* shortName;
    const char* longName;
    float defaultFrequency;
    const char* frequencyId;
    const char* gainId;
    const char* qId;
};

// The order counts. loadPreset pairs entry b with a preset's bands[b] and randomizePatch pairs it
// with frequencyRanges[b], so moving a row here means moving it there too.
constexpr std::array<EqBandNames, 4> eqBands { {
    { "Lo", "Low", 80.0f, "Low-pass freq", "Low-pass gain", "Low-pass Q" },
    { "M1", "Mid 1", 500.0f, "Mid freq 1", "Mid gain 1", "Mid Q 1" },
    { "M2", "Mid 2", 2000.0f, "Mid freq 2", "Mid gain 2", "Mid Q 2" },
    { "Hi", "High", 8000.0f, "High-pass freq", "High-pass gain", "High-pass Q" },
} };

// Menu ids far above those of the presets, which count up from 1, so that a result can't mean
// both.
constexpr int saveAsPresetId = 10000;
constexpr int browseAllId = 10001;

// An id the plug-in doesn't know is passed over silently, so a misspelt one shows up only as a
// value that never changes.
void setParam (engine::Plugin& plugin, const char* id, float value)
{
    if (auto* parameter = plugin.getAutomatableParameterByID (id))
        parameter->setParameter (value, juce::sendNotification);
}

// The ids are those of the items in modeBox. Any word other than the two tested, an empty one
// included, counts as low pass.
int modeIdFor (const juce::String& mode)
{
    if (mode == "bandpass")
        return 3;
    if (mode == "highpass")
        return 2;
    return 1;
}

template <typename Table>
juce::StringArray namesOf (const Table& table)
{
    juce::StringArray names;
    for (const auto& row : table)
        names.add (row.name);
    return names;
}

// Scales a number from 0 up to but not including 1 onto the range: with lo -25, hi -3 and a drawn
// 0.5 the result is -14.
float draw (juce::Random& random, float lo, float hi) { return lo + (hi - lo) * random.nextFloat(); }
} // namespace

// The order matters: the effect word selects which controls are built, and updateFromPlugin can
// fill only controls that exist.
InternalEffectEditorPanel::InternalEffectEditorPanel (CompositionNode* nodeToEdit) : NodeEditorPanel (nodeToEdit)
{
    pluginNode = dynamic_cast<PluginNode*> (nodeToEdit);
    if (pluginNode != nullptr)
        effectWord = pluginNode->internalType;
    buildControlsForType();
    setupSharedControls();
    updateFromPlugin();
    startTimerHz (15);
}

// Ends the ticks before the controls they touch are destroyed.
InternalEffectEditorPanel::~InternalEffectEditorPanel() { stopTimer(); }

engine::Plugin* InternalEffectEditorPanel::getEnginePlugin() const
{
    return pluginNode != nullptr ? pluginNode->plugin.get() : nullptr;
}

// The position of a name is the row that loadPreset takes, and the size of the list is its upper
// bound. An unknown word gives an empty list, so no row is valid for it.
juce::StringArray InternalEffectEditorPanel::getPresetNames (const juce::String& word)
{
    if (word == "reverb") return namesOf (reverbPresets);
    if (word == "delay") return namesOf (delayPresets);
    if (word == "eq") return namesOf (eqPresets);
    if (word == "compressor") return namesOf (compressorPresets);
    if (word == "chorus") return namesOf (chorusPresets);
    if (word == "phaser") return namesOf (phaserPresets);
    if (word == "filter") return namesOf (filterPresets);
    return {};
}

//==============================================================================
void InternalEffectEditorPanel::buildControlsForType()
{
    auto* plugin = getEnginePlugin();
    if (plugin == nullptr)
        return;
    // A counted reference that the setters below capture along with the typed raw pointer. It
    // keeps the plug-in alive for as long as a knob can still write to it.
    engine::Plugin::Ptr held (plugin);
    auto param = [plugin] (const char* id) { return plugin->getAutomatableParameterByID (id); };

    if (effectWord == "reverb")
    {
        // The word and the plug-in's class must agree. If they don't, no effect knobs are built
        // and only the shared controls remain.
        if (dynamic_cast<engine::ReverbPlugin*> (plugin) == nullptr)
            return;
        // The numbers are minimum, maximum, step and the value a double click restores. The last
        // argument is the value at the middle of the travel, where 0 keeps the knob linear.
        addParamKnob (param ("room size"), "Room Size", 0, 1, 0.01, 0.5, "Size of the simulated space", {}, 0);
        addParamKnob (param ("damping"), "Damp", 0, 1, 0.01, 0.5, "High-frequency damping of the reverb tail", {}, 0);
        addParamKnob (param ("wet level"), "Wet", 0, 1, 0.01, 0.33, "Reverb level", {}, 0);
        addParamKnob (param ("dry level"), "Dry", 0, 1, 0.01, 1.0, "Direct signal level", {}, 0);
        addParamKnob (param ("width"), "Width", 0, 1, 0.01, 1.0, "Stereo width of the reverb", {}, 0);
    }
    else if (effectWord == "delay")
    {
        auto* delay = dynamic_cast<engine::DelayPlugin*> (plugin);
        if (delay == nullptr)
            return;
        addParamKnob (param ("feedback"), "Feedback", -30, 0, 0.1, -12, "Regeneration - how long echoes repeat", " dB", 0);
        addParamKnob (param ("mix proportion"), "Mix", 0, 1, 0.01, 0.3, "Dry/wet balance", {}, 0);
        // A whole number of milliseconds: the knob's value is truncated towards zero.
        addCachedKnob ("Length", 1, 2000, 1, delay->lengthMs.get(), 250, "Delay time in milliseconds",
                       [held, delay] (float v) { delay->lengthMs.setValue ((int) v); }, " ms", 200);
    }
    else if (effectWord == "eq")
    {
        if (dynamic_cast<engine::EqualiserPlugin*> (plugin) == nullptr)
            return;
        // Adds frequency, gain and Q for each band in turn. resized counts on these groups of
        // three when it puts a wider gap between bands.
        for (const auto& band : eqBands)
        {
            const juce::String shortName (band.shortName), longName (band.longName);
            // The skew puts 1000 Hz at the middle of the travel; on a linear knob from 20 to 20000
            // the middle would be 10010.
            addParamKnob (param (band.frequencyId), shortName + " Freq", 20, 20000, 1, band.defaultFrequency,
                          longName + " band frequency", " Hz", 1000);
            addParamKnob (param (band.gainId), shortName + " Gain", -20, 20, 0.1, 0, longName + " band boost/cut", " dB", 0);
            addParamKnob (param (band.qId), shortName + " Q", 0.1, 4, 0.01, 0.7, longName + " band width (higher = narrower)", {}, 0);
        }
    }
    else if (effectWord == "compressor")
    {
        if (dynamic_cast<engine::CompressorPlugin*> (plugin) == nullptr)
            return;
        addParamKnob (param ("threshold"), "Threshold", 0.01, 1, 0.01, 1, "Level where compression starts", {}, 0);
        addParamKnob (param ("ratio"), "Ratio", 1, 20, 0.1, 2, "Compression amount above the threshold", ":1", 0);
        addParamKnob (param ("attack"), "Attack", 0.3, 200, 0.1, 10, "How fast compression engages", " ms", 20);
        addParamKnob (param ("release"), "Release", 10, 1000, 1, 100, "How fast compression lets go", " ms", 100);
        addParamKnob (param ("output gain"), "Output", -20, 20, 0.1, 0, "Makeup gain after compression", " dB", 0);
    }
    else if (effectWord == "chorus")
    {
        auto* chorus = dynamic_cast<engine::ChorusPlugin*> (plugin);
        if (chorus == nullptr)
            return;
        // These four have no parameter, and updateFromPlugin refills them by position. The order
        // Depth, Width, Speed, Mix has to match the list it builds there.
        addCachedKnob ("Depth", 0, 20, 0.1, chorus->depthMs.get(), 3, "Modulation depth",
                       [held, chorus] (float v) { chorus->depthMs.setValue (v); }, " ms", 0);
        addCachedKnob ("Width", 0, 1, 0.01, chorus->width.get(), 0.5, "Stereo width",
                       [held, chorus] (float v) { chorus->width.setValue (v); }, {}, 0);
        addCachedKnob ("Speed", 0.1, 10, 0.01, chorus->speedHz.get(), 1, "Modulation rate",
                       [held, chorus] (float v) { chorus->speedHz.setValue (v); }, " Hz", 0);
        addCachedKnob ("Mix", 0, 1, 0.01, chorus->mixProportion.get(), 0.3, "Dry/wet balance",
                       [held, chorus] (float v) { chorus->mixProportion.setValue (v); }, {}, 0);
    }
    else if (effectWord == "phaser")
    {
        auto* phaser = dynamic_cast<engine::PhaserPlugin*> (plugin);
        if (phaser == nullptr)
            return;
        // Refilled by position like the chorus knobs, so the order Depth, Rate, Feedback must
        // match updateFromPlugin.
        addCachedKnob ("Depth", 0, 1, 0.01, phaser->depth.get(), 0.5, "Sweep depth",
                       [held, phaser] (float v) { phaser->depth.setValue (v); }, {}, 0);
        addCachedKnob ("Rate", 0.1, 10, 0.01, phaser->rate.get(), 1, "Sweep rate",
                       [held, phaser] (float v) { phaser->rate.setValue (v); }, " Hz", 0);
        addCachedKnob ("Feedback", 0, 0.95, 0.01, phaser->feedback.get(), 0.5, "Resonance of the sweep",
                       [held, phaser] (float v) { phaser->feedback.setValue (v); }, {}, 0);
    }
    else if (effectWord == "filter")
    {
        auto* filter = dynamic_cast<engine::LowPassPlugin*> (plugin);
        if (filter == nullptr)
            return;
        modeLabel = std::make_unique<juce::Label> (juce::String(), "Mode");
        modeLabel->setFont (ZarpoLookAndFeel::getInterStatic (10.0f, ZarpoLookAndFeel::FontWeight::Medium));
        modeLabel->setColour (juce::Label::textColourId, ZarpoLookAndFeel::getDimTextColour());
        modeLabel->setJustificationType (juce::Justification::centredTop);
        addAndMakeVisible (*modeLabel);

        modeBox = std::make_unique<juce::ComboBox>();
        modeBox->addItem ("Low Pass", 1);
        modeBox->addItem ("High Pass", 2);
        modeBox->addItem ("Band Pass", 3);
        modeBox->setTooltip ("Filter type");
        modeBox->setTitle ("Filter Mode");
        // Selected before onChange is attached and without notification, so opening the panel
        // doesn't count as an edit.
        modeBox->setSelectedId (modeIdFor (filter->mode.get()), juce::dontSendNotification);
        // Turns the item id back into the word the filter stores, the reverse of modeIdFor. The
        // captured reference keeps the filter alive while the box can call this.
        modeBox->onChange = [this, held, filter]
        {
            const int id = modeBox->getSelectedId();
            filter->mode.setValue (id == 2 ? "highpass" : (id == 3 ? "bandpass" : "lowpass"));
            if (onNodeEdited)
                onNodeEdited (false);
        };
        addAndMakeVisible (*modeBox);

        addParamKnob (param ("frequency"), "Frequency", 10, 22000, 1, 22000, "Cutoff frequency", " Hz", 2000);
    }
}

// Makes a knob backed by an automatable parameter, which both receives its changes and supplies
// the value that the timer shows.
void InternalEffectEditorPanel::addParamKnob (AutomatableParameter* parameter, const juce::String& caption, double minimum,
                                              double maximum, double step, double doubleClickValue,
                                              const juce::String& tooltip, const juce::String& suffix, double skewMidpoint)
{
    // A plug-in without this parameter gets no knob, and the later ones move up a place.
    if (parameter == nullptr)
        return;
    auto control = std::make_unique<ParamControl>();
    control->parameter = parameter;
    control->caption = caption;
    // The knob opens at the parameter's present value; doubleClickValue is only what a double
    // click returns to.
    const double value = parameter->getCurrentValue();
    finishKnob (std::move (control), minimum, maximum, step, value, doubleClickValue, tooltip, suffix, skewMidpoint);
}

// Makes a knob for a stored property. Its parameter stays null, which routes changes to the setter
// and makes the timer pass it by. Its value is therefore refreshed only by updateFromPlugin, which
// has to know the knob by caption or by position.
void InternalEffectEditorPanel::addCachedKnob (const juce::String& caption, double minimum, double maximum, double step,
                                               double currentValue, double doubleClickValue, const juce::String& tooltip,
                                               std::function<void (float)> setter, const juce::String& suffix,
                                               double skewMidpoint)
{
    auto control = std::make_unique<ParamControl>();
    control->caption = caption;
    control->setter = std::move (setter);
    finishKnob (std::move (control), minimum, maximum, step, currentValue, doubleClickValue, tooltip, suffix, skewMidpoint);
}

// The common last step for both kinds of knob. It takes ownership of the control, and controls
// keeps them in the order they were added, which is also their order on screen.
void InternalEffectEditorPanel::finishKnob (std::unique_ptr<ParamControl> control, double minimum, double maximum,
                                            double step, double value, double doubleClickValue,
                                            const juce::String& tooltip, const juce::String& suffix, double skewMidpoint)
{
    control->knob = std::make_unique<ParamKnob> (control->caption);
    auto& knob = *control->knob;
    auto& slider = knob.slider;
    knob.setCaption (control->caption);
    // The range comes before the value because a slider clamps what it is given to its current
    // range, and before the skew because that is computed from the range.
    slider.setRange (minimum, maximum, step);
    slider.setValue (value, juce::dontSendNotification);
    slider.setTooltip (tooltip);
    knob.setDefaultValue (doubleClickValue);
    slider.setTitle (control->caption);
    if (suffix.isNotEmpty())
        slider.setTextValueSuffix (suffix);
    // Zero means no skew, so a midpoint at or below zero can't be requested.
    if (skewMidpoint > 0.0)
        slider.setSkewFactorFromMidPoint (skewMidpoint);

    // The callback may keep this pointer: the control lives on the heap, so its address stays the
    // same when the vector grows. The slider that holds the callback belongs to the same control
    // and goes with it.
    auto* raw = control.get();
    slider.onValueChange = [this, raw]
    {
        const auto v = (float) raw->knob->slider.getValue();
        // A parameter takes precedence, and the setter is used only where there is none.
        if (raw->parameter != nullptr)
            raw->parameter->setParameter (v, juce::sendNotification);
        else if (raw->setter)
            raw->setter (v);
        if (onNodeEdited)
            onNodeEdited (false);
    };
    addAndMakeVisible (knob);
    setupSliderReadout (slider, control->caption, suffix, 2);
    // Moves only the owning pointer, so the references to knob and slider and the captured raw
    // pointer remain valid.
    controls.push_back (std::move (control));
}

// Sets up what each effect has regardless of its word: the node's gain and pan, the randomize
// button and the preset menu. Gain and pan belong to the node and not to the engine plug-in, so
// they work without one.
void InternalEffectEditorPanel::setupSharedControls()
{
    gainKnob.setup (-60.0, 6.0, 0.1, 0.0, "Node output gain");
    gainKnob.slider.setTextValueSuffix (" dB");
    gainKnob.slider.setTitle ("Gain");
    gainKnob.slider.onValueChange = [this]
    {
        // Looks at pluginNode when the knob moves instead of capturing the node, so the change
        // goes to the node held at that moment.
        if (pluginNode != nullptr)
            pluginNode->setGainDb ((float) gainKnob.slider.getValue());
        if (onNodeEdited)
            onNodeEdited (false);
    };
    addAndMakeVisible (gainKnob);
    setupSliderReadout (gainKnob.slider, "Gain", " dB", 1);

    panKnob.setup (-1.0, 1.0, 0.01, 0.0, "Node stereo position");
    panKnob.slider.setTitle ("Pan");
    panKnob.slider.onValueChange = [this]
    {
        if (pluginNode != nullptr)
            pluginNode->setPan ((float) panKnob.slider.getValue());
        if (onNodeEdited)
            onNodeEdited (false);
    };
    addAndMakeVisible (panKnob);
    setupSliderReadout (panKnob.slider, "Pan", {}, 2);

    randomizeButton.setTooltip ("Randomize parameters");
    randomizeButton.setTitle ("Randomize");
    randomizeButton.setColour (juce::TextButton::buttonColourId, ZarpoLookAndFeel::getAccentColour().withAlpha (0.3f));
    randomizeButton.onClick = [this]
    {
        if (getEnginePlugin() != nullptr)
            randomizePatch();
    };
    addAndMakeVisible (randomizeButton);

    presetsButton.setTooltip ("Save or load presets");
    presetsButton.setColour (juce::TextButton::buttonColourId, ZarpoLookAndFeel::getSurfaceColour().brighter (0.15f));
    presetsButton.onClick = [this] { showPresetMenu(); };
    addAndMakeVisible (presetsButton);
}

//==============================================================================
void InternalEffectEditorPanel::setNode (CompositionNode* newNode)
{
    NodeEditorPanel::setNode (newNode);
    pluginNode = dynamic_cast<PluginNode*> (newNode);
    effectWord = pluginNode != nullptr ? pluginNode->internalType : juce::String();
    updateFromPlugin();
}

// Copies the stored values into the controls. Nothing here notifies, since a notification would
// write the same value back to the plug-in and report an edit nobody made.
void InternalEffectEditorPanel::updateFromPlugin()
{
    auto* plugin = getEnginePlugin();
    for (auto& control : controls)
        if (control->parameter != nullptr)
            control->knob->slider.setValue (control->parameter->getCurrentValue(), juce::dontSendNotification);

    // The delay's length is a property without a parameter, so its knob is found by caption.
    // Renaming "Length" in buildControlsForType without changing it here would stop the refresh.
    if (effectWord == "delay")
        if (auto* delay = dynamic_cast<engine::DelayPlugin*> (plugin))
            for (auto& control : controls)
                if (control->caption == "Length" && control->parameter == nullptr)
                    control->knob->slider.setValue (delay->lengthMs.get(), juce::dontSendNotification);

    if (effectWord == "chorus" || effectWord == "phaser")
    {
        // Listed in the order in which buildControlsForType adds the knobs. It stays empty when
        // the plug-in is of neither class, and the loop below then does nothing.
        std::vector<float> stored;
        if (auto* chorus = dynamic_cast<engine::ChorusPlugin*> (plugin))
            stored = { chorus->depthMs.get(), chorus->width.get(), chorus->speedHz.get(), chorus->mixProportion.get() };
        else if (auto* phaser = dynamic_cast<engine::PhaserPlugin*> (plugin))
            stored = { phaser->depth.get(), phaser->rate.get(), phaser->feedback.get() };
        // Bounded by both lists, so a panel with fewer knobs than values is not overrun. Only
        // knobs without a parameter are set from here.
        for (size_t i = 0; i < stored.size() && i < controls.size(); ++i)
            if (controls[i]->parameter == nullptr)
                controls[i]->knob->slider.setValue (stored[i], juce::dontSendNotification);
    }

    if (modeBox != nullptr)
        if (auto* filter = dynamic_cast<engine::LowPassPlugin*> (plugin))
            modeBox->setSelectedId (modeIdFor (filter->mode.get()), juce::dontSendNotification);

    if (pluginNode != nullptr)
    {
        gainKnob.slider.setValue (pluginNode->gainDb, juce::dontSendNotification);
        panKnob.slider.setValue (pluginNode->pan, juce::dontSendNotification);
    }
}

// Runs 15 times a second to show values that change without the knobs being touched. It sets them
// without notification, so following a value is never taken for an edit.
void InternalEffectEditorPanel::timerCallback()
{
    if (pluginNode == nullptr)
        return;
    // Gain and pan follow their effective value only while a modulation acts on them. The small
    // threshold treats a remainder near zero as none.
    const std::pair<const char*, ParamKnob*> mirrored[] = { { "gain", &gainKnob }, { "pan", &panKnob } };
    for (const auto& [id, knob] : mirrored)
        if (const auto* parameter = pluginNode->findParam (id))
            if (std::abs (parameter->modulation) > 1.0e-7f)
                knob->slider.setValue (parameter->getEffectiveValue(), juce::dontSendNotification);

    if (getEnginePlugin() == nullptr)
        return;
    // Covers the parameter knobs only; the properties behind the other knobs are not polled.
    for (auto& control : controls)
        if (control->parameter != nullptr)
            control->knob->slider.setValue (control->parameter->getCurrentValue(), juce::dontSendNotification);
}

// Gives the first knob with exactly this caption, or null. The panel keeps ownership, so the
// pointer lasts only as long as the control.
ParamKnob* InternalEffectEditorPanel::findKnob (const juce::String& caption) const
{
    for (const auto& control : controls)
        if (control->caption == caption)
            return control->knob.get();
    return nullptr;
}

//==============================================================================
void InternalEffectEditorPanel::showPresetMenu()
{
    juce::PopupMenu builtIn;
    const auto names = getPresetNames (effectWord);
    // Ids start at 1 because a popup menu returns 0 when it is dismissed without a choice.
    for (int i = 0; i < names.size(); ++i)
        builtIn.addItem (i + 1, names[i]);
    juce::PopupMenu menu;
    menu.addSubMenu ("Built-in Presets", builtIn);
    menu.addSeparator();
    menu.addItem (saveAsPresetId, "Save as Preset...");
    menu.addItem (browseAllId, "Browse All...");

    // The result can arrive after the panel has been deleted, and the safe pointer is then null.
    // The names are captured by value, so the result is checked against the list that was on show.
    juce::Component::SafePointer<InternalEffectEditorPanel> safe (this);
    PopupMenuLauncher::show (menu, juce::PopupMenu::Options().withTargetComponent (&presetsButton), [safe, names] (int result)
    {
        if (safe == nullptr)
            return;
        if (result >= 1 && result <= names.size())
        {
            // Turns the menu id back into a row: the third preset has id 3 and is row 2.
            if (safe->getEnginePlugin() != nullptr)
                safe->loadPreset (result - 1);
        }
        else if (result == saveAsPresetId)
        {
            if (safe->onSavePreset)
                safe->onSavePreset();
        }
        else if (result == browseAllId)
        {
            if (safe->onBrowsePresets)
                safe->onBrowsePresets();
        }
    });
}

// Writes one row of the preset table that belongs to the effect word, then refreshes the controls
// and reports a single edit. Out-of-range rows and a missing plug-in leave everything as it is.
void InternalEffectEditorPanel::loadPreset (int row)
{
    auto* plugin = getEnginePlugin();
    // The count comes from the same table that the word selects below, so the index is valid in
    // whichever branch runs.
    if (plugin == nullptr || row < 0 || row >= getPresetNames (effectWord).size())
        return;
    const auto index = (size_t) row;
    // Becomes true only in a branch where the word and the plug-in's class agree. Otherwise
    // nothing was written and nothing is reported.
    bool written = false;

    if (effectWord == "reverb" && dynamic_cast<engine::ReverbPlugin*> (plugin) != nullptr)
    {
        const auto& p = reverbPresets[index];
        setParam (*plugin, "room size", p.roomSize);
        setParam (*plugin, "damping", p.damping);
        setParam (*plugin, "wet level", p.wetLevel);
        setParam (*plugin, "dry level", p.dryLevel);
        setParam (*plugin, "width", p.width);
        written = true;
    }
    else if (auto* delay = dynamic_cast<engine::DelayPlugin*> (plugin); effectWord == "delay" && delay != nullptr)
    {
        const auto& p = delayPresets[index];
        setParam (*plugin, "feedback", p.feedbackDb);
        setParam (*plugin, "mix proportion", p.mixProportion);
        // The length is a stored property and is set directly, while the two values before it go
        // through parameters.
        delay->lengthMs.setValue (p.lengthMs);
        written = true;
    }
    else if (effectWord == "eq" && dynamic_cast<engine::EqualiserPlugin*> (plugin) != nullptr)
    {
        const auto& p = eqPresets[index];
        for (size_t b = 0; b < eqBands.size(); ++b)
        {
            setParam (*plugin, eqBands[b].frequencyId, p.bands[b].frequency);
            setParam (*plugin, eqBands[b].gainId, p.bands[b].gainDb);
            setParam (*plugin, eqBands[b].qId, p.bands[b].q);
        }
        written = true;
    }
    else if (effectWord == "compressor" && dynamic_cast<engine::CompressorPlugin*> (plugin) != nullptr)
    {
        const auto& p = compressorPresets[index];
        setParam (*plugin, "threshold", p.threshold);
        setParam (*plugin, "ratio", p.ratio);
        setParam (*plugin, "attack", p.attackMs);
        setParam (*plugin, "release", p.releaseMs);
        setParam (*plugin, "output gain", p.outputDb);
        written = true;
    }
    else if (auto* chorus = dynamic_cast<engine::ChorusPlugin*> (plugin); effectWord == "chorus" && chorus != nullptr)
    {
        const auto& p = chorusPresets[index];
        chorus->depthMs.setValue (p.depthMs);
        chorus->width.setValue (p.width);
        chorus->speedHz.setValue (p.speedHz);
        chorus->mixProportion.setValue (p.mixProportion);
        written = true;
    }
    else if (auto* phaser = dynamic_cast<engine::PhaserPlugin*> (plugin); effectWord == "phaser" && phaser != nullptr)
    {
        const auto& p = phaserPresets[index];
        phaser->depth.setValue (p.depth);
        phaser->rate.setValue (p.rateHz);
        phaser->feedback.setValue (p.feedback);
        written = true;
    }
    else if (auto* filter = dynamic_cast<engine::LowPassPlugin*> (plugin); effectWord == "filter" && filter != nullptr)
    {
        const auto& p = filterPresets[index];
        setParam (*plugin, "frequency", p.frequency);
        filter->mode.setValue (p.mode);
        written = true;
    }

    if (! written)
        return;
    // Needed for the knobs without a parameter in particular, since the timer would not pick up
    // their new values.
    updateFromPlugin();
    if (onNodeEdited)
        onNodeEdited (true);
}

void InternalEffectEditorPanel::randomizePatch()
{
    juce::Random random;   // seeded from the system
    randomizePatch (random);
}

// All choices come from the given generator, so the same seed and effect give the same patch.
// Inserting or reordering draws changes what a seed produces. The ranges are mostly narrower than
// those of the knobs.
void InternalEffectEditorPanel::randomizePatch (juce::Random& random)
{
    auto* plugin = getEnginePlugin();
    if (plugin == nullptr)
        return;
    // Starts out true and is cleared by the last branch, the reverse of loadPreset.
    bool written = true;

    if (effectWord == "reverb" && dynamic_cast<engine::ReverbPlugin*> (plugin) != nullptr)
    {
        setParam (*plugin, "room size", draw (random, 0.1f, 0.95f));
        setParam (*plugin, "damping", draw (random, 0.1f, 0.8f));
        setParam (*plugin, "wet level", draw (random, 0.15f, 0.6f));
        setParam (*plugin, "dry level", draw (random, 0.3f, 1.0f));
        setParam (*plugin, "width", draw (random, 0.3f, 1.0f));
    }
    else if (auto* delay = dynamic_cast<engine::DelayPlugin*> (plugin); effectWord == "delay" && delay != nullptr)
    {
        // The bound of 10 in the draw below is the number of entries here; the two have to change
        // together.
        static constexpr int lengths[] = { 80, 125, 167, 188, 250, 333, 375, 500, 750, 1000 };
        setParam (*plugin, "feedback", draw (random, -25.0f, -3.0f));
        setParam (*plugin, "mix proportion", draw (random, 0.1f, 0.5f));
        delay->lengthMs.setValue (lengths[random.nextInt (10)]);
    }
    else if (effectWord == "eq" && dynamic_cast<engine::EqualiserPlugin*> (plugin) != nullptr)
    {
        // One range per row of eqBands, from low to high. Neighbours overlap, so Low and Mid 1 can
        // both land between 200 and 300 Hz.
        static constexpr float frequencyRanges[4][2] = { { 40, 300 }, { 200, 2000 }, { 1000, 8000 }, { 4000, 16000 } };
        for (size_t b = 0; b < eqBands.size(); ++b)
        {
            setParam (*plugin, eqBands[b].frequencyId, draw (random, frequencyRanges[b][0], frequencyRanges[b][1]));
            // About four bands in ten stay flat. The gain is drawn only for the others, so a flat
            // band uses one random number fewer.
            const float gain = random.nextFloat() < 0.4f ? 0.0f : draw (random, -8.0f, 8.0f);
            setParam (*plugin, eqBands[b].gainId, gain);
            setParam (*plugin, eqBands[b].qId, draw (random, 0.3f, 3.0f));
        }
    }
    else if (effectWord == "compressor" && dynamic_cast<engine::CompressorPlugin*> (plugin) != nullptr)
    {
        // The output gain isn't drawn and keeps its present setting.
        setParam (*plugin, "threshold", draw (random, 0.1f, 0.6f));
        setParam (*plugin, "ratio", draw (random, 1.5f, 12.0f));
        setParam (*plugin, "attack", draw (random, 0.5f, 100.0f));
        setParam (*plugin, "release", draw (random, 20.0f, 500.0f));
    }
    else if (auto* chorus = dynamic_cast<engine::ChorusPlugin*> (plugin); effectWord == "chorus" && chorus != nullptr)
    {
        chorus->depthMs.setValue (draw (random, 1.0f, 15.0f));
        chorus->width.setValue (draw (random, 0.2f, 1.0f));
        chorus->speedHz.setValue (draw (random, 0.1f, 5.0f));
        chorus->mixProportion.setValue (draw (random, 0.15f, 0.6f));
    }
    else if (auto* phaser = dynamic_cast<engine::PhaserPlugin*> (plugin); effectWord == "phaser" && phaser != nullptr)
    {
        phaser->depth.setValue (draw (random, 0.2f, 0.9f));
        phaser->rate.setValue (draw (random, 0.1f, 5.0f));
        phaser->feedback.setValue (draw (random, 0.1f, 0.85f));
    }
    else if (auto* filter = dynamic_cast<engine::LowPassPlugin*> (plugin); effectWord == "filter" && filter != nullptr)
    {
        setParam (*plugin, "frequency", draw (random, 200.0f, 15000.0f));
        // One draw splits three ways: half low pass, three tenths high pass and the remaining two
        // tenths band pass. A pick of 0.6 gives high pass.
        const float pick = random.nextFloat();
        filter->mode.setValue (pick < 0.5f ? "lowpass" : (pick < 0.8f ? "highpass" : "bandpass"));
    }
    else
    {
        written = false;
    }

    // A word outside the seven or a plug-in of another class changes nothing, so nothing is reported.
    if (! written)
        return;
    updateFromPlugin();
    if (onNodeEdited)
        onNodeEdited (true);
}

//==============================================================================
void InternalEffectEditorPanel::resized()
{
    // The base class lays out first, and the bounds set below then have the last word.
    NodeEditorPanel::resized();

    auto strip = getLocalBounds().withTrimmedLeft (8).withTrimmedRight (8).withTrimmedTop (4);
    // With the 4 pixels trimmed from the top, taking 8 off the header height leaves 4 below the
    // strip as well. The outer jmax stops a very low panel from giving a negative height.
    strip = strip.withHeight (juce::jmax (0, juce::jmin (getHeight(), headerHeight) - 8));
    // Cuts from the right, each width limited to what is left. The name label gets the remainder,
    // so in a narrow panel it is the first to shrink and the randomize button the last.
    randomizeButton.setBounds (strip.removeFromRight (juce::jmin (36, strip.getWidth())));
    strip.removeFromRight (juce::jmin (4, strip.getWidth()));
    presetsButton.setBounds (strip.removeFromRight (juce::jmin (60, strip.getWidth())));
    strip.removeFromRight (juce::jmin (4, strip.getWidth()));
    displayNameLabel.setBounds (strip);

    auto content = getContentBounds().reduced (8, 4);
    if (content.getWidth() < 0 || content.getHeight() < 0)
        content = {};
    auto row = content.withHeight (juce::jmin (60, content.getHeight()));
    const int right = row.getRight();
    int x = row.getX();
    // Hands out widths from left to right and never goes past the right edge. With x at 470 and
    // right at 500, take (60) returns 470 and 30; later calls then get a width of 0, so controls
    // that don't fit collapse instead of overlapping.
    auto take = [&x, right] (int wanted)
    {
        const int w = juce::jlimit (0, juce::jmax (0, right - x), wanted);
        const int at = x;
        x += w;
        return std::pair<int, int> { at, w };
    };

    // Present only for the filter. The column of 90 holds the box, 82 wide and 24 high, with the
    // label below it from 28 down.
    if (modeBox != nullptr && modeLabel != nullptr)
    {
        const auto [columnX, columnW] = take (90);
        juce::Rectangle<int> column (columnX, row.getY(), columnW, row.getHeight());
        auto boxArea = column.withTrimmedLeft (juce::jmin (4, column.getWidth())).withTrimmedRight (4);
        modeBox->setBounds (boxArea.withHeight (juce::jmin (24, column.getHeight())));
        column.removeFromTop (juce::jmin (28, column.getHeight()));
        modeLabel->setBounds (column);
        take (8);
    }

    for (size_t i = 0; i < controls.size(); ++i)
    {
        if (i > 0)
            take (4);
        // Adds to the usual gap of 4, which sets the equaliser's bands 16 apart. Its twelve knobs
        // take 12 * 60 + 11 * 4 + 3 * 12 = 800 pixels.
        if (effectWord == "eq" && i > 0 && i % 3 == 0)
            take (12);
        const auto [kx, kw] = take (60);
        controls[i]->knob->setBounds (kx, row.getY(), kw, row.getHeight());
    }

    // Gain and pan come last, so they are the first to be squeezed when the row is too short.
    // Together with this gap they need 12 + 60 + 4 + 60 = 136 pixels after the effect's knobs.
    take (12);
    const auto [gx, gw] = take (60);
    gainKnob.setBounds (gx, row.getY(), gw, row.getHeight());
    take (4);
    const auto [px, pw] = take (60);
    panKnob.setBounds (px, row.getY(), pw, row.getHeight());
}
} // namespace zarpo
