/*
 * Opens the main window's dialogs and applies what the user does in them, from settings panels and
 * song structure to project details, Welcome, About and documentation. Welcome, About and the
 * documentation go through launchDialog, which scales the content and does not wait for an answer.
 * Results therefore arrive in callbacks, which hold a SafePointer to the MainComponent and do
 * nothing once it is gone. After a song structure has been generated, completeSongStructure brings
 * the canvas, the Mixer and the panels in line with the project.
 */
#include "ui/MainComponent.h"

#include "composition/MixerNode.h"
#include "core/ZarpoProject.h"
#include "ui/ZarpoEngine.h"
#include "ui/ZarpoMenuModel.h"
#include "ui/common/BrowserLauncher.h"
#include "ui/canvas/MixerNodeComponent.h"
#include "ui/dialogs/DocViewer.h"
#include "ui/dialogs/MidiSettingsPanel.h"
#include "ui/dialogs/OscSettingsPanel.h"
#include "ui/dialogs/PluginSettingsPanel.h"
#include "ui/dialogs/ShortcutEditorPanel.h"
#include "ui/dialogs/SongStatusLine.h"
#include "ui/dialogs/SongStructureDialog.h"
#include "ui/dialogs/WelcomeDialog.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/transport/TransportPanel.h"
#include "ui/views/MixerPanel.h"
#include "ui/views/ScenePanel.h"
#include "ui/windows/ScaledDialogContent.h"

#include <ZarpoBinaryData.h>

#include <algorithm>
#include <cmath>

namespace zarpo
{
namespace
{
/** Scaled content of a window the user may resize: the content follows the window's size, in
    its own unscaled units. */
class ResizableScaledContent : public ScaledDialogContent
{
public:
    // The size is read in the content's own units and multiplied by the scale for the window: 400
    // x 300 at 1.5 opens as 600 x 450. setSize leads to resized(), so the content must be in place
    // before it.
    ResizableScaledContent (std::unique_ptr<juce::Component> contentToOwn, float scale)
        : ScaledDialogContent (scale), content (std::move (contentToOwn))
    {
        const auto width = content->getWidth(), height = content->getHeight();
        content->setTransform (juce::AffineTransform::scale (scale));
        addAndMakeVisible (*content);
        setSize ((int) ((float) width * scale), (int) ((float) height * scale));
    }

    void resized() override
    {
        // Divides the scale out again, since the transform enlarges the content: a window dragged
        // to 900 x 600 at 1.5 gives the content 600 x 400.
        content->setBounds (0, 0, juce::roundToInt ((float) getWidth() / getScale()), juce::roundToInt ((float) getHeight() / getScale()));
    }

private:
    std::unique_ptr<juce::Component> content;
};

/** The main window's dialog form: asynchronous, owning its content (scaled by the UI scale),
    centred over the parent, native title bar, closed by Escape and its close button. */
juce::DialogWindow* launchDialog (std::unique_ptr<juce::Component> content, const juce::String& title,
                                  juce::Colour background, bool resizable, juce::Component* parent)
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    options.dialogBackgroundColour = background;
    const auto scale = content != nullptr ? ScaledDialogContent::fittedScale (content->getWidth(), content->getHeight(), globalUIScale())
                                          : globalUIScale();
    // A scale within 0.01 of 1 needs no resizable wrapper, and neither does a window of fixed
    // size; both go through wrapIfScaled.
    if (resizable && std::abs (scale - 1.0f) > 0.01f)
        options.content.setOwned (new ResizableScaledContent (std::move (content), scale));
    else
        options.content.setOwned (ScaledDialogContent::wrapIfScaled (std::move (content), scale).release());
    options.componentToCentreAround = parent;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = resizable;
    // launchAsync returns at once and the window deletes itself when dismissed, so a caller that
    // keeps the pointer needs a SafePointer.
    return options.launchAsync();
}

/** An alert window that sits on the desktop at the UI scale, as the dialog contents do. */
class ScaledAlertWindow : public juce::AlertWindow
{
public:
    // The UI scale is fixed at construction; 1.005 is stored as exactly 1, while 1.25 stays.
    // During the base constructor virtual calls do not reach the override below, so it cannot read
    // scale before it is set.
    ScaledAlertWindow (const juce::String& title, juce::Component* associated)
        : juce::AlertWindow (title, {}, juce::MessageBoxIconType::NoIcon, associated),
          scale (std::abs (globalUIScale() - 1.0f) > 0.01f ? globalUIScale() : 1.0f)
    {
    }

