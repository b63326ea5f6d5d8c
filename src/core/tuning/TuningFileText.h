#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zarpo::Tunings::filetext
{
/** The longest tuning file that is read; real ones are a few KiB. */
constexpr long long maxFileBytes = 1 << 20;

/** The whole file's bytes, as they are (decodeText makes text of them); throws TuningError when it
    is not a plain file, cannot be read or is larger than maxFileBytes. [any] */
std::string readFile (const std::string& path, const char* kind);

/** A tuning file's bytes as UTF-8 text: a leading byte-order mark dropped, a zero byte ending the
    text, and each line kept as it is when it is UTF-8, else read as Latin-1 (older files write
    their descriptions and comments so). */
std::string decodeText (std::string_view bytes);

/** The lines that are not comments ("!" first), trailing blanks and carriage returns removed. */
std::vector<std::string> contentLines (std::string_view text);

/** The first blank-separated word of a line, empty when the line is blank. */
std::string_view firstWord (std::string_view line) noexcept;

/** A whole word as a decimal integer (an optional sign, then digits); false when it is anything
    else or does not fit. */
bool parseInteger (std::string_view word, long long& value) noexcept;

/** A whole word as a finite decimal number read in the C locale; false otherwise. */
bool parseDecimal (std::string_view word, double& value) noexcept;
} // namespace zarpo::Tunings::filetext
