/*
 * Feeds pairs of renderer and vendor strings to the hardware check and compares the answers with a
 * table. Software renderers, one of them in capitals, and empty or blank renderer names must count
 * as no hardware.
 */
#include "ui/common/OpenGLChoice.h"

#include <gtest/gtest.h>

namespace zarpo
{
namespace
{
TEST (OpenGLChoice, SoftwareRasterisersCountAsNoGraphicsProcessor)
{
    struct Case { const char* renderer; const char* vendor; bool hardware; };
    // The AMD row names LLVM just as llvmpipe does, and the Intel row starts with "Mesa", so
    // neither word alone may mark a renderer as software.
    const Case cases[] {
        { "llvmpipe (LLVM 15.0.6, 256 bits)", "Mesa", false },
        { "softpipe", "Mesa", false },
        { "Software Rasterizer", "Mesa Project", false },
        { "Mesa X11 swrast", "Brian Paul", false },
        { "SWIFTSHADER Device (Subzero)", "Google Inc.", false },
        { "GDI Generic", "Microsoft Corporation", false },
        { "", "Mesa", false },
        { "   ", "", false },
        { "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "Intel", true },
        { "AMD Radeon RX 6600 (radeonsi, navy_flounder, LLVM 15.0.6, DRM 3.49)", "AMD", true },
        { "NVIDIA GeForce RTX 3060/PCIe/SSE2", "NVIDIA Corporation", true },
        { "Apple M1", "Apple", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (OpenGLChoice::isHardwareRenderer (c.renderer, c.vendor), c.hardware) << c.renderer;
}
} // namespace
} // namespace zarpo
