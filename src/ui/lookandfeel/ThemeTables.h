#pragma once

#include "ui/lookandfeel/Theme.h"

/** The four constant colour themes, built once at static initialisation. [any] */
namespace zarpo::themetables
{
extern const Theme darkTheme;
extern const Theme lightTheme;
extern const Theme highContrastTheme;
extern const Theme midnightTheme;
} // namespace zarpo::themetables
