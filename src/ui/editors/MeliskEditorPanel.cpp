/*
 * Ties a panel's controls to the singing plug-in held by a node, and renders the lyric of the
 * active state to a WAV file for other nodes. Values travel two ways: a control's callback writes
 * to the plug-in through applyChanges or lyricChanged, while updateFromPlugin copies the plug-in's
 * state back without triggering those callbacks. The shared pointer singer is empty when the node
 * holds no such plug-in, so fetchPlugin has to run after a node change and before the controls are
 * refreshed. A bounce runs from showBounceMenu through bounce to writeBounce, and the finished
 * file then goes to a callback or to a listed node.
 */
#include "ui/editors/MeliskEditorPanel.h"

#include "audio/MeliskPhonemes.h"
#include "audio/MeliskPresets.h"
#include "composition/Granular.h"
#include "composition/PluginNode.h"
#include "composition/Slicer.h"
#include "composition/Waveform.h"
#include "core/ZarpoProject.h"
#include "engine/PrivateFolder.h"
#include "ui/common/PopupMenuLauncher.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace zarpo
{
MeliskEditorPanel::MeliskEditorPanel (CompositionNode* nodeToEdit)
    : InstrumentEditorPanel (nodeToEdit, "Master level (0..1)"), bounceFolder (engine::privatefolder::userRoot())
{
    // Added before the controls, so the section blocks lie behind what setupControls adds later.
    for (auto* section : { &voiceSection, &lyricSection, &phonemeSection, &ampSection, &chorusSection, &reverbSection,
                           &masterSection, &outputSection })
        addAndMakeVisible (*section);
    fetchPlugin();
    setupControls();
    // Runs once the combo box has its items and the knobs their ranges, since a value set earlier
    // could not be shown properly.
    updateFromPlugin();
    startTimerHz (timerHz);
}

void MeliskEditorPanel::fetchPlugin()
{
    // The cast leaves singer empty for a node without a plug-in and for one that plays a different
    // plug-in.
    singer = pluginNode != nullptr ? dynamic_cast<MeliskPlugin*> (pluginNode->plugin.get()) : nullptr;
}

void MeliskEditorPanel::setNode (CompositionNode* newNode)
{
    PluginNodeEditorFrame::setNode (newNode);
    // The frame has to take the new node first, because fetchPlugin reads the plug-in from
    // pluginNode.
    fetchPlugin();
    stateSelector.setNode (pluginNode);
    updateFromPlugin();
    // updateFromPlugin returns at once without a singer, so the node's own gain and pan are shown
    // from here in that case.
    if (singer == nullptr)
        showNodeGainAndPan();
}

void MeliskEditorPanel::setupControls()
{
    // Item ids start at 1 because a combo box reports 0 for no selection; the voice type is
    // therefore the id minus 1.
    for (const auto& type : voiceTypes)
        voiceTypeBox.addItem (type.name, voiceTypeBox.getNumItems() + 1);
    voiceTypeBox.setTitle ("Voice Type");
    voiceTypeBox.onChange = [this] { applyChanges(); };
    addAndMakeVisible (voiceTypeBox);
    setupEffectControls ([this] { applyChanges(); });

    const KnobSpec specs[] = {
        { shiftKnob, "Formant Shift", -1.0, 1.0, 0.01, 0.0, 0.0, "", 2 },
        { breathKnob, "Breathiness", 0.0, 1.0, 0.01, 0.0, 0.0, "", 2 },
        { vibratoKnob, "Vibrato Depth", 0.0, 1.0, 0.01, 0.0, 0.0, "", 2 },
        { rateKnob, "Vibrato Rate", 0.5, 12.0, 0.1, 5.0, 0.0, " Hz", 1 },
        { loopKnob, "Loop Length", 0.25, 32.0, 0.25, 4.0, 4.0, " beats", 2 },
        { speedKnob, "Phoneme Speed", 0.1, 4.0, 0.01, 1.0, 1.0, "", 2 },
        { sharpKnob, "Consonant Sharpness", 0.0, 1.0, 0.01, 0.5, 0.0, "", 2 },
        { blendKnob, "Vowel Blend", 0.0, 1.0, 0.01, 0.5, 0.0, "", 2 },
    };
    for (const auto& spec : specs)
    {
        // The loop length is a field of the node and not a plug-in setting, so this knob gets its
        // own callback and works without a singer. The spec holds a reference to the knob, which
        // is why comparing addresses identifies it.
        if (&spec.knob == &loopKnob)
            setupKnob (spec, [this]
            {
                if (pluginNode == nullptr)
                    return;
                {
                    // The clock thread counts the loop against this length while it plays.
                    const CompositionNode::ScopedConnectionLock lock (*pluginNode);
                    pluginNode->loopLengthBeats = juce::jmax (0.25, loopKnob.slider.getValue());
                }
                // Reported after the inner scope has released the lock, so whatever answers the
                // edit does not run while the lock is held.
                reportEdit (false);
            });
        else
            setupKnob (spec, [this] { applyChanges(); });
    }
    // Shown only while the node has more than one state.
    loopKnob.setVisible (false);

    setupEnvelope (ampEnvelope, "Amp envelope  -  drag the four points (Attack, Decay, Sustain, Release)",
                   [this] { applyChanges(); });

    const auto surface = ZarpoLookAndFeel::getSurfaceColour();
    const auto accent = ZarpoLookAndFeel::getAccentColour();
    lyricEditor.setMultiLine (true, true);
    // Long lyrics wrap, but the return key adds no line break.
    lyricEditor.setReturnKeyStartsNewLine (false);
    lyricEditor.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 13.0f, juce::Font::plain));
    lyricEditor.setJustification (juce::Justification::topLeft);
    lyricEditor.setColour (juce::TextEditor::backgroundColourId, surface.darker (0.3f));
    lyricEditor.setColour (juce::TextEditor::textColourId, ZarpoLookAndFeel::getTextColour());
    lyricEditor.setColour (juce::TextEditor::outlineColourId, surface.brighter (0.1f));
    lyricEditor.setColour (juce::TextEditor::focusedOutlineColourId, accent);
    lyricEditor.setColour (juce::CaretComponent::caretColourId, accent);
    lyricEditor.onTextChange = [this] { lyricChanged(); };
    addAndMakeVisible (lyricEditor);

    syllableLabel.setFont (ZarpoLookAndFeel::getInterStatic (10.0f, ZarpoLookAndFeel::FontWeight::Regular));
    syllableLabel.setColour (juce::Label::textColourId, ZarpoLookAndFeel::getDimTextColour());
    addAndMakeVisible (syllableLabel);

    bounceButton.setTitle ("Bounce to Audio");
    bounceButton.setColour (juce::TextButton::buttonColourId, surface.brighter (0.1f));
    bounceButton.onClick = [this] { showBounceMenu(); };
    addAndMakeVisible (bounceButton);

    stateSelector.setNode (pluginNode);
    stateSelector.onStateChanged = [this] (int index)
    {
        // The node answers an add or a duplicate with the new number of states, which the
        // selector takes for an index; the state it made is the last one.
        if (pluginNode != nullptr && index >= pluginNode->getNumStates() && pluginNode->getNumStates() > 0)
        {
            // With two states, a duplicate makes three and the selector passes 3; as 3 >= 3, state
            // 2 becomes the active one. An ordinary selection passes 0 to 2 and skips this block.
            pluginNode->setActiveState (pluginNode->getNumStates() - 1);
            stateSelector.updateFromNode();
        }
        // Needed after a plain selection too, since the lyric and its syllable count belong to the
        // active state and the loop knob depends on the number of states.
        updateFromPlugin();
    };
    addAndMakeVisible (stateSelector);

    // Raised so that the section blocks added in the constructor cannot cover them; false leaves
    // the keyboard focus where it is.
    gainKnob.toFront (false);
    panKnob.toFront (false);
}

