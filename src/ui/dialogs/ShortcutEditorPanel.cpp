/*
 * Lists a KeyboardShortcutManager's commands under category headers and rebinds them by capturing
 * a key press. The list draws from rows, a flat copy of ids and names, while keys are read from
 * the manager at each paint, so a changed binding needs only a repaint. A left click sets
 * listeningRow, keyPressed consumes keys while it is not negative, and applyBinding stores the key
 * or first asks about a conflict. The menu and the conflict box answer later, so their callbacks
 * hold a weak reference and command ids instead of row numbers.
 */
#include "ui/dialogs/ShortcutEditorPanel.h"

#include "core/KeyboardShortcutManager.h"
#include "ui/common/PopupMenuLauncher.h"
#include "ui/dialogs/SettingsDialogLauncher.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
namespace
{
using LF = ZarpoLookAndFeel;

// Tells a bare Escape, Delete or Backspace, which control the capture, from a combination such as
// Shift+Delete, which goes on to be bound like other keys.
bool hasNoShiftCtrlAlt (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    return ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown();
}
} // namespace

ShortcutEditorPanel::ShortcutEditorPanel (KeyboardShortcutManager& shortcutsToEdit) : shortcuts (shortcutsToEdit)
{
    list.setModel (this);
    list.setRowHeight (rowHeight);
    addAndMakeVisible (list);

    resetAllButton.setTooltip ("Restore every keyboard shortcut to its default");
    resetAllButton.onClick = [this] { resetAll(); };
    addAndMakeVisible (resetAllButton);

    hint.setText ("Click a shortcut to rebind. Right-click to reset it.", juce::dontSendNotification);
    hint.setFont (LF::getInterStatic (11.0f));
    hint.setBorderSize ({});
    addAndMakeVisible (hint);

    applyThemeColours();
    // JUCE asks a component's key listeners before its own keyPressed, so a capture gets arrow
    // keys and Return before the list can use them for navigation. The second registration serves
    // keys that reach the panel itself.
    list.addKeyListener (this);
    addKeyListener (this);
    rebuildRows();
    // The list took its row count in setModel, while rows was still empty, so it has to count
    // again after the rebuild.
    list.updateContent();
}

ShortcutEditorPanel::~ShortcutEditorPanel()
{
    // The list is a member and outlives this body, so it must drop the panel as listener and model
    // here. Clearing masterReference makes the weak references in pending callbacks null.
    list.removeKeyListener (this);
    removeKeyListener (this);
    list.setModel (nullptr);
    masterReference.clear();
}

void ShortcutEditorPanel::showAsDialog (KeyboardShortcutManager& shortcutsToEdit, juce::Component* parent)
{
    auto panel = std::make_unique<ShortcutEditorPanel> (shortcutsToEdit);
    // The size comes before the launch because the window fits itself to its content. Escape is
    // left to keyPressed, which uses it to cancel a capture.
    panel->setSize (450, 550);
    settingsdialog::launch (std::move (panel), dialogTitle, parent, false);
}

void ShortcutEditorPanel::rebuildRows()
{
    rows.clear();
    for (const auto& category : shortcuts.getCategories())
    {
        rows.push_back ({ true, category, {}, {} });
        for (const auto* command : shortcuts.getCommandsForCategory (category))
            rows.push_back ({ false, {}, command->id, command->name });
    }
}

//==============================================================================
int ShortcutEditorPanel::getNumRows() { return (int) rows.size(); }

