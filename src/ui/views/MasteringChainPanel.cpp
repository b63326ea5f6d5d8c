/*
 * Shows one of four mastering stages at a time and passes bypass, preset and view edits to the
 * MasteringChainPlugin, reporting them through onMasteringEdited. Tabs, bypass switches, preset
 * buttons and views are parallel arrays whose shared index is also cast to the plug-in's Stage, so
 * their order must agree. setPlugin attaches or detaches the plug-in, and with it the frame clock;
 * each tick then feeds the selected view. The bypass and preset buttons are transparent click
 * areas whose faces are drawn in paintOverChildren.
 */
#include "ui/views/MasteringChainPanel.h"

#include "audio/MasteringChainPlugin.h"
#include "ui/common/PopupMenuLauncher.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/views/MasteringDynamicsView.h"
#include "ui/views/MasteringEQView.h"
#include "ui/views/MasteringImagerView.h"
#include "ui/views/MasteringMaximizerView.h"

namespace zarpo
{
namespace
{
using LF = ZarpoLookAndFeel;
using Stage = MasteringChainPlugin::Stage;
} // namespace

// The position of a name is the tab index used by the Stage cast, the views and the preset
// switches; moving one means moving it in those places too.
const char* const MasteringChainPanel::stageNames[numTabs] = { "Parametric EQ", "Stereo Imager", "Dynamics", "Maximizer" };

// The views must be created before selectTab, which dereferences all four and lays them out.
MasteringChainPanel::MasteringChainPanel()
{
    for (int j = 0; j < numTabs; ++j)
    {
        auto& tab = tabs[(size_t) j];
        tab.setButtonText (stageNames[j]);
        // Tabs hold no toggle state; selectedTab is the one record of the choice, shown by text
        // colour and the accent line.
        tab.setClickingTogglesState (false);
        tab.onClick = [this, j] { selectTab (j); };
        addAndMakeVisible (tab);

        auto& bypass = bypassSwitches[(size_t) j];
        bypass.setButtonText ({});
        bypass.setTooltip ("Bypass this module");
        bypass.setClickingTogglesState (true);
        bypass.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        bypass.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
        // A switch that is on means the stage is bypassed. The repaint is needed because the
        // panel, not the button, draws the switch's face.
        bypass.onClick = [this, j]
        {
            if (plugin == nullptr)
                return;
            plugin->setStageBypassed ((Stage) j, bypassSwitches[(size_t) j].getToggleState());
            repaint();
            if (onMasteringEdited)
                onMasteringEdited (true);
        };
        addAndMakeVisible (bypass);

        auto& preset = presetButtons[(size_t) j];
        preset.setButtonText ({});
        preset.setTooltip ("Module presets");
        preset.setClickingTogglesState (false);
        preset.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        preset.onClick = [this, j] { showPresetMenu (j); };
        addAndMakeVisible (preset);
    }

    chainBypass.setClickingTogglesState (true);
    chainBypass.setTooltip ("Bypass the entire mastering chain");
    chainBypass.onClick = [this]
    {
        if (plugin == nullptr)
            return;
        // This flag stands apart from the stage switches, so turning the whole chain off and on
        // leaves their settings as they were.
        plugin->globalBypassed = chainBypass.getToggleState();
        if (onMasteringEdited)
            onMasteringEdited (true);
    };
    addAndMakeVisible (chainBypass);

    views[0] = std::make_unique<MasteringEQView>();
    views[1] = std::make_unique<MasteringImagerView>();
    views[2] = std::make_unique<MasteringDynamicsView>();
    views[3] = std::make_unique<MasteringMaximizerView>();
    for (auto& view : views)
    {
        // The callback is looked up at the time of the edit, so an owner may set onMasteringEdited
        // after construction. Views are added hidden, and selectTab reveals one.
        view->onViewEdited = [this] (bool now) { if (onMasteringEdited) onMasteringEdited (now); };
        addChildComponent (*view);
    }

    applyThemeColours();
    selectTab (0);
}

// The plug-in is written to here, so it must still exist or have been detached with setPlugin
// (nullptr).
MasteringChainPanel::~MasteringChainPanel()
{
    UiFrameClock::getInstance().removeListener (this);
    if (plugin != nullptr)
        plugin->analysisEnabled = false;
}

// The getter sets count while its result is being passed, before the body of add reads it. The
// lambda is generic so that row types may differ by stage; a null table or an unknown tab gives an
// empty list.
juce::StringArray MasteringChainPanel::presetNames (int tab)
{
    juce::StringArray names;
    int count = 0;
    auto add = [&names, &count] (const auto* rows)
    {
        for (int i = 0; rows != nullptr && i < count; ++i)
            names.add (rows[i].name);
    };
    switch (tab)
    {
        case 0: add (MasteringChainPlugin::getEQPresets (count)); break;
        case 1: add (MasteringChainPlugin::getImagerPresets (count)); break;
        case 2: add (MasteringChainPlugin::getDynamicsPresets (count)); break;
        case 3: add (MasteringChainPlugin::getMaximizerPresets (count)); break;
        default: break;
    }
    return names;
}

// The old plug-in's analysis is switched off before its pointer is replaced, since nothing here
// would read its data any longer. Passing null detaches the views as well.
void MasteringChainPanel::setPlugin (MasteringChainPlugin* p)
{
    if (plugin != nullptr)
        plugin->analysisEnabled = false;
    plugin = p;
    for (auto& view : views)
        view->setPlugin (p);

    if (plugin != nullptr)
    {
        // Setting the switches silently keeps attaching a plug-in from being reported as an edit.
        chainBypass.setToggleState (plugin->globalBypassed, juce::dontSendNotification);
        for (int j = 0; j < numTabs; ++j)
            bypassSwitches[(size_t) j].setToggleState (plugin->isStageBypassed ((Stage) j), juce::dontSendNotification);
        // Just the first three tabs read the analysis FIFO, so with the Maximizer selected the
        // plug-in need not fill it.
        plugin->analysisEnabled = selectedTab < 3;
        UiFrameClock::getInstance().addListener (this, 60);
    }
    else
    {
        UiFrameClock::getInstance().removeListener (this);
    }
    repaint();
}

// An index out of range is clamped: 7 selects the Maximizer, -1 the EQ. The clamped value is
// stored first because the colours and visibility below depend on it.
void MasteringChainPanel::selectTab (int tab)
{
    selectedTab = juce::jlimit (0, numTabs - 1, tab);
    applyThemeColours();
    for (int j = 0; j < numTabs; ++j)
    {
        const bool shown = j == selectedTab;
        presetButtons[(size_t) j].setVisible (shown);
        bypassSwitches[(size_t) j].setVisible (shown);
        views[(size_t) j]->setVisible (shown);
    }
    // The views were added after these buttons and cover the same corner, so without this they
    // would take the clicks. Passing false leaves the keyboard focus where it is.
    presetButtons[(size_t) selectedTab].toFront (false);
    bypassSwitches[(size_t) selectedTab].toFront (false);
    if (plugin != nullptr)
        plugin->analysisEnabled = selectedTab < 3;
    resized();
    repaint();
}

//==============================================================================
void MasteringChainPanel::showPresetMenu (int tab)
{
    if (plugin == nullptr)
        return;
    juce::PopupMenu menu;
    const auto names = presetNames (tab);
    // Ids are the row plus one, since 0 stands for a dismissed menu; the result handler subtracts
    // it again.
    for (int row = 0; row < names.size(); ++row)
        menu.addItem (row + 1, names[row]);
    PopupMenuLauncher::show (menu, juce::PopupMenu::Options().withTargetComponent (&presetButtons[(size_t) tab]),
        [safe = juce::Component::SafePointer<MasteringChainPanel> (this), tab] (int result)
        {
            // The panel may have been deleted or its plug-in detached while the menu was open, so
            // both are checked again.
            if (auto* panel = safe.getComponent(); panel != nullptr && result >= 1 && panel->plugin != nullptr)
                panel->applyPreset (tab, result - 1);
        });
}

// Needs a plug-in, which the menu handler has checked; row counts from 0 in the order of
// presetNames.
void MasteringChainPanel::applyPreset (int tab, int row)
{
    switch (tab)
    {
        case 0: plugin->applyEQPreset (row); break;
        case 1: plugin->applyImagerPreset (row); break;
        case 2: plugin->applyDynamicsPreset (row); break;
        case 3: plugin->applyMaximizerPreset (row); break;
        default: return;
    }
    // The EQ view is just repainted, while the others first copy the new values from the plug-in;
    // uiFrameTick makes the same distinction.
    if (tab > 0)
        views[(size_t) tab]->updateFromPlugin();
    views[(size_t) tab]->repaint();
    if (onMasteringEdited)
        onMasteringEdited (true);
}

// Each read overwrites transfer, so the last full block wins. With two and a half blocks waiting,
// two are read, the second is analysed and the half stays for a later tick.
void MasteringChainPanel::analyseNewestBlock()
{
    bool read = false;
    // Older blocks are dropped: only the newest full block is analysed.
    for (int guard = 0; guard <= MasteringChainPlugin::analysisSize / StripSpectrum::fftSize; ++guard)
    {
        if (plugin->analysisFifo.getNumReady() < StripSpectrum::fftSize
            || ! plugin->readAnalysisChunk (transfer, StripSpectrum::fftSize))
            break;
        read = true;
    }
    // Without a full new block the analyser and the view keep their previous spectrum.
    if (! read)
        return;
    auto* mono = transfer.getWritePointer (0);
    const auto* right = transfer.getReadPointer (1);
    for (int i = 0; i < StripSpectrum::fftSize; ++i)
        mono[i] = (mono[i] + right[i]) * 0.5f;
    // The rate is asked of the EQ view whichever tab is selected; the result then goes to the
    // selected view.
    analyser.analyse (mono, views[0]->currentSampleRate());
    views[(size_t) selectedTab]->updateSpectrum (analyser);
}

// Spectrum and values are brought up to date before the repaint, so the view draws this tick's
// data.
void MasteringChainPanel::uiFrameTick()
{
    if (plugin == nullptr)
        return;
    auto& view = *views[(size_t) selectedTab];
    if (selectedTab < 3)
        analyseNewestBlock();
    if (selectedTab > 0)
        view.updateFromPlugin();
    view.repaint();
}

//==============================================================================
void MasteringChainPanel::applyThemeColours()
{
    // The text colour depends on selectedTab, which is why selectTab calls this as well as a theme
    // change.
    for (int j = 0; j < numTabs; ++j)
    {
        tabs[(size_t) j].setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        tabs[(size_t) j].setColour (juce::TextButton::textColourOffId, j == selectedTab ? LF::getTextColour() : LF::getDimTextColour());
    }
    chainBypass.setColour (juce::TextButton::buttonColourId, LF::getSurfaceRaised());
    chainBypass.setColour (juce::TextButton::buttonOnColourId, LF::getStatusWarning());
    chainBypass.setColour (juce::TextButton::textColourOffId, LF::getTextColour());
    chainBypass.setColour (juce::TextButton::textColourOnId, LF::contrastingTextFor (LF::getStatusWarning()));
}

void MasteringChainPanel::lookAndFeelChanged()
{
    applyThemeColours();
    repaint();
}

void MasteringChainPanel::resized()
{
    const int width = getWidth(), height = getHeight();
    const int h = juce::jmin (height, 32);
    // About 60 pixels are kept for the chain bypass. At a width of 800 the tabs take 185 each and
    // end at 740, and the button gets 52 of the remaining 60 after its margins. Below 60 the tab
    // width is clamped to 0, so no bounds go negative.
    const int w = (width - 60) / 4;
    int x = 0;
    for (auto& tab : tabs)
    {
        const int taken = juce::jmax (0, juce::jmin (w, width - x));
        tab.setBounds (x + 2, 4, juce::jmax (taken - 4, 0), juce::jmax (h - 8, 0));
        x += taken;
    }
    const int rest = juce::jmax (0, width - x);
    chainBypass.setBounds (x + 4, 4, juce::jmax (rest - 8, 0), juce::jmax (h - 8, 0));

    const juce::Rectangle<int> viewArea (4, h + 4, juce::jmax (width - 8, 0), juce::jmax (height - h - 8, 0));
    for (auto& view : views)
        view->setBounds (viewArea);
    // The four pairs share one place, as one pair is visible at a time. At a width of 800 the
    // preset button spans 744 to 766 and the switch 770 to 792.
    for (int j = 0; j < numTabs; ++j)
    {
        bypassSwitches[(size_t) j].setBounds (viewArea.getRight() - 26, h + 8, 22, 22);
        presetButtons[(size_t) j].setBounds (viewArea.getRight() - 52, h + 8, 22, 22);
    }
}

void MasteringChainPanel::paint (juce::Graphics& g)
{
    g.setColour (LF::getSurfaceInset());
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);