// Writes the whole set whichever control moved, so one callback can serve them all. This relies on
// the controls already mirroring the plug-in: after a change made directly in the plug-in,
// updateFromPlugin must run, or the next knob movement would put the old values back.
void MeliskEditorPanel::applyChanges()
{
    if (singer == nullptr)
        return;
    auto& p = *singer;
    auto knob = [] (const ParamKnob& k) { return (float) k.slider.getValue(); };
    // Id 3 gives voice type 2; with nothing selected the id is 0, and the limit turns -1 into type
    // 0.
    put (p.voiceType, juce::jmax (0, voiceTypeBox.getSelectedId() - 1));
    put (p.formantShift, knob (shiftKnob));
    put (p.breathiness, knob (breathKnob));
    put (p.vibrato, knob (vibratoKnob));
    put (p.vibratoRate, knob (rateKnob));
    put (p.phonemeSpeed, knob (speedKnob));
    put (p.consonantSharpness, knob (sharpKnob));
    put (p.vowelBlend, knob (blendKnob));
    put (p.ampAttack, ampEnvelope.getAttack());
    put (p.ampDecay, ampEnvelope.getDecay());
    put (p.ampSustain, ampEnvelope.getSustain());
    put (p.ampRelease, ampEnvelope.getRelease());
    writeEffects (p);
    reportEdit (false);
}