void ShortcutEditorPanel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool)
{
    if (! juce::isPositiveAndBelow (row, (int) rows.size()))
        return;
    const auto& info = rows[(size_t) row];

    if (info.isHeader)
    {
        const auto font = LF::getInterStatic (11.0f, LF::FontWeight::SemiBold);
        g.setFont (font);
        g.setColour (LF::getDimTextColour());
        g.drawText (info.category, 8, 0, std::max (0, width - 16), height, juce::Justification::centredLeft, true);
        // The text starts at 8, so adding 16 leaves a gap of 8 before the rule. A 60 pixel title
        // in a 400 pixel row ends at 68, and its rule runs from 76 to 392. A title that leaves no
        // room gets no rule.
        const int ruleStart = juce::roundToInt (font.getStringWidthFloat (info.category)) + 16;
        if (ruleStart < width - 8)
        {
            g.setColour (LF::getDividerColour());
            g.fillRect (ruleStart, height / 2, width - 8 - ruleStart, 1);
        }
        return;
    }

    g.setFont (LF::getInterStatic (12.0f));
    g.setColour (LF::getTextColour());
    g.drawText (info.commandName, 16, 0, std::max (0, width - 32), height, juce::Justification::centredLeft, true);

    // A 400 pixel row gives a key area from 248 to 392; a row narrower than the column gives its
    // whole width, less 8 on each side.
    const int column = std::min (width, keyColumnWidth);
    const juce::Rectangle<int> keyArea (width - column + 8, 0, std::max (0, column - 16), height);
    if (row == listeningRow)
    {
        g.setFont (LF::getInterStatic (12.0f).italicised());
        g.setColour (LF::getAccentColour());
        g.drawText ("Press a key...", keyArea, juce::Justification::centredRight, true);
    }
    else if (const auto key = shortcuts.getKeyForCommand (info.commandId); key.isValid())
    {
        g.setFont (LF::getInterStatic (11.0f, LF::FontWeight::Medium));
        g.setColour (LF::getDimTextColour());
        g.drawText (key.getTextDescriptionWithIcons(), keyArea, juce::Justification::centredRight, true);
    }
}

void ShortcutEditorPanel::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    if (! juce::isPositiveAndBelow (row, (int) rows.size()) || rows[(size_t) row].isHeader)
        return;

    if (! e.mods.isRightButtonDown())
    {
        // A second click on the waiting row cancels the capture, while a click on another command
        // moves it there.
        if (row == listeningRow)
            stopListening();
        else
            startListening (row);
        return;
    }

    // A capture ends before the menu opens, so a later key press cannot rebind the row that was
    // waiting.
    if (listeningRow >= 0)
        stopListening();

    juce::PopupMenu menu;
    menu.addItem (1, "Reset to Default");
    const auto commandId = rows[(size_t) row].commandId;
    juce::WeakReference<ShortcutEditorPanel> self (this);
    PopupMenuLauncher::show (menu, juce::PopupMenu::Options().withTargetComponent (&list).withMousePosition(),
                             [self, commandId] (int result)
    {
        // A menu dismissed without a choice returns 0, and the panel may have been closed while it
        // was open.
        if (result != 1 || self == nullptr)
            return;
        self->shortcuts.resetCommand (commandId);
        self->list.repaint();
    });
}

void ShortcutEditorPanel::startListening (int row)
{
    listeningRow = row;
    list.repaint();
    // The list needs the focus so that the next key press reaches the listener registered on it.
    list.grabKeyboardFocus();
}

void ShortcutEditorPanel::stopListening()
{
    listeningRow = -1;
    list.repaint();
}

//==============================================================================
bool ShortcutEditorPanel::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // Returning false lets keys keep their usual effect when no row is waiting; during a capture
    // each branch returns true to consume the key.
    if (listeningRow < 0)
        return false;

    if (key.isKeyCode (juce::KeyPress::escapeKey) && hasNoShiftCtrlAlt (key))
    {
        stopListening();
        return true;
    }
    if ((key.isKeyCode (juce::KeyPress::deleteKey) || key.isKeyCode (juce::KeyPress::backspaceKey)) && hasNoShiftCtrlAlt (key))
    {
        // An empty KeyPress removes the binding, after which the row shows no key.
        if (juce::isPositiveAndBelow (listeningRow, (int) rows.size()) && ! rows[(size_t) listeningRow].isHeader)
            shortcuts.setKeyForCommand (rows[(size_t) listeningRow].commandId, {});
        stopListening();
        return true;
    }
    applyBinding (key);
    return true;
}

