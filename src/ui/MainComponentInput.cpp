#include "ui/MainComponent.h"

#include "composition/Note.h"
#include "core/MidiInputManager.h"
#include "core/ZarpoProject.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
void MainComponent::playOrCountIn()
{
    if (recordArmed && countInEnabled)
        project->playWithCountIn (4.0);
    else
        project->play();
}

//==============================================================================
bool MainComponent::keyStateChanged (bool, juce::Component*)
{
    return keyStateChanged (true);
}

bool MainComponent::keyStateChanged (bool)
{
    if (! qwertyEnabled || midiInputManager == nullptr || juce::ModifierKeys::currentModifiers.isCtrlDown())
        return false;

    const int octave = midiInputManager->getBaseOctave();
    const float velocity = midiInputManager->getQwertyVelocity();
    auto& state = midiInputManager->getKeyboardState();
    const juce::String keys (musicKeys);
    bool changed = false;
    for (int i = 0; i < keys.length(); ++i)
    {
        const bool down = isKeyDown ? isKeyDown (keys[i]) : juce::KeyPress::isKeyCurrentlyDown (keys[i]);
        auto& started = qwertyKeyNotes[(size_t) i];
        if (started >= 0)
        {
            if (! down)
            {
                state.noteOff (1, started, 0.0f);
                qwertyHeldNotes.erase (started);
                started = -1;
                changed = true;
            }
            continue;
        }
        const int note = 12 * octave + i;
        if (! down || note < 0 || note > 127 || qwertyHeldNotes.count (note) != 0)
            continue;
        state.noteOn (1, note, velocity);
        qwertyHeldNotes.insert (note);
        started = note;
        changed = true;
    }
    return changed;
}

void MainComponent::releaseQwertyNotes()
{
    if (midiInputManager != nullptr)
        for (const auto note : qwertyHeldNotes)
            midiInputManager->getKeyboardState().noteOff (1, note, 0.0f);
    qwertyHeldNotes.clear();
    qwertyKeyNotes.fill (-1);
}

void MainComponent::toggleQwertyKeyboard()
{
    if (midiInputManager == nullptr)
        return;
    qwertyEnabled = ! qwertyEnabled;
    qwertyButton.setToggleState (qwertyEnabled, juce::dontSendNotification);
    shortcutManager.setQwertyActive (qwertyEnabled);

    if (qwertyEnabled)
    {
        if (qwertyKeyboard == nullptr)
        {
            qwertyKeyboard = std::make_unique<juce::MidiKeyboardComponent> (midiInputManager->getKeyboardState(),
                                                                             juce::MidiKeyboardComponent::horizontalKeyboard);
            qwertyKeyboard->setAvailableRange (21, 108);
            qwertyKeyboard->setWantsKeyboardFocus (false);
            addChildComponent (*qwertyKeyboard);
        }
        qwertyKeyboard->setVisible (true);
        octaveDownButton.onClick = [this]
        {
            if (midiInputManager->getBaseOctave() > 0)
                midiInputManager->setBaseOctave (midiInputManager->getBaseOctave() - 1);
            updateOctaveDisplay();
        };
        octaveUpButton.onClick = [this]
        {
            if (midiInputManager->getBaseOctave() < 8)
                midiInputManager->setBaseOctave (midiInputManager->getBaseOctave() + 1);
            updateOctaveDisplay();
        };
        octaveLabel.setJustificationType (juce::Justification::centred);
        octaveLabel.setFont (ZarpoLookAndFeel::getInterStatic (13.0f, ZarpoLookAndFeel::FontWeight::Regular));
        octaveDownButton.setTooltip ("Octave down");
        octaveUpButton.setTooltip ("Octave up");
        for (auto* c : std::initializer_list<juce::Component*> { &octaveDownButton, &octaveUpButton, &octaveLabel })
            addAndMakeVisible (*c);
        updateOctaveDisplay();
        if (isShowing())
            grabKeyboardFocus();
    }
    else
    {
        if (qwertyKeyboard != nullptr)
            qwertyKeyboard->setVisible (false);
        for (auto* c : std::initializer_list<juce::Component*> { &octaveDownButton, &octaveUpButton, &octaveLabel })
            c->setVisible (false);
        releaseQwertyNotes();
    }
    resized();
    repaint();
}

void MainComponent::updateOctaveDisplay()
{
    const int octave = midiInputManager != nullptr ? midiInputManager->getBaseOctave() : MidiInputManager::defaultBaseOctave;
    // Named as the keyboard beside it names the strip's lowest note.
    const int lowest = juce::jlimit (0, 127, octave * 12);
    const int middleCOctave = qwertyKeyboard != nullptr ? qwertyKeyboard->getOctaveForMiddleC() : 3;
    octaveLabel.setText (juce::MidiMessage::getMidiNoteName (lowest, true, true, middleCOctave), juce::dontSendNotification);
    if (qwertyKeyboard != nullptr)
        qwertyKeyboard->setLowestVisibleKey (juce::jlimit (0, 108, lowest));
}
} // namespace zarpo

namespace zarpo
{
void MainComponent::routeOscNote (CompositionNode& source, int note, float velocity, bool isNoteOn)
{
    NoteEvent event;
    event.note.start = 0.0;
    event.note.duration = 1.0;
    event.note.pitch = note;
    event.note.velocity = velocity;
    event.note.channel = 1;
    event.noteOn = isNoteOn;
    event.beat = 0.0;
    event.port = 0;
    // The routing walks edges the clock thread also reads: it runs under the clock lock.
    const juce::ScopedLock sl (project->getClock().getLock());
    project->routeNoteToConnectedNodes (&source, event);
}
} // namespace zarpo