// Setting the controls silently matters here. A notification from the first one would call
// applyChanges while the rest still show old values, and those would overwrite the plug-in's
// settings.
void MeliskEditorPanel::updateFromPlugin()
{
    if (singer == nullptr)
        return;
    const auto s = singer->loadSettings();
    auto knob = [] (ParamKnob& k, float value) { k.slider.setValue (value, juce::dontSendNotification); };
    voiceTypeBox.setSelectedId (s.voiceType + 1, juce::dontSendNotification);
    knob (shiftKnob, s.formantShift);
    knob (breathKnob, s.breathiness);
    knob (vibratoKnob, s.vibrato);
    knob (rateKnob, s.vibratoRate);
    // Only a different text is set, so the caret stays where it is while the user types.
    const auto text = singer->getLyricText (singer->getActiveStateIndex());
    if (text != lyricEditor.getText())
        lyricEditor.setText (text, false);
    // The text above is set without a change message, so lyricChanged does not run and the count
    // has to be refreshed here.
    updateSyllableCount();
    knob (speedKnob, s.phonemeSpeed);
    knob (sharpKnob, s.consonantSharpness);
    knob (blendKnob, s.vowelBlend);
    ampEnvelope.setValues (s.ampAttack, s.ampDecay, s.ampSustain, s.ampRelease);
    showEffects (s);
    if (pluginNode != nullptr)
    {
        showNodeGainAndPan();
        loopKnob.slider.setValue (pluginNode->loopLengthBeats, juce::dontSendNotification);
        const bool showLoop = pluginNode->getNumStates() > 1;
        // The loop knob takes width from the lyric editor, so a new layout is needed when its
        // visibility changes and is skipped otherwise.
        if (showLoop != loopKnob.isVisible())
        {
            loopKnob.setVisible (showLoop);
            resized();
        }
    }
    stateSelector.updateFromNode();
}

void MeliskEditorPanel::updateSyllableCount()
{
    if (singer == nullptr)
        return;
    const int count = singer->getSyllableCount (singer->getActiveStateIndex());
    syllableLabel.setText (juce::String (count) + (count == 1 ? " syllable" : " syllables"), juce::dontSendNotification);
}

void MeliskEditorPanel::lyricChanged()
{
    if (singer == nullptr)
        return;
    // The text must reach the plug-in before the count is updated, because the count is asked of
    // the plug-in and not taken from the editor.
    singer->setLyricText (singer->getActiveStateIndex(), lyricEditor.getText());
    updateSyllableCount();
    reportEdit (false);
}

juce::StringArray MeliskEditorPanel::getBuiltInPresetNames() const
{
    return presetNames (meliskPresets);
}

