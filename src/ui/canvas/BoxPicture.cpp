#include "ui/canvas/BoxPicture.h"

#include <cmath>

namespace zarpo
{
void BoxPicture::draw (juce::Graphics& g, juce::Rectangle<int> area, juce::uint64 digest, const std::function<void (juce::Graphics&)>& paintLook)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int w = (int) std::ceil ((float) area.getWidth() * scale - 1.0e-3f);
    const int h = (int) std::ceil ((float) area.getHeight() * scale - 1.0e-3f);
    if (w <= 0 || h <= 0 || ! (scale > 0.0f))
        return;

    if (image.isNull() || digest != lastDigest || scale != lastScale || area != lastArea)
    {
        if (image.isNull() || image.getWidth() != w || image.getHeight() != h)
            image = juce::Image (juce::Image::ARGB, w, h, false, juce::SoftwareImageType());
        image.clear (image.getBounds());
        {
            juce::Graphics picture (image);
            picture.addTransform (juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY()).scaled (scale));
            paintLook (picture);
        }
        lastDigest = digest;
        lastScale = scale;
        lastArea = area;
        ++renders;
    }

    // The context maps a picture pixel back onto one device pixel, so this is a plain copy.
    juce::Graphics::ScopedSaveState saved (g);
    g.setColour (juce::Colours::black);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / scale).translated ((float) area.getX(), (float) area.getY()));
}
} // namespace zarpo
