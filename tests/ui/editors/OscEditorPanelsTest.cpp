/*
 * Drives the two OSC editor panels as a user would and checks what arrives in their nodes. Texts
 * and ports are committed on the panels' controls and read back from the node, while the edit
 * callback notes whether a report was immediate or coalesced. The last test follows a stored
 * address further, through the OSC service to an oscdump process whose output file is polled; it
 * skips itself when the tool is not on the PATH. Waiting there runs the message loop in short
 * slices under a time limit.
 */
#include "ui/editors/OscInputEditorPanel.h"
#include "ui/editors/OscOutputEditorPanel.h"

#include "composition/OscInputNode.h"
#include "composition/OscOutputNode.h"
#include "core/OscService.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

namespace zarpo
{
namespace
{
/** Types into the editor and commits it as the user does: Return, or moving the focus away. */
void typeAndCommit (juce::TextEditor& editor, const juce::String& text, bool byReturn = true)
{
    // Set without a change message, so the commit below is the only thing that can store the text.
    // Both callbacks are called directly and must have been assigned by the panel: calling an
    // empty std::function throws.
    editor.setText (text, false);
    if (byReturn)
        editor.onReturnKey();
    else
        editor.onFocusLost();
}

// Binding to port 0 lets the system choose an unused port. The probe has to be closed before
// returning, or the service or tool that is given the number could not bind to it.
int freePort()
{
    juce::DatagramSocket probe;
    probe.bindToPort (0, "127.0.0.1");
    const auto port = probe.getBoundPort();
    probe.shutdown();
    return port;
}

/** Runs the message loop until the condition holds; false when it never does (the test then
    fails instead of hanging). */
bool pumpUntil (const std::function<bool()>& done)
{
    const auto limit = juce::Time::getMillisecondCounter() + 20000;
    // The condition is evaluated again after every slice of 5 ms, so it may have side effects: the
    // oscdump test sends another note from inside it on each round. The limit of 20 seconds is
    // looked at only when the condition is still false.
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > limit)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

// A juce::Slider keeps its text box as a child Label. Setting that label's text takes the same way
// as typing a number; null means the slider has no text box.
juce::Label* portTextBox (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}
} // namespace

TEST (OscInputEditorPanel, AddressesAreStoredAsTypedOnReturnOrFocusLoss)
{
    testing::ScopedLookAndFeel lookAndFeel;
    OscInputNode node;
    OscInputEditorPanel panel (&node);
    juce::StringArray calls;
    panel.onNodeEdited = [&] (bool now) { calls.add (now ? "edited now" : "edited"); };
    panel.setSize (600, 140);
    EXPECT_EQ (panel.noteAddressEditor.getText(), "/note");
    EXPECT_EQ (panel.infoLabel.getText(), "Receives OSC notes from enabled OSC service");
    testing::saveShot (testing::snapshotOf (panel), "OscInputEditorPanel", "defaults");

    typeAndCommit (panel.noteAddressEditor, " /keys/on ");
    typeAndCommit (panel.noteOffAddressEditor, "off", false);
    EXPECT_EQ (node.noteAddress, " /keys/on "); // no trimming, no check
    EXPECT_EQ (node.noteOffAddress, "off");
    EXPECT_EQ (calls, juce::StringArray ({ "edited now", "edited now" }));

    int notes = 0;
    node.onOscNote = [&] (OscInputNode&, int, float, bool) { ++notes; };
    node.oscNoteReceived ("/note", 60, 0.8f, true);
    EXPECT_EQ (notes, 0); // the service's "/note" is no longer this node's address
}

TEST (OscOutputEditorPanel, FieldsPortClampsAndAddressesUnderTheLock)
{
    testing::ScopedLookAndFeel lookAndFeel;
    // The node holds only a pointer to the lock, so the lock is declared first and outlives it.
    juce::CriticalSection clockLock;
    OscOutputNode node;
    node.connectionLock = &clockLock;
    node.targetHost = "192.168.1.20";
    OscOutputEditorPanel panel (&node);
    juce::StringArray calls;
    panel.onNodeEdited = [&] (bool now) { calls.add (now ? "edited now" : "edited"); };
    panel.setSize (600, 180);
    // The same node is set once more now that the callback is connected; otherwise an edit
    // reported while the port is being shown would go unnoticed.
    panel.setNode (&node);
    EXPECT_EQ (panel.portSlider.getValue(), 9001.0);
    EXPECT_TRUE (calls.isEmpty()); // showing 9001 is no edit
    testing::saveShot (testing::snapshotOf (panel), "OscOutputEditorPanel", "host-and-port");

    typeAndCommit (panel.hostEditor, "", false);
    EXPECT_TRUE (node.targetHost.isEmpty());
    EXPECT_EQ (panel.hostEditor.getTextToShowWhenEmpty(), "(use global sender)");
    testing::saveShot (testing::snapshotOf (panel), "OscOutputEditorPanel", "global-sender");

    auto* box = portTextBox (panel.portSlider);
    ASSERT_NE (box, nullptr);
    // Typed ports are held between 1024 and 65535: "80" is stored as 1024 and "70000" as 65535,
    // while "9100" passes unchanged.
    const std::pair<const char*, int> typed[] = { { "80", 1024 }, { "70000", 65535 }, { "9100", 9100 } };
    for (const auto& [text, stored] : typed)
    {
        SCOPED_TRACE (text);
        calls.clear();
        box->setText (text, juce::sendNotificationSync);
        EXPECT_EQ (node.oscTargetPort, stored);
        ASSERT_FALSE (calls.isEmpty());
        // Only the last report is compared, since a single entry may produce more than one; what
        // counts is that it ends in an immediate edit.
        EXPECT_EQ (calls[calls.size() - 1], "edited now");
    }

    typeAndCommit (panel.noteAddressEditor, "note");
    typeAndCommit (panel.noteOffAddressEditor, "/off");
    EXPECT_EQ (node.getNoteAddress(), "note");
    EXPECT_EQ (node.getNoteOffAddress(), "/off");
}

TEST (OscOutputEditorPanel, OnePortDragIsOneUndoStep)
{
    testing::ScopedLookAndFeel lookAndFeel;
    OscOutputNode node;
    OscOutputEditorPanel panel (&node);
    juce::StringArray calls;
    panel.onNodeEdited = [&] (bool now) { calls.add (now ? "edited now" : "edited"); };
    panel.setSize (600, 180);

    auto& slider = panel.portSlider;
    testing::SyntheticMouse mouse (slider);
    const auto y = (float) slider.getHeight() / 2.0f;
    mouse.press ({ 20.0f, y });
    mouse.drag ({ 60.0f, y });
    mouse.drag ({ 90.0f, y });
    mouse.release ({ 90.0f, y });
    ASSERT_GE (calls.size(), 2);
    EXPECT_EQ (calls[calls.size() - 1], "edited now");
    // The report from the release is taken off first, so the search below covers only those made
    // while the mouse was down.
    calls.remove (calls.size() - 1);
    EXPECT_EQ (calls.indexOf ("edited now"), -1); // every change during the drag was coalesced
    // Makes sure the drag moved the value away from the 9001 it started with.
    EXPECT_NE (node.oscTargetPort, 9001);

    // Clicking into an address and out again without typing reports one edit of the same text.
    calls.clear();
    panel.noteAddressEditor.onFocusLost();
    EXPECT_EQ (node.getNoteAddress(), "/note");
    EXPECT_EQ (calls, juce::StringArray ("edited now"));
}

// What the output node sends after the panel stored its address, as the system's own OSC dump
// tool prints it on a loopback port: an address that is no OSC pattern sends nothing.
TEST (OscOutputEditorPanel, AnAddressWithoutSlashSendsNothingWhileSlashNoteReachesOscdump)
{
    juce::File tool;
    // Walks the PATH folders in order and keeps the first match; later ones are ignored because
    // `tool` is no longer empty.
    for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
        if (const auto candidate = juce::File::getCurrentWorkingDirectory().getChildFile (folder).getChildFile ("oscdump");
            tool == juce::File() && candidate.existsAsFile())
            tool = candidate;
    if (tool == juce::File())
        GTEST_SKIP() << "oscdump is not installed";
    testing::ScopedLookAndFeel lookAndFeel;
    const int port = freePort();
    const auto dumpFile = juce::File::createTempFile (".oscdump");
    juce::ChildProcess dump;
    // `exec` replaces the shell with oscdump, so kill() below reaches the tool itself and not just
    // its parent shell. -L has it write line by line even into a file, which the polling relies
    // on.
    ASSERT_TRUE (dump.start (juce::StringArray { "sh", "-c", "exec " + tool.getFullPathName() + " -L " + juce::String (port) + " > "
                                                               + dumpFile.getFullPathName().quoted ('\'') },
                             0));

    OscService service;
    // A second port, because the service would otherwise try to receive on the one that oscdump is
    // listening on.
    service.setReceivePort (freePort());
    service.setSendHost ("127.0.0.1");
    service.setSendPort (port);
    service.setEnabled (true);
    OscOutputNode node;
    node.oscService = &service;
    OscOutputEditorPanel panel (&node);
    panel.setSize (600, 180);

    const auto play = [&node] (int pitch)
    {
        NoteEvent e;
        e.note.pitch = pitch;
        e.note.velocity = 0.8f;
        node.receiveNoteEvent (e);
    };
    const auto dumped = [&dumpFile] { return dumpFile.loadFileAsString(); };

    // oscdump may not listen yet: a marker note under the off address tells when it does.
    typeAndCommit (panel.noteOffAddressEditor, "/ready");
    typeAndCommit (panel.noteAddressEditor, "/ready");
    EXPECT_TRUE (pumpUntil ([&] { play (1); return dumped().contains ("/ready"); }));

    // Both notes go out between the two markers. Once "/done" is in the file, notes sent earlier
    // have had their chance to be printed, so a missing line means that nothing was sent.
    typeAndCommit (panel.noteAddressEditor, "note");
    play (60);
    typeAndCommit (panel.noteAddressEditor, "/note");
    play (60);
    typeAndCommit (panel.noteAddressEditor, "/done");
    EXPECT_TRUE (pumpUntil ([&] { play (2); return dumped().contains ("/done"); }));

    dump.kill();
    const auto lines = juce::StringArray::fromLines (dumped());
    juce::StringArray notes;
    // Neither marker contains "note", so only the two notes in question could match. Everything up
    // to the first space is the time stamp. The one expected line shows the slash address, the
    // type tags for an int and a float, pitch 60 and velocity 0.8.
    for (const auto& line : lines)
        if (line.contains ("note"))
            notes.add (line.fromFirstOccurrenceOf (" ", false, false).trim());
    EXPECT_EQ (notes, juce::StringArray ("/note if 60 0.800000"));
    dumpFile.deleteFile();
}
} // namespace zarpo
