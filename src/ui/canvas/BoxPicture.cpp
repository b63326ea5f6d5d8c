#include "ui/canvas/BoxPicture.h"

#include <cmath>

namespace zarpo
{
void BoxPicture::draw (juce::Graphics& g, juce::Rectangle<int> area, juce::uint64 digest, const std::function<void (juce::Graphics&)>& paintLook,
                       juce::Rectangle<float> opaque)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int w = (int) std::ceil ((float) area.getWidth() * scale - 1.0e-3f);
    const int h = (int) std::ceil ((float) area.getHeight() * scale - 1.0e-3f);
    if (w <= 0 || h <= 0 || ! (scale > 0.0f))
        return;

    if (image.isNull() || digest != lastDigest || scale != lastScale || area != lastArea || opaque != lastOpaque)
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
        lastOpaque = opaque;
        ++renders;

        // Whole picture pixels inside the opaque area.
        const auto inside = opaque - area.getPosition().toFloat();
        const int left = (int) std::ceil (inside.getX() * scale), top = (int) std::ceil (inside.getY() * scale);
        const int right = (int) std::floor (inside.getRight() * scale), bottom = (int) std::floor (inside.getBottom() * scale);
        cut (juce::Rectangle<int>::leftTopRightBottom (left, top, right, bottom).getIntersection (image.getBounds()));
    }

    // The context maps a picture pixel back onto one device pixel, so each piece is a plain copy.
    juce::Graphics::ScopedSaveState saved (g);
    g.setColour (juce::Colours::black);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    for (const auto& piece : pieces)
        g.drawImageTransformed (piece.image, juce::AffineTransform::scale (1.0f / scale)
                                                 .translated ((float) area.getX() + (float) piece.origin.x / scale,
                                                              (float) area.getY() + (float) piece.origin.y / scale));
}

void BoxPicture::cut (juce::Rectangle<int> opaquePixels)
{
    pieces.clear();
    if (opaquePixels.getWidth() < 8 || opaquePixels.getHeight() < 8)
    {
        pieces.push_back ({ image, {} });
        return;
    }

    if (opaqueCopy.isNull() || opaqueCopy.getBounds() != image.getBounds())
        opaqueCopy = juce::Image (juce::Image::RGB, image.getWidth(), image.getHeight(), false, juce::SoftwareImageType());
    {
        juce::Graphics copy (opaqueCopy);
        copy.drawImageAt (image, 0, 0);
    }
    pieces.push_back ({ opaqueCopy.getClippedImage (opaquePixels), opaquePixels.getPosition() });

    const auto whole = image.getBounds();
    const juce::Rectangle<int> rim[] {
        whole.withBottom (opaquePixels.getY()),
        whole.withTop (opaquePixels.getBottom()),
        juce::Rectangle<int>::leftTopRightBottom (0, opaquePixels.getY(), opaquePixels.getX(), opaquePixels.getBottom()),
        juce::Rectangle<int>::leftTopRightBottom (opaquePixels.getRight(), opaquePixels.getY(), whole.getRight(), opaquePixels.getBottom()),
    };
    for (const auto& r : rim)
        if (! r.isEmpty())
            pieces.push_back ({ image.getClippedImage (r), r.getPosition() });
}
} // namespace zarpo
