/*
 * Keeps a component's painted look as images in device pixels and copies them back while nothing
 * it depends on has changed. draw compares digest, scale, area and opaque region with those of the
 * last painting; on a difference it paints the look into a scratch image and lets cut store pieces
 * of it. Every draw, fresh or not, then ends by placing the pieces. The scratch is shared by all
 * instances without a lock, so draws must run one at a time and paintLook must not draw another
 * BoxPicture.
 */
#include "ui/canvas/BoxPicture.h"

#include <cmath>

namespace zarpo
{
void BoxPicture::draw (juce::Graphics& g, juce::Rectangle<int> area, juce::uint64 digest, const std::function<void (juce::Graphics&)>& paintLook,
                       juce::Rectangle<float> opaque)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The small deduction keeps a rounding error from adding a pixel: a product of 75.00001 still
    // gives 75, while 50.5 gives 51.
    const int w = (int) std::ceil ((float) area.getWidth() * scale - 1.0e-3f);
    const int h = (int) std::ceil ((float) area.getHeight() * scale - 1.0e-3f);
    if (w <= 0 || h <= 0 || ! (scale > 0.0f))
        return;

    if (pieces.empty() || digest != lastDigest || scale != lastScale || area != lastArea || opaque != lastOpaque)
    {
        // Every picture is painted in one scratch image and only its pieces are kept, so a box
        // holds little more than its own pixels.
        static juce::Image scratch;
        // The scratch only grows, each side on its own: a 300 x 100 picture after a 200 x 150 one
        // makes it 300 x 150. It may thus be larger than the picture, so the clear, the clip and
        // cut all work on the top-left w x h.
        if (scratch.isNull() || scratch.getWidth() < w || scratch.getHeight() < h)
            scratch = juce::Image (juce::Image::ARGB, juce::jmax (w, scratch.isNull() ? 0 : scratch.getWidth()),
                                   juce::jmax (h, scratch.isNull() ? 0 : scratch.getHeight()), false, juce::SoftwareImageType());
        const juce::Rectangle<int> size (w, h);
        scratch.clear (size);
        {
            juce::Graphics picture (scratch);
            picture.reduceClipRegion (size);
            // The translation comes first, in component units, so the area's corner lands on pixel
            // 0, 0 at any scale.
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
        // Rounded inwards, so a pixel the opaque area covers only in part stays in the blended
        // rim: 2.5 to 97.5 at scale 1 becomes 3 to 97.
        const int left = (int) std::ceil (inside.getX() * scale), top = (int) std::ceil (inside.getY() * scale);
        const int right = (int) std::floor (inside.getRight() * scale), bottom = (int) std::floor (inside.getBottom() * scale);
        cut (scratch, size, juce::Rectangle<int>::leftTopRightBottom (left, top, right, bottom).getIntersection (size));
    }

    // The context maps a picture pixel back onto one device pixel, so each piece is a plain copy.
    juce::Graphics::ScopedSaveState saved (g);
    // Images are drawn with the opacity of the current colour, so a full one is set whatever the
    // caller left behind.
    g.setColour (juce::Colours::black);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    for (const auto& piece : pieces)
        g.drawImageTransformed (piece.image, juce::AffineTransform::scale (1.0f / scale)
                                                 .translated ((float) area.getX() + (float) piece.origin.x / scale,
                                                              (float) area.getY() + (float) piece.origin.y / scale));
}

void BoxPicture::cut (const juce::Image& scratch, juce::Rectangle<int> size, juce::Rectangle<int> opaquePixels)
{
    pieces.clear();
    const auto keep = [&] (juce::Rectangle<int> r, juce::Image::PixelFormat format) {
        // A clipped image shares the pixels of the scratch, which the next picture overwrites, so
        // each piece gets its own copy. An ARGB piece must start out transparent because the copy
        // blends into it; an RGB one is covered completely and needs no clearing.
        juce::Image piece (format, r.getWidth(), r.getHeight(), format == juce::Image::ARGB, juce::SoftwareImageType());
        juce::Graphics g (piece);
        g.drawImageAt (scratch.getClippedImage (r), 0, 0);
        pieces.push_back ({ piece, r.getPosition() });
    };

    // An opaque area under 8 pixels either way, an empty one included, is not split off.
    if (opaquePixels.getWidth() < 8 || opaquePixels.getHeight() < 8)
    {
        keep (size, juce::Image::ARGB);
        return;
    }
    keep (opaquePixels, juce::Image::RGB);
    // The strips above and below span the full width and the side ones only the rows between, so
    // none overlap; a translucent pixel held by two pieces would be blended twice.
    const juce::Rectangle<int> rim[] {
        size.withBottom (opaquePixels.getY()),
        size.withTop (opaquePixels.getBottom()),
        juce::Rectangle<int>::leftTopRightBottom (0, opaquePixels.getY(), opaquePixels.getX(), opaquePixels.getBottom()),
        juce::Rectangle<int>::leftTopRightBottom (opaquePixels.getRight(), opaquePixels.getY(), size.getRight(), opaquePixels.getBottom()),
    };
    for (const auto& r : rim)
        if (! r.isEmpty())
            keep (r, juce::Image::ARGB);
}
} // namespace zarpo
