#include "ui/transport/TransportPanel.h"

#include "audio/Metronome.h"
#include "composition/SongArrangement.h"
#include "modulation/AutomationSource.h"
#include "modulation/ModulationMatrix.h"
#include "support/MessageLoop.h"
#include "ui/arrangement/ArrangementPanel.h"
#include "ui/support/AnnouncementCapture.h"
#include "ui/support/ManualUiTime.h"
#include "ui/support/MenuCapture.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"
#include "ui/support/UiTestProject.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#include <gtest/gtest.h>

#include <thread>

namespace zarpo
{
using namespace zarpo::testing;

namespace
{
/** A transport bar at the main window's size on a real project, refreshed once. */
struct TransportFixture
{
    explicit TransportFixture (bool hideLink = false)
    {
        panel = std::make_unique<TransportPanel> (project.project.get(), hideLink);
        panel->setSize (1400, 60);
        panel->updateDisplay();
    }

    ZarpoProject& p() { return *project.project; }
    double tempo() { return p().getTempo(); }
    void click (juce::Button& b) { clickButton (b); }
    /** A drag on the tempo display from its middle, dy pixels down (negative: up). */
    void dragTempo (float dy, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        SyntheticMouse mouse (*panel, panel->tempoLabel);
        mouse.press ({ 20.0f, 20.0f }, mods);
        mouse.drag ({ 20.0f, 20.0f + dy });
        mouse.release ({ 20.0f, 20.0f + dy });
    }
    void wheelTempo (float deltaY, juce::ModifierKeys mods = {})
    {
        SyntheticMouse (*panel, panel->tempoLabel).wheel ({ 20.0f, 20.0f }, deltaY, mods);
    }
    void typeTempo (const juce::String& text)
    {
        panel->tempoLabel.showEditor();
        ASSERT_NE (panel->tempoLabel.getCurrentTextEditor(), nullptr);
        panel->tempoLabel.getCurrentTextEditor()->setText (text, false);
        panel->tempoLabel.hideEditor (false);
    }
    void addSongSections()
    {
        auto& song = p().getSongArrangement();
        SongSection intro, verse;
        intro.name = "Intro";
        verse.name = "Verse";
        song.addSection (intro);
        song.addSection (verse);
        song.rebuildStartBars();
        song.setSongMode (true);
    }

    ScopedLookAndFeel lookAndFeel;
    UiTestProject project;
    std::unique_ptr<TransportPanel> panel;
};
} // namespace

TEST (TransportPanel, TypedTempoIsClampedAndShowsItsWholePart)
{
    struct Case { const char* typed; double tempo; const char* shown; };
    for (const auto& c : { Case { "abc", 20.0, "20" }, Case { "500", 300.0, "300" }, Case { "123.7", 123.7, "123" } })
    {
        SCOPED_TRACE (c.typed);
        TransportFixture t;
        t.typeTempo (c.typed);
        EXPECT_DOUBLE_EQ (t.tempo(), c.tempo);
        EXPECT_EQ (t.panel->tempoLabel.getText(), c.shown);
        t.panel->updateDisplay();
        EXPECT_EQ (t.panel->tempoLabel.getText(), c.shown);
    }
}

TEST (TransportPanel, TapTempoAveragesTheLastFiveTaps)
{
    TransportFixture t;
    ManualUiTime clock;
    t.p().setTempo (90.0);
    t.panel->updateDisplay();
    struct Step { const char* name; double afterMs; double tempo; };
    const Step steps[] {
        { "the first tap only starts a series", 0.0, 90.0 },
        { "500 ms later", 500.0, 120.0 },
        { "after 2.1 s of silence a new series starts", 2100.0, 120.0 },
        { "1000 ms", 1000.0, 60.0 },
        { "then 500 ms steps", 500.0, 80.0 },
        { "", 500.0, 90.0 },
        { "", 500.0, 60000.0 / 625.0 },
        { "the sixth tap drops the first: 120, not 100", 500.0, 120.0 },
        { "100 ms apart after a new series gives 300, not 600", 2500.0, 120.0 },
        { "", 100.0, 300.0 },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.name);
        clock.advance (s.afterMs);
        t.click (t.panel->tapButton);
        EXPECT_NEAR (t.tempo(), s.tempo, 1.0e-9);
        EXPECT_EQ (t.panel->tempoLabel.getText(), juce::String ((int) s.tempo));
    }
}