void ShortcutEditorPanel::applyBinding (const juce::KeyPress& key)
{
    if (! juce::isPositiveAndBelow (listeningRow, (int) rows.size()))
        return;
    const auto& info = rows[(size_t) listeningRow];
    if (info.isHeader)
    {
        stopListening();
        return;
    }

    // Copied because the conflict box answers after this method has returned, when a reference
    // into rows could be stale.
    const auto commandId = info.commandId;
    if (key.isValid())
        if (const auto otherId = shortcuts.findConflict (key, commandId); otherId.isNotEmpty())
        {
            // The capture ends before the box appears, so keys pressed there are not taken as
            // bindings, and cancelling leaves both commands as they were.
            stopListening();
            const auto options = juce::MessageBoxOptions()
                                     .withIconType (juce::MessageBoxIconType::WarningIcon)
                                     .withTitle ("Shortcut Conflict")
                                     .withMessage ("\"" + key.getTextDescriptionWithIcons() + "\" is already assigned to \""
                                                   + nameOfCommand (otherId) + "\".\n\nReassign it?")
                                     .withButton ("Reassign")
                                     .withButton ("Cancel")
                                     .withAssociatedComponent (this);
            juce::WeakReference<ShortcutEditorPanel> self (this);
            juce::AlertWindow::showAsync (options, [self, commandId, otherId, key] (int result)
            {
                // The first button, "Reassign", returns 1 and "Cancel" returns 0.
                if (result != 1 || self == nullptr)
                    return;
                // The other command gives up the key first, so the two do not hold it at once.
                self->shortcuts.setKeyForCommand (otherId, {});
                self->shortcuts.setKeyForCommand (commandId, key);
                self->list.repaint();
            });
            return;
        }

    shortcuts.setKeyForCommand (commandId, key);
    stopListening();
}

juce::String ShortcutEditorPanel::nameOfCommand (const juce::String& id) const
{
    for (const auto& command : shortcuts.getCommands())
        if (command.id == id)
            return command.name;
    // An id without a matching command stands in for its own name, so the conflict message is
    // never left blank there.
    return id;
}

void ShortcutEditorPanel::resetAll()
{
    shortcuts.resetAllToDefaults();
    // listeningRow is an index into rows, so it is cleared before they are rebuilt.
    stopListening();
    rebuildRows();
    list.updateContent();
    list.repaint();
}

//==============================================================================
void ShortcutEditorPanel::applyThemeColours()
{
    // The list stays transparent so that the rounded inset drawn by paint shows through.
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    list.setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);
    hint.setColour (juce::Label::textColourId, LF::getDimTextColour());
    resetAllButton.setColour (juce::TextButton::textColourOffId, LF::getStatusError().withAlpha (0.9f));
}

void ShortcutEditorPanel::lookAndFeelChanged()
{
    // The child components keep copies of these colours, so a theme change has to set them again.
    applyThemeColours();
    repaint();
}

void ShortcutEditorPanel::paint (juce::Graphics& g)
{
    g.fillAll (LF::getBackgroundColour());
    // The frame uses the one pixel margin that resized leaves around the list; the half pixel
    // inset below keeps the outline inside it.
    const auto frame = list.getBounds().expanded (1).toFloat();
    g.setColour (LF::getSurfaceInset());
    g.fillRoundedRectangle (frame, 4.0f);
    g.setColour (LF::getDividerColour());
    g.drawRoundedRectangle (frame.reduced (0.5f), 4.0f, 1.0f);
}

void ShortcutEditorPanel::resized()
{
    // At 450 x 550 the margins leave 426 x 526. The bottom strip and its gap take 34, so the list
    // gets 424 x 490 after its one pixel margin.
    auto area = getLocalBounds().reduced (12);
    auto bottom = area.removeFromBottom (std::min (26, area.getHeight()));
    resetAllButton.setBounds (bottom.removeFromRight (std::min (84, bottom.getWidth())));
    hint.setBounds (bottom.withTrimmedRight (std::min (8, bottom.getWidth())));
    area.removeFromBottom (std::min (8, area.getHeight()));
    list.setBounds (area.reduced (1));
}
} // namespace zarpo
