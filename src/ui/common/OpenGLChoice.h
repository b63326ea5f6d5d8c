#pragma once

#include <juce_core/juce_core.h>

namespace zarpo
{
/** Whether the window draws through OpenGL, decided by what the machine offers. [any] */
namespace OpenGLChoice
{
/** True when the driver's renderer and vendor strings name a graphics processor. A software
    rasteriser (llvmpipe, softpipe, swrast, the "Software Rasterizer" of other drivers) counts as
    none, and so does an empty renderer: drawing in software is cheaper than emulating GL. */
bool isHardwareRenderer (const juce::String& renderer, const juce::String& vendor);
} // namespace OpenGLChoice
} // namespace zarpo
