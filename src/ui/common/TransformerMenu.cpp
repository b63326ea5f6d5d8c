/*
 * Fills four submenus with fixed ids and appends them after whatever the caller's menu already
 * holds.
 */
#include "ui/common/TransformerMenu.h"

namespace zarpo
{
void TransformerMenu::addSubMenusTo (juce::PopupMenu& menu)
{
    // Items stand in alphabetical order, so their ids are out of sequence (Chance runs 11, 13, 10,
    // 12, 14). The id is what the menu returns.
    juce::PopupMenu chance, filterScale, pitch, rhythm;
    chance.addItem (11, "Humanize");
    chance.addItem (13, "Markov Chain");
    chance.addItem (10, "Probability Gate");
    chance.addItem (12, "Random Transpose");
    chance.addItem (14, "Style Learner");
    filterScale.addItem (40, "Note Filter");
    filterScale.addItem (41, "Velocity Scaler");
    pitch.addItem (22, "Chord Generator");
    pitch.addItem (21, "Scale Quantizer");
    pitch.addItem (20, "Transpose");
    rhythm.addItem (30, "Arpeggiator");
    rhythm.addItem (31, "Euclidean Rhythm");
    menu.addSubMenu ("Chance", chance);
    menu.addSubMenu ("Filter/Scale", filterScale);
    menu.addSubMenu ("Pitch", pitch);
    menu.addSubMenu ("Rhythm", rhythm);
}
} // namespace zarpo