TEST (TransportPanel, DragAndWheelStepTheTempo)
{
    {
        SCOPED_TRACE ("40 px up at 4 px per BPM, and at 12 px with shift");
        TransportFixture t;
        t.dragTempo (-40.0f);
        EXPECT_DOUBLE_EQ (t.tempo(), 130.0);
        EXPECT_EQ (t.panel->tempoLabel.getText(), "130");
        t.p().setTempo (120.0);
        t.dragTempo (-40.0f, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier));
        EXPECT_DOUBLE_EQ (t.tempo(), 123.0);
    }
    {
        SCOPED_TRACE ("a drag landing on the tempo shown sets nothing");
        TransportFixture t;
        t.p().setTempo (120.4);
        t.panel->updateDisplay();
        t.dragTempo (1.0f); // 120.4 - 0.25 rounds to the 120 shown
        EXPECT_DOUBLE_EQ (t.tempo(), 120.4);
        t.dragTempo (2000.0f);
        EXPECT_DOUBLE_EQ (t.tempo(), 20.0);
    }
    {
        SCOPED_TRACE ("the right button and other components do nothing");
        TransportFixture t;
        SyntheticMouse right (*t.panel, t.panel->tempoLabel);
        right.press ({ 20.0f, 20.0f }, juce::ModifierKeys::rightButtonModifier);
        right.drag ({ 20.0f, -40.0f });
        SyntheticMouse elsewhere (*t.panel, t.panel->positionLabel);
        elsewhere.press ({ 20.0f, 20.0f });
        elsewhere.drag ({ 20.0f, -40.0f });
        elsewhere.wheel ({ 20.0f, 20.0f }, 1.0f);
        EXPECT_DOUBLE_EQ (t.tempo(), 120.0);
    }
    {
        SCOPED_TRACE ("small wheel steps accumulate, a large one moves at most 5");
        TransportFixture t;
        t.wheelTempo (0.05f);
        EXPECT_DOUBLE_EQ (t.tempo(), 120.0);
        t.wheelTempo (0.05f);
        EXPECT_DOUBLE_EQ (t.tempo(), 121.0);
        t.wheelTempo (3.0f);
        EXPECT_DOUBLE_EQ (t.tempo(), 126.0);
        t.wheelTempo (-0.2f, juce::ModifierKeys::shiftModifier); // -0.5
        t.wheelTempo (-0.2f, juce::ModifierKeys::shiftModifier);
        EXPECT_DOUBLE_EQ (t.tempo(), 125.0);
        t.p().setTempo (298.0);
        t.wheelTempo (3.0f);
        EXPECT_DOUBLE_EQ (t.tempo(), 300.0);
    }
}

TEST (TransportPanel, RefreshLeavesEditsAndDragsAlone)
{
    TransportFixture t;
    SyntheticMouse mouse (*t.panel, t.panel->tempoLabel);
    mouse.press ({ 20.0f, 20.0f });
    mouse.drag ({ 20.0f, -20.0f });
    EXPECT_EQ (t.panel->tempoLabel.getText(), "130");
    t.p().setTempo (150.0);
    t.panel->updateDisplay();
    EXPECT_EQ (t.panel->tempoLabel.getText(), "130");
    mouse.release ({ 20.0f, -20.0f });
    t.panel->updateDisplay();
    EXPECT_EQ (t.panel->tempoLabel.getText(), "150");

    t.panel->tempoLabel.showEditor();
    t.p().setTempo (90.0);
    t.panel->updateDisplay();
    ASSERT_NE (t.panel->tempoLabel.getCurrentTextEditor(), nullptr);
    EXPECT_EQ (t.panel->tempoLabel.getCurrentTextEditor()->getText(), "150");
    t.panel->tempoLabel.hideEditor (true);
    t.panel->updateDisplay();
    EXPECT_EQ (t.panel->tempoLabel.getText(), "90");
}