    float getDesktopScaleFactor() const override
    {
        return juce::Component::getDesktopScaleFactor() * ScaledDialogContent::fittedScale (getWidth(), getHeight(), scale);
    }

private:
    const float scale;
};

// An unknown resource and one of zero length both give an empty string.
juce::String embeddedText (const char* resourceName)
{
    int size = 0;
    if (const auto* data = ZarpoBinaryData::getNamedResource (resourceName, size); data != nullptr && size > 0)
        return juce::String::fromUTF8 (data, size);
    return {};
}

/** The About box's content: the icon, the name, the version and the maker's two lines. */
class AboutContent : public juce::Component
{
public:
    AboutContent()
    {
        // Without the icon its space stays empty, as the labels have fixed positions. The 120-wide
        // icon at x 130 and the 332-wide labels at x 24 are both centred in the 380-wide box.
        if (auto icon = DocContentComponent::findEmbeddedImage ("app_icon_png"); icon.isValid())
        {
            iconView.setImage (icon, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
            iconView.setBounds (130, 24, 120, 120);
            addAndMakeVisible (iconView);
        }
        using Weight = ZarpoLookAndFeel::FontWeight;
        place (nameLabel, "Zarpo", ZarpoLookAndFeel::getInterStatic (28.0f, Weight::Bold), ZarpoLookAndFeel::getTextColour(), { 24, 156, 332, 36 });
        place (versionLabel, juce::String ("Version ") + MainComponent::versionText, ZarpoLookAndFeel::getInterStatic (14.0f),
               ZarpoLookAndFeel::getDimTextColour(), { 24, 196, 332, 24 });
        place (makerLabel, MainComponent::makerLine, ZarpoLookAndFeel::getInterStatic (13.0f), ZarpoLookAndFeel::getDimTextColour(), { 24, 224, 332, 24 });
        place (webLabel, MainComponent::webLine, ZarpoLookAndFeel::getInterStatic (13.0f), ZarpoLookAndFeel::getDimTextColour(), { 24, 250, 332, 24 });
        setSize (380, 300);
    }

    juce::ImageComponent iconView { "icon" };
    juce::Label nameLabel, versionLabel, makerLabel, webLabel;

private:
    void place (juce::Label& label, const juce::String& text, const juce::Font& font, juce::Colour colour, juce::Rectangle<int> bounds)
    {
        label.setText (text, juce::dontSendNotification);
        label.setFont (font);
        label.setColour (juce::Label::textColourId, colour);
        label.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
        label.setJustificationType (juce::Justification::centred);
        label.setBounds (bounds);
        addAndMakeVisible (label);
    }
};
} // namespace

//==============================================================================
void MainComponent::showMidiSettings()
{
    MidiSettingsPanel::showAsDialog (midiInputManager.get(), ccBindingManager, this);
}

void MainComponent::showOscSettings()
{
    OscSettingsPanel::showAsDialog (oscService.get(), this);
}

void MainComponent::showShortcutEditor()
{
    ShortcutEditorPanel::showAsDialog (shortcutManager, this);
}

// Does nothing in plugin mode or without an engine, whose plugin manager and properties file the
// panel needs.
void MainComponent::showPluginSettings()
{
    if (pluginMode || engine == nullptr)
        return;
    PluginSettingsPanel::showAsDialog (engine->audioEngine.getPluginManager().pluginFormatManager,
                                       &engine->audioEngine.getPropertyStorage().getPropertiesFile(), this);
}

//==============================================================================
void MainComponent::showSongStructureDialog()
{
    auto safeThis = juce::Component::SafePointer<MainComponent> (this);
    SongStructureDialog::show (project, this, [safeThis] (const juce::String& summary)
                               {
                                   if (safeThis == nullptr)
                                       return;
                                   safeThis->completeSongStructure();
                                   // As much of the summary as the status line holds; all of it on hover.
                                   auto& label = safeThis->getStatusLabel();
                                   // The borders do not count as room: a label 300 wide with 5 on
                                   // either side leaves 290 for the text.
                                   const auto room = label.getWidth() - label.getBorderSize().getLeftAndRight();
                                   safeThis->setStatus (SongStatusLine::fit (summary, label.getFont(), room));
                                   label.setTooltip (summary.trim());
                               });
}

// Works by difference: nodes with a box and connections with a cable are left alone, so a repeated
// call does not double them. Boxes come first, because a cable needs one at both ends.
void MainComponent::completeSongStructure()
{
    // Boxes for the nodes the generation added; its first Mixer becomes the window's Mixer.
    for (const auto& node : project->getNodes())
    {
        if (canvas->findNodeComponentForNode (node.get()) != nullptr)
            continue;
        canvas->addNode (node.get());
        // Applies only while the window has no Mixer, so an existing one is kept. The panel holds
        // its own copy of the pointer, which has to be set along with it.
        if (mixerNode == nullptr && dynamic_cast<MixerNode*> (node.get()) != nullptr)
        {
            mixerNode = node.get();
            if (mixerPanel != nullptr)
                mixerPanel->mixerNode = mixerNode;
        }
    }

    // Cables for the connections that have none yet.
    for (const auto& node : project->getNodes())
        for (const auto& connection : node->getOutputs())
        {
            auto* target = project->findNodeById (connection.targetId);
            auto* from = canvas->findNodeComponentForNode (node.get());
            auto* to = target != nullptr ? canvas->findNodeComponentForNode (target) : nullptr;
            if (from == nullptr || to == nullptr)
                continue;
            const auto& cables = canvas->getCables();
            // Ports are compared as well as boxes, because several connections can join the same
            // two nodes: outputs 0 and 1 into one target need a cable each.
            const bool cabled = std::any_of (cables.begin(), cables.end(), [&] (const auto& cable)
                                             {
                                                 return cable->getSourceComponent() == from && cable->getTargetComponent() == to
                                                        && cable->getSourcePort() == connection.sourcePort
                                                        && cable->getTargetPort() == connection.targetPort;
                                             });
            if (! cabled)
                canvas->createVisualConnection (from, to, connection.targetPort, connection.sourcePort);
        }

    if (auto* mixerBox = dynamic_cast<MixerNodeComponent*> (mixerNode != nullptr ? canvas->findNodeComponentForNode (mixerNode) : nullptr))
        mixerBox->updatePortCount();
    // The channel plugins are reconnected before the panel refresh, so that the panel reads the
    // finished state.
    project->reconnectMixerChannelPlugins();
    if (mixerPanel != nullptr)
        mixerPanel->refresh();
    if (scenePanel != nullptr)
        scenePanel->refreshSlotStates();
    if (transportPanel != nullptr)
        transportPanel->refreshArrangementEnableState();
}

//==============================================================================
void MainComponent::showProjectDetailsDialog()
{
    auto* window = new ScaledAlertWindow ("Project Details", this);
    auto editor = std::make_unique<juce::TextEditor>(); // unnamed: the alert shows no caption above it
    editor->setMultiLine (true, true);
    editor->setReturnKeyStartsNewLine (true);
    editor->setScrollbarsShown (true);
    editor->setSize (400, 200);
    editor->setText (project->getProjectDetails(), false);
    // addCustomComponent does not take ownership, so the window gets a raw pointer. Moving the
    // unique_ptr into ownedEditor below leaves the editor at the same address.
    auto* editorPointer = editor.get();
    window->addCustomComponent (editorPointer);
    window->addButton ("Save", 1);
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The editor lives as long as the window: both go when the window is dismissed.
    auto safeThis = juce::Component::SafePointer<MainComponent> (this);
    // The callback is stored as a std::function, which must be copyable. A lambda holding a
    // unique_ptr is not, hence the shared_ptr around it.
    auto ownedEditor = std::make_shared<std::unique_ptr<juce::TextEditor>> (std::move (editor));
    window->enterModalState (true, juce::ModalCallbackFunction::create ([safeThis, ownedEditor] (int result)
                                                                        {
                                                                            // Result 1 is the Save button; Cancel and Escape
                                                                            // give 0 and drop the text. The undo snapshot
                                                                            // follows the change so that it contains it.
                                                                            if (result == 1 && safeThis != nullptr)
                                                                            {
                                                                                safeThis->project->setProjectDetails ((*ownedEditor)->getText());
                                                                                safeThis->pushUndoSnapshot();
                                                                            }
                                                                        }),
                             true);
}

//==============================================================================
juce::String MainComponent::demoDisplayName (const juce::String& resourceName)
{
    // The name ends where _zpi starts, in upper or lower case; without it the whole name is used.
    // Capitals after the first character then get a space: NightDrive_zpi is cut to NightDrive,
    // the D at index 5 is set apart, and the result is Night Drive.
    const auto end = resourceName.indexOfIgnoreCase ("_zpi");
    const auto base = end >= 0 ? resourceName.substring (0, end) : resourceName;
    juce::String name;
    for (int i = 0; i < base.length(); ++i)
    {
        if (i > 0 && juce::CharacterFunctions::isUpperCase (base[i]))
            name << ' ';
        name << base[i];
    }
    return name;
}

void MainComponent::showWelcomeDialog()
{
    // The names keep the order of demoProjectResources, since a choice comes back as an index that
    // goes to loadDemoProject unchanged.
    juce::StringArray names;
    for (const auto& resource : ZarpoMenuModel::demoProjectResources())
        names.add (demoDisplayName (resource));

    auto dialog = std::make_unique<WelcomeDialog> (names);
    // The toggle is the inverse of welcomeShown, here and in the callback below: ticked stores
    // false, which lets showWelcomeIfFirstRun open the dialog again. Setting it without a
    // notification keeps the mere opening from saving preferences.
    dialog->showOnStartupToggle.setToggleState (! welcomeShown, juce::dontSendNotification);
    auto safeThis = juce::Component::SafePointer<MainComponent> (this);
    // The load waits for the dialog to have closed.
    dialog->onOpenDemo = [safeThis] (int index)
    {
        // The SafePointer is checked when the queued call runs, since the component may go away
        // between the choice and the load.
        juce::MessageManager::callAsync ([safeThis, index]
                                         {
                                             if (safeThis != nullptr)
                                                 safeThis->loadDemoProject (index);
                                         });
    };
    dialog->onEmptyCanvas = [] {};
    dialog->onShowOnStartupChanged = [safeThis] (bool show)
    {
        if (safeThis == nullptr)
            return;
        safeThis->welcomeShown = ! show;
        safeThis->saveUserPreferences();
    };
    welcomeWindow = launchDialog (std::move (dialog), "Welcome", ZarpoLookAndFeel::getBackgroundColour(), false, this);
}

void MainComponent::showWelcomeIfFirstRun()
{
    // A project handed over by a later launch, or recovered work, has taken the Welcome's place.
    if (pluginMode || welcomeShown || currentProjectFile != juce::File() || undoHistory.isDirty())
        return;
    // Counted here and not in showWelcomeDialog, so a direct call to that method leaves the count
    // alone. welcomeShown is not touched; the dialog's toggle changes it.
    ++welcomeCount;
    showWelcomeDialog();
}

// Takes the window and its content down at once instead of asking it to close. The pointer turns
// null when the window is deleted, by itself or here, so a call with no Welcome open does nothing.
void MainComponent::closeWelcomeDialog()
{
    if (welcomeWindow != nullptr)
        delete welcomeWindow.getComponent();
}

//==============================================================================
void MainComponent::showAboutDialog()
{
    launchDialog (std::make_unique<AboutContent>(), "About Zarpo", ZarpoLookAndFeel::getSurfaceColour(), false, this);
}

// The address is fixed at build time; a build without the macro has none.
juce::String MainComponent::configuredManualAddress()
{
#ifdef ZARPO_ONLINE_MANUAL_URL
    return ZARPO_ONLINE_MANUAL_URL;
#else
    return {};
#endif
}

void MainComponent::showOnlineManual()
{
    if (onlineManualAddress.isEmpty())
        return;
    const juce::URL address (onlineManualAddress);
    // A set openInBrowser replaces BrowserLauncher altogether: there is no fallback from one to
    // the other, and false from either puts the message in the status line.
    const bool opened = openInBrowser ? openInBrowser (address) : BrowserLauncher::open (onlineManualAddress);
    if (! opened)
        setStatus ("Could not open a web browser for the online manual");
}

void MainComponent::showDocumentation()
{
    juce::StringArray titles, texts;
    // Fills titles and texts together; with no chapters no window opens. The viewer is launched as
    // resizable, so at a scale other than 1 it sits in a ResizableScaledContent.
    DocViewer::splitChapters (embeddedText ("DOCUMENTATION_txt"), titles, texts);
    if (titles.isEmpty())
        return;
    launchDialog (std::make_unique<DocViewer> (titles, texts), "Zarpo Documentation", ZarpoLookAndFeel::getSurfaceColour(), true, this);
}
} // namespace zarpo