// Copies the preset straight into the plug-in and then refreshes the controls from it. A preset
// with an empty lyric keeps the user's text; otherwise its lyric replaces that of the active state
// only.
void MeliskEditorPanel::loadPreset (int row)
{
    if (singer == nullptr || row < 0 || row >= (int) meliskPresets.size())
        return;
    const auto& preset = meliskPresets[(size_t) row];
    const auto& values = preset.values;
// The settings list expands this once per entry, so a setting added to the list is copied here
// without further work, provided the plug-in and the preset values both have a member of that
// name.
#define ZARPO_MELISK_EXCHANGE(type, name, value) singer->name.exchange (values.name);
    ZARPO_MELISK_SETTINGS (ZARPO_MELISK_EXCHANGE)
#undef ZARPO_MELISK_EXCHANGE
    if (juce::String (preset.lyric).isNotEmpty())
        singer->setLyricText (singer->getActiveStateIndex(), preset.lyric);
    updateFromPlugin();
    reportEdit (true);
}

// Writes random values to the plug-in first and shows them afterwards, leaving the lyric and loop
// length alone. The patch depends on the order of the draws, so adding, removing or moving one
// changes what a given random sequence produces from that point on.
void MeliskEditorPanel::randomizePatch (juce::Random& random)
{
    if (singer == nullptr)
        return;
    auto& p = *singer;
    auto r = [&random] { return random.nextFloat(); };
    // Gives types 0 to 5. The 6 is not derived from voiceTypes, so a change to that table has to
    // be considered here as well.
    put (p.voiceType, random.nextInt (6));
    put (p.breathiness, 0.5f * r());
    put (p.vibrato, 0.6f * r());
    put (p.vibratoRate, 3.0f + 4.0f * r());
    put (p.formantShift, r() - 0.5f);

    // Attack, decay, sustain and release are drawn in that order.
    float a, d, s, rel;
    // About two patches in five get a fast attack of 0.001 to 0.02 with a release of 0.1 to 0.4;
    // the others get an attack of 0.1 to 0.8 and a release of 0.3 to 1.0. Both branches use four
    // draws, so the settings after them keep their place in the sequence.
    if (r() < 0.4f)
    {
        a = 0.001f + 0.019f * r(); d = 0.1f + 0.2f * r(); s = 0.6f + 0.3f * r(); rel = 0.1f + 0.3f * r();
    }
    else
    {
        a = 0.1f + 0.7f * r(); d = 0.2f + 0.3f * r(); s = 0.6f + 0.3f * r(); rel = 0.3f + 0.7f * r();
    }
    put (p.ampAttack, a);
    put (p.ampDecay, d);
    put (p.ampSustain, s);
    put (p.ampRelease, rel);

    put (p.phonemeSpeed, 0.5f + 1.5f * r());
    put (p.consonantSharpness, 0.2f + 0.6f * r());
    put (p.vowelBlend, 0.2f + 0.6f * r());
    // On in about 60 percent of patches, and the reverb below in about 70 percent. The speed,
    // depth and mix are drawn even when the effect is off.
    put (p.chorusEnabled, r() > 0.4f);
    put (p.chorusSpeed, 0.2f + 1.8f * r());
    put (p.chorusDepth, 0.1f + 0.4f * r());
    put (p.chorusMix, 0.15f + 0.25f * r());
    put (p.reverbEnabled, r() > 0.3f);
    put (p.reverbSize, 0.3f + 0.5f * r());
    put (p.reverbDamping, 0.3f + 0.4f * r());
    put (p.reverbMix, 0.1f + 0.3f * r());
    // Repeated entries weight the choice: with an even pick, 2 comes up three times in five here,
    // and 8 voices every second time below.
    put (p.voiceMode, pickOf (random, { 0, 1, 2, 2, 2 }));
    put (p.numVoices, pickOf (random, { 4, 6, 8, 8 }));
    updateFromPlugin();
    reportEdit (true);
}

//==============================================================================
std::vector<CompositionNode*> MeliskEditorPanel::bounceTargets() const
{
    std::vector<CompositionNode*> targets;
    if (project == nullptr)
        return targets;
    using T = CompositionNode::Type;
    for (const auto& n : project->getNodes())
        if (n->getType() == T::Waveform || n->getType() == T::Slicer || n->getType() == T::Granular)
            targets.push_back (n.get());
    return targets;
}

