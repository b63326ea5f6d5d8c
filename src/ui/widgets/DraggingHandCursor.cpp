/*
 * Draws a closed hand from overlapping rounded rectangles on a small transparent image and returns
 * it as a cursor with its hot spot in the centre.
 */
#include "ui/widgets/DraggingHandCursor.h"

namespace zarpo
{
juce::MouseCursor makeDraggingHandCursor()
{
    constexpr int size = 20;
    juce::Image image (juce::Image::ARGB, size, size, true);
    {
        // The inner scope ends the Graphics, and with it the drawing, before the cursor is made
        // from the image.
        juce::Graphics g (image);
        juce::Path hand;
        // Four bent fingers over the palm, the thumb folded in at the left.
        for (int finger = 0; finger < 4; ++finger)
            hand.addRoundedRectangle (5.0f + 2.6f * (float) finger, 4.0f, 2.8f, 7.0f, 1.4f);
        hand.addRoundedRectangle (4.5f, 7.0f, 11.5f, 9.0f, 3.0f);
        hand.addRoundedRectangle (2.5f, 8.5f, 4.0f, 4.0f, 2.0f);
        g.setColour (juce::Colours::white);
        g.fillPath (hand);
        g.setColour (juce::Colours::black);
        g.strokePath (hand, juce::PathStrokeType (1.0f));
    }
    return juce::MouseCursor (image, size / 2, size / 2);
}
} // namespace zarpo
