#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstring>
#include <functional>
#include <type_traits>
#include <vector>

namespace zarpo
{
/** A component's last paint kept as an image at the device pixels it covers, drawn again while
    the digest of its look stays the same. [msg]

    Only worth it where the picture has no more pixels than the component's own area: at a pixel
    scale above 1 the caller paints directly. */
class BoxPicture
{
public:
    /** A 64-bit digest of everything a paint depends on. */
    class Digest
    {
    public:
        template <typename T>
        Digest& add (const T& value) noexcept
        {
            static_assert (std::is_trivially_copyable_v<T>);
            unsigned char bytes[sizeof (T)];
            std::memcpy (bytes, &value, sizeof (T));
            for (auto b : bytes)
                state = (state ^ b) * 0x100000001b3ull;
            return *this;
        }
        Digest& add (const juce::String& text) noexcept { return add (text.hashCode64()); }
        Digest& add (juce::Colour colour) noexcept { return add (colour.getARGB()); }
        juce::uint64 get() const noexcept { return state; }

    private:
        juce::uint64 state = 0xcbf29ce484222325ull;
    };

    /** The largest pixel scale at which a picture is kept. */
    static constexpr float maxScale = 1.0f;

    /** Whether a paint into this context should go through a picture. */
    static bool suits (juce::Graphics& g) noexcept
    {
        return g.getInternalContext().getPhysicalPixelScaleFactor() <= maxScale + 1.0e-4f;
    }

    /** Draws the picture of the area (the component's local bounds), painting it again through
        paintLook first when the digest or the pixel scale changed. Where the look is known to
        cover every pixel (opaque, in the same coordinates; empty for none) the picture is copied
        without blending, which costs a fraction of the blend. */
    void draw (juce::Graphics& g, juce::Rectangle<int> area, juce::uint64 digest, const std::function<void (juce::Graphics&)>& paintLook,
               juce::Rectangle<float> opaque = {});

    /** Forgets the picture, so the next draw paints afresh. */
    void reset() noexcept { pieces.clear(); }
    /** How often a picture was painted (for tests and benchmarks). */
    int getRenders() const noexcept { return renders; }

private:
    /** Keeps the painted picture (the top-left size of the scratch image) as the opaque middle,
        an RGB copy, and the blended rim around it; the whole of it when nothing is opaque. */
    void cut (const juce::Image& scratch, juce::Rectangle<int> size, juce::Rectangle<int> opaquePixels);

    struct Piece
    {
        juce::Image image;
        juce::Point<int> origin;   // in picture pixels
    };
    std::vector<Piece> pieces;
    juce::Point<int> pixelSize;
    juce::Rectangle<float> lastOpaque;
    juce::uint64 lastDigest = 0;
    float lastScale = 0.0f;
    juce::Rectangle<int> lastArea;
    int renders = 0;
};
} // namespace zarpo