void MeliskEditorPanel::showBounceMenu()
{
    if (pluginNode == nullptr || singer == nullptr || project == nullptr)
        return;
    juce::PopupMenu menu;
    menu.addItem (newWaveformId, "New Waveform");
    menu.addItem (newSlicerId, "New Slicer");
    menu.addSeparator();
    auto targets = bounceTargets();
    // Listed nodes count up from 1 while the two new-node ids are negative, so they cannot
    // collide, and 0 stays free for a menu closed without a choice.
    int id = 1;
    for (auto* target : targets)
    {
        const auto kind = target->getType() == CompositionNode::Type::Waveform ? "Waveform: "
                          : target->getType() == CompositionNode::Type::Slicer ? "Slicer: " : "Granular: ";
        menu.addItem (id++, kind + target->name);
    }
    // The menu answers later, when the panel may be gone, so the callback holds a weak reference.
    // It also keeps a copy of the list, so that the chosen number still refers to the entries as
    // they were shown.
    auto weak = getWeakReference();
    PopupMenuLauncher::show (menu, juce::PopupMenu::Options().withTargetComponent (&bounceButton), [weak, targets] (int result)
    {
        auto* panel = dynamic_cast<MeliskEditorPanel*> (weak.getComponent());
        if (panel == nullptr || result == 0)
            return;
        panel->bounce (result, targets);
    });
}

// No syllables still gives one note. The second note (j = 1) has pitch 61, starts at sample 22050
// and ends at 39690, which leaves 0.1 s of silence before the third at 44100. The thirteenth is
// back at pitch 60.
juce::MidiBuffer MeliskEditorPanel::makeBounceMidi (int syllables)
{
    juce::MidiBuffer midi;
    const int notes = juce::jmax (1, syllables);
    for (int j = 0; j < notes; ++j)
    {
        const int pitch = 60 + j % 12;
        midi.addEvent (juce::MidiMessage::noteOn (1, pitch, 0.8f), (int) (j * 0.5 * bounceSampleRate));
        midi.addEvent (juce::MidiMessage::noteOff (1, pitch), (int) ((j + 0.8) * 0.5 * bounceSampleRate));
    }
    return midi;
}

// Must keep step with the note spacing in makeBounceMidi. Four syllables give 3 s; the last note
// ends at 1.9 s, so 1.1 s remain for the release and the reverb to fade.
double MeliskEditorPanel::bounceSeconds (int syllables) noexcept
{
    return juce::jmax (1, syllables) * 0.5 + 1.0;
}

juce::File MeliskEditorPanel::writeBounce()
{
    if (singer == nullptr)
        return {};
    const int syllables = juce::jmax (1, singer->getSyllableCount (singer->getActiveStateIndex()));
    const auto audio = singer->renderOffline (bounceSampleRate, bounceSeconds (syllables), makeBounceMidi (syllables));

    // The folder has to exist already, as it is not created here.
    if (bounceFolder == juce::File() || ! bounceFolder.isDirectory())
        return {};
    const auto target = bounceFolder.getChildFile ("melisk_bounce.wav");
    // Written beside the target under another name and renamed once complete, so a reader
    // never sees half a file and a failed write leaves the previous bounce alone.
    juce::TemporaryFile temporary (target);
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile(), 32768);
        if (! stream->openedOk())
            return {};
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), bounceSampleRate, (unsigned int) audio.getNumChannels(), 16, {}, 0));
        // Without a writer the stream still belongs to the unique_ptr, which deletes it on return.
        // Releasing it before this check would leak it.
        if (writer == nullptr)
            return {};
        stream.release();   // the writer owns the stream now
        if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
            return {};
    }
    // The writer went out of scope with the block above, which completes the WAV header and closes
    // the file. The rename has to wait for that.
    if (! temporary.overwriteTargetFileWithTemporary())
        return {};
    return target;
}