TEST (TransportPanel, ReadoutsFollowTheClockAndTheSong)
{
    struct Case { const char* name; double beat; bool song; const char* time; const char* bars; };
    const Case cases[] {
        { "beat 8.5 at 120 BPM", 8.5, false, "0:04.250", "3|1|480" },
        { "a count-in shows the start", -3.0, false, "0:00.000", "1|1|000" },
        { "song mode at bar index 10 in the verse", 40.0, true, "0:20.000  Verse (3/8)", "11|1|000 / 0:32" },
        { "song mode during a count-in", -2.0, true, "0:00.000  Intro (1/8)", "1|1|000 / 0:32" },
        { "song mode past the last section", 70.0, true, "0:35.000  ", "18|3|000 / 0:32" },
        { "a minute and more", 250.0, false, "2:05.000", "63|3|000" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TransportFixture t;
        if (c.song)
            t.addSongSections();
        t.p().getClock().startAtBeat (c.beat);
        t.panel->updateDisplay();
        EXPECT_EQ (t.panel->positionLabel.getText(), c.time);
        EXPECT_EQ (t.panel->barsLabel.getText(), c.bars);
        t.p().stop();
    }
}

TEST (TransportPanel, IdleRefreshWritesNothing)
{
    TransportFixture t;
    t.addSongSections();
    t.panel->updateDisplay();
    const int settled = t.panel->getDisplayWrites();
    for (int i = 0; i < 10; ++i)
        t.panel->updateDisplay();
    EXPECT_EQ (t.panel->getDisplayWrites(), settled);

    t.p().getClock().startAtBeat (1.25); // playing, new time and bars
    t.panel->updateDisplay();
    EXPECT_EQ (t.panel->getDisplayWrites(), settled + 3);
    EXPECT_TRUE (t.panel->playButton.getToggleState());
    t.panel->updateDisplay();
    EXPECT_EQ (t.panel->getDisplayWrites(), settled + 3);
    t.p().stop();
}

TEST (TransportPanel, LinkButtonTexts)
{
    using Mode = ZarpoProject::LinkMode;
    struct Case { Mode mode; std::size_t peers; bool sync; const char* text; };
    for (const auto& c : { Case { Mode::Off, 3, true, "Link" }, Case { Mode::Link, 0, false, "Link (0)" },
                           Case { Mode::LinkAudio, 2, true, "LinkA (2) S" }, Case { Mode::Link, 12, true, "Link (12) S" } })
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (TransportPanel::linkButtonText (c.mode, c.peers, c.sync), c.text);
    }

    TransportFixture t;
    t.panel->updateLinkButton();
    EXPECT_EQ (t.panel->linkButton.getButtonText(), "Link");
    EXPECT_FALSE (t.panel->linkButton.getToggleState());
    t.click (t.panel->linkButton);
    EXPECT_EQ (t.p().getLinkMode(), Mode::Link);
    EXPECT_EQ (t.panel->linkButton.getButtonText(), "Link (0)");
    EXPECT_TRUE (t.panel->linkButton.getToggleState());

    // Peers reported on the session's own thread reach the button through the message thread.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys::shiftModifier;
    t.click (t.panel->linkButton); // shift: start/stop sync
    juce::ModifierKeys::currentModifiers = {};
    ASSERT_NE (t.project.link, nullptr);
    std::thread session ([&] { t.project.link->reportPeers (2); });
    session.join();
    EXPECT_TRUE (pumpUntil ([&] { return t.panel->linkButton.getButtonText() == "Link (2) S"; }));

    t.click (t.panel->linkButton);
    EXPECT_EQ (t.p().getLinkMode(), Mode::Off);
    EXPECT_EQ (t.panel->linkButton.getButtonText(), "Link");
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys::shiftModifier;
    t.click (t.panel->linkButton); // shift in Off: Link
    juce::ModifierKeys::currentModifiers = {};
    EXPECT_EQ (t.p().getLinkMode(), Mode::Link);
    t.p().setLinkMode (Mode::Off);
}