    // Must match the header height used in resized, or the bar and its lines will not line up with
    // the tabs.
    const int h = juce::jmin (getHeight(), 32);
    g.setColour (LF::getSurfaceColour());
    g.fillRect (0, 0, getWidth(), h);
    g.setColour (LF::getDividerColour());
    g.fillRect (0, h - 1, getWidth(), 1);
    // A tab's bounds begin 2 pixels inside its share of the header, so going back 3 puts the line
    // on the last pixel of the previous share: 184 for a second tab at 187.
    for (int j = 1; j < numTabs; ++j)
        g.fillRect (tabs[(size_t) j].getX() - 2 - 1, 6, 1, juce::jmax (0, h - 12));
    // Drawn after the divider because its two pixels cover the divider's row. Before the first
    // layout the tab has no size and the line is skipped.
    const auto& selected = tabs[(size_t) selectedTab];
    if (selected.getWidth() > 0 && selected.getHeight() > 0)
    {
        g.setColour (LF::getAccentColour());
        g.fillRect (selected.getX(), h - 2, selected.getWidth(), 2);
    }
}

// Runs after the children have painted, so these faces appear on top of the view. The state comes
// from the plug-in, and with none attached the stage is drawn as active.
void MasteringChainPanel::paintOverChildren (juce::Graphics& g)
{
    const auto switchArea = bypassSwitches[(size_t) selectedTab].getBounds().toFloat();
    const bool bypassed = plugin != nullptr && plugin->isStageBypassed ((Stage) selectedTab);
    g.setColour (bypassed ? LF::getSurfaceRaised() : LF::getAccentColour());
    g.fillRoundedRectangle (switchArea, 4.0f);
    g.setColour (LF::getDividerColour());
    g.drawRoundedRectangle (switchArea.reduced (0.5f), 4.0f, 1.0f);

    const auto centre = switchArea.getCentre();
    juce::Path power;
    // JUCE measures arc angles clockwise from the top, so 45 to 315 degrees leaves a quarter open
    // there for the stem of the power symbol.
    power.addCentredArc (centre.x, centre.y, 5.5f, 5.5f, 0.0f, juce::MathConstants<float>::pi / 4.0f,
                         juce::MathConstants<float>::pi * 7.0f / 4.0f, true);
    power.startNewSubPath (centre.x, centre.y - 7.0f);
    power.lineTo (centre.x, centre.y - 0.5f);
    g.setColour (bypassed ? LF::getDimTextColour() : LF::contrastingTextFor (LF::getAccentColour()));
    g.strokePath (power, juce::PathStrokeType (1.5f));

    const auto presetArea = presetButtons[(size_t) selectedTab].getBounds().toFloat();
    g.setColour (LF::getSurfaceRaised());
    g.fillRoundedRectangle (presetArea, 4.0f);
    g.setColour (LF::getDividerColour());
    g.drawRoundedRectangle (presetArea.reduced (0.5f), 4.0f, 1.0f);
    g.setColour (LF::getDimTextColour());
    // Three bars 3.5 pixels apart, centred on the button, form the menu symbol.
    for (float dy : { -3.5f, 0.0f, 3.5f })
        g.fillRect (juce::Rectangle<float> (8.0f, 1.2f).withCentre (presetArea.getCentre().translated (0.0f, dy)));
}
} // namespace zarpo
