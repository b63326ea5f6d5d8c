/*
 * Turns a note into a "Note" value tree and back. The two methods must agree on key names and
 * defaults, because a key left out on writing comes back as the default on reading.
 */
#include "composition/Note.h"
#include "engine/OutsideText.h"

namespace zarpo
{
juce::ValueTree Note::toValueTree() const
{
    juce::ValueTree tree ("Note");
    tree.setProperty ("start", start, nullptr);
    tree.setProperty ("duration", duration, nullptr);
    tree.setProperty ("pitch", pitch, nullptr);
    // A var holds floating-point numbers as double, so the float fields are widened here and
    // narrowed again on reading.
    tree.setProperty ("velocity", (double) velocity, nullptr);
    tree.setProperty ("channel", channel, nullptr);
    tree.setProperty ("timingOffset", timingOffset, nullptr);
    tree.setProperty ("velocityVar", (double) velocityVar, nullptr);
    // Left out at zero to keep trees small; reading then fills in 0.0, so nothing is lost.
    if (aftertouch > 0.0f)
        tree.setProperty ("aftertouch", (double) aftertouch, nullptr);
    if (pressure > 0.0f)
        tree.setProperty ("pressure", (double) pressure, nullptr);
    if (slide > 0.0f)
        tree.setProperty ("slide", (double) slide, nullptr);
    // Compared with != because a downward bend is negative: -0.5 has to be written too.
    if (pitchBend != 0.0f)
        tree.setProperty ("pitchBend", (double) pitchBend, nullptr);
    return tree;
}

Note Note::fromValueTree (const juce::ValueTree& tree)
{
    // The tree's type is not checked; one without properties gives the same values as a default
    // Note.
    Note note;
    note.start = tree.getProperty ("start", 0.0);
    note.duration = tree.getProperty ("duration", 1.0);
    note.pitch = tree.getProperty ("pitch", 60);
    note.velocity = engine::outsidetext::readFiniteFloat (tree, "velocity", 0.8);
    note.channel = tree.getProperty ("channel", 1);
    note.timingOffset = tree.getProperty ("timingOffset", 0.0);
    note.velocityVar = engine::outsidetext::readFiniteFloat (tree, "velocityVar", 0.0);
    note.aftertouch = engine::outsidetext::readFiniteFloat (tree, "aftertouch", 0.0);
    note.pressure = engine::outsidetext::readFiniteFloat (tree, "pressure", 0.0);
    note.slide = engine::outsidetext::readFiniteFloat (tree, "slide", 0.0);
    note.pitchBend = engine::outsidetext::readFiniteFloat (tree, "pitchBend", 0.0);
    return note;
}
} // namespace zarpo