TEST (TransportPanel, LinkModeMenu)
{
    using Mode = ZarpoProject::LinkMode;
    TransportFixture t;
    MenuCapture menus;
    t.click (t.panel->linkModeButton);
    ASSERT_EQ (menus.count(), 1);
    EXPECT_EQ (menus.last().target, &t.panel->linkModeButton);
    EXPECT_EQ (menus.lastTexts(), juce::StringArray ({ "Off", "Link (tempo sync)", "Link Audio (tempo + audio channels)", "Start/stop sync" }));
    const auto& items = menus.last().items;
    ASSERT_EQ (items.size(), 5u);
    EXPECT_TRUE (items[0].ticked);
    EXPECT_TRUE (items[3].separator);
    EXPECT_FALSE (items[4].enabled);
    menus.choose (items[2].id);
    EXPECT_EQ (t.p().getLinkMode(), Mode::LinkAudio);
    EXPECT_EQ (t.panel->linkButton.getButtonText(), "LinkA (0)");

    t.click (t.panel->linkModeButton);
    EXPECT_TRUE (menus.last().items[2].ticked);
    EXPECT_TRUE (menus.last().items[4].enabled);
    menus.choose (menus.last().items[4].id);
    EXPECT_TRUE (t.p().isLinkStartStopSyncEnabled());
    EXPECT_EQ (t.panel->linkButton.getButtonText(), "LinkA (0) S");

    // An answer that arrives after the bar is gone does nothing.
    t.click (t.panel->linkModeButton);
    t.panel.reset();
    menus.choose (menus.last().items[0].id);
    EXPECT_EQ (t.p().getLinkMode(), Mode::LinkAudio);
    t.p().setLinkMode (Mode::Off);
}

TEST (TransportPanel, LinkStatusFromAnotherThreadOnlyPosts)
{
    TransportFixture t;
    t.panel->updateLinkButton();
    t.project.project->removeLinkListener (t.panel.get());
    t.p().setLinkMode (ZarpoProject::LinkMode::Link); // unheard by the bar
    std::thread other ([&] { t.panel->linkStatusChanged(); });
    other.join();
    EXPECT_EQ (t.panel->linkButton.getButtonText(), "Link");
    deliverPostedMessages();
    EXPECT_EQ (t.panel->linkButton.getButtonText(), "Link (0)");

    // A post whose bar was destroyed meanwhile does nothing.
    std::thread late ([&] { t.panel->linkStatusChanged(); });
    late.join();
    t.project.project->addLinkListener (t.panel.get());
    t.panel.reset();
    deliverPostedMessages();
    t.p().setLinkMode (ZarpoProject::LinkMode::Off);
}

TEST (TransportPanel, AutomationRecordingNeedsAnAutomationSource)
{
    TransportFixture t;
    t.click (t.panel->recordButton);
    EXPECT_FALSE (t.panel->recordButton.getToggleState());
    EXPECT_EQ (t.panel->recordButton.getTooltip(), "Add an Automation modulation source first to record automation");

    auto* lane = t.p().getModulationMatrix().addAutomation ("Lane");
    auto* other = t.p().getModulationMatrix().addAutomation ("Other");
    t.click (t.panel->recordButton);
    EXPECT_TRUE (t.panel->recordButton.getToggleState());
    EXPECT_EQ (t.panel->recordButton.getTooltip(), "Arm automation recording");
    EXPECT_TRUE (lane->isRecording());
    EXPECT_TRUE (other->isRecording());

    t.p().play();
    t.p().stop(); // stopping ends recording; the next frame disarms the button
    EXPECT_TRUE (t.panel->recordButton.getToggleState());
    t.panel->updateDisplay();
    EXPECT_FALSE (t.panel->recordButton.getToggleState());

    t.click (t.panel->recordButton);
    t.click (t.panel->recordButton); // disarmed by hand
    EXPECT_FALSE (lane->isRecording());
}

