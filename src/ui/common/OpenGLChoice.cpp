/*
 * Sorts drivers by name alone, refusing a renderer that is blank after trimming and known software
 * rasterisers.
 */
#include "ui/common/OpenGLChoice.h"

namespace zarpo::OpenGLChoice
{
bool isHardwareRenderer (const juce::String& renderer, const juce::String& vendor)
{
    const auto name = renderer.trim();
    if (name.isEmpty())
        return false;
    // A substring match without case, so "LLVMpipe (details)" in either string is enough.
    for (const auto* software : { "llvmpipe", "softpipe", "swrast", "software rasterizer", "software renderer",
                                  "gdi generic", "swiftshader", "microsoft basic render" })
        if (name.containsIgnoreCase (software) || vendor.containsIgnoreCase (software))
            return false;
    return true;
}
} // namespace zarpo::OpenGLChoice