void MeliskEditorPanel::bounce (int targetId, const std::vector<CompositionNode*>& listedNodes)
{
    if (singer == nullptr)
        return;
    // The render comes before the target is looked at, so both kinds of target receive the same
    // finished file and a failure is reported in one place.
    const auto file = writeBounce();
    if (file == juce::File())
    {
        if (onStatusMessage)
            onStatusMessage ("Bounce failed");
        return;
    }
    if (targetId == newWaveformId || targetId == newSlicerId)
    {
        if (onBounceToNewNode)
            onBounceToNewNode (file, targetId == newWaveformId ? "waveform" : "slicer");
        return;
    }
    if (targetId < 1 || targetId > (int) listedNodes.size())
        return;
    // Menu ids start at 1, so id 1 is the first entry of the list.
    auto* target = listedNodes[(size_t) targetId - 1];
    // The listed node may have been deleted while the menu was open.
    if (project == nullptr || project->findNodeById (target->id) != target)
        return;
    if (auto* waveform = dynamic_cast<Waveform*> (target))
        waveform->loadAudioFile (file);
    else if (auto* slicer = dynamic_cast<Slicer*> (target))
        slicer->loadAudioFile (file);
    else if (auto* granular = dynamic_cast<Granular*> (target))
        granular->loadAudioFile (file);
}

//==============================================================================
void MeliskEditorPanel::resized()
{
    PluginNodeEditorFrame::resized();
    layoutHeaderButtons();

    // The three rows and two gaps below take 334 px, or 346 with this margin, out of the 380 the
    // panel asks for. Raising a row height means raising that figure too.
    auto area = getContentBounds().reduced (6);
    using namespace sectionlayout;

    auto row1 = takeTop (area, 140);
    voiceSection.setBounds (takeLeft (row1, 390));
    takeLeft (row1, 6);
    lyricSection.setBounds (row1);
    {
        // The controls are children of the panel and not of the sections, so a section needs its
        // bounds before its body can be used to place them.
        const auto b = sectionBody (voiceSection);
        placeWithin (voiceTypeBox, b.getX(), b.getY() + 18, 110, 60 - 28, b);
        placeKnobs ({ &shiftKnob, &breathKnob, &vibratoKnob, &rateKnob }, b.getX() + 118, b.getY() + 4, 60, b);
    }
    {
        auto b = sectionBody (lyricSection);
        b.removeFromTop (juce::jmin (b.getHeight(), 4));
        // Cut off before the loop column, so the syllable count and the bounce button keep the
        // full width of the section.
        auto bottom = b.removeFromBottom (juce::jmin (b.getHeight(), 22));
        // The loop knob is taller than the state row: it takes a column at the right, beside the
        // state row and the top of the lyrics, so neither loses height.
        if (loopKnob.isVisible())
        {
            auto column = b.removeFromRight (juce::jmin (b.getWidth(), 60));
            loopKnob.setBounds (column.removeFromTop (juce::jmin (column.getHeight(), loopRowHeight)));
            b.removeFromRight (juce::jmin (b.getWidth(), 8));
        }
        stateSelector.setBounds (b.removeFromTop (juce::jmin (b.getHeight(), 24)));
        bounceButton.setBounds (bottom.removeFromRight (juce::jmin (bottom.getWidth(), 90)));
        bottom.removeFromRight (juce::jmin (bottom.getWidth(), 8));
        syllableLabel.setBounds (bottom);
        b.removeFromTop (juce::jmin (b.getHeight(), 4));
        b.removeFromBottom (juce::jmin (b.getHeight(), 4));
        // Placed last because it takes whatever is left; a visible loop knob with its gap costs it
        // up to 68 px of width.
        lyricEditor.setBounds (b);
    }

    takeTop (area, 6);
    auto row2 = takeTop (area, 96);
    phonemeSection.setBounds (takeLeft (row2, 208));
    takeLeft (row2, 6);
    ampSection.setBounds (row2);
    {
        const auto b = sectionBody (phonemeSection);
        // The knob and envelope heights follow the section's actual height: at the full 96 px they
        // get 66 and 62.
        placeKnobs ({ &speedKnob, &sharpKnob, &blendKnob }, b.getX(), b.getY() + 4, phonemeSection.getHeight() - 30, b);
        const auto e = sectionBody (ampSection);
        placeWithin (ampEnvelope, e.getX(), e.getY() + 6, e.getWidth(), ampSection.getHeight() - 34, e);
    }

    takeTop (area, 6);
    auto row3 = takeTop (area, 86);
    layoutEffectsRow (row3, row3.getHeight() - 58);
}
} // namespace zarpo