TEST (TransportPanel, PlayStopResetAndMetronome)
{
    TransportFixture t;
    AnnouncementCapture said;
    t.click (t.panel->playButton);
    EXPECT_TRUE (t.p().isPlaying());
    EXPECT_FALSE (t.panel->playButton.getToggleState()); // follows the project on the next frame
    t.panel->updateDisplay();
    EXPECT_TRUE (t.panel->playButton.getToggleState());
    t.click (t.panel->stopButton);
    EXPECT_FALSE (t.p().isPlaying());
    EXPECT_EQ (said.texts, juce::StringArray ({ "Playing", "Stopped" }));

    int asked = 0;
    t.panel->onPlayRequested = [&] { ++asked; };
    t.click (t.panel->playButton);
    EXPECT_EQ (asked, 1);
    EXPECT_FALSE (t.p().isPlaying());

    t.p().getClock().startAtBeat (6.0);
    t.p().stop();
    t.click (t.panel->resetButton);
    EXPECT_DOUBLE_EQ (t.p().getClock().getCurrentBeat(), 0.0);

    auto& metronome = *t.p().getMetronome();
    t.click (t.panel->metronomeButton);
    EXPECT_TRUE (metronome.enabled.load());
    t.panel->metronomeVolumeSlider.setValue (0.3, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (metronome.volume.load(), 0.3f);
    EXPECT_DOUBLE_EQ (t.panel->metronomeVolumeSlider.getDoubleClickReturnValue(), 0.75);
    EXPECT_TRUE ((bool) t.panel->metronomeButton.getProperties()["metroIcon"]);

    // A new bar reads the metronome's state.
    TransportPanel second (t.project.project.get(), false);
    EXPECT_TRUE (second.metronomeButton.getToggleState());
    EXPECT_DOUBLE_EQ (second.metronomeVolumeSlider.getValue(), 0.3);
}

TEST (TransportPanel, WithoutAProjectNothingActs)
{
    ManualUiTime clock;
    TransportPanel panel (nullptr, false);
    panel.setSize (1400, 60);
    for (auto* b : { &panel.playButton, &panel.stopButton, &panel.resetButton, &panel.recordButton, &panel.metronomeButton,
                     &panel.linkButton, &panel.linkModeButton, &panel.tapButton, &panel.tapButton })
        clickButton (*b);
    SyntheticMouse mouse (panel, panel.tempoLabel);
    mouse.press ({ 20.0f, 20.0f });
    mouse.drag ({ 20.0f, -60.0f });
    mouse.release ({ 20.0f, -60.0f });
    mouse.wheel ({ 20.0f, 20.0f }, 1.0f);
    panel.uiFrameTick();
    panel.updateDisplay();
    EXPECT_EQ (panel.tempoLabel.getText(), "120");
    EXPECT_EQ (panel.positionLabel.getText(), "0:00.000");
    EXPECT_EQ (panel.barsLabel.getText(), "1|1|000");
    EXPECT_EQ (panel.linkButton.getButtonText(), "Link");
    EXPECT_FALSE (panel.recordButton.getToggleState());
}

TEST (TransportPanel, SetProjectMovesTheLinkRegistration)
{
    ScopedLookAndFeel lookAndFeel;
    UiTestProject first, second;
    second->setLinkMode (ZarpoProject::LinkMode::Link);
    second->getClock().startAtBeat (8.5);
    TransportPanel panel (first.project.get(), false);
    panel.setProject (second.project.get());
    EXPECT_TRUE (panel.linkButton.getToggleState());
    EXPECT_EQ (panel.linkButton.getButtonText(), "Link (0)");
    EXPECT_EQ (panel.positionLabel.getText(), "0:04.250");
    EXPECT_EQ (panel.arrangementPanel->getProject(), second.project.get());

    // The old project's Link changes no longer reach the bar, the new one's do.
    first->setLinkMode (ZarpoProject::LinkMode::LinkAudio);
    deliverPostedMessages();
    EXPECT_EQ (panel.linkButton.getButtonText(), "Link (0)");
    second->setLinkStartStopSync (true);
    second->setLinkMode (ZarpoProject::LinkMode::LinkAudio);
    deliverPostedMessages();
    EXPECT_EQ (panel.linkButton.getButtonText(), "LinkA (0) S");
    second->stop();
    second->setLinkMode (ZarpoProject::LinkMode::Off);
    first->setLinkMode (ZarpoProject::LinkMode::Off);
}

TEST (TransportPanel, LayoutAt1400By60)
{
    TransportFixture t;
    auto& p = *t.panel;
    struct Bounds { const char* name; juce::Component& c; juce::Rectangle<int> expected; };
    const Bounds table[] {
        { "play", p.playButton, { 8, 8, 50, 44 } },
        { "stop", p.stopButton, { 62, 8, 50, 44 } },
        { "reset", p.resetButton, { 116, 8, 50, 44 } },
        { "record", p.recordButton, { 174, 8, 50, 44 } },
        { "metronome", p.metronomeButton, { 234, 8, 34, 44 } },
        { "volume", p.metronomeVolumeSlider, { 272, 8, 56, 44 } },
        { "caption", p.bpmLabel, { 354, 8, 35, 44 } },
        { "tempo", p.tempoLabel, { 389, 8, 55, 44 } },
        { "link", p.linkButton, { 448, 8, 41, 44 } },
        { "link mode", p.linkModeButton, { 489, 8, 14, 44 } },
        { "tap", p.tapButton, { 507, 8, 40, 44 } },
        { "time", p.positionLabel, { 563, 8, 150, 22 } },
        { "bars", p.barsLabel, { 563, 30, 150, 22 } },
        { "arrangement", *p.arrangementPanel, { 721, 8, 671, 44 } },
    };
    for (const auto& b : table)
    {
        SCOPED_TRACE (b.name);
        EXPECT_EQ (b.c.getBounds(), b.expected);
    }

    TransportFixture hidden (true);
    EXPECT_FALSE (hidden.panel->linkButton.isVisible());
    EXPECT_FALSE (hidden.panel->linkModeButton.isVisible());
    EXPECT_EQ (hidden.panel->tapButton.getBounds(), p.tapButton.getBounds());
    EXPECT_EQ (hidden.panel->positionLabel.getBounds(), p.positionLabel.getBounds());

    // Too narrow for the arrangement: it keeps its old bounds.
    p.setSize (760, 60);
    EXPECT_EQ (p.arrangementPanel->getBounds(), (juce::Rectangle<int> { 721, 8, 671, 44 }));
}

TEST (TransportPanel, ThemeSwitchRecolours)
{
    TransportFixture t;
    const auto before = ZarpoLookAndFeel::getActiveThemeId();
    ZarpoLookAndFeel::setActiveThemeById (ThemeId::Light);
    t.panel->sendLookAndFeelChange();
    const auto accent = ZarpoLookAndFeel::getAccentColour();
    EXPECT_EQ (t.panel->playButton.findColour (juce::TextButton::buttonOnColourId), accent);
    EXPECT_EQ (t.panel->playButton.findColour (juce::TextButton::textColourOnId), ZarpoLookAndFeel::contrastingTextFor (accent));
    EXPECT_EQ (t.panel->recordButton.findColour (juce::TextButton::buttonOnColourId), ZarpoLookAndFeel::getRecordActive().darker (0.4f));
    EXPECT_EQ (t.panel->tempoLabel.findColour (juce::Label::backgroundColourId), ZarpoLookAndFeel::getSurfaceInset());
    EXPECT_EQ (t.panel->bpmLabel.findColour (juce::Label::textColourId), ZarpoLookAndFeel::getDimTextColour());
    ZarpoLookAndFeel::setActiveThemeById ((ThemeId) before);
    t.panel->sendLookAndFeelChange();
}

TEST (TransportPanel, Snapshots)
{
    TransportFixture t;
    t.panel->updateLinkButton();
    const auto stopped = snapshotOf (*t.panel);
    saveShot (stopped, "TransportPanel", "stopped");
    // The top divider line and the surface.
    const auto divider = ZarpoLookAndFeel::getSurfaceColour().overlaidWith (ZarpoLookAndFeel::getDividerColour());
    EXPECT_EQ (countNear (stopped, { 0, 0, 1400, 1 }, divider, 3), 1400);
    EXPECT_TRUE (regionHolds (stopped, { 700, 2, 10, 4 }, ZarpoLookAndFeel::getSurfaceColour(), 4));
    EXPECT_GT (inkCount (stopped, t.panel->positionLabel.getBounds(), ZarpoLookAndFeel::getSurfaceColour(), 40), 20);

    t.addSongSections();
    t.click (t.panel->linkButton);
    t.click (t.panel->metronomeButton);
    t.p().getClock().startAtBeat (41.5);
    t.panel->updateDisplay();
    const auto playing = snapshotOf (*t.panel);
    saveShot (playing, "TransportPanel", "playing-song-link");
    // The play toggle is drawn in the accent colour.
    EXPECT_TRUE (regionHolds (playing, t.panel->playButton.getBounds().reduced (6), ZarpoLookAndFeel::getAccentColour(), 16));
    t.p().stop();
    t.p().setLinkMode (ZarpoProject::LinkMode::Off);
}
} // namespace zarpo
